/*
 * Keeps one tree per producer, stages writes to it under a budget and answers reads that include
 * the reader's own pending writes. set turns JSON into a node and set_node checks it, updates the
 * producer's staged tree and appends to the journal. projected and view replay the reader's
 * journal entries over the committed head, so one isolate does not see what another has pending.
 * Watches and bindings are filed by folded path in tries, one of each per producer.
 * reset_for_reload drops what is pending or registered and leaves the committed heads.
 */
#include "core/store/session_store.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/json/json_strict.h"
#include "core/store/store_state.h"

namespace korvel::store {

std::string BudgetExceeded::message() const {
  return fmt::format(
      "session store budget exceeded for {}: the write would put its subtree at {} entries / {} bytes (limit {} "
      "entries / {} bytes); the write was rejected",
      producer, entries, bytes, entry_limit, byte_limit);
}

std::string WriteError::message() const {
  if (const auto* b = budget()) return b->message();
  return std::get<std::string>(v_);
}

// The user producer is at home in the main isolate and protocol producers nowhere. A package
// without an entry in `homes` has no home either; otherwise the entry chooses between the main
// isolate and the package's own, matched by owner and name without regard to ASCII case.
bool is_home(const Homes& homes, const ProducerKey& producer, const IsolateId& isolate) {
  switch (producer.kind()) {
    case ProducerKey::Kind::User: return isolate.is_main();
    case ProducerKey::Kind::Protocol: return false;
    case ProducerKey::Kind::Package: break;
  }
  const auto it = homes.find({producer.owner(), producer.name()});
  if (it == homes.end()) return false;
  if (it->second == HomeIsolate::Main) return isolate.is_main();
  const auto* pkg = isolate.as_package();
  return pkg != nullptr && ascii_iequals(pkg->owner(), producer.owner()) && ascii_iequals(pkg->name(), producer.name());
}

// Expects text that is already folded, since keys are compared byte for byte. It tries the last
// hit, then the index if there is one, then a scan. last_child is written although the method is
// const, so lookups in one node must not run on two threads at once.
const BindingTrieNode* BindingTrieNode::child(std::string_view folded) const {
  const std::size_t n = children.size();
  if (last_child < n && same_bytes(children[last_child]->key, folded)) return children[last_child].get();
  if (!index.empty()) {
    const auto it = index.find(folded);
    if (it == index.end()) return nullptr;
    last_child = it->second;
    return children[it->second].get();
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (same_bytes(children[i]->key, folded)) {
      last_child = static_cast<std::uint32_t>(i);
      return children[i].get();
    }
  }
  return nullptr;
}

// Walks the path from the root, adding nodes that are missing, and returns the node where the id
// ends up. An empty path files the id at the root, and equal paths collect their ids on one node.
const BindingTrieNode* BindingTrieNode::file(std::unique_ptr<BindingTrieNode>& root, const StorePath& path,
                                             std::uint32_t id) {
  if (!root) root = std::make_unique<BindingTrieNode>();
  BindingTrieNode* node = root.get();
  for (const std::string& seg : path) {
    // The children of every node on the way change: one is added, or gains
    // an id or children of its own.
    node->layout_stale = true;
    const Fold folded(seg);
    if (const BindingTrieNode* found = node->child(folded.folded())) {
      node = const_cast<BindingTrieNode*>(found);
      continue;
    }
    auto made = std::make_unique<BindingTrieNode>();
    made->key = std::string(folded.folded());
    made->parent = node;
    BindingTrieNode* next = made.get();
    node->children.push_back(std::move(made));
    const std::size_t count = node->children.size();
    // child trusts a non-empty index to be complete. So the first child past the threshold enters
    // all children, and later ones enter just themselves.
    if (count > kIndexThreshold) {
      if (node->index.empty()) {
        for (std::size_t i = 0; i < count; ++i) node->index.emplace(node->children[i]->key, static_cast<std::uint32_t>(i));
      } else {
        node->index.emplace(next->key, static_cast<std::uint32_t>(count - 1));
      }
    }
    node = next;
  }
  node->ids.push_back(id);
  return node;
}

// A child is a leaf when it has no children and exactly one id; others become branches. With one
// id on "hp" and one on "room.name", hp is a leaf and room a branch; a second id on "hp" makes it
// a branch too.
void BindingTrieNode::lay_out() const {
  leaves.clear();
  branches.clear();
  for (const auto& c : children) {
    if (c->children.empty() && c->ids.size() == 1) {
      leaves.push_back(Leaf{c->key, c->ids.front(), 0, Text()});
    } else {
      branches.push_back(c.get());
    }
  }
  layout_stale = false;
}

SessionStore::SessionStore(std::uint64_t entry_limit, std::uint64_t byte_limit)
    : shared_bindings_(std::make_shared<StoreBindings>()), entry_limit_(entry_limit), byte_limit_(byte_limit) {
  // The three fixed producers take the first slots so that the hot paths
  // (GMCP, MSDP) find theirs without hashing.
  state_or_create(ProducerKey::user());
  // The order of these calls is fixed: state reads slot 0 for user, 1 for GMCP and 2 for MSDP
  // without checking.
  state_or_create(ProducerKey::gmcp());
  state_or_create(ProducerKey::msdp());
}

SessionStore::~SessionStore() = default;

SessionStore::ProducerState* SessionStore::state(const ProducerKey& producer) {
  return const_cast<ProducerState*>(static_cast<const SessionStore*>(this)->state(producer));
}

const SessionStore::ProducerState* SessionStore::state(const ProducerKey& producer) const {
  switch (producer.kind()) {
    case ProducerKey::Kind::User: return producers_[0].get();
    case ProducerKey::Kind::Protocol:
      return producers_[producer.protocol() == ProducerKey::Protocol::Gmcp ? 1 : 2].get();
    case ProducerKey::Kind::Package: break;
  }
  // Packages alone are in the index; an unknown one gives null and is not created.
  const auto it = producer_index_.find(producer);
  return it == producer_index_.end() ? nullptr : producers_[it->second].get();
}

SessionStore::ProducerState& SessionStore::state_or_create(const ProducerKey& producer) {
  // While the constructor fills the fixed slots, state would read slots that do not exist yet, so
  // the lookup waits until there are three.
  if (producers_.size() >= 3) {
    if (ProducerState* s = state(producer)) return *s;
  }
  // size() is read before the push, so the slot number equals the new index. States live on the
  // heap, so references to them survive growth of the vector.
  producers_.push_back(std::make_unique<ProducerState>(producer, producers_.size()));
  if (producer.kind() == ProducerKey::Kind::Package) producer_index_.emplace(producer, producers_.size() - 1);
  return *producers_.back();
}

const Node* SessionStore::head(const ProducerKey& producer) const {
  const ProducerState* s = state(producer);
  return (s != nullptr && s->head) ? &*s->head : nullptr;
}

Usage SessionStore::head_usage(const ProducerKey& producer) const {
  const ProducerState* s = state(producer);
  return (s != nullptr && s->head_usage) ? *s->head_usage : Usage{};
}

std::optional<Usage> SessionStore::staged_usage(const ProducerKey& producer) const {
  const ProducerState* s = state(producer);
  return s != nullptr ? s->staged_usage : std::nullopt;
}

std::expected<bool, WriteError> SessionStore::set(ProducerKey producer, StorePath path, Json value,
                                                  const IsolateId& writer, std::uint32_t depth) {
  // set_node does not measure nesting, so this is where a JSON value is held to kMaxValueDepth.
  // The `depth` argument is unrelated to it and is just carried into the journal entry.
  if (json_depth(value) > kMaxValueDepth) {
    return std::unexpected(WriteError(fmt::format("session store refused a write to {}::{}: the value nests deeper than {} levels",
                                                  producer.text(), path_text(path), kMaxValueDepth)));
  }
  bool collided = false;
  Node node = from_value(std::move(value), collided);
  return set_node(std::move(producer), std::move(path), std::move(node), collided, writer, depth);
}

std::expected<bool, WriteError> SessionStore::set_node(ProducerKey producer, StorePath path, Node node,
                                                       bool collided, const IsolateId& writer,
                                                       std::uint32_t depth, SharedText json) {
  return set_node(std::move(producer), std::make_shared<const StorePath>(std::move(path)), std::move(node), collided,
                  writer, depth, std::move(json));
}

// The returned bool does not mean that the value changed: it is true when this write is the first
// collided one noted for the producer. A refused write returns an error before the staged tree,
// its usage or the journal is touched.
std::expected<bool, WriteError> SessionStore::set_node(ProducerKey producer, SharedPath shared_path, Node node,
                                                       bool collided, const IsolateId& writer,
                                                       std::uint32_t depth, SharedText json) {
  changed();
  const StorePath& path = *shared_path;
  if (path.size() > kMaxPathSegments) {
    return std::unexpected(WriteError(fmt::format(
        "session store refused a write to {}: the path has more than {} segments", producer.text(), kMaxPathSegments)));
  }
  ProducerState& st = state_or_create(producer);
  const Usage n = node.usage();

  // Where the path leaves the current tree, and what the write displaces.
  const Node* tree = st.staged ? &*st.staged : (st.head ? &*st.head : nullptr);
  // These defaults describe a producer without a tree: nothing is displaced, every segment is
  // missing, and a root object has to be paid for.
  Usage old;
  std::size_t missing = path.size();
  bool replace = true;
  // Where each matched segment's entry stands, so that the write below
  // need not look the keys up again.
  std::uint32_t positions[16];
  std::size_t known = 0;
  if (tree != nullptr) {
    const Node* at = tree;
    std::size_t matched = 0;
    replace = false;
    while (matched < path.size()) {
      const ObjectNode* obj = at->object_or_null();
      if (obj == nullptr) {
        // A value that is not an object stands where the path must go on, as when "hp" is a number
        // and the write goes to hp.max. It is displaced by a new object.
        replace = true;
        break;
      }
      const ObjectEntry* entry = obj->find_entry(path[matched]);
      // The object lacks this key, so the write only adds to it: `replace` stays false and `old`
      // stays zero.
      if (entry == nullptr) break;
      // Only the first 16 positions are kept; the walk itself goes on, because `missing` needs the
      // full match length.
      if (known < std::size(positions)) positions[known++] = static_cast<std::uint32_t>(entry - obj->entries().data());
      at = &entry->value;
      ++matched;
    }
    missing = path.size() - matched;
    if (matched == path.size() || replace) old = at->usage();
  }

  // Starts from the staged usage when there is one, so the limit applies to the pending writes
  // taken together and not to each alone.
  Usage total = st.staged_usage ? *st.staged_usage : (st.head_usage ? *st.head_usage : Usage{});
  total.replace(old, n);
  if (missing > 0) {
    if (replace) total.add(Usage{1, 2});
    // Charges each new object between the existing tree and the last key. Writing room.info.name
    // where only room exists leaves 2 segments missing: info adds 1 entry and 4 + 7 = 11 bytes,
    // then name adds 0 entries and 4 + 5 = 9 bytes, besides the value's own usage.
    for (std::size_t i = path.size() - missing; i + 1 < path.size(); ++i) total.add(Usage{1, path[i].size() + 7});
    total.add(Usage{0, path.back().size() + 5});
  }
  // A total exactly at either limit is accepted.
  if (total.entries > entry_limit_ || total.bytes > byte_limit_) {
    return std::unexpected(
        WriteError(BudgetExceeded{producer.text(), total.entries, total.bytes, entry_limit_, byte_limit_}));
  }

  st.staged_usage = total;
  if (!st.staged) {
    // The first pending write starts from a copy of the head, so the committed tree stays as it
    // was. The slot is noted once, for reset_for_reload to find the staged trees.
    st.staged = st.head ? *st.head : Node::empty_object();
    staged_slots_.push_back(st.slot);
  }
  // The staged tree is the walked one, or a copy of it with its entries
  // where they were.
  st.staged->set_at(path, node, std::span<const std::uint32_t>(positions, known));

  bool first_collision = false;
  if (collided && std::find(collided_.begin(), collided_.end(), producer) == collided_.end()) {
    collided_.push_back(producer);
    first_collision = true;
  }
  // Comes last because it moves away the path, producer and node used above. Entries must stay in
  // write order, since reads replay them from the front.
  journal_.emplace_back(std::move(shared_path), std::move(producer), std::move(node), writer, depth, std::move(json));
  return first_collision;
}

namespace {

// A value followed down the rest of a path through objects.
std::optional<Node> follow(const Node& value, std::span<const std::string> rest) {
  if (const Node* n = value.find(rest)) return *n;
  return std::nullopt;
}

}  // namespace

// Builds the value at `path` as the reader sees it. With {"a":1} committed at room and the
// reader's own write of 2 to room.b pending, reading room gives both keys.
std::optional<Node> SessionStore::projected(const ProducerKey& producer, std::span<const std::string> path,
                                            const IsolateId& reader) const {
  const ProducerState* st = state(producer);
  const Node* head = (st != nullptr && st->head) ? &*st->head : nullptr;
  bool set = false;
  std::optional<Node> v;
  for (const JournalEntry& e : journal_) {
    if (!(e.producer == producer) || !(e.writer == reader)) continue;
    const std::span<const std::string> ep(*e.path);
    if (is_prefix(ep, path)) {
      // A write at or above the path decides the whole value, so whatever was gathered before is
      // replaced. If the written value has nothing at the rest of the path, v becomes empty but
      // `set` stays true, and the head is not consulted again.
      v = follow(e.value, path.subspan(ep.size()));
      set = true;
    } else if (is_prefix(path, ep)) {
      // The first write below the path needs the committed value under it; later ones build on v.
      if (!set) {
        const Node* at = head != nullptr ? head->find(path) : nullptr;
        v = at != nullptr ? *at : Node::empty_object();
        set = true;
      }
      // An earlier write above the path left nothing here, so this deeper write starts a new
      // object.
      if (!v) v = Node::empty_object();
      v->set_at(ep.subspan(path.size()), e.value);
    }
  }
  if (set) return v;
  if (head == nullptr) return std::nullopt;
  return follow(*head, path);
}

std::optional<Json> SessionStore::get(const ProducerKey& producer, std::span<const std::string> path) const {
  // Reads as the main isolate, so pending writes of packages are left out.
  auto n = projected(producer, path, IsolateId::main());
  if (!n) return std::nullopt;
  return n->to_value();
}

// Follows the same journal rules as projected but does not merge: it gives the base value plus the
// keys directly below the path that later writes touched. Pending writes to room.exits.n and
// room.name, viewed at room, give the keys "exits" and "name".
StoreView SessionStore::view(const ProducerKey& producer, std::span<const std::string> path,
                             const IsolateId& reader) const {
  bool resolved = false;
  std::optional<Node> base;
  std::vector<std::string> keys;
  for (const JournalEntry& e : journal_) {
    if (!(e.producer == producer) || !(e.writer == reader)) continue;
    const std::span<const std::string> ep(*e.path);
    if (is_prefix(ep, path)) {
      base = follow(e.value, path.subspan(ep.size()));
      resolved = true;
      // Keys touched before this write are covered by its value and no longer count.
      keys.clear();
    } else if (is_prefix(path, ep)) {
      // The index is in range because equal paths took the branch above, so ep is longer here. A
      // key written twice is listed twice.
      keys.push_back(ep[path.size()]);
    }
  }
  // The reader's own write covers the path, so the head must not show through, even when that
  // write left nothing here.
  if (resolved) {
    if (!keys.empty()) return MergedView{std::move(base), std::move(keys)};
    if (base) return *base;
    return std::monostate{};
  }
  const Node* h = head(producer);
  const Node* at = h != nullptr ? h->find(path) : nullptr;
  if (at == nullptr && keys.empty()) return std::monostate{};
  if (!keys.empty()) {
    return MergedView{at != nullptr ? std::optional<Node>(*at) : std::nullopt, std::move(keys)};
  }
  // Not null here: a missing value has returned above, with or without keys.
  return *at;
}

// ---- Previous generation ---------------------------------------------------

const Node* SessionStore::previous_anchor(const ProducerKey& producer, const IsolateId& reader) const {
  const ProducerState* st = state(producer);
  if (st == nullptr) return nullptr;
  const bool pending = std::any_of(journal_.begin(), journal_.end(), [&](const JournalEntry& e) {
    return e.producer == producer && e.writer == reader;
  });
  // For a reader with pending writes the committed head is already the older state. If head has hp
  // 10 and previous has hp 8, such a reader gets 10 and others get 8. One pending write anywhere
  // in the producer is enough, whatever its path.
  if (pending) return st->head ? &*st->head : nullptr;
  return st->previous ? &*st->previous : nullptr;
}

const Node* SessionStore::previous_at(const ProducerKey& producer, std::span<const std::string> path,
                                      const IsolateId& reader) const {
  const Node* anchor = previous_anchor(producer, reader);
  return anchor != nullptr ? anchor->find(path) : nullptr;
}

std::optional<std::vector<std::string>> SessionStore::previous_keys(const ProducerKey& producer,
                                                                    std::span<const std::string> path,
                                                                    const IsolateId& reader) const {
  const Node* n = previous_at(producer, path, reader);
  const ObjectNode* obj = n != nullptr ? n->object_or_null() : nullptr;
  // A missing value and a non-object both give nullopt, while an empty object gives an empty list.
  if (obj == nullptr) return std::nullopt;
  std::vector<std::string> keys;
  keys.reserve(obj->size());
  for (const ObjectEntry& e : obj->entries()) keys.emplace_back(e.spelling.view());
  return keys;
}

std::optional<std::string> SessionStore::previous_get_json(const ProducerKey& producer,
                                                           std::span<const std::string> path,
                                                           const IsolateId& reader) const {
  const Node* n = previous_at(producer, path, reader);
  if (n == nullptr) return std::nullopt;
  return n->to_json();
}

std::optional<TaggedRead> SessionStore::previous_get_tagged(const ProducerKey& producer,
                                                            std::span<const std::string> path,
                                                            const IsolateId& reader) const {
  const Node* n = previous_at(producer, path, reader);
  if (n == nullptr) return std::nullopt;
  // An object is returned as a tag with no text, so it is not serialised here.
  if (n->is_object()) return TaggedRead{TaggedKind::Object, {}};
  return TaggedRead{n->is_array() ? TaggedKind::Array : TaggedKind::Value, n->to_json()};
}

// ---- Watches, bindings, reload ---------------------------------------------

std::uint32_t SessionStore::watch(ProducerKey producer, StorePath path, IsolateId isolate, std::uint64_t function,
                                  bool per_write) {
  // The id is the watcher's position, so slots must not be erased or moved while ids are in use;
  // unwatch empties the slot instead.
  const std::size_t index = watchers_.size();
  const std::uint32_t id = index > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(index);
  // Filed by path so that a flush visits only the watchers its writes touch.
  // Ids past the 32-bit range cannot be addressed and are not filed.
  const BindingTrieNode* filed = nullptr;
  if (index <= UINT32_MAX) filed = file(state_or_create(producer).watch_trie, path, id);
  // Filing has to come first, because path and producer are moved from here.
  watchers_.push_back(Watcher{std::move(path), std::move(producer), std::move(isolate), function, per_write, filed});
  return id;
}

void SessionStore::unwatch(std::uint32_t id, const IsolateId& isolate) {
  if (id >= watchers_.size() || !watchers_[id]) return;
  // A watcher can be removed only under the isolate that registered it; other requests are
  // ignored, like unknown or already emptied ids. The id stays filed in the trie, so one read from
  // there may name an empty slot.
  if (!(watchers_[id]->isolate == isolate)) return;
  watchers_[id].reset();
}

namespace {

// Segments {"a", "b"} add "|1:a|1:b", while the single segment "a|1:b" adds "|5:a|1:b". Letters
// are lowered, so paths that differ in ASCII case share one binding.
std::string binding_key(const ProducerKey& producer, std::span<const std::string> path) {
  // Length-prefixed so that no segment text can forge another key.
  std::string key = producer.text();
  for (const std::string& seg : path) {
    key.append(fmt::format("|{}:", seg.size()));
    for (char c : seg) key.push_back(ascii_lower(c));
  }
  return key;
}

}  // namespace

Result<std::pair<std::uint32_t, std::shared_ptr<StoreBindingCell>>> SessionStore::bind(ProducerKey producer,
                                                                                       StorePath path) {
  if (path.size() > kPathSegmentLimit) {
    return make_error(fmt::format("store binding path has more than {} segments", kPathSegmentLimit));
  }
  const std::string key = binding_key(producer, path);
  // Binding the same path again returns the existing id and cell, so callers share one cell.
  if (const auto it = binding_index_.find(key); it != binding_index_.end()) {
    return std::pair{it->second, bindings_[it->second].cell};
  }
  if (bindings_.size() >= UINT32_MAX) return make_error("too many store bindings");
  const auto id = static_cast<std::uint32_t>(bindings_.size());
  ProducerState& st = state_or_create(producer);
  // Starts from the committed head; pending writes are not in the initial value.
  const Node* at = st.head ? st.head->find(path) : nullptr;
  const Node initial = at != nullptr ? *at : Node();
  auto cell = std::make_shared<StoreBindingCell>(initial);

  // Must run before the path is moved into bindings_ below, and the id must equal the index that
  // the push then gives.
  file(st.trie, path, id);

  bindings_.push_back(HostBinding{std::move(path), std::move(producer), cell, initial});
  binding_index_.emplace(key, id);
  shared_bindings_->insert(id, cell);
  return std::pair{id, cell};
}

const BindingTrieNode* SessionStore::file(std::unique_ptr<BindingTrieNode>& root, const StorePath& path,
                                          std::uint32_t id) {
  // A newly filed id can change what a path leads to, so remembered results are dropped with every
  // filing.
  memo_.invalidate();
  return BindingTrieNode::file(root, path, id);
}

std::vector<Node> SessionStore::take_retired() { return std::exchange(retired_, {}); }

std::shared_ptr<StoreChangeCount> SessionStore::change_count() {
  return change_counts_.emplace_back(std::make_shared<StoreChangeCount>());
}

void SessionStore::reset_for_reload() {
  changed();
  // A count of 1 means that only this list still holds the counter, so it can go.
  std::erase_if(change_counts_, [](const auto& count) { return count.use_count() == 1; });
  journal_.clear();
  // Runs before staged_slots_ is cleared, as that list says which producers have staged trees.
  for (std::size_t slot : staged_slots_) {
    producers_[slot]->staged.reset();
    producers_[slot]->staged_usage.reset();
  }
  staged_slots_.clear();
  // Watchers hold pointers into the watch tries, so both are dropped in the same reset. Ids start
  // again from 0 afterwards, so old ones must not be used.
  watchers_.clear();
  bindings_.clear();
  binding_index_.clear();
  for (auto& p : producers_) {
    p->trie.reset();
    p->watch_trie.reset();
  }
  memo_.invalidate();
  // Emptied in place and not replaced, so that those who share the object see the bindings go.
  shared_bindings_->clear();
  collided_.clear();
  warned_writers_.clear();
  bindings_dirty_ = false;
}

// Gives true once per pair of producer and writer until the next reload.
bool SessionStore::note_warned_writer(const ProducerKey& producer, const IsolateId& writer) {
  for (const auto& [p, w] : warned_writers_) {
    if (p == producer && w == writer) return false;
  }
  warned_writers_.emplace_back(producer, writer);
  return true;
}

// Follows slot order: user, GMCP, MSDP, then packages as they were first used. Producers without a
// committed head are left out.
std::vector<ProducerKey> SessionStore::committed_producers() const {
  std::vector<ProducerKey> out;
  for (const auto& p : producers_) {
    if (p && p->head) out.push_back(p->key);
  }
  return out;
}

}  // namespace korvel::store
