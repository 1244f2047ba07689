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

runtime::SharedCaptures captures(std::vector<runtime::MatchCapture> list) {
  return std::make_shared<const std::vector<runtime::MatchCapture>>(std::move(list));
}

bool overlaps(std::span<const std::string> a, std::span<const std::string> b) {
  return is_prefix(a, b) || is_prefix(b, a);
}

}  // namespace

void SessionStore::refresh_bindings(const std::vector<JournalEntry>& journal) {
  // The trie and the new head are walked together, so every affected
  // binding finds its node in one step from its parent's.
  static const Node kNull;
  bool affected = false;
  auto refresh = [&](const BindingTrieNode& tn, const Node* at) {
    for (std::uint32_t id : tn.ids) {
      affected = true;
      if (id >= bindings_.size()) continue;
      HostBinding& b = bindings_[id];
      const Node& now = at != nullptr ? *at : kNull;
      // Readers only see a new node when the value really changed.
      if (same_value(b.last, now)) continue;
      b.last = now;
      b.cell->store(now);
    }
  };
  auto child_of = [](const Node* at, std::string_view key) -> const Node* {
    const ObjectNode* obj = at != nullptr ? at->object_or_null() : nullptr;
    return obj != nullptr ? obj->find(key) : nullptr;
  };
  std::vector<std::pair<const BindingTrieNode*, const Node*>> stack;
  for (const JournalEntry& e : journal) {
    const ProducerState* st = state(e.producer);
    if (st == nullptr || !st->trie) continue;
    const BindingTrieNode* tn = st->trie.get();
    const Node* at = st->head ? &*st->head : nullptr;
    refresh(*tn, at);
    bool complete = true;
    for (const std::string& seg : e.path) {
      const Fold folded(seg);
      const auto it = tn->children.find(folded.folded());
      if (it == tn->children.end()) {
        complete = false;
        break;
      }
      tn = it->second.get();
      at = child_of(at, seg);
      refresh(*tn, at);
    }
    if (!complete) continue;
    // Everything bound below the written path.
    for (const auto& [key, child] : tn->children) stack.emplace_back(child.get(), child_of(at, key));
    while (!stack.empty()) {
      auto [node, node_at] = stack.back();
      stack.pop_back();
      refresh(*node, node_at);
      for (const auto& [key, child] : node->children) stack.emplace_back(child.get(), child_of(node_at, key));
    }
  }
  if (affected) bindings_dirty_ = true;
}

FlushOutcome SessionStore::flush() {
  FlushOutcome out;
  if (journal_.empty()) return out;
  std::vector<JournalEntry> journal = std::exchange(journal_, {});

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

  // Watchers of one path see the same node: serialise it once per flush.
  std::vector<std::pair<Node, std::string>> json_cache;
  auto json_of = [&](const Node& n) -> std::string {
    if (!n.is_object() && !n.is_array()) return n.to_json();
    for (const auto& [cached, text] : json_cache) {
      if (cached.shares_payload_with(n)) return text;
    }
    std::string text = n.to_json();
    if (json_cache.size() < 8) json_cache.emplace_back(n, text);
    return text;
  };

  // Per-write deliveries: every matching write, in journal order.
  for (const JournalEntry& e : journal) {
    for (const auto& slot : watchers_) {
      if (!slot || !slot->per_write || !(slot->producer == e.producer) || !overlaps(slot->path, e.path)) continue;
      if (e.depth >= kWatchDepthLimit) {
        store_log()->warn("session store: per-write watch recursion limit reached at {}::{} — dropping the delivery",
                          e.producer.text(), path_text(e.path));
        continue;
      }
      out.deliveries.push_back(WatchDelivery{
          slot->isolate, slot->function,
          captures({runtime::MatchCapture{path_text(e.path), "path"}, runtime::MatchCapture{json_of(e.value), "snapshot"}}),
          e.depth + 1});
    }
  }

  // Per-flush deliveries: one per watcher, at the least matching depth,
  // carrying the committed value.
  for (const auto& slot : watchers_) {
    if (!slot || slot->per_write) continue;
    std::optional<std::uint32_t> least;
    for (const JournalEntry& e : journal) {
      if (!(slot->producer == e.producer) || !overlaps(slot->path, e.path)) continue;
      least = least ? std::min(*least, e.depth) : e.depth;
    }
    if (!least) continue;
    if (*least >= kWatchDepthLimit) {
      store_log()->warn("session store: watch recursion limit reached at {}::{} — dropping the delivery",
                        slot->producer.text(), path_text(slot->path));
      continue;
    }
    const Node* h = head(slot->producer);
    const Node* at = h != nullptr ? h->find(slot->path) : nullptr;
    out.deliveries.push_back(WatchDelivery{slot->isolate, slot->function,
                                           captures({runtime::MatchCapture{at != nullptr ? json_of(*at) : "null",
                                                                           "snapshot"}}),
                                           *least + 1});
  }

  out.published = true;
  out.wake_bindings = std::exchange(bindings_dirty_, false);
  return out;
}

}  // namespace korvel::store
