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
  return obj != nullptr ? obj->find_folded(folded, tn.position, tn.seen) : nullptr;
}

// What a binding sees where the store has nothing.
const Node kNullNode;

}  // namespace

const Node* SessionStore::node_under(const Node* root, const BindingTrieNode& filed) {
  // The trie nodes from `filed` up to the root, then the store's nodes down
  // along them, each found where the trie node last saw its key. Watched
  // paths are short: their chain fits a fixed buffer, a longer one goes to
  // the work list.
  const BindingTrieNode* fixed[16];
  std::size_t depth = 0;
  const BindingTrieNode* n = &filed;
  for (; n->parent != nullptr && depth < std::size(fixed); n = n->parent) fixed[depth++] = n;
  const BindingTrieNode** chain = fixed;
  auto& spilled = memo_.trie_stack;
  if (n->parent != nullptr) {
    spilled.assign(fixed, fixed + depth);
    for (; n->parent != nullptr; n = n->parent) spilled.push_back(n);
    chain = spilled.data();
    depth = spilled.size();
  }
  const Node* at = root;
  for (std::size_t i = depth; i-- > 0 && at != nullptr;) at = child_of(at, chain[i]->key, *chain[i]);
  if (chain != fixed) spilled.clear();
  return at;
}

void SessionStore::FlushMemo::invalidate() {
  shared.reset();
  folded = false;
  matched_trie = nullptr;
  matched_valid = false;
  share_owner = nullptr;
  share_owner_ok = false;
  json_cache.clear();
}

std::span<const std::string_view> SessionStore::fold_path(const SharedPath& shared) {
  FlushMemo& m = memo_;
  if (m.folded && shared == m.shared) return m.folded_path;
  const StorePath& path = *shared;
  m.shared = shared;
  if (m.folded && path == m.path) return m.folded_path;
  m.path = path;
  m.folded = true;
  m.matched_valid = false;
  std::size_t total = 0;
  for (const std::string& seg : path) total += seg.size();
  m.fold_text.resize(total);
  char* out = m.fold_text.data();
  for (const std::string& seg : path) out = std::copy(seg.begin(), seg.end(), out);
  ascii_lower_in_place(m.fold_text.data(), total);
  m.folded_path.clear();
  std::size_t at = 0;
  for (const std::string& seg : path) {
    m.folded_path.emplace_back(m.fold_text.data() + at, seg.size());
    at += seg.size();
  }
  return m.folded_path;
}

// Most bindings a write passes over keep their value: the compare stays
// here, handing a changed node to the cell is left to publish. Readers only
// see a new node when the value really changed.
inline void SessionStore::refresh_binding(HostBinding& b, const Node* at, const Node* owner) {
  const Node& now = at != nullptr ? *at : kNullNode;
  if (!same_value(b.last, now)) publish(b, now, at, owner);
}

inline void SessionStore::refresh_node(const BindingTrieNode& tn, const Node* at, const Node* owner) {
  if (tn.ids.empty()) return;
  bindings_dirty_ = true;
  for (std::uint32_t id : tn.ids) {
    if (id < bindings_.size()) refresh_binding(bindings_[id], at, owner);
  }
}

void SessionStore::publish(HostBinding& b, const Node& now, const Node* at, const Node* owner) {
  b.last = now;
  // `owner` is the object that holds `at` as one of its values: the cell
  // then shares the tree's own node instead of a copy in a holder of its own.
  // That keeps the whole owner alive while the cell holds it, so only small
  // owners are shared. Siblings share their owner: its size is asked once.
  constexpr std::uint64_t kShareOwnerBytes = 4096;
  if (owner != memo_.share_owner && owner != nullptr) {
    memo_.share_owner = owner;
    memo_.share_owner_ok = owner->usage().bytes <= kShareOwnerBytes;
  }
  const bool share = at != nullptr && owner != nullptr && memo_.share_owner_ok;
  if (std::shared_ptr<const Node> held = share ? owner->share_child(at) : nullptr) {
    b.cell->store(std::move(held));
  } else {
    b.cell->store(now);
  }
}

void SessionStore::refresh_bindings(const BindingTrieNode& root, const Node* head,
                                    std::span<const std::string_view> folded) {
  // Every refresh of one flush reads the same committed head: a write whose
  // path lies at or under one already refreshed in this flush has nothing
  // left to do. A stream of writes mostly repeats its paths.
  {
    auto below = [&](const BindingTrieNode& n) { return n.refreshed_flush == flush_count_ && n.refreshed_below; };
    const BindingTrieNode* last = &root;
    bool covered = below(root);
    for (std::size_t i = 0; i < folded.size() && !covered; ++i) {
      const BindingTrieNode* n = last->child(folded[i]);
      if (n == nullptr) {
        // The path leaves the trie here: only the nodes on the way hold
        // bindings it touches.
        covered = last->refreshed_flush == flush_count_;
        break;
      }
      last = n;
      covered = below(*n);
    }
    if (covered) return;
  }
  // The trie and the new head are walked together, so every affected
  // binding finds its node in one step from its parent's.
  const BindingTrieNode* tn = &root;
  const Node* at = head;
  const Node* owner = nullptr;
  // Node addresses are only known to stay put within one committed head.
  memo_.share_owner = nullptr;
  refresh_node(*tn, at, owner);
  for (std::string_view key : folded) {
    const BindingTrieNode* next = tn->child(key);
    if (next == nullptr) {
      // Everything on the way is refreshed; what is under `tn` is not.
      if (tn->refreshed_flush != flush_count_) {
        tn->refreshed_flush = flush_count_;
        tn->refreshed_below = false;
      }
      return;
    }
    tn = next;
    owner = at;
    at = child_of(at, key, *tn);
    refresh_node(*tn, at, owner);
  }
  tn->refreshed_flush = flush_count_;
  tn->refreshed_below = true;
  // Everything bound below the written path: each node's children are
  // looked up in its object. Leaves bound once, the usual case, are checked
  // straight from their parent's flat list, other leaves refreshed at once,
  // the rest stacked.
  auto& stack = memo_.refresh_stack;
  auto visit_children = [&](const BindingTrieNode& parent, const Node* parent_at) {
    if (parent.layout_stale) parent.lay_out();
    const ObjectNode* obj = parent_at != nullptr ? parent_at->object_or_null() : nullptr;
    if (!parent.leaves.empty()) bindings_dirty_ = true;
    HostBinding* const bindings = bindings_.data();
    const std::size_t bound = bindings_.size();
    for (BindingTrieNode::Leaf& leaf : parent.leaves) {
      const Node* at = obj != nullptr ? obj->find_folded(leaf.key, leaf.position, leaf.seen) : nullptr;
      if (leaf.id < bound) refresh_binding(bindings[leaf.id], at, parent_at);
    }
    for (const BindingTrieNode* child : parent.branches) {
      const Node* child_at = obj != nullptr ? obj->find_folded(child->key, child->position, child->seen) : nullptr;
      if (child->children.empty()) {
        refresh_node(*child, child_at, parent_at);
      } else {
        stack.push_back({child, child_at, parent_at});
      }
    }
  };
  visit_children(*tn, at);
  while (!stack.empty()) {
    const RefreshStep step = stack.back();
    stack.pop_back();
    refresh_node(*step.trie, step.at, step.owner);
    visit_children(*step.trie, step.at);
  }
}

void SessionStore::collect_watchers(const BindingTrieNode& root, std::span<const std::string_view> folded,
                                    std::vector<std::uint32_t>& out) {
  // Watchers at, above and below the written path.
  const BindingTrieNode* tn = &root;
  out.insert(out.end(), tn->ids.begin(), tn->ids.end());
  for (std::string_view key : folded) {
    tn = tn->child(key);
    if (tn == nullptr) return;
    out.insert(out.end(), tn->ids.begin(), tn->ids.end());
  }
  auto& stack = memo_.trie_stack;
  for (const auto& child : tn->children) stack.push_back(child.get());
  while (!stack.empty()) {
    const BindingTrieNode* n = stack.back();
    stack.pop_back();
    out.insert(out.end(), n->ids.begin(), n->ids.end());
    for (const auto& child : n->children) stack.push_back(child.get());
  }
}

std::size_t SessionStore::GroupKeyHash::operator()(const JournalEntry* e) const {
  std::size_t h = e->producer.hash();
  for (const std::string& segment : *e->path) {
    h ^= std::hash<std::string_view>{}(segment) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  }
  return h;
}

void SessionStore::group_journal(const std::vector<JournalEntry>& journal) {
  // A stream of writes repeats a few paths: each distinct one is folded,
  // refreshed and matched against the watches once, whatever the number
  // of writes to it.
  auto& groups = memo_.groups;
  auto& group_of = memo_.group_of;
  auto& index = memo_.group_index;
  auto& by_holder = memo_.group_by_holder;
  groups.clear();
  index.clear();
  by_holder.clear();
  group_of.resize(journal.size());
  const JournalEntry* previous = nullptr;
  for (std::size_t j = 0; j < journal.size(); ++j) {
    const JournalEntry& e = journal[j];
    std::uint32_t g = 0;
    if (previous != nullptr && previous->path == e.path && previous->producer == e.producer) {
      g = group_of[j - 1];
    } else if (auto held = by_holder.find(e.path.get());
               held != by_holder.end() && groups[held->second].first->producer == e.producer) {
      // Writers that repeat a path share its holder: no hashing of the path.
      g = held->second;
    } else {
      const auto [it, added] = index.try_emplace(&e, static_cast<std::uint32_t>(groups.size()));
      if (added) groups.push_back(PathGroup{&e, e.depth, j, {}, {}});
      g = it->second;
      by_holder.try_emplace(e.path.get(), g);
    }
    group_of[j] = g;
    PathGroup& group = groups[g];
    group.depth = std::min(group.depth, e.depth);
    group.last = j;
    previous = &e;
  }
}

FlushOutcome SessionStore::flush() {
  FlushOutcome out;
  if (journal_.empty()) return out;
  ++flush_count_;
  changed();
  std::vector<JournalEntry> journal = std::exchange(journal_, std::move(memo_.spare_journal));
  memo_.spare_journal = {};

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

  // Texts already known for nodes: written with the value, or written out
  // once for one watcher and reused by the next that sees the same node.
  auto& json_cache = memo_.json_cache;
  auto json_of = [&](const Node& n) -> SharedText {
    for (const auto& [cached, text] : json_cache) {
      if (cached->shares_payload_with(n)) return text;
    }
    SharedText text = make_text(n.to_json());
    if ((n.is_object() || n.is_array()) && json_cache.size() < 8) json_cache.emplace_back(&n, text);
    return text;
  };
  // Each delivery's captures are built in place in their shared list: the
  // written path (per-write deliveries only), then the snapshot, which shares
  // the node's JSON text rather than copying it; no node reads as "null".
  auto deliver = [&](const Watcher& w, std::uint32_t depth, const std::string* path, SharedText snapshot) {
    static constexpr std::string_view kPathName = "path";
    static constexpr std::string_view kSnapshotName = "snapshot";
    auto list =
        std::allocate_shared<session::CaptureList>(NodeAllocator<session::CaptureList>(), path != nullptr ? 2 : 1);
    session::MatchCapture* capture = list->data();
    if (path != nullptr) {
      capture->text = session::CaptureText(std::string_view(*path));
      capture->name.emplace(kPathName);
      ++capture;
    }
    capture->text = snapshot ? session::CaptureText(std::move(snapshot)) : session::CaptureText("null");
    capture->name.emplace(kSnapshotName);
    out.deliveries.emplace_back(w.isolate, w.function, std::move(list), depth);
  };

  // Bindings the writes touched are refreshed against the committed heads,
  // once a path: every refresh of one flush reads the same heads. Per-flush
  // watchers note each path's least depth and last write here; per-write
  // deliveries follow, for every matching write in journal order, watchers
  // in ascending id.
  auto& flush_hits = memo_.flush_hits;
  auto& hit_slot = memo_.hit_slot;
  constexpr std::uint32_t kNoHit = UINT32_MAX;
  hit_slot.resize(watchers_.size(), kNoHit);
  std::vector<std::uint32_t>& matched = memo_.matched;
  group_journal(journal);
  bool per_write = false;
  for (PathGroup& group : memo_.groups) {
    const JournalEntry& e = *group.first;
    const ProducerState* st = state(e.producer);
    if (st == nullptr || (!st->trie && !st->watch_trie)) continue;
    // Each path is folded once for both tries.
    const std::span<const std::string_view> folded = fold_path(e.path);
    if (st->trie) refresh_bindings(*st->trie, st->head ? &*st->head : nullptr, folded);
    if (!st->watch_trie) continue;
    if (!memo_.matched_valid || memo_.matched_trie != st->watch_trie.get()) {
      matched.clear();
      collect_watchers(*st->watch_trie, folded, matched);
      std::sort(matched.begin(), matched.end());
      memo_.matched_trie = st->watch_trie.get();
      memo_.matched_valid = true;
    }
    for (std::uint32_t id : matched) {
      if (id >= watchers_.size() || !watchers_[id]) continue;
      const Watcher& w = *watchers_[id];
      if (w.per_write) {
        group.per_write.push_back(id);
        per_write = true;
        continue;
      }
      std::uint32_t& slot = hit_slot[id];
      if (slot == kNoHit) {
        slot = static_cast<std::uint32_t>(flush_hits.size());
        flush_hits.push_back(FlushHit{id, group.depth, group.last});
      } else {
        FlushHit& hit = flush_hits[slot];
        hit.depth = std::min(hit.depth, group.depth);
        hit.entry = std::max(hit.entry, group.last);
      }
    }
  }
  for (std::size_t j = 0; per_write && j < journal.size(); ++j) {
    PathGroup& group = memo_.groups[memo_.group_of[j]];
    if (group.per_write.empty()) continue;
    const JournalEntry& e = journal[j];
    for (std::uint32_t id : group.per_write) {
      const Watcher& w = *watchers_[id];
      if (e.depth >= kWatchDepthLimit) {
        store_log()->warn("session store: per-write watch recursion limit reached at {}::{} — dropping the delivery",
                          w.producer.text(), path_text(w.path));
        continue;
      }
      if (e.json && json_cache.size() < 8 && (e.value.is_object() || e.value.is_array())) {
        json_cache.emplace_back(&e.value, e.json);
      }
      SharedText text = e.json ? e.json : json_of(e.value);
      // The path text is written once for all of the path's deliveries.
      if (group.text.empty()) group.text = path_text(*e.path);
      deliver(w, e.depth + 1, &group.text, std::move(text));
    }
  }

  // Per-flush deliveries: one per watcher, in ascending id, at the least
  // matching depth, carrying the committed value.
  std::sort(flush_hits.begin(), flush_hits.end(), [](const FlushHit& a, const FlushHit& b) { return a.id < b.id; });
  for (const FlushHit& hit : flush_hits) {
    hit_slot[hit.id] = kNoHit;
    const std::uint32_t id = hit.id;
    const std::uint32_t least = hit.depth;
    const std::size_t last = hit.entry;
    const Watcher& w = *watchers_[id];
    if (least >= kWatchDepthLimit) {
      store_log()->warn("session store: watch recursion limit reached at {}::{} — dropping the delivery",
                        w.producer.text(), path_text(w.path));
      continue;
    }
    const Node* h = head(w.producer);
    const Node* at = h == nullptr ? nullptr : w.filed != nullptr ? node_under(h, *w.filed) : h->find(w.path);
    if (at == nullptr) {
      deliver(w, least + 1, nullptr, nullptr);
    } else if (const JournalEntry& e = journal[last]; e.json && e.value.shares_payload_with(*at)) {
      // The last matching write put this very node here.
      deliver(w, least + 1, nullptr, e.json);
    } else {
      deliver(w, least + 1, nullptr, json_of(*at));
    }
  }

  flush_hits.clear();
  json_cache.clear();
  memo_.groups.clear();
  memo_.group_index.clear();
  memo_.group_by_holder.clear();
  // Keep a small journal's room for the next turn; a large one is let go.
  journal.clear();
  if (journal.capacity() <= 256) memo_.spare_journal = std::move(journal);

  out.published = true;
  out.wake_bindings = std::exchange(bindings_dirty_, false);
  return out;
}

}  // namespace korvel::store
