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


namespace detail {
inline std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
inline std::uint32_t load4(const char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}
// A-Z turned into a-z in all eight bytes of a word at once.
inline std::uint64_t ascii_lower8(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  const std::uint64_t low7 = w & ~kHighs;
  const std::uint64_t from_a = low7 + kOnes * (0x80 - 'A');      // high bit set for >= 'A'
  const std::uint64_t past_z = low7 + kOnes * (0x80 - 'Z' - 1);  // high bit set for > 'Z'
  const std::uint64_t upper = (from_a ^ past_z) & ~w & kHighs;
  return w | (upper >> 2);
}
}  // namespace detail

// Byte equality without a library call for the short keys and values
// that dominate the store (word loads, overlapping at the tail).
inline bool same_bytes(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n >= 8) {
    if (n > 32) return std::memcmp(p, q, n) == 0;
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      if (detail::load8(p + i) != detail::load8(q + i)) return false;
    }
    return detail::load8(p + n - 8) == detail::load8(q + n - 8);
  }
  if (n >= 4) return detail::load4(p) == detail::load4(q) && detail::load4(p + n - 4) == detail::load4(q + n - 4);
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != q[i]) return false;
  }
  return true;
}

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// Whether `spelling` folds to `folded`, without making the folded copy.
inline bool folds_to(std::string_view folded, std::string_view spelling) {
  const std::size_t n = folded.size();
  if (n != spelling.size()) return false;
  const char* f = folded.data();
  const char* s = spelling.data();
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      if (detail::load8(f + i) != detail::ascii_lower8(detail::load8(s + i))) return false;
    }
    return detail::load8(f + n - 8) == detail::ascii_lower8(detail::load8(s + n - 8));
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (f[i] != ascii_lower(s[i])) return false;
  }
  return true;
}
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
    const std::size_t n = spelling.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      const std::uint64_t w = detail::ascii_lower8(detail::load8(spelling.data() + i));
      std::memcpy(dst + i, &w, 8);
    }
    for (; i < n; ++i) dst[i] = ascii_lower(spelling[i]);
    folded_ = std::string_view(dst, n);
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
  // `child`, a value inside this object, as a pointer that keeps this
  // object alive; null when this node is not an object. A shared object is
  // never changed in place, so the child stays as it is while held.
  std::shared_ptr<const Node> share_child(const Node* child) const {
    if (const auto* p = std::get_if<std::shared_ptr<ObjectNode>>(&v_)) return std::shared_ptr<const Node>(*p, child);
    return nullptr;
  }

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
