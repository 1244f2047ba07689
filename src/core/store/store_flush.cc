// The flush: one generation of the session store turns. Commits every staged
// tree, refreshes the widget bindings the writes touched and turns watches
// into deliveries for the runtime to send.

#include <algorithm>

#include "base/log.h"
#include "core/store/session_store.h"
#include "core/store/store_state.h"

namespace korvel::store {

namespace {

const std::shared_ptr<spdlog::logger>& store_log() {
  static const auto log = logger("korvel_core::store");
  return log;
}

// The store's node under an already folded key, starting where the trie
// node last found it.
const Node* child_of(const Node* at, std::string_view folded, const BindingTrieNode& tn) {
  const ObjectNode* obj = at != nullptr ? at->object_or_null() : nullptr;
  return obj != nullptr ? obj->find_folded(folded, tn.position) : nullptr;
}

}  // namespace

void SessionStore::refresh_bindings(const std::vector<JournalEntry>& journal) {
  // The trie and the new head are walked together, so every affected
  // binding finds its node in one step from its parent's.
  static const Node kNull;
  bool affected = false;
  // `owner` is the object that holds `at` as one of its values: the cell
  // then shares the tree's own node instead of a copy in a holder of its own.
  // That keeps the whole owner alive while the cell holds it, so only small
  // owners are shared.
  constexpr std::uint64_t kShareOwnerBytes = 4096;
  auto refresh = [&](const BindingTrieNode& tn, const Node* at, const Node* owner) {
    for (std::uint32_t id : tn.ids) {
      affected = true;
      if (id >= bindings_.size()) continue;
      HostBinding& b = bindings_[id];
      const Node& now = at != nullptr ? *at : kNull;
      // Readers only see a new node when the value really changed.
      if (same_value(b.last, now)) continue;
      b.last = now;
      const bool share = at != nullptr && owner != nullptr && owner->usage().bytes <= kShareOwnerBytes;
      if (std::shared_ptr<const Node> held = share ? owner->share_child(at) : nullptr) {
        b.cell->store(std::move(held));
      } else {
        b.cell->store(now);
      }
    }
  };
  auto& stack = refresh_stack_;
  for (const JournalEntry& e : journal) {
    const ProducerState* st = state(e.producer);
    if (st == nullptr || !st->trie) continue;
    const BindingTrieNode* tn = st->trie.get();
    const Node* at = st->head ? &*st->head : nullptr;
    const Node* owner = nullptr;
    refresh(*tn, at, owner);
    bool complete = true;
    for (const std::string& seg : e.path) {
      const Fold folded(seg);
      const auto it = tn->children.find(folded.folded());
      if (it == tn->children.end()) {
        complete = false;
        break;
      }
      tn = it->second.get();
      owner = at;
      at = child_of(at, folded.folded(), *tn);
      refresh(*tn, at, owner);
    }
    if (!complete) continue;
    // Everything bound below the written path.
    for (const auto& [key, child] : tn->children) stack.push_back({child.get(), child_of(at, key, *child), at});
    while (!stack.empty()) {
      const RefreshStep step = stack.back();
      stack.pop_back();
      refresh(*step.trie, step.at, step.owner);
      for (const auto& [key, child] : step.trie->children) {
        stack.push_back({child.get(), child_of(step.at, key, *child), step.at});
      }
    }
  }
  if (affected) bindings_dirty_ = true;
}

void SessionStore::collect_watchers(const JournalEntry& e, std::vector<std::uint32_t>& out) {
  // Watchers at, above and below the written path.
  const ProducerState* st = state(e.producer);
  if (st == nullptr || !st->watch_trie) return;
  const BindingTrieNode* tn = st->watch_trie.get();
  out.insert(out.end(), tn->ids.begin(), tn->ids.end());
  for (const std::string& seg : e.path) {
    const Fold folded(seg);
    const auto it = tn->children.find(folded.folded());
    if (it == tn->children.end()) return;
    tn = it->second.get();
    out.insert(out.end(), tn->ids.begin(), tn->ids.end());
  }
  auto& stack = trie_stack_;
  for (const auto& [key, child] : tn->children) stack.push_back(child.get());
  while (!stack.empty()) {
    const BindingTrieNode* n = stack.back();
    stack.pop_back();
    out.insert(out.end(), n->ids.begin(), n->ids.end());
    for (const auto& [key, child] : n->children) stack.push_back(child.get());
  }
}

FlushOutcome SessionStore::flush() {
  FlushOutcome out;
  if (journal_.empty()) return out;
  std::vector<JournalEntry> journal = std::exchange(journal_, std::move(spare_journal_));
  spare_journal_ = {};

  // Commit.
  for (std::size_t slot : staged_slots_) {
    ProducerState& st = *producers_[slot];
    if (!st.staged) continue;
    if (st.head) {
      std::optional<Node> displaced = std::exchange(st.previous, std::move(st.head));
      if (displaced && retired_.size() < kRetireListLimit) retired_.push_back(std::move(*displaced));
    }
    st.head = std::move(st.staged);
    st.staged.reset();
    if (st.staged_usage) st.head_usage = *st.staged_usage;
    st.staged_usage.reset();
  }
  staged_slots_.clear();

  if (has_trie_) refresh_bindings(journal);

  // Texts already known for nodes: written with the value, or written out
  // once for one watcher and reused by the next that sees the same node.
  auto& json_cache = json_cache_;
  auto json_of = [&](const Node& n) -> SharedText {
    for (const auto& [cached, text] : json_cache) {
      if (cached.shares_payload_with(n)) return text;
    }
    SharedText text = make_text(n.to_json());
    if ((n.is_object() || n.is_array()) && json_cache.size() < 8) json_cache.emplace_back(n, text);
    return text;
  };
  auto deliver = [&](const Watcher& w, std::uint32_t depth, std::vector<runtime::MatchCapture> list) {
    out.deliveries.push_back(WatchDelivery{w.isolate, w.function,
                                           std::make_shared<const std::vector<runtime::MatchCapture>>(std::move(list)),
                                           depth});
  };

  // Per-write deliveries: every matching write, in journal order, watchers
  // in ascending id. Per-flush watchers only note their matches here.
  auto& flush_hits = flush_hits_;
  std::vector<std::uint32_t>& matched = matched_;
  for (std::size_t j = 0; j < journal.size(); ++j) {
    const JournalEntry& e = journal[j];
    matched.clear();
    collect_watchers(e, matched);
    if (matched.empty()) continue;
    std::sort(matched.begin(), matched.end());
    for (std::uint32_t id : matched) {
      if (id >= watchers_.size() || !watchers_[id]) continue;
      const Watcher& w = *watchers_[id];
      if (!w.per_write) {
        flush_hits.push_back(FlushHit{id, e.depth, j});
        continue;
      }
      if (e.depth >= kWatchDepthLimit) {
        store_log()->warn("session store: per-write watch recursion limit reached at {}::{} — dropping the delivery",
                          e.producer.text(), path_text(e.path));
        continue;
      }
      if (e.json && json_cache.size() < 8 && (e.value.is_object() || e.value.is_array())) {
        json_cache.emplace_back(e.value, e.json);
      }
      const SharedText text = e.json ? e.json : json_of(e.value);
      std::vector<runtime::MatchCapture> list;
      list.reserve(2);
      list.push_back(runtime::MatchCapture{path_text(e.path), "path"});
      list.push_back(runtime::MatchCapture{*text, "snapshot"});
      deliver(w, e.depth + 1, std::move(list));
    }
  }

  // Per-flush deliveries: one per watcher, in ascending id, at the least
  // matching depth, carrying the committed value.
  // Hits were noted in journal order, so ordering by (id, entry) keeps each
  // watcher's hits in that order without a stable sort's buffer.
  std::sort(flush_hits.begin(), flush_hits.end(), [](const FlushHit& a, const FlushHit& b) {
    return a.id != b.id ? a.id < b.id : a.entry < b.entry;
  });
  for (std::size_t i = 0; i < flush_hits.size();) {
    const std::uint32_t id = flush_hits[i].id;
    std::uint32_t least = flush_hits[i].depth;
    std::size_t last = flush_hits[i].entry;
    for (; i < flush_hits.size() && flush_hits[i].id == id; ++i) {
      least = std::min(least, flush_hits[i].depth);
      last = flush_hits[i].entry;
    }
    const Watcher& w = *watchers_[id];
    if (least >= kWatchDepthLimit) {
      store_log()->warn("session store: watch recursion limit reached at {}::{} — dropping the delivery",
                        w.producer.text(), path_text(w.path));
      continue;
    }
    const Node* h = head(w.producer);
    const Node* at = h != nullptr ? h->find(w.path) : nullptr;
    std::string snapshot;
    if (at == nullptr) {
      snapshot = "null";
    } else if (const JournalEntry& e = journal[last]; e.json && e.value.shares_payload_with(*at)) {
      // The last matching write put this very node here.
      snapshot = *e.json;
    } else {
      snapshot = *json_of(*at);
    }
    std::vector<runtime::MatchCapture> list;
    list.reserve(1);
    list.push_back(runtime::MatchCapture{std::move(snapshot), "snapshot"});
    deliver(w, least + 1, std::move(list));
  }

  flush_hits.clear();
  json_cache.clear();
  // Keep a small journal's room for the next turn; a large one is let go.
  journal.clear();
  if (journal.capacity() <= 256) spare_journal_ = std::move(journal);

  out.published = true;
  out.wake_bindings = std::exchange(bindings_dirty_, false);
  return out;
}

}  // namespace korvel::store
