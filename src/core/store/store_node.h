#pragma once

// The session store's value model: an immutable JSON tree whose containers
// are shared between generations by reference counting. Object keys match
// without regard to ASCII case and keep the spelling they were first written
// with. Every container carries its own usage count so that budgets are
// checked without walking the tree.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "base/error.h"
#include "base/json/json_fwd.h"
#include "core/store/node_pool.h"

namespace korvel::store {

using SharedText = std::shared_ptr<const std::string>;

SharedText make_text(std::string text);

// Nesting limit for values taken into the store. Paths add at most
// kMaxPathSegments levels on top, so every tree stays shallow enough for the
// recursive walks (conversion, output, destruction) to be safe.
inline constexpr std::size_t kMaxValueDepth = 128;
inline constexpr std::size_t kMaxPathSegments = 64;

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t r = a + b;
  return r < a ? UINT64_MAX : r;
}
inline std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Entries and approximate compact-JSON bytes of a value. Additions saturate
// at the maximum, subtractions at zero.
struct Usage {
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;

  void add(const Usage& o) {
    entries = saturating_add(entries, o.entries);
    bytes = saturating_add(bytes, o.bytes);
  }
  void sub(const Usage& o) {
    entries = saturating_sub(entries, o.entries);
    bytes = saturating_sub(bytes, o.bytes);
  }
  // (this - old) + now, each step saturating.
  void replace(const Usage& old, const Usage& now) {
    sub(old);
    add(now);
  }
  friend bool operator==(const Usage&, const Usage&) = default;
};



// A hash of the spelling as it folds, so that keys differing only in ASCII
// case meet in one slot.
std::uint64_t folded_hash(std::string_view spelling);

// An immutable text for keys and string values. Up to 23 bytes are held in
// place (most keys and GMCP values), longer texts in one shared block whose
// count is the only thing a copy touches.
class Text {
 public:
  static constexpr std::size_t kInline = 23;

  Text() : w_{0, 0, 0} {}
  explicit Text(std::string_view s) {
    if (s.size() <= kInline) {
      w_[0] = w_[1] = w_[2] = 0;
      if (s.size() >= 8) {
        // Word copies; the last one overlaps the one before and the bytes
        // past the end stay zero.
        const std::size_t n = s.size();
        char* dst = reinterpret_cast<char*>(w_);
        w_[0] = bytes::load8(s.data());
        if (n > 16) w_[1] = bytes::load8(s.data() + 8);
        const std::uint64_t tail = bytes::load8(s.data() + n - 8);
        std::memcpy(dst + n - 8, &tail, 8);
      } else if (!s.empty()) {
        w_[0] = bytes::load_small(s.data(), s.size());
      }
      bytes()[kInline] = static_cast<char>(s.size());
    } else {
      make_block(s);
    }
  }
  Text(const Text& o) : w_{o.w_[0], o.w_[1], o.w_[2]} {
    if (on_heap()) retain();
  }
  Text(Text&& o) noexcept : w_{o.w_[0], o.w_[1], o.w_[2]} { o.w_[0] = o.w_[1] = o.w_[2] = 0; }
  Text& operator=(const Text& o) {
    if (this != &o) {
      Text copy(o);
      swap(copy);
    }
    return *this;
  }
  Text& operator=(Text&& o) noexcept {
    if (this != &o) {
      Text moved(std::move(o));
      swap(moved);
    }
    return *this;
  }
  ~Text() {
    if (on_heap()) release();
  }

  std::size_t size() const { return on_heap() ? static_cast<std::size_t>(w_[1]) : static_cast<unsigned char>(bytes()[kInline]); }
  const char* data() const { return on_heap() ? block()->data : bytes(); }
  std::string_view view() const {
    return on_heap() ? std::string_view(block()->data, static_cast<std::size_t>(w_[1]))
                     : std::string_view(bytes(), static_cast<unsigned char>(bytes()[kInline]));
  }
  operator std::string_view() const { return view(); }
  bool empty() const { return size() == 0; }

  // The very same text: equal inline bytes or the same shared block.
  bool same_payload(const Text& o) const { return w_[0] == o.w_[0] && w_[1] == o.w_[1] && w_[2] == o.w_[2]; }
  // The same bytes. Texts held in place are zero-padded, so two of them
  // agree exactly when their words do, and never with a longer shared one:
  // only two shared blocks need their bytes compared.
  [[gnu::always_inline]] bool same_text(const Text& o) const {
    return same_payload(o) || (on_heap() && o.on_heap() && same_blocks(o));
  }
  friend bool operator==(const Text& a, const Text& b) { return a.same_text(b); }
  friend bool operator==(const Text& a, std::string_view b) { return same_bytes(a.view(), b); }

 private:
  struct Block {
    std::atomic<std::uint32_t> refs;
    char data[1];
  };
  static constexpr unsigned char kHeapTag = 0xFF;

  char* bytes() { return reinterpret_cast<char*>(w_); }
  const char* bytes() const { return reinterpret_cast<const char*>(w_); }
  bool on_heap() const { return static_cast<unsigned char>(bytes()[kInline]) == kHeapTag; }
  Block* block() const { return reinterpret_cast<Block*>(static_cast<std::uintptr_t>(w_[0])); }
  void swap(Text& o) noexcept {
    for (int i = 0; i < 3; ++i) std::swap(w_[i], o.w_[i]);
  }
  void retain() const { block()->refs.fetch_add(1, std::memory_order_relaxed); }
  void release() {
    if (block()->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) free_block();
  }
  void make_block(std::string_view s);
  void free_block();
  bool same_blocks(const Text& o) const;

  std::uint64_t w_[3];
};
static_assert(sizeof(Text) == 24);

class ArrayNode;
struct NodeBuilder;
class ObjectNode;

class Node {
 public:
  enum class Tag : std::uint8_t { Null, Bool, Number, String, Array, Object };

  Node() : u_(0), kind_(Kind::Null) {}
  Node(const Node& o) { copy_from(o); }
  Node(Node&& o) noexcept { move_from(std::move(o)); }
  Node& operator=(const Node& o) {
    if (this != &o) {
      Node copy(o);
      destroy();
      move_from(std::move(copy));
    }
    return *this;
  }
  Node& operator=(Node&& o) noexcept {
    if (this != &o) {
      destroy();
      move_from(std::move(o));
    }
    return *this;
  }
  ~Node() { destroy(); }

  static Node null() { return Node(); }
  static Node boolean(bool b);
  static Node unsigned_number(std::uint64_t u);
  static Node signed_number(std::int64_t i);
  static Node float_number(double d);
  static Node string(std::string_view s) { return Node(Text(s)); }
  static Node string(const std::string& s) { return Node(Text(s)); }
  static Node string(const char* s) { return Node(Text(s)); }
  static Node array(std::vector<Node> items);
  static Node empty_object();
  // An object just built with ObjectNode::put, which nobody changes after.
  static Node object(std::shared_ptr<ObjectNode> built) { return Node(std::move(built)); }

  Tag tag() const;
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_object() const { return kind_ == Kind::Object; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_string() const { return kind_ == Kind::String; }

  // Accessors; the node must be of the matching kind.
  bool as_bool() const { return b_; }
  // Any number as a 64-bit float (integers pass through it); none otherwise.
  std::optional<double> as_number() const {
    switch (kind_) {
      case Kind::Unsigned: return static_cast<double>(u_);
      case Kind::Signed: return static_cast<double>(i_);
      case Kind::Float: return d_;
      default: return std::nullopt;
    }
  }
  std::string_view as_string() const { return text_.view(); }
  const ObjectNode& as_object() const { return *object_; }
  const ArrayNode& as_array() const { return *array_; }
  const ObjectNode* object_or_null() const { return kind_ == Kind::Object ? object_.get() : nullptr; }
  // `child`, a value inside this object, as a pointer that keeps this
  // object alive; null when this node is not an object. A shared object is
  // never changed in place, so the child stays as it is while held.
  std::shared_ptr<const Node> share_child(const Node* child) const {
    if (kind_ == Kind::Object) return std::shared_ptr<const Node>(object_, child);
    return nullptr;
  }

  Usage usage() const;
  Usage scalar_usage() const;

  // Replaces the value at `path`, creating objects along it and replacing
  // scalars or arrays met on the way. Containers shared with other holders
  // are copied first, so those holders never see the change. `positions`
  // may say where each leading segment's entry stands (as a walk of this
  // same tree just found it); a position that does not hold the segment's
  // key is looked up as usual.
  void set_at(std::span<const std::string> path, Node value, std::span<const std::uint32_t> positions = {});

  // The node at `path` (objects only, keys folded), or null when absent.
  const Node* find(std::span<const std::string> path) const;
  std::optional<Node> extract(std::span<const std::string> path) const;

  std::string to_json() const;
  void write_json(std::string& out) const;
  Json to_value() const;

  // Same value: identical shared payloads short-circuit, everything else is
  // compared structurally (keys by their spelling, in order).
  friend bool same_value(const Node& a, const Node& b) {
    // The very same text or container, the usual answer, without a call.
    if (a.kind_ == b.kind_) {
      switch (a.kind_) {
        case Kind::String: return a.text_.same_text(b.text_);
        case Kind::Object:
          if (a.object_ == b.object_) return true;
          break;
        case Kind::Array:
          if (a.array_ == b.array_) return true;
          break;
        default: break;
      }
    }
    return same_value_slow(a, b);
  }
  friend bool same_value_slow(const Node& a, const Node& b);

  // True when both hold the very same shared payload (or equal scalars).
  bool shares_payload_with(const Node& o) const;

 private:
  friend class ObjectNode;
  friend struct NodeBuilder;
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

  explicit Node(Text t) : kind_(Kind::String) { new (&text_) Text(std::move(t)); }
  explicit Node(std::shared_ptr<ObjectNode> o) : kind_(Kind::Object) { new (&object_) std::shared_ptr<ObjectNode>(std::move(o)); }
  explicit Node(std::shared_ptr<ArrayNode> a) : kind_(Kind::Array) { new (&array_) std::shared_ptr<ArrayNode>(std::move(a)); }

  ObjectNode& unique_object();
  void copy_from(const Node& o) {
    kind_ = o.kind_;
    switch (kind_) {
      case Kind::String: new (&text_) Text(o.text_); break;
      case Kind::Array: new (&array_) std::shared_ptr<ArrayNode>(o.array_); break;
      case Kind::Object: new (&object_) std::shared_ptr<ObjectNode>(o.object_); break;
      default: std::memcpy(static_cast<void*>(&u_), &o.u_, sizeof(u_)); break;
    }
  }
  // Texts and shared pointers do not care where they live, so a move is a
  // copy of the bytes; what is left in `o` owns nothing.
  void move_from(Node&& o) noexcept {
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&o), sizeof(Node));
    o.kind_ = Kind::Null;
  }
  void destroy() noexcept {
    if (kind_ >= Kind::String) destroy_payload();
    kind_ = Kind::Null;
  }
  void destroy_payload() noexcept {
    switch (kind_) {
      case Kind::String: text_.~Text(); break;
      case Kind::Array: array_.~shared_ptr(); break;
      case Kind::Object: object_.~shared_ptr(); break;
      default: break;
    }
  }

  union {
    bool b_;
    std::uint64_t u_;
    std::int64_t i_;
    double d_;
    Text text_;
    std::shared_ptr<ArrayNode> array_;
    std::shared_ptr<ObjectNode> object_;
  };
  Kind kind_;
};

struct ObjectEntry {
  ObjectEntry(Text s, Node v) : spelling(std::move(s)), value(std::move(v)) {}
  Text spelling;
  Node value;
};

class ArrayNode {
 public:
  explicit ArrayNode(std::vector<Node> items);
  const std::vector<Node>& items() const { return items_; }
  const Usage& usage() const { return usage_; }

 private:
  std::vector<Node> items_;
  Usage usage_;
};

class ObjectNode {
 public:
  ObjectNode() : usage_{1, 2} {}

  using Entries = std::vector<ObjectEntry, NodeAllocator<ObjectEntry>>;

  static std::shared_ptr<ObjectNode> make() { return std::allocate_shared<ObjectNode>(NodeAllocator<ObjectNode>()); }
  static std::shared_ptr<ObjectNode> make(const ObjectNode& o) {
    return std::allocate_shared<ObjectNode>(NodeAllocator<ObjectNode>(), o);
  }

  const Entries& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  const Usage& usage() const { return usage_; }

  // The value under a spelling, compared with ASCII case folded.
  const Node* find(std::string_view spelling) const;
  const ObjectEntry* find_entry(std::string_view spelling) const;
  // The value under an already folded key. `position` is where to look
  // first; it is updated to where the key was found.
  const Node* find_folded(std::string_view folded, std::uint32_t& position) const {
    if (position < entries_.size()) {
      const ObjectEntry& e = entries_[position];
      if (e.spelling.size() == folded.size() && same_bytes(e.spelling.view(), folded)) return &e.value;
    }
    return find_folded_slow(folded, position);
  }
  const Node* find_folded_slow(std::string_view folded, std::uint32_t& position) const;
  // The same for a caller that also keeps, for this one key, the spelling it
  // found last: the very same spelling at the remembered position is a
  // match at once. (An empty `seen` has found nothing yet, or is the empty
  // key's own.)
  const Node* find_folded(std::string_view folded, std::uint32_t& position, Text& seen) const {
    if (position < entries_.size() && !seen.empty() && entries_[position].spelling.same_payload(seen)) {
      return &entries_[position].value;
    }
    const Node* found = find_folded(folded, position);
    if (found != nullptr) seen = entries_[position].spelling;
    return found;
  }
  // Replaces the value of an existing entry (keeping spelling and position)
  // or appends a new entry.
  void set_entry(std::string_view spelling, Node value);
  // set_entry for an object being built from outside data: `collided` is set
  // when the key was present under another spelling (other ASCII case).
  void put(std::string_view spelling, Node value, bool& collided);

 private:
  friend class Node;
  friend struct NodeBuilder;
  std::ptrdiff_t index_of(std::string_view spelling) const;
  // set_entry for the entry at `i` (from index_of; -1 appends).
  void set_entry_at(std::ptrdiff_t i, std::string_view spelling, Node value);
  std::ptrdiff_t index_of_folded(std::string_view folded) const;
  std::ptrdiff_t lookup(std::string_view spelling, std::uint64_t hash, bool folded) const;
  void append(Text spelling, Node value);
  // Files entry i in the index once the object is large enough to keep one.
  void index_entry(std::size_t i) {
    if (slots_.empty() && entries_.size() < kIndexThreshold) return;
    index_entry_slow(i);
  }
  void index_entry_slow(std::size_t i);
  void rebuild_index();
  // Below this many entries a linear scan beats hashing.
  static constexpr std::size_t kIndexThreshold = 32;

  Entries entries_;
  // Open-addressed index of large objects: entry position + 1 per slot (0 is
  // empty), by the folded hash of the spelling; at most half full.
  std::vector<std::uint32_t> slots_;
  Usage usage_;
};

inline Usage Node::usage() const {
  switch (kind_) {
    case Kind::String: return {1, saturating_add(text_.size(), 2)};
    case Kind::Array: return array_->usage();
    case Kind::Object: return object_->usage();
    default: return scalar_usage();
  }
}

// Converts a JSON value (objects in document order). Keys that fold together
// keep the first spelling and position with the later value, and set
// `collided`, which is never cleared here. Containers nested deeper than
// kMaxValueDepth are cut off as null; callers that must refuse such values
// check `json_depth` first.
Node from_value(Json&& value, bool& collided);
Node from_value(Json&& value);

// `patch` merged into `target`: two objects key by key (keys folded, the
// target's spelling and place kept, `collided` set when the spellings
// differ), recursively where both sides hold an object; anything else is the
// patch. Unchanged values are shared with the target, and the time is linear
// in the keys of both.
Node deep_merge(const Node& target, const Node& patch, bool& collided);

// Parses JSON text straight into a node, as from_value(parse) would give it
// (a key repeated with the same spelling keeps the later value and is no
// collision). Nesting beyond `max_depth` is an error ("recursion limit
// exceeded"); otherwise the parser's own message.
// `previous`, when given, is an earlier value of the same data: keys and
// texts equal to its own are shared with it instead of being allocated again,
// so consecutive generations share their unchanged leaves.
// `compact`, when given, is set to whether the text is exactly the node's
// compact JSON (Node::to_json), so that callers may reuse the text instead
// of writing the node out again.
// `trail`, when given, is what the last parse of the same data left: when
// `previous` is its value, members of a top-level object spelled byte for
// byte as before are taken over without being parsed again. It is then
// refilled from this parse.
struct ParseTrail {
  // Texts up to this size are kept: the gain is for small messages that
  // come often, and a memo of many names must not hold large copies.
  static constexpr std::size_t kTextLimit = 16 * 1024;
  // Where a member of a top-level object began, where its value began
  // (just past the colon) and where it ended, as offsets into `text`.
  struct Member {
    std::uint32_t from;
    std::uint32_t value;
    std::uint32_t to;
  };
  std::string text;
  std::vector<Member> members;
  std::optional<Node> value;
  // Room for the next parse's members, kept between parses.
  std::vector<Member> spare;
};
Result<Node> parse_node(std::string_view text, bool& collided, std::size_t max_depth = kMaxValueDepth,
                        const Node* previous = nullptr, bool* compact = nullptr, ParseTrail* trail = nullptr);

// Nesting depth of containers (a scalar is 0, [] is 1), walked without
// recursion so that hostile input cannot exhaust the stack.
std::size_t json_depth(const Json& value);

}  // namespace korvel::store
