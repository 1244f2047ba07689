#pragma once

// The session store's value model: an immutable JSON tree whose containers
// are shared between generations by reference counting. Object keys match
// without regard to ASCII case and keep the spelling they were first written
// with. Every container carries its own usage count so that budgets are
// checked without walking the tree.

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/json_strict.h"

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


// Byte equality without a library call for the short keys and values
// that dominate the store.
inline bool same_bytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() > 16) return std::memcmp(a.data(), b.data(), a.size()) == 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
std::string ascii_lower(std::string_view s);
inline bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The spelling with A-Z folded to a-z; other bytes are kept, so non-ASCII
// letters stay case-sensitive.
class FoldedKey {
 public:
  // Shares the spelling's text when it has no ASCII capital.
  static FoldedKey from_spelling(const SharedText& spelling);

  const std::string& text() const { return *text_; }
  const SharedText& shared() const { return text_; }
  friend bool operator==(const FoldedKey& a, const FoldedKey& b) { return *a.text_ == *b.text_; }

 private:
  explicit FoldedKey(SharedText t) : text_(std::move(t)) {}
  SharedText text_;
};

// A borrowed spelling used as a lookup key. Short spellings are folded in a
// fixed buffer, longer ones in a temporary copy.
class Fold {
 public:
  explicit Fold(std::string_view spelling) {
    char* dst = buf_;
    if (spelling.size() > sizeof(buf_)) {
      heap_ = std::make_unique<char[]>(spelling.size());
      dst = heap_.get();
    }
    for (std::size_t i = 0; i < spelling.size(); ++i) dst[i] = ascii_lower(spelling[i]);
    folded_ = std::string_view(dst, spelling.size());
  }
  Fold(const Fold&) = delete;
  Fold& operator=(const Fold&) = delete;
  std::string_view folded() const { return folded_; }

 private:
  char buf_[64];
  std::unique_ptr<char[]> heap_;
  std::string_view folded_;
};

class ArrayNode;
struct NodeBuilder;
class ObjectNode;

class Node {
 public:
  enum class Tag : std::uint8_t { Null, Bool, Number, String, Array, Object };

  Node() = default;
  static Node null() { return Node(); }
  static Node boolean(bool b);
  static Node unsigned_number(std::uint64_t u);
  static Node signed_number(std::int64_t i);
  static Node float_number(double d);
  static Node string(std::string s);
  static Node string(SharedText s);
  static Node array(std::vector<Node> items);
  static Node empty_object();

  Tag tag() const;
  bool is_null() const { return std::holds_alternative<std::monostate>(v_); }
  bool is_object() const { return std::holds_alternative<std::shared_ptr<ObjectNode>>(v_); }
  bool is_array() const { return std::holds_alternative<std::shared_ptr<ArrayNode>>(v_); }
  bool is_string() const { return std::holds_alternative<SharedText>(v_); }

  // Accessors; the node must be of the matching kind.
  bool as_bool() const { return std::get<bool>(v_); }
  const std::string& as_string() const { return *std::get<SharedText>(v_); }
  const ObjectNode& as_object() const { return *std::get<std::shared_ptr<ObjectNode>>(v_); }
  const ArrayNode& as_array() const { return *std::get<std::shared_ptr<ArrayNode>>(v_); }
  const ObjectNode* object_or_null() const;

  Usage usage() const;

  // Replaces the value at `path`, creating objects along it and replacing
  // scalars or arrays met on the way. Containers shared with other holders
  // are copied first, so those holders never see the change.
  void set_at(std::span<const std::string> path, Node value);

  // The node at `path` (objects only, keys folded), or null when absent.
  const Node* find(std::span<const std::string> path) const;
  std::optional<Node> extract(std::span<const std::string> path) const;

  std::string to_json() const;
  void write_json(std::string& out) const;
  Json to_value() const;

  // Same value: identical shared payloads short-circuit, everything else is
  // compared structurally (keys by their folded form, in order).
  friend bool same_value(const Node& a, const Node& b);

  // True when both hold the very same shared payload (or equal scalars).
  bool shares_payload_with(const Node& o) const;

 private:
  friend class ObjectNode;
  friend struct NodeBuilder;
  ObjectNode& unique_object();

  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, SharedText,
               std::shared_ptr<ArrayNode>, std::shared_ptr<ObjectNode>>
      v_;
};

struct ObjectEntry {
  FoldedKey key;
  SharedText spelling;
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

  const std::vector<ObjectEntry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  const Usage& usage() const { return usage_; }

  // The value under a spelling, compared with ASCII case folded.
  const Node* find(std::string_view spelling) const;
  const ObjectEntry* find_entry(std::string_view spelling) const;
  // The value under an already folded key. `position` is where to look
  // first; it is updated to where the key was found.
  const Node* find_folded(std::string_view folded, std::uint32_t& position) const;
  // Replaces the value of an existing entry (keeping spelling and position)
  // or appends a new entry.
  void set_entry(std::string_view spelling, Node value);
  void set_entry(const SharedText& spelling, Node value);

 private:
  friend class Node;
  friend struct NodeBuilder;
  std::ptrdiff_t index_of(std::string_view spelling) const;
  std::ptrdiff_t index_of_folded(std::string_view folded) const;
  void append(SharedText spelling, Node value);
  // Files entry i in the index once the object is large enough to keep one.
  void index_entry(std::size_t i) {
    if (index_.empty() && entries_.size() < kIndexThreshold) return;
    index_entry_slow(i);
  }
  void index_entry_slow(std::size_t i);
  // Below this many entries a linear scan beats hashing.
  static constexpr std::size_t kIndexThreshold = 32;

  std::vector<ObjectEntry> entries_;
  // Folded key -> entry position, kept once an object grows past a few
  // entries; the views point into the entries' shared folded texts.
  std::unordered_map<std::string_view, std::uint32_t> index_;
  Usage usage_;
};

// Converts a JSON value (objects in document order). Keys that fold together
// keep the first spelling and position with the later value, and set
// `collided`, which is never cleared here. Containers nested deeper than
// kMaxValueDepth are cut off as null; callers that must refuse such values
// check `json_depth` first.
Node from_value(Json&& value, bool& collided);
Node from_value(Json&& value);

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
Result<Node> parse_node(std::string_view text, bool& collided, std::size_t max_depth = kMaxValueDepth,
                        const Node* previous = nullptr, bool* compact = nullptr);

// Nesting depth of containers (a scalar is 0, [] is 1), walked without
// recursion so that hostile input cannot exhaust the stack.
std::size_t json_depth(const Json& value);

}  // namespace korvel::store
