#pragma once

// The per-producer record inside SessionStore (private to the store's own
// sources).

#include <memory>
#include <optional>

#include "core/store/session_store.h"

namespace korvel::store {

struct SessionStore::ProducerState {
  ProducerState(ProducerKey k, std::size_t s) : key(std::move(k)), slot(s) {}

  ProducerKey key;
  std::size_t slot;
  std::optional<Node> head;
  std::optional<Usage> head_usage;
  // The head before the last flush that changed this producer.
  std::optional<Node> previous;
  // The head with every pending write applied, and its usage.
  std::optional<Node> staged;
  std::optional<Usage> staged_usage;
  std::unique_ptr<BindingTrieNode> trie;
  // Watcher ids filed by their paths.
  std::unique_ptr<BindingTrieNode> watch_trie;
};

}  // namespace korvel::store
