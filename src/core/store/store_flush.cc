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
  std::vector<std::uint32_t> affected;
  for (const JournalEntry& e : journal) {
    const ProducerState* st = state(e.producer);
    if (st == nullptr || !st->trie) continue;
    const BindingTrieNode* node = st->trie.get();
    affected.insert(affected.end(), node->ids.begin(), node->ids.end());
    bool complete = true;
    for (const std::string& seg : e.path) {
      const auto it = node->children.find(ascii_lower(seg));
      if (it == node->children.end()) {
        complete = false;
        break;
      }
      node = it->second.get();
      affected.insert(affected.end(), node->ids.begin(), node->ids.end());
    }
    if (complete) {
      // The node's own ids were just added; add everything below it.
      for (const auto& [_, child] : node->children) child->collect_subtree(affected);
    }
  }
  if (affected.empty()) return;
  std::sort(affected.begin(), affected.end());
  affected.erase(std::unique(affected.begin(), affected.end()), affected.end());
  for (std::uint32_t id : affected) {
    if (id >= bindings_.size()) continue;
    const HostBinding& b = bindings_[id];
    const ProducerState* st = state(b.producer);
    const Node* at = (st != nullptr && st->head) ? st->head->find(b.path) : nullptr;
    const Node now = at != nullptr ? *at : Node();
    // Readers only see a new node when the value really changed.
    if (!same_value(*b.cell->load(), now)) b.cell->store(now);
  }
  bindings_dirty_ = true;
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
          captures({runtime::MatchCapture{path_text(e.path), "path"}, runtime::MatchCapture{e.value.to_json(), "snapshot"}}),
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
                                           captures({runtime::MatchCapture{at != nullptr ? at->to_json() : "null",
                                                                           "snapshot"}}),
                                           *least + 1});
  }

  out.published = true;
  out.wake_bindings = std::exchange(bindings_dirty_, false);
  return out;
}

}  // namespace korvel::store
