#pragma once

// A session's shared data store: one JSON tree per producer. Writes are
// staged and journalled; the writer sees its own pending writes at once,
// everybody else after the next flush, which also delivers watches and
// refreshes widget bindings. Each producer's tree is held to a budget.
// Runtime thread only, except the binding cells.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "base/error.h"
#include "core/store/store_bindings.h"
#include "core/store/store_node.h"
#include "core/session/isolate_id.h"
#include "core/session/match_capture.h"
#include "core/store/producer_key.h"

namespace korvel::store {

using session::IsolateId;

inline constexpr std::uint64_t kDefaultEntryLimit = 100'000;
inline constexpr std::uint64_t kDefaultByteLimit = 16'777'216;
// Watch deliveries stop at writes of this depth.
inline constexpr std::uint32_t kWatchDepthLimit = 64;
inline constexpr std::size_t kRetireListLimit = 64;

struct BudgetExceeded {
  std::string producer;
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
  std::uint64_t entry_limit = 0;
  std::uint64_t byte_limit = 0;

  std::string message() const;
};

// Why a write was refused: over budget, or a path or value too deep to keep
// (the store's trees stay shallow so that walking them cannot overflow).
class WriteError {
 public:
  explicit WriteError(BudgetExceeded b) : v_(std::move(b)) {}
  explicit WriteError(std::string message) : v_(std::move(message)) {}
  bool is_budget() const { return std::holds_alternative<BudgetExceeded>(v_); }
  const BudgetExceeded* budget() const { return std::get_if<BudgetExceeded>(&v_); }
  std::string message() const;

 private:
  std::variant<BudgetExceeded, std::string> v_;
};

// A written path, shared by the journal with writers that repeat it.
using SharedPath = std::shared_ptr<const StorePath>;

struct JournalEntry {
  SharedPath path;
  ProducerKey producer;
  Node value;
  IsolateId writer;
  std::uint32_t depth = 0;
  // The value's compact JSON when the writer already had it (null
  // otherwise), so watch deliveries need not write the value out again.
  SharedText json;
};

// What a reader sees at a path: nothing, a node, or a node (or nothing)
// with keys that the reader's pending writes create directly below it.
struct MergedView {
  std::optional<Node> base;
  std::vector<std::string> pending_keys;
};
using StoreView = std::variant<std::monostate, Node, MergedView>;

enum class TaggedKind : std::uint8_t { Object = 0, Array = 1, Value = 2 };
struct TaggedRead {
  TaggedKind kind;
  std::string json;  // empty for objects
};

enum class HomeIsolate : std::uint8_t { Main, Package };
// Package (owner, name), lower-cased -> where its code runs; kept by the
// script layer.
using Homes = std::map<std::pair<std::string, std::string>, HomeIsolate>;
bool is_home(const Homes& homes, const ProducerKey& producer, const IsolateId& isolate);

struct BindingTrieNode;

struct Watcher {
  StorePath path;
  ProducerKey producer;
  IsolateId isolate;
  std::uint64_t function = 0;
  bool per_write = false;
  // The trie node the watcher is filed under (null when it is not filed).
  const BindingTrieNode* filed = nullptr;
};

struct HostBinding {
  StorePath path;
  ProducerKey producer;
  std::shared_ptr<StoreBindingCell> cell;
  // What the cell holds, kept on the runtime thread so that the flush
  // compares without touching the shared cell.
  Node last;
};

// Ids (bindings or watchers) filed by path: one node per lower-cased
// segment.
struct BindingTrieNode {
  // The lower-cased segment this node is filed under (empty at the root).
  std::string key;
  // The node this one is filed under (null at the root).
  const BindingTrieNode* parent = nullptr;
  std::vector<std::uint32_t> ids;
  // In no particular order; nodes stay where they are, so `index` may view
  // their keys.
  std::vector<std::unique_ptr<BindingTrieNode>> children;
  // Key -> position in `children`, kept once there are more than a few.
  std::unordered_map<std::string_view, std::uint32_t> index;
  // Where this node's key sat in the object last looked up for it; objects
  // from a server keep their key order, so the next lookup starts there.
  mutable std::uint32_t position = 0;
  // The spelling found there, which folds to `key`.
  mutable Text seen;
  // The child found last: a stream of writes mostly repeats its paths.
  mutable std::uint32_t last_child = 0;

  // For the flush, the children laid out flat: leaves holding one id (each
  // with a lookup hint of its own, like `position` and `seen`), and the
  // others. Remade when the trie below has changed.
  struct Leaf {
    std::string_view key;
    std::uint32_t id = 0;
    std::uint32_t position = 0;
    Text seen;
  };
  mutable std::vector<Leaf> leaves;
  mutable std::vector<const BindingTrieNode*> branches;
  mutable bool layout_stale = true;
  void lay_out() const;
  // The flush that last refreshed the bindings at and above this node (and,
  // with `refreshed_below`, under it): later writes of that flush at or
  // under it find their bindings already holding the committed value.
  mutable std::uint64_t refreshed_flush = 0;
  mutable bool refreshed_below = false;

  // The child under an already lower-cased segment, or null.
  const BindingTrieNode* child(std::string_view folded) const;

  // Files `id` under `path` in the trie at `root`, making the trie and the
  // nodes on the way as needed; returns the node it was filed under.
  static const BindingTrieNode* file(std::unique_ptr<BindingTrieNode>& root, const StorePath& path, std::uint32_t id);

  // Past this many children a lookup hashes instead of scanning.
  static constexpr std::size_t kIndexThreshold = 8;
};

// One watch callback to run: becomes a CallJsFunction action.
struct WatchDelivery {
  IsolateId isolate;
  std::uint64_t function = 0;
  session::SharedCaptures matches;
  std::uint32_t depth = 0;
};

// What one flush asks the runtime to do.
struct FlushOutcome {
  // Per-write deliveries first, then per-flush ones; send in this order.
  // A flush mostly sends a few deliveries: their room comes with the outcome.
  boost::container::small_vector<WatchDelivery, 4> deliveries;
  // Some binding was refreshed: wake the user interface.
  bool wake_bindings = false;
  // Writes were published: mark the runtime catalogue changed.
  bool published = false;
};

// A count that moves whenever what some reader of the store sees may have
// changed: a staged write, a flush, a reload's reset. A reader keeps what it
// read until its count moves; the double stays exact past any session.
struct StoreChangeCount {
  double value = 0;
};

class SessionStore {
 public:
  SessionStore(std::uint64_t entry_limit = kDefaultEntryLimit, std::uint64_t byte_limit = kDefaultByteLimit);
  SessionStore(const SessionStore&) = delete;
  SessionStore& operator=(const SessionStore&) = delete;
  ~SessionStore();

  // Stages a write. Success carries true when this write is the first case
  // collision reported for the producer.
  [[nodiscard]] std::expected<bool, WriteError> set(ProducerKey producer, StorePath path, Json value,
                                                    const IsolateId& writer, std::uint32_t depth);
  // The same with an already converted node; `collided` as from_value set it.
  // `json`, when given, is the node's compact JSON (Node::to_json).
  [[nodiscard]] std::expected<bool, WriteError> set_node(ProducerKey producer, StorePath path, Node node,
                                                         bool collided, const IsolateId& writer,
                                                         std::uint32_t depth, SharedText json = nullptr);
  // The same for a path the writer keeps and repeats.
  [[nodiscard]] std::expected<bool, WriteError> set_node(ProducerKey producer, SharedPath path, Node node,
                                                         bool collided, const IsolateId& writer,
                                                         std::uint32_t depth, SharedText json = nullptr);

  // The node at the path as `reader` sees it: the head plus the reader's own
  // pending writes.
  std::optional<Node> projected(const ProducerKey& producer, std::span<const std::string> path,
                                const IsolateId& reader) const;
  std::optional<Json> get(const ProducerKey& producer, std::span<const std::string> path) const;
  StoreView view(const ProducerKey& producer, std::span<const std::string> path, const IsolateId& reader) const;

  // The previous generation as `reader` sees it: the published head when
  // the reader has pending writes to the producer, else the head before the
  // last flush that changed the producer.
  const Node* previous_anchor(const ProducerKey& producer, const IsolateId& reader) const;
  const Node* previous_at(const ProducerKey& producer, std::span<const std::string> path,
                          const IsolateId& reader) const;
  std::optional<std::vector<std::string>> previous_keys(const ProducerKey& producer,
                                                        std::span<const std::string> path,
                                                        const IsolateId& reader) const;
  std::optional<std::string> previous_get_json(const ProducerKey& producer, std::span<const std::string> path,
                                               const IsolateId& reader) const;
  std::optional<TaggedRead> previous_get_tagged(const ProducerKey& producer, std::span<const std::string> path,
                                                const IsolateId& reader) const;

  // The producers that have a committed tree, in first-write order.
  std::vector<ProducerKey> committed_producers() const;

  // Committed state.
  const Node* head(const ProducerKey& producer) const;
  Usage head_usage(const ProducerKey& producer) const;
  std::optional<Usage> staged_usage(const ProducerKey& producer) const;
  std::size_t journal_size() const { return journal_.size(); }

  // Watches: the id is the slot index; slots are never reused.
  std::uint32_t watch(ProducerKey producer, StorePath path, IsolateId isolate, std::uint64_t function,
                      bool per_write);
  // Empties the slot only when it belongs to `isolate`.
  void unwatch(std::uint32_t id, const IsolateId& isolate);
  // By id; an ended watch's slot is empty.
  const std::vector<std::optional<Watcher>>& watchers() const { return watchers_; }

  // One binding (and cell) per producer and case-folded path; a new cell
  // starts with the committed node at the path (Null when there is none).
  [[nodiscard]] Result<std::pair<std::uint32_t, std::shared_ptr<StoreBindingCell>>> bind(ProducerKey producer,
                                                                                          StorePath path);
  const std::shared_ptr<StoreBindings>& shared_bindings() const { return shared_bindings_; }

  // Commits every pending write, refreshes the bindings the writes touched
  // and collects watch deliveries. Does nothing with an empty journal.
  FlushOutcome flush();

  // Replaced trees whose release was deferred out of the flush.
  std::vector<Node> take_retired();

  // Script reload: heads, head usage, previous roots and the retire list
  // stay; everything staged, watched and bound is dropped.
  void reset_for_reload();

  // The script layer's one-time warning about writes from outside a
  // package's home: true the first time for this pair.
  bool note_warned_writer(const ProducerKey& producer, const IsolateId& writer);

  // A change count of a reader's own, moved with every other; the store lets
  // go of it at a reload's reset once the reader has.
  std::shared_ptr<StoreChangeCount> change_count();

  std::uint64_t entry_limit() const { return entry_limit_; }
  std::uint64_t byte_limit() const { return byte_limit_; }

 private:
  struct ProducerState;
  ProducerState* state(const ProducerKey& producer);
  const ProducerState* state(const ProducerKey& producer) const;
  ProducerState& state_or_create(const ProducerKey& producer);
  // The journal path's segments lower-cased, viewing the memo's text; kept
  // for the next entry or flush that writes the same path.
  std::span<const std::string_view> fold_path(const SharedPath& path);
  void refresh_bindings(const BindingTrieNode& root, const Node* head, std::span<const std::string_view> folded);
  void refresh_node(const BindingTrieNode& tn, const Node* at, const Node* owner);
  // Compares one binding with the node at `at` (null: none) in `owner`.
  void refresh_binding(HostBinding& b, const Node* at, const Node* owner);
  // Hands a binding's cell the changed node `now` found at `at` (null: none).
  void publish(HostBinding& b, const Node& now, const Node* at, const Node* owner);
  // The node at the path a trie node is filed under, walked down from `root`.
  const Node* node_under(const Node* root, const BindingTrieNode& filed);
  void collect_watchers(const BindingTrieNode& root, std::span<const std::string_view> folded,
                        std::vector<std::uint32_t>& out);
  // Files `id` under `path` in a watch or binding trie; the memos go.
  const BindingTrieNode* file(std::unique_ptr<BindingTrieNode>& root, const StorePath& path, std::uint32_t id);

  // Work items of the flush.
  struct RefreshStep {
    const BindingTrieNode* trie;
    const Node* at;     // the store's node for the trie node, or null
    const Node* owner;  // the object holding `at`, or null
  };
  // A per-flush watcher's matches: watcher id, least write depth, last
  // journal position.
  struct FlushHit {
    std::uint32_t id;
    std::uint32_t depth;
    std::size_t entry;
  };
  // The journal entries of one flush that write one path of one producer:
  // the first, the least depth and the last position among them, and the
  // per-write watchers the path reaches.
  struct PathGroup {
    const JournalEntry* first;
    std::uint32_t depth;
    std::size_t last;
    std::vector<std::uint32_t> per_write;
    std::string text;  // the path's display text, once a per-write delivery needs it
  };
  struct GroupKeyHash {
    std::size_t operator()(const JournalEntry* e) const;
  };
  struct GroupKeyEqual {
    bool operator()(const JournalEntry* a, const JournalEntry* b) const {
      return a->producer == b->producer && (a->path == b->path || *a->path == *b->path);
    }
  };
  // Groups the journal by path (keeping first-write order) into
  // `memo_.groups`, with each entry's group in `memo_.group_of`.
  void group_journal(const std::vector<JournalEntry>& journal);
  // What the flush works out once and reuses, and the buffers it keeps for
  // their room. The memos hold what was found in the watch and binding
  // tries: the tries change only through file() and reset_for_reload(),
  // which call invalidate() and so forget every memo at once.
  struct FlushMemo {
    // The last journal path seen (a stream of writes mostly repeats its
    // paths): its holder (the same one needs no compare), the path as
    // written and its segments lower-cased viewing `fold_text`.
    SharedPath shared;
    StorePath path;
    bool folded = false;
    std::string fold_text;
    std::vector<std::string_view> folded_path;
    // The ids of the watchers the last path reaches in `matched_trie`,
    // ascending.
    std::vector<std::uint32_t> matched;
    const BindingTrieNode* matched_trie = nullptr;
    bool matched_valid = false;
    // Whether the cells of bindings below `share_owner` may share it (see
    // publish); asked once per owner, within one refresh.
    const Node* share_owner = nullptr;
    bool share_owner_ok = false;
    // Texts known for nodes, within one flush: the nodes are the flush's own
    // journal entries and committed heads, which stay put until it returns.
    std::vector<std::pair<const Node*, SharedText>> json_cache;

    // Buffers, empty between uses.
    std::vector<RefreshStep> refresh_stack;
    std::vector<const BindingTrieNode*> trie_stack;
    // One hit per per-flush watcher: its least depth and last entry; and
    // each watcher's place in it (kNoHit when it has none).
    std::vector<FlushHit> flush_hits;
    std::vector<std::uint32_t> hit_slot;
    // An emptied journal kept between flushes.
    std::vector<JournalEntry> spare_journal;
    // The flush's path groups; see group_journal.
    std::vector<PathGroup> groups;
    std::vector<std::uint32_t> group_of;
    std::unordered_map<const JournalEntry*, std::uint32_t, GroupKeyHash, GroupKeyEqual> group_index;
    std::unordered_map<const StorePath*, std::uint32_t> group_by_holder;

    // Forgets every memo; the buffers keep their room.
    void invalidate();
  };

  std::vector<Node> retired_;
  std::vector<JournalEntry> journal_;
  FlushMemo memo_;
  std::vector<std::optional<Watcher>> watchers_;
  std::vector<HostBinding> bindings_;
  // Per producer: heads, previous roots, staged trees and usage, binding trie.
  std::vector<std::unique_ptr<ProducerState>> producers_;
  std::unordered_map<ProducerKey, std::size_t, ProducerKeyHash> producer_index_;
  std::vector<std::size_t> staged_slots_;
  std::unordered_map<std::string, std::uint32_t> binding_index_;
  std::shared_ptr<StoreBindings> shared_bindings_;
  std::vector<ProducerKey> collided_;
  std::vector<std::pair<ProducerKey, IsolateId>> warned_writers_;
  std::uint64_t entry_limit_;
  std::uint64_t byte_limit_;
  bool bindings_dirty_ = false;
  // Counts flushes, for BindingTrieNode::refreshed_flush.
  std::uint64_t flush_count_ = 0;
  std::vector<std::shared_ptr<StoreChangeCount>> change_counts_;
  void changed() {
    for (const auto& count : change_counts_) count->value += 1;
  }
};

}  // namespace korvel::store
