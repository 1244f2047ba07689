#include "core/store/store_node.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <variant>

#include "base/json/fast_scanner.h"
#include "base/json/json_strict.h"
#include "base/json/json_string.h"
#include "base/json/object_builder.h"
#include "base/overloaded.h"
#include "core/store/sole_holder.h"

namespace korvel::store {

SharedText make_text(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

namespace {

std::uint64_t decimal_digits(std::uint64_t u) {
  std::uint64_t n = 1;
  while (u >= 10) {
    u /= 10;
    ++n;
  }
  return n;
}

// The JSON writer's text for a finite float ("1.0", "0.1", "1e+100").
std::string float_text(double d) { return Json(d).dump(); }

Usage object_entry_usage(std::size_t spelling_len, const Usage& value) {
  Usage u{value.entries, saturating_add(value.bytes, spelling_len + 5)};
  return u;
}

}  // namespace

// ---- Text ------------------------------------------------------------------

void Text::make_block(std::string_view s) {
  void* raw = ::operator new(offsetof(Block, data) + s.size());
  auto* b = static_cast<Block*>(raw);
  new (&b->refs) std::atomic<std::uint32_t>(1);
  std::memcpy(b->data, s.data(), s.size());
  w_[0] = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(b));
  w_[1] = s.size();
  w_[2] = 0;
  bytes()[kInline] = static_cast<char>(kHeapTag);
}

bool Text::same_blocks(const Text& o) const { return same_bytes(view(), o.view()); }

void Text::free_block() {
  Block* b = block();
  b->refs.~atomic();
  ::operator delete(static_cast<void*>(b));
}

std::uint64_t folded_hash(std::string_view spelling) {
  // FNV-1a over the folded bytes, a word at a time.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  const std::size_t n = spelling.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    h = (h ^ bytes::ascii_lower8(bytes::load8(spelling.data() + i))) * 0x100000001b3ULL;
    h ^= h >> 29;
  }
  for (; i < n; ++i) h = (h ^ static_cast<unsigned char>(ascii_lower(spelling[i]))) * 0x100000001b3ULL;
  return h ^ (h >> 32);
}

// ---- Node ----------------------------------------------------------------

Node Node::boolean(bool b) {
  Node n;
  n.kind_ = Kind::Bool;
  n.b_ = b;
  return n;
}

Node Node::unsigned_number(std::uint64_t u) {
  Node n;
  n.kind_ = Kind::Unsigned;
  n.u_ = u;
  return n;
}

Node Node::signed_number(std::int64_t i) {
  if (i >= 0) return unsigned_number(static_cast<std::uint64_t>(i));
  Node n;
  n.kind_ = Kind::Signed;
  n.i_ = i;
  return n;
}

Node Node::float_number(double d) {
  Node n;
  n.kind_ = Kind::Float;
  n.d_ = d;
  return n;
}

Node Node::array(std::vector<Node> items) { return Node(std::make_shared<ArrayNode>(std::move(items))); }

Node Node::empty_object() { return Node(ObjectNode::make()); }

Node::Tag Node::tag() const {
  switch (kind_) {
    case Kind::Null: return Tag::Null;
    case Kind::Bool: return Tag::Bool;
    case Kind::Unsigned:
    case Kind::Signed:
    case Kind::Float: return Tag::Number;
    case Kind::String: return Tag::String;
    case Kind::Array: return Tag::Array;
    default: return Tag::Object;
  }
}

Usage Node::scalar_usage() const {
  switch (kind_) {
    case Kind::Null: return {1, 4};
    case Kind::Bool: return {1, 5};
    case Kind::Unsigned: return {1, decimal_digits(u_)};
    case Kind::Signed: {
      const std::uint64_t mag = i_ < 0 ? 0 - static_cast<std::uint64_t>(i_) : static_cast<std::uint64_t>(i_);
      return {1, decimal_digits(mag) + (i_ < 0 ? 1 : 0)};
    }
    case Kind::Float: {
      if (!std::isfinite(d_)) return {1, 4};
      return {1, float_text(d_).size()};
    }
    default: return usage();
  }
}

ObjectNode& Node::unique_object() {
  if (kind_ != Kind::Object) {
    *this = Node(ObjectNode::make());
  } else if (!sole_holder(object_)) {
    // Shallow copy: entries, spellings and children stay shared.
    object_ = ObjectNode::make(*object_);
  }
  return *object_;
}

void Node::set_at(std::span<const std::string> path, Node value, std::span<const std::uint32_t> positions) {
  // Objects along the path that hold a changed child, with the child's usage
  // before the change; walked back afterwards to adjust their counts.
  struct Step {
    ObjectNode* object;
    Node* child;
    Usage child_before;
  };
  // Store paths are short: their steps fit a fixed buffer, longer ones spill.
  Step fixed[16];
  std::vector<Step> spilled;
  std::size_t count = 0;
  auto push = [&](Step s) {
    if (count < std::size(fixed)) {
      fixed[count] = s;
    } else {
      if (spilled.empty()) spilled.assign(fixed, fixed + count);
      spilled.push_back(s);
    }
    ++count;
  };
  Node* node = this;
  while (true) {
    if (path.empty()) {
      *node = std::move(value);
      break;
    }
    ObjectNode& obj = node->unique_object();
    std::ptrdiff_t idx = -1;
    if (!positions.empty()) {
      const std::uint32_t at = positions.front();
      positions = positions.subspan(1);
      if (at < obj.entries_.size() && ascii_iequals(obj.entries_[at].spelling.view(), path[0])) idx = at;
    }
    if (idx < 0) idx = obj.index_of(path[0]);
    if (path.size() == 1) {
      obj.set_entry_at(idx, path[0], std::move(value));
      break;
    }
    if (idx < 0) {
      // Build the missing chain from the bottom up; new keys take the
      // path's spellings.
      Node chain = std::move(value);
      for (std::size_t k = path.size() - 1; k >= 1; --k) {
        auto o = ObjectNode::make();
        o->append(Text(path[k]), std::move(chain));
        chain = Node(std::move(o));
      }
      obj.set_entry_at(idx, path[0], std::move(chain));
      break;
    }
    Node& child = obj.entries_[static_cast<std::size_t>(idx)].value;
    push(Step{&obj, &child, child.usage()});
    node = &child;
    path = path.subspan(1);
  }
  Step* steps = spilled.empty() ? fixed : spilled.data();
  for (std::size_t i = count; i-- > 0;) {
    steps[i].object->usage_.replace(steps[i].child_before, steps[i].child->usage());
  }
}

const Node* Node::find(std::span<const std::string> path) const {
  const Node* node = this;
  for (const std::string& seg : path) {
    const ObjectNode* obj = node->object_or_null();
    if (obj == nullptr) return nullptr;
    node = obj->find(seg);
    if (node == nullptr) return nullptr;
  }
  return node;
}

std::optional<Node> Node::extract(std::span<const std::string> path) const {
  if (const Node* n = find(path)) return *n;
  return std::nullopt;
}

std::string Node::to_json() const {
  std::string out;
  // The usage's byte count approximates the compact size.
  out.reserve(std::min<std::uint64_t>(usage().bytes, std::uint64_t{1} << 20) + 16);
  write_json(out);
  return out;
}

void Node::write_json(std::string& out) const {
  switch (kind_) {
    case Kind::Null: out.append("null"); return;
    case Kind::Bool: out.append(b_ ? "true" : "false"); return;
    case Kind::Unsigned:
    case Kind::Signed: {
      char buf[24];
      auto r = kind_ == Kind::Unsigned ? std::to_chars(buf, buf + sizeof buf, u_) : std::to_chars(buf, buf + sizeof buf, i_);
      out.append(buf, r.ptr);
      return;
    }
    case Kind::Float: out.append(std::isfinite(d_) ? float_text(d_) : std::string("null")); return;
    case Kind::String: json::append_json_string(out, text_.view()); return;
    case Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const Node& item : array_->items()) {
        if (!first) out.push_back(',');
        first = false;
        item.write_json(out);
      }
      out.push_back(']');
      return;
    }
    default: {
      out.push_back('{');
      bool first = true;
      for (const ObjectEntry& e : object_->entries()) {
        if (!first) out.push_back(',');
        first = false;
        json::append_json_string(out, e.spelling.view());
        out.push_back(':');
        e.value.write_json(out);
      }
      out.push_back('}');
      return;
    }
  }
}

Json Node::to_value() const {
  switch (kind_) {
    case Kind::Null: return Json(nullptr);
    case Kind::Bool: return Json(b_);
    case Kind::Unsigned: return Json(u_);
    case Kind::Signed: return Json(i_);
    case Kind::Float: return std::isfinite(d_) ? Json(d_) : Json(nullptr);
    case Kind::String: return Json(std::string(text_.view()));
    case Kind::Array: {
      Json arr = Json::array();
      for (const Node& item : array_->items()) arr.push_back(item.to_value());
      return arr;
    }
    default: {
      Json obj = Json::object();
      // Spellings are distinct (keys differ even without regard to case), so
      // each entry appends without a search.
      for (const ObjectEntry& e : object_->entries()) {
        json_append_member(obj, std::string(e.spelling.view()), e.value.to_value());
      }
      return obj;
    }
  }
}

bool Node::shares_payload_with(const Node& o) const {
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case Kind::Null: return true;
    case Kind::Bool: return b_ == o.b_;
    case Kind::Unsigned: return u_ == o.u_;
    case Kind::Signed: return i_ == o.i_;
    case Kind::Float: return d_ == o.d_ || (std::isnan(d_) && std::isnan(o.d_));
    case Kind::String: return text_.same_payload(o.text_);
    case Kind::Array: return array_ == o.array_;
    default: return object_ == o.object_;
  }
}

bool same_value_slow(const Node& a, const Node& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Node::Kind::String: return a.text_.same_text(b.text_);
    case Node::Kind::Array: {
      if (a.array_ == b.array_) return true;
      const auto& x = a.array_->items();
      const auto& y = b.array_->items();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!same_value(x[i], y[i])) return false;
      }
      return true;
    }
    case Node::Kind::Object: {
      if (a.object_ == b.object_) return true;
      const auto& x = a.object_->entries();
      const auto& y = b.object_->entries();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!(x[i].spelling == y[i].spelling)) return false;
        if (!same_value(x[i].value, y[i].value)) return false;
      }
      return true;
    }
    default: return a.shares_payload_with(b);
  }
}

// ---- ArrayNode / ObjectNode ------------------------------------------------

ArrayNode::ArrayNode(std::vector<Node> items) : items_(std::move(items)), usage_{1, 2} {
  usage_.bytes = saturating_add(usage_.bytes, items_.size());
  for (const Node& n : items_) usage_.add(n.usage());
}

namespace {

// A folded key against a spelling; lower-case spellings match byte for byte.
bool matches_folded(std::string_view folded, std::string_view spelling) {
  return folded.size() == spelling.size() && (same_bytes(folded, spelling) || folds_to(folded, spelling));
}

}  // namespace

std::ptrdiff_t ObjectNode::lookup(std::string_view key, std::uint64_t hash, bool folded) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const std::uint32_t slot = slots_[at];
    if (slot == 0) return -1;
    const std::string_view spelling = entries_[slot - 1].spelling.view();
    if (folded ? folds_to(key, spelling) : ascii_iequals(spelling, key)) return static_cast<std::ptrdiff_t>(slot - 1);
  }
}

std::ptrdiff_t ObjectNode::index_of_folded(std::string_view folded) const {
  // A folded key has no capitals, so it hashes as its spellings do.
  if (!slots_.empty()) return lookup(folded, folded_hash(folded), true);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (matches_folded(folded, entries_[i].spelling.view())) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

std::ptrdiff_t ObjectNode::index_of(std::string_view spelling) const {
  if (!slots_.empty()) return lookup(spelling, folded_hash(spelling), false);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const std::string_view key = entries_[i].spelling.view();
    // Most lookups spell the key as it was first written.
    if (key.size() == spelling.size() && (same_bytes(key, spelling) || ascii_iequals(key, spelling))) {
      return static_cast<std::ptrdiff_t>(i);
    }
  }
  return -1;
}

const Node* ObjectNode::find_folded_slow(std::string_view folded, std::uint32_t& position) const {
  // The inline lookup found no byte-for-byte match at `position`; a spelling
  // with capitals may still fold to the key there.
  if (position < entries_.size() && folds_to(folded, entries_[position].spelling.view())) {
    return &entries_[position].value;
  }
  const auto i = index_of_folded(folded);
  if (i < 0) return nullptr;
  position = static_cast<std::uint32_t>(i);
  return &entries_[static_cast<std::size_t>(i)].value;
}

const ObjectEntry* ObjectNode::find_entry(std::string_view spelling) const {
  const auto i = index_of(spelling);
  return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)];
}

const Node* ObjectNode::find(std::string_view spelling) const {
  const auto i = index_of(spelling);
  return i < 0 ? nullptr : &entries_[static_cast<std::size_t>(i)].value;
}

void ObjectNode::rebuild_index() {
  std::size_t room = 64;
  while (room < entries_.size() * 2) room *= 2;
  slots_.assign(room, 0);
  const std::size_t mask = room - 1;
  for (std::size_t k = 0; k < entries_.size(); ++k) {
    std::size_t at = folded_hash(entries_[k].spelling.view()) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = static_cast<std::uint32_t>(k + 1);
  }
}

void ObjectNode::index_entry_slow(std::size_t i) {
  // Entries are only ever appended: a new one is filed, and the table grows
  // once it would be more than half full.
  if (slots_.empty() || entries_.size() * 2 > slots_.size()) {
    rebuild_index();
    return;
  }
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = folded_hash(entries_[i].spelling.view()) & mask;
  while (slots_[at] != 0) at = (at + 1) & mask;
  slots_[at] = static_cast<std::uint32_t>(i + 1);
}

void ObjectNode::append(Text spelling, Node value) {
  usage_.add(object_entry_usage(spelling.size(), value.usage()));
  entries_.emplace_back(std::move(spelling), std::move(value));
  index_entry(entries_.size() - 1);
}

void ObjectNode::set_entry(std::string_view spelling, Node value) {
  set_entry_at(index_of(spelling), spelling, std::move(value));
}

void ObjectNode::put(std::string_view spelling, Node value, bool& collided) {
  const auto i = index_of(spelling);
  if (i >= 0 && !(entries_[static_cast<std::size_t>(i)].spelling == spelling)) collided = true;
  set_entry_at(i, spelling, std::move(value));
}

void ObjectNode::set_entry_at(std::ptrdiff_t i, std::string_view spelling, Node value) {
  if (i >= 0) {
    Node& slot = entries_[static_cast<std::size_t>(i)].value;
    usage_.replace(slot.usage(), value.usage());
    slot = std::move(value);
    return;
  }
  append(Text(spelling), std::move(value));
}

// ---- Conversion ------------------------------------------------------------

struct NodeBuilder {
  static Node convert(Json&& value, bool& collided, std::size_t depth);
  static Node wrap(std::shared_ptr<ObjectNode> obj) { return Node(std::move(obj)); }
  // Puts an entry as from_value does; a repeat of the very same spelling is
  // not a collision.
  static void put(ObjectNode& obj, std::string&& key, Node&& v, bool& collided) {
    if (replace_present(obj, key, v, collided)) return;
    obj.append(Text(key), std::move(v));
  }
  // Gives an entry already present under `key` the value `v`; false when
  // there is none.
  static bool replace_present(ObjectNode& obj, std::string_view key, Node& v, bool& collided) {
    const auto idx = obj.index_of(key);
    if (idx < 0) return false;
    ObjectEntry& e = obj.entries_[static_cast<std::size_t>(idx)];
    obj.usage_.replace(e.value.usage(), v.usage());
    e.value = std::move(v);
    if (!(e.spelling == key)) collided = true;
    return true;
  }
  // The same for a borrowed key, reusing an earlier entry's spelling and
  // folded key when the key is spelled exactly alike. False when the key was
  // already present.
  static bool put_like(ObjectNode& obj, std::string_view key, Node&& v, const ObjectEntry* like, bool& collided) {
    if (replace_present(obj, key, v, collided)) return false;
    if (like == nullptr || !(like->spelling == key)) {
      obj.append(Text(key), std::move(v));
      return true;
    }
    obj.usage_.add(object_entry_usage(key.size(), v.usage()));
    obj.entries_.emplace_back(like->spelling, std::move(v));
    obj.index_entry(obj.entries_.size() - 1);
    return true;
  }
  static void reserve(ObjectNode& obj, std::size_t n) { obj.entries_.reserve(n); }
  // The very same payload; floats by their bits, so that 0.0 never stands
  // for -0.0.
  static bool identical(const Node& a, const Node& b) {
    if (a.kind_ == Node::Kind::Float) {
      return b.kind_ == Node::Kind::Float && std::bit_cast<std::uint64_t>(a.d_) == std::bit_cast<std::uint64_t>(b.d_);
    }
    return a.shares_payload_with(b);
  }
  // Appends an earlier object's entry as it is; the caller counts usage.
  static void copy_entry(ObjectNode& obj, const ObjectEntry& e) {
    obj.entries_.push_back(e);
    obj.index_entry(obj.entries_.size() - 1);
  }
  // The value of entry i, to be replaced in place.
  static Node& value_at(ObjectNode& obj, std::size_t i) { return obj.entries_[i].value; }
  // Entry i of a copy of an earlier object held `before`: the copy's usage,
  // the earlier one's, changes by the difference.
  static void replace_copied(ObjectNode& obj, std::size_t i, const Node& before) {
    obj.usage_.replace(before.usage(), obj.entries_[i].value.usage());
  }
  // Keeps the first n entries.
  static void truncate(ObjectNode& obj, std::size_t n) {
    obj.entries_.erase(obj.entries_.begin() + static_cast<std::ptrdiff_t>(n), obj.entries_.end());
    if (!obj.slots_.empty()) obj.rebuild_index();
  }
  static Node merge(const Node& target, const Node& patch, bool& collided) {
    if (!target.is_object() || !patch.is_object()) return patch;
    const ObjectNode& into = *target.object_;
    const ObjectNode& from = *patch.object_;
    auto merged = ObjectNode::make();
    ObjectNode& out = *merged;
    // Keys are looked up on the smaller side, each once; both sides hold
    // every key once already, so nothing else is compared.
    if (from.size() <= into.size()) {
      // A copy shares every value and the key index.
      out = into;
      out.entries_.reserve(into.size() + from.size());
      for (const ObjectEntry& e : from.entries()) {
        const auto i = out.index_of(e.spelling.view());
        if (i < 0) {
          out.usage_.add(object_entry_usage(e.spelling.size(), e.value.usage()));
          out.entries_.push_back(e);
          out.index_entry(out.entries_.size() - 1);
          continue;
        }
        merge_into_entry(out, static_cast<std::size_t>(i), e, collided);
      }
      return Node(std::move(merged));
    }
    // A small object merged with a large patch: the target's keys keep their
    // places, then the patch's new keys follow in its order.
    std::vector<bool> taken(from.size(), false);
    out.entries_.reserve(into.size() + from.size());
    for (const ObjectEntry& e : into.entries()) {
      out.usage_.add(object_entry_usage(e.spelling.size(), e.value.usage()));
      out.entries_.push_back(e);
      const auto j = from.index_of(e.spelling.view());
      if (j < 0) continue;
      taken[static_cast<std::size_t>(j)] = true;
      merge_into_entry(out, out.entries_.size() - 1, from.entries_[static_cast<std::size_t>(j)], collided);
    }
    for (std::size_t j = 0; j < from.size(); ++j) {
      if (taken[j]) continue;
      const ObjectEntry& e = from.entries_[j];
      out.usage_.add(object_entry_usage(e.spelling.size(), e.value.usage()));
      out.entries_.push_back(e);
    }
    if (out.entries_.size() >= ObjectNode::kIndexThreshold) out.rebuild_index();
    return Node(std::move(merged));
  }
  // Entry i of an object being merged takes the patch entry `e`'s value,
  // merged with its own.
  static void merge_into_entry(ObjectNode& out, std::size_t i, const ObjectEntry& e, bool& collided) {
    ObjectEntry& have = out.entries_[i];
    if (!(have.spelling == e.spelling)) collided = true;
    Node value = merge(have.value, e.value, collided);
    out.usage_.replace(have.value.usage(), value.usage());
    have.value = std::move(value);
  }
  // Counts the entries afresh.
  static void recount(ObjectNode& obj) {
    obj.usage_ = ObjectNode().usage_;
    for (const ObjectEntry& e : obj.entries_) obj.usage_.add(object_entry_usage(e.spelling.size(), e.value.usage()));
  }
};

Node NodeBuilder::convert(Json&& value, bool& collided, std::size_t depth) {
  switch (value.type()) {
    case Json::value_t::null: return Node();
    case Json::value_t::boolean: return Node::boolean(value.get<bool>());
    case Json::value_t::number_unsigned: return Node::unsigned_number(value.get<std::uint64_t>());
    case Json::value_t::number_integer: return Node::signed_number(value.get<std::int64_t>());
    case Json::value_t::number_float: return Node::float_number(value.get<double>());
    case Json::value_t::string: return Node::string(value.get_ref<const std::string&>());
    case Json::value_t::array: {
      if (depth >= kMaxValueDepth) return Node();
      std::vector<Node> items;
      items.reserve(value.size());
      for (Json& item : value) items.push_back(convert(std::move(item), collided, depth + 1));
      return Node::array(std::move(items));
    }
    case Json::value_t::object: {
      if (depth >= kMaxValueDepth) return Node();
      auto shared = ObjectNode::make();
      ObjectNode& obj = *shared;
      for (auto it = value.begin(); it != value.end(); ++it) {
        Node v = convert(std::move(it.value()), collided, depth + 1);
        const std::string& key = it.key();
        const auto idx = obj.index_of(key);
        if (idx >= 0) {
          Node& slot = obj.entries_[static_cast<std::size_t>(idx)].value;
          obj.usage_.replace(slot.usage(), v.usage());
          slot = std::move(v);
          collided = true;
        } else {
          obj.append(Text(key), std::move(v));
        }
      }
      return Node(std::move(shared));
    }
    default: return Node();  // binary and discarded values do not occur in parsed JSON
  }
}

namespace {

// Builds nodes from SAX events with an explicit stack; the nlohmann SAX
// driver is itself iterative.
class NodeSax {
 public:
  NodeSax(bool& collided, std::size_t max_depth) : collided_(collided), max_depth_(max_depth) {}

  bool null() { return put(Node()); }
  bool boolean(bool v) { return put(Node::boolean(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Node::signed_number(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Node::unsigned_number(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return put(Node::float_number(v)); }
  bool string(Json::string_t& v) { return put(Node::string(v)); }
  bool binary(Json::binary_t&) { return put(Node()); }
  bool start_object(std::size_t) {
    if (!deeper()) return false;
    stack_.push_back(Frame{ObjectNode::make(), {}, {}});
    return true;
  }
  bool start_array(std::size_t) {
    if (!deeper()) return false;
    stack_.push_back(Frame{nullptr, {}, {}});
    return true;
  }
  bool end_object() {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    return put(NodeBuilder::wrap(std::move(f.object)));
  }
  bool end_array() {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    return put(Node::array(std::move(f.items)));
  }
  bool key(Json::string_t& k) {
    stack_.back().key = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = json_parse_error_text(ex);
    return false;
  }

  Node take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  struct Frame {
    std::shared_ptr<ObjectNode> object;  // null for arrays
    std::vector<Node> items;
    std::string key;
  };

  bool deeper() {
    if (stack_.size() >= max_depth_) {
      error_ = "recursion limit exceeded";
      return false;
    }
    return true;
  }
  bool put(Node&& n) {
    if (stack_.empty()) {
      root_ = std::move(n);
    } else if (Frame& f = stack_.back(); f.object) {
      NodeBuilder::put(*f.object, std::move(f.key), std::move(n), collided_);
    } else {
      f.items.push_back(std::move(n));
    }
    return true;
  }

  bool& collided_;
  std::size_t max_depth_;
  Node root_;
  std::vector<Frame> stack_;
  std::string error_;
};

// Builds nodes straight from a strict JSON text (GMCP payloads, the hot
// path), the grammar driven over json::FastScanner's tokens. Whatever the
// scanner refuses is left to the nlohmann reader, which then decides and
// words the error. Values that repeat the earlier one's are that value's
// nodes; see object().
class NodeReader {
 public:
  NodeReader(std::string_view text, bool& collided, std::size_t max_depth)
      : in_(text), collided_(collided), max_depth_(max_depth) {}

  // The earlier text of `previous` with its top-level members, so that
  // members repeated byte for byte need no parsing.
  void use_trail(const ParseTrail* trail) { trail_ = trail; }
  // Where the top-level object's members lay, filled while parsing.
  std::vector<ParseTrail::Member>& members() { return members_; }

  bool parse(Node& out, const Node* previous) {
    in_.blanks();
    if (!value(0, out, previous)) return false;
    in_.blanks();
    return in_.at_end();
  }

  // The text is already the node's compact JSON, so callers can reuse it
  // as such: the scanner found it spelled so and no key was given twice.
  bool compact() const { return in_.compact(); }

 private:
  std::uint32_t offset(const char* at) const { return static_cast<std::uint32_t>(at - in_.begin()); }

  bool value(std::size_t depth, Node& out, const Node* hint) {
    if (in_.at_end()) return false;
    switch (in_.peek()) {
      case '{': return object(depth, out, hint);
      case '[': return array(depth, out, hint);
      case '"': return string_value(out, hint);
      case 't': return literal("true", Node::boolean(true), out);
      case 'f': return literal("false", Node::boolean(false), out);
      case 'n': return literal("null", Node(), out);
      default: return number(out);
    }
  }

  [[gnu::always_inline]] bool string_value(Node& out, const Node* hint) {
    std::string_view s;
    if (!in_.string(s)) return false;
    // A long text equal to the earlier one shares its block; a short one
    // is held in place, the same words either way.
    if (s.size() > Text::kInline && hint != nullptr && hint->is_string() && same_bytes(hint->as_string(), s)) {
      out = *hint;
    } else {
      out = Node::string(s);
    }
    return true;
  }

  // A member's value: strings, the usual case, are read without a call.
  [[gnu::always_inline]] bool member_value(std::size_t depth, Node& out, const Node* hint) {
    if (!in_.at_end() && in_.peek() == '"') return string_value(out, hint);
    return value(depth, out, hint);
  }

  bool literal(std::string_view word, Node v, Node& out) {
    if (!in_.literal(word)) return false;
    out = std::move(v);
    return true;
  }

  bool number(Node& out) {
    json::FastScanner::Number n;
    if (!in_.number(n)) return false;
    out = std::visit(Overloaded{[](std::uint64_t u) { return Node::unsigned_number(u); },
                                [](std::int64_t i) { return Node::signed_number(i); },
                                [](double d) { return Node::float_number(d); }},
                     n);
    return true;
  }

  [[gnu::noinline]] bool object(std::size_t depth, Node& out, const Node* hint) {
    if (depth >= max_depth_) return false;
    in_.skip(1);
    const ObjectNode* like = hint != nullptr ? hint->object_or_null() : nullptr;
    // While every entry so far repeats the earlier object's entry at the same
    // position (same spelling, same payload), nothing is allocated. At the
    // first difference the new object starts as a copy of the earlier one
    // whole, so that entries repeated after it cost nothing, and each
    // differing value replaces its copy in place. An object that repeats the
    // earlier one whole is that very node.
    std::shared_ptr<ObjectNode> obj;
    // Members read so far.
    std::size_t index = 0;
    // `obj` is a copy of the earlier object (with its usage, adjusted for
    // each replaced value) that still holds the earlier entries from `index`
    // on.
    bool copied = false;
    const std::size_t like_size = like != nullptr ? like->size() : 0;
    const auto copy_like = [&] {
      obj = ObjectNode::make(*like);
      copied = true;
    };
    // Where the new object stops following the earlier one: from here on it
    // holds the entries read so far, counted afresh, and grows on its own.
    const auto keep_read = [&] {
      if (copied) {
        NodeBuilder::truncate(*obj, index);
        copied = false;
      } else if (obj) {
        return;  // already on its own
      } else {
        obj = ObjectNode::make();
        if (like == nullptr) return;
        NodeBuilder::reserve(*obj, like_size);
        for (std::size_t k = 0; k < index; ++k) NodeBuilder::copy_entry(*obj, like->entries()[k]);
      }
      NodeBuilder::recount(*obj);
    };
    bool aligned = like != nullptr;
    // Whole members are compared with the earlier text only at the top,
    // and only while that text's members line up with the earlier entries.
    const ParseTrail* twin =
        depth == 0 && like != nullptr && trail_ != nullptr && trail_->members.size() == like->size() ? trail_ : nullptr;
    in_.blanks();
    if (in_.take('}')) {
      out = NodeBuilder::wrap(ObjectNode::make());
      return true;
    }
    std::string escaped_key;
    while (true) {
      in_.blanks();
      if (in_.at_end() || in_.peek() != '"') return false;
      const char* member_start = in_.position();
      // The key as it stood in the earlier text, with its colon: the same
      // bytes are the same key, so the earlier entry's.
      const ObjectEntry* prev = nullptr;
      const char* value_start = nullptr;
      bool repeated = false;  // the whole member, taken over unparsed
      if (twin != nullptr && aligned && index < like_size) {
        // The same member as before, byte for byte, ends where it did: the
        // byte after it must close the member for the bytes to be all of it.
        const ParseTrail::Member& m = twin->members[index];
        const std::size_t n = m.to - m.from;
        const std::size_t left = in_.left();
        const char* was = twin->text.data() + m.from;
        if (left > n && same_bytes(std::string_view(member_start, n), std::string_view(was, n)) &&
            json::FastScanner::closes_member(member_start[n])) {
          // Its entry is the earlier one, already in place in a copy.
          in_.skip(n);
          value_start = member_start + (m.value - m.from);
          repeated = true;
        } else if (const std::size_t k = m.value - m.from;
                   left > k && same_bytes(std::string_view(member_start, k), std::string_view(was, k))) {
          in_.skip(k);
          prev = &like->entries()[index];
        }
      }
      if (!repeated) {
        std::string_view key;
        if (prev != nullptr) {
          key = prev->spelling.view();
        } else {
          if (!in_.string(key)) return false;
          if (in_.in_scratch(key)) {
            // Decoded escapes live in the scratch buffer, which the value reuses.
            escaped_key.assign(key);
            key = escaped_key;
          }
          in_.blanks();
          if (!in_.take(':')) return false;
        }
        in_.blanks();
        value_start = in_.position();
        // Servers repeat their keys in the same order: while every key so far
        // matched the earlier value's key at the same position, the new key is
        // known to be distinct and its twin is found without a search.
        if (prev == nullptr) {
          if (aligned && index < like_size && same_bytes(like->entries()[index].spelling.view(), key)) {
            prev = &like->entries()[index];
          } else {
            aligned = false;
            prev = like != nullptr ? like->find_entry(key) : nullptr;
          }
        }
        if (aligned && !obj) {
          Node v;
          if (!member_value(depth + 1, v, &prev->value)) return false;
          if (!NodeBuilder::identical(v, prev->value)) {
            copy_like();
            NodeBuilder::value_at(*obj, index) = std::move(v);
            NodeBuilder::replace_copied(*obj, index, prev->value);
          }
        } else if (aligned) {
          // Parsed straight over the copied value: no temporary to move and
          // destroy.
          if (!member_value(depth + 1, NodeBuilder::value_at(*obj, index), &prev->value)) return false;
          NodeBuilder::replace_copied(*obj, index, prev->value);
        } else {
          keep_read();
          Node v;
          if (!member_value(depth + 1, v, prev != nullptr ? &prev->value : nullptr)) return false;
          if (!NodeBuilder::put_like(*obj, key, std::move(v), prev, collided_)) {
            in_.not_compact();  // a repeated key: the writer prints it once
          }
        }
      }
      ++index;
      if (depth == 0) {
        members_.push_back({offset(member_start), offset(value_start), offset(in_.position())});
      }
      in_.blanks();
      if (in_.take(',')) continue;
      if (!in_.take('}')) return false;
      if (!obj && index == like_size) {
        out = *hint;
        return true;
      }
      // The earlier object had more entries.
      if (index < like_size) keep_read();
      out = NodeBuilder::wrap(std::move(obj));
      return true;
    }
  }

  [[gnu::noinline]] bool array(std::size_t depth, Node& out, const Node* hint) {
    if (depth >= max_depth_) return false;
    in_.skip(1);
    std::vector<Node> items;
    const std::vector<Node>* like = (hint != nullptr && hint->is_array()) ? &hint->as_array().items() : nullptr;
    // As for objects: items repeating the earlier array's are copied only
    // once something differs, and a repeated array is the earlier node.
    std::size_t same = 0;
    bool opened = like == nullptr;
    const auto open = [&] {
      opened = true;
      items.reserve(like->size());
      items.insert(items.end(), like->begin(), like->begin() + static_cast<std::ptrdiff_t>(same));
    };
    in_.blanks();
    if (in_.take(']')) {
      out = Node::array(std::move(items));
      return true;
    }
    while (true) {
      in_.blanks();
      Node v;
      const std::size_t i = opened ? items.size() : same;
      const Node* prev = (like != nullptr && i < like->size()) ? &(*like)[i] : nullptr;
      if (!value(depth + 1, v, prev)) return false;
      if (opened) {
        items.push_back(std::move(v));
      } else if (prev != nullptr && NodeBuilder::identical(v, *prev)) {
        ++same;
      } else {
        open();
        items.push_back(std::move(v));
      }
      in_.blanks();
      if (in_.take(',')) continue;
      if (!in_.take(']')) return false;
      if (!opened) {
        if (same == like->size()) {
          out = *hint;
          return true;
        }
        open();  // the earlier array had more items
      }
      out = Node::array(std::move(items));
      return true;
    }
  }

  json::FastScanner in_;
  const ParseTrail* trail_ = nullptr;
  std::vector<ParseTrail::Member> members_;
  bool& collided_;
  std::size_t max_depth_;
};

void forget_trail(ParseTrail& trail) {
  trail.value.reset();
  trail.members.clear();
  if (trail.text.capacity() > ParseTrail::kTextLimit) std::string().swap(trail.text);
}

}  // namespace

Result<Node> parse_node(std::string_view text, bool& collided, std::size_t max_depth, const Node* previous,
                        bool* compact, ParseTrail* trail) {
  if (compact != nullptr) *compact = false;
  {
    bool local = false;
    Node out;
    NodeReader parser(text, local, max_depth);
    // The trail speaks for `previous` only when it was left by the parse
    // that made it.
    if (trail != nullptr) {
      parser.members().swap(trail->spare);
      parser.members().clear();
      if (previous != nullptr && trail->value && trail->value->shares_payload_with(*previous)) parser.use_trail(trail);
    }
    if (parser.parse(out, previous)) {
      collided = collided || local;
      if (compact != nullptr) *compact = parser.compact();
      if (trail != nullptr) {
        // Kept only for a clean compact object: a member taken over unparsed
        // must not hide a blank, an escape or a repeated key.
        const ObjectNode* obj = out.object_or_null();
        if (parser.compact() && !local && obj != nullptr && obj->size() == parser.members().size() &&
            text.size() <= ParseTrail::kTextLimit) {
          trail->text.assign(text);
          trail->members.swap(parser.members());
          trail->spare.swap(parser.members());
          trail->value = out;
        } else {
          forget_trail(*trail);
        }
      }
      return out;
    }
  }
  if (trail != nullptr) forget_trail(*trail);
  bool local = false;
  NodeSax sax(local, max_depth);
  const bool ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
  if (!ok) return make_error(sax.error().empty() ? std::string("invalid JSON") : sax.error());
  collided = collided || local;
  return sax.take();
}

Node deep_merge(const Node& target, const Node& patch, bool& collided) {
  return NodeBuilder::merge(target, patch, collided);
}

Node from_value(Json&& value, bool& collided) { return NodeBuilder::convert(std::move(value), collided, 0); }

Node from_value(Json&& value) {
  bool collided = false;
  return NodeBuilder::convert(std::move(value), collided, 0);
}

std::size_t json_depth(const Json& value) {
  std::size_t max_depth = 0;
  std::vector<std::pair<const Json*, std::size_t>> stack{{&value, 0}};
  while (!stack.empty()) {
    auto [v, d] = stack.back();
    stack.pop_back();
    if (!v->is_structured()) continue;
    max_depth = std::max(max_depth, d + 1);
    for (const Json& child : *v) stack.emplace_back(&child, d + 1);
  }
  return max_depth;
}

}  // namespace korvel::store
