/*
 * Turns a stream of named payloads into per-producer entries that hold a count, a ring of recent
 * samples and an inferred shape. A payload enters through record_sample or sample_dynamic, admit
 * finds or creates its entry, and add_sample counts it and stores it in the ring. While shapes are
 * wanted the payload is folded into the shape at once; otherwise only the count runs ahead, and
 * catch_up_shape later folds what the ring still holds. entry_views does that catching up before
 * it renders shapes as text. Entries and shape fields are not erased by any of this, because
 * cached pointers lead to them.
 */
#include "core/store/runtime_catalogue.h"

#include <chrono>

#include <fmt/format.h>

#include "base/json/json_strict.h"
#include "core/store/sole_holder.h"
#include "core/store/store_node.h"

namespace korvel::store {

namespace {

constexpr std::uint8_t kBoolean = 1, kNull = 2, kNumber = 4, kString = 8;
// Charged for a new field on top of its key's bytes, and for a new items accumulator by itself: a
// field "hp" costs 2 + 16 = 18 of the budget.
constexpr std::uint64_t kShapeNodeCost = 16;

std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before the epoch gives 0 instead of wrapping round to a huge unsigned number.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// The largest prefix of at most `limit` bytes that ends on a character
// boundary.
std::string_view cut_at_boundary(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // text[cut] is the first byte to be dropped; while it is a UTF-8 continuation byte, the cut lies
  // inside a character and moves back. With limit 4096 and a two-byte character at 4095 and 4096,
  // the cut moves to 4095 and the whole character is left out.
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

// Tells render which keys can stand without quotes: "hp" and "$x1" can, while "2x", "a-b" and the
// empty key are written as JSON strings.
bool is_bare_key(std::string_view k) {
  auto start = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; };
  if (k.empty() || !start(k[0])) return false;
  for (char c : k.substr(1)) {
    if (!start(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

// Adds a payload's value to a shape; a payload that does not parse (or is
// too long to have been kept whole) adds nothing. `parsed` is the payload
// already read by parse_node without a collision, when the caller has it.
void add_payload(ShapeAcc& shape, std::string_view payload, std::uint64_t& budget,
                 const store::Node* parsed = nullptr) {
  // The same limit as the ring's: a longer payload is stored cut, and catch_up_shape skips it, so
  // it is treated alike whether it is met on arrival or later.
  if (payload.size() > kCatalogueSampleBytes) return;
  if (parsed != nullptr) {
    shape.add(*parsed, budget);
    return;
  }
  // One direct pass into nodes; only keys that differ in case alone (one
  // node entry, but two fields of a shape) need the general reader.
  bool collided = false;
  auto node = store::parse_node(payload, collided, kDefaultJsonDepth);
  if (!node) return;
  if (!collided) {
    shape.add(*node, budget);
    return;
  }
  if (auto v = parse_json_keep_last(payload)) shape.add(*v, budget);
}

}  // namespace

// ---- ShapeAcc --------------------------------------------------------------

ShapeAcc::ShapeAcc() = default;
ShapeAcc::~ShapeAcc() = default;
ShapeAcc::ShapeAcc(ShapeAcc&&) noexcept = default;
ShapeAcc& ShapeAcc::operator=(ShapeAcc&&) noexcept = default;

// fields_ needs no test, since note_object runs before a field is made and moves field_set_ away
// from None. An empty object therefore already makes the shape non-empty.
bool ShapeAcc::empty() const { return kinds_ == 0 && field_set_ == FieldSet::None && !items_ && !truncated_; }

// One accumulator serves the elements of every array seen at this place, so it is paid for once,
// and an empty array still creates it and renders as "unknown[]". On null the caller skips the
// elements.
ShapeAcc* ShapeAcc::items_for_array(std::uint64_t& budget) {
  if (!items_) {
    if (budget < kShapeNodeCost) {
      truncated_ = true;
      return nullptr;
    }
    items_ = std::make_unique<ShapeAcc>();
    budget -= kShapeNodeCost;
  }
  return items_.get();
}

// The field of a key with its count raised, made (and paid for) when new;
// null when the budget has no room for it.
ShapeAcc::Field* ShapeAcc::field_for_key(const std::string& key, std::uint64_t& budget) {
  // A known field is counted even when the budget is spent, which keeps its optional mark right.
  if (auto f = fields_.find(key); f != fields_.end()) {
    ++f->second.count;
    return &f->second;
  }
  // A refused key costs nothing, so a shorter one may still fit: with 20 left, "hitpoints" needs
  // 25 and is refused, while "hp" needs 18 and is taken. Truncated is final, as note_object only
  // replaces None.
  if (budget < key.size() + kShapeNodeCost) {
    field_set_ = FieldSet::Truncated;
    return nullptr;
  }
  budget -= key.size() + kShapeNodeCost;
  return &fields_.emplace(key, Field{std::make_unique<ShapeAcc>(), 1}).first->second;
}

// objects_seen_ is what render compares field counts with, so this must run once per object,
// including objects with no fields.
void ShapeAcc::note_object() {
  if (field_set_ == FieldSet::None) {
    field_set_ = FieldSet::Complete;
    objects_seen_ = 1;
  } else {
    ++objects_seen_;
  }
}

// The budget is passed by reference down the recursion, so nested values draw on the same
// allowance as the top level.
void ShapeAcc::add(const Json& value, std::uint64_t& budget) {
  switch (value.type()) {
    case Json::value_t::null: kinds_ |= kNull; return;
    case Json::value_t::boolean: kinds_ |= kBoolean; return;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: kinds_ |= kNumber; return;
    case Json::value_t::string: kinds_ |= kString; return;
    case Json::value_t::array:
      if (ShapeAcc* items = items_for_array(budget)) {
        for (const Json& item : value) items->add(item, budget);
      }
      return;
    case Json::value_t::object:
      note_object();
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (Field* f = field_for_key(it.key(), budget)) f->shape->add(it.value(), budget);
      }
      return;
    default: return;
  }
}

void ShapeAcc::add(const store::Node& value, std::uint64_t& budget) {
  switch (value.tag()) {
    case store::Node::Tag::Null: kinds_ |= kNull; return;
    case store::Node::Tag::Bool: kinds_ |= kBoolean; return;
    case store::Node::Tag::Number: kinds_ |= kNumber; return;
    case store::Node::Tag::String: kinds_ |= kString; return;
    case store::Node::Tag::Array:
      if (ShapeAcc* items = items_for_array(budget)) {
        for (const store::Node& item : value.as_array().items()) items->add(item, budget);
      }
      return;
    case store::Node::Tag::Object: {
      note_object();
      const auto& entries = value.as_object().entries();
      // Grown before the loop so that every entry has a slot; new slots hold null and miss. The
      // nested add works on the field's own last_order_, so references into this one stay good.
      if (last_order_.size() < entries.size()) last_order_.resize(entries.size());
      std::size_t i = 0;
      for (const store::ObjectEntry& e : entries) {
        const std::string_view key = e.spelling.view();
        auto& [known_key, field] = last_order_[i++];
        // A slot hits only when the same key stands at the same position. After { hp, mp }, an
        // object { hp, gold, mp } hits at hp, and looks up gold and mp in the map, which also
        // rewrites their slots.
        if (known_key != nullptr && *known_key == key) {
          ++field->count;
        } else {
          const std::string owned(key);
          field = field_for_key(owned, budget);
          // Points at the map's own key, because `owned` ends with this block. A refused key
          // leaves null here, so the next object tries the budget again.
          known_key = field != nullptr ? &fields_.find(owned)->first : nullptr;
        }
        if (field != nullptr) field->shape->add(e.value, budget);
      }
      last_order_.resize(entries.size());
      return;
    }
  }
}

// Joins the alternatives in a fixed order: primitive kinds, object, array, then "..." for an array
// the budget could not open. After {"hp":1,"mp":2} and {"hp":3}, objects_seen_ is 2 and mp was
// counted once, so mp gets the "?" and hp does not.
std::string ShapeAcc::render() const {
  std::vector<std::string> parts;
  if (kinds_ & kBoolean) parts.emplace_back("boolean");
  if (kinds_ & kNull) parts.emplace_back("null");
  if (kinds_ & kNumber) parts.emplace_back("number");
  if (kinds_ & kString) parts.emplace_back("string");
  if (field_set_ != FieldSet::None) {
    std::vector<std::string> fields;
    for (const auto& [key, f] : fields_) {
      // The replace handler keeps a key with invalid UTF-8 from throwing out of dump.
      const std::string k = is_bare_key(key) ? key : Json(key).dump(-1, ' ', false, Json::error_handler_t::replace);
      fields.push_back(fmt::format("{}{}: {}", k, f.count < objects_seen_ ? "?" : "", f.shape->render()));
    }
    if (field_set_ == FieldSet::Truncated) fields.emplace_back("...");
    parts.push_back(fields.empty() ? std::string("{}") : fmt::format("{{ {} }}", fmt::join(fields, "; ")));
  }
  if (items_) {
    const std::string r = items_->render();
    if (r == "unknown") {
      parts.emplace_back("unknown[]");
    } else if (r.find(" | ") != std::string::npos) {
      // The search covers the whole element text, so a union deeper inside also brings
      // parentheses, as in "({ a: null | number })[]".
      parts.push_back(fmt::format("({})[]", r));
    } else {
      parts.push_back(r + "[]");
    }
  }
  if (truncated_) parts.emplace_back("...");
  if (parts.empty()) return "unknown";
  return fmt::format("{}", fmt::join(parts, " | "));
}

// ---- Entries ---------------------------------------------------------------

void CatalogueEntry::catch_up_shape() {
  if (shaped_count >= count) return;
  const std::uint64_t behind = count - shaped_count;
  // Takes the newest unshaped samples, as far as the ring still has them. With count 50 and
  // shaped_count 45 the last 5 are folded; with shaped_count 10 there are 40 behind but at most 20
  // kept, so the other 20 never reach the shape.
  const std::size_t take = behind < samples.size() ? static_cast<std::size_t>(behind) : samples.size();
  for (std::size_t i = samples.size() - take; i < samples.size(); ++i) {
    if (samples[i]->truncated) continue;
    add_payload(shape, samples[i]->payload, shape_budget);
  }
  // Set to the full count even if some samples were cut or already gone, so that no sample is
  // folded twice and field counts stay in step with objects_seen_.
  shaped_count = count;
}

// ---- Catalogue -------------------------------------------------------------

bool RuntimeCatalogue::shapes_wanted() const {
  // A receiver counter, once set, overrides the plain flag.
  if (receiver_count_) return receiver_count_() > 0;
  return shapes_wanted_;
}

// `folded` is the map key and must be the lower-cased name; `name` keeps the spelling of the first
// arrival. `declared` only lifts the cap here and is not stored in the entry.
CatalogueEntry* RuntimeCatalogue::admit(std::string_view producer, InteropKind kind, std::string_view folded,
                                        std::string_view name, bool declared) {
  auto pit = producers_.find(producer);
  if (pit == producers_.end()) pit = producers_.emplace(std::string(producer), ProducerEntries{}).first;
  ProducerEntries& pe = pit->second;
  auto& map = pe.by_kind[static_cast<std::size_t>(kind)];
  if (auto it = map.find(folded); it != map.end()) return &it->second;
  // entry_count covers the three kinds together and includes declared entries, so 512 declared
  // names already leave no room for an undeclared one. Existing names returned above, before this
  // test.
  if (!declared && pe.entry_count >= kCatalogueUndeclaredCap) {
    if (!pe.full_warned) {
      pe.full_warned = true;
      notices_.push_back(fmt::format(
          "[interop] {}: the session catalogue is full for this producer ({} entries), so new undeclared names are "
          "no longer catalogued (declared handles are always admitted, and existing entries keep recording). Hitting "
          "the cap usually means state keys, events, or messages are being minted dynamically without bound; publish "
          "under a fixed set of names.",
          producer, kCatalogueUndeclaredCap));
    }
    return nullptr;
  }
  ++pe.entry_count;
  changed_ = true;
  CatalogueEntry entry;
  entry.name = std::make_shared<const std::string>(name);
  return &map.emplace(std::string(folded), std::move(entry)).first->second;
}

void RuntimeCatalogue::record_sample(std::string_view producer, InteropKind kind, std::string_view name,
                                     std::string_view folded, std::string_view ns, std::string_view payload) {
  const bool wanted = shapes_wanted();
  CatalogueEntry* e = admit(producer, kind, folded, name, false);
  if (e == nullptr) return;
  add_sample(*e, intern_namespace(ns), payload, wanted);
}

void RuntimeCatalogue::add_sample(CatalogueEntry& e, const std::shared_ptr<const std::string>& ns,
                                  std::string_view payload, bool wanted, const store::Node* parsed) {
  if (wanted) {
    // Must come before the count is raised and before the ring drops its oldest sample: older
    // samples are folded while still held, and the new payload is not yet counted as one of them.
    e.catch_up_shape();
    ++e.count;
    add_payload(e.shape, payload, e.shape_budget, parsed);
    e.shaped_count = e.count;
  } else {
    ++e.count;
  }
  std::shared_ptr<CatalogueSample> sample;
  if (e.samples.size() >= kCatalogueSampleRing) {
    // Moved rather than copied, so that the ring's own slot does not count as another holder in
    // the test below.
    SharedSample oldest = std::move(e.samples.front());
    e.samples.pop_front();
    // Nobody else (no snapshot) holds the dropped sample: refill it in place
    // rather than allocating a new one. It was made mutable below.
    if (store::sole_holder(oldest)) {
      sample = std::const_pointer_cast<CatalogueSample>(std::move(oldest));
    }
  }
  if (!sample) sample = std::make_shared<CatalogueSample>();
  const std::string_view kept = cut_at_boundary(payload, kCatalogueSampleBytes);
  // A refilled sample still has its old contents, so every field is written again from here on.
  sample->payload.assign(kept);
  sample->truncated = kept.size() < payload.size();
  if (sample->ns != ns) sample->ns = ns;
  sample->time_ms = now_ms();
  e.samples.push_back(std::move(sample));
  changed_ = true;
}

std::shared_ptr<const std::string> RuntimeCatalogue::intern_namespace(std::string_view ns) {
  constexpr std::size_t kInternLimit = 64;
  if (auto it = namespaces_.find(ns); it != namespaces_.end()) return it->second;
  auto text = std::make_shared<const std::string>(ns);
  // Past the limit a new text is still returned, but each call makes its own copy; texts already
  // in the map stay shared.
  if (namespaces_.size() < kInternLimit) namespaces_.emplace(std::string(ns), text);
  return text;
}

void RuntimeCatalogue::sample_dynamic(std::string_view producer, InteropKind kind, std::string_view name,
                                      std::string_view ns, std::string_view payload, const store::Node* parsed) {
  const bool wanted = shapes_wanted();
  LastSampled& last = last_sampled_;
  // The null test must come first, because last.ns is also null until a sample has been admitted.
  // Names are compared as given, so "HP" after "hp" misses here but reaches the same entry through
  // ascii_lower.
  if (last.entry == nullptr || last.kind != kind || last.name != name || last.producer != producer ||
      *last.ns != ns) {
    CatalogueEntry* e = admit(producer, kind, ascii_lower(name), name, false);
    // A refused name leaves last_sampled_ untouched, so it still describes the entry it points to.
    if (e == nullptr) return;
    last.producer.assign(producer);
    last.name.assign(name);
    if (!last.ns || *last.ns != ns) last.ns = intern_namespace(ns);
    last.entry = e;
    last.kind = kind;
  }
  add_sample(*last.entry, last.ns, payload, wanted, parsed);
}

std::vector<CatalogueEntryView> RuntimeCatalogue::entry_views() {
  std::vector<CatalogueEntryView> views;
  for (auto& [producer, entries] : producers_) {
    for (std::size_t kind = 0; kind < entries.by_kind.size(); ++kind) {
      for (auto& [folded, entry] : entries.by_kind[kind]) {
        entry.catch_up_shape();
        CatalogueEntryView view;
        // Copies pointers, not payloads. While a view holds a sample, add_sample must not refill
        // it in place, which is why it checks for other holders.
        view.samples.assign(entry.samples.begin(), entry.samples.end());
        if (!entry.shape.empty()) view.shape = entry.shape.render();
        view.producer = producer;
        view.name = entry.name;
        view.declared_texts = entry.declared_texts;
        view.count = entry.count;
        view.declared = entry.declared;
        view.created_at_run_time = entry.created_at_run_time;
        view.kind = static_cast<InteropKind>(kind);
        views.push_back(std::move(view));
      }
    }
  }
  return views;
}

// Counts, samples and shapes stay, and so do the entries themselves, which keeps last_sampled_
// valid. full_warned stays too, so a producer at its cap is not reported again.
void RuntimeCatalogue::reset_for_run() {
  for (auto& [producer, entries] : producers_) {
    for (auto& by_name : entries.by_kind) {
      for (auto& [folded, entry] : by_name) {
        entry.declared = false;
        entry.declared_texts = {};
      }
    }
  }
  changed_ = true;
}

// Makes a new key known with a count of 0 and no sample; a key already present is left as it is.
void RuntimeCatalogue::observe_state_key(std::string_view producer, std::string_view key) {
  const std::string folded = ascii_lower(key);
  (void)admit(producer, InteropKind::State, folded, key, false);
}

const CatalogueEntry* RuntimeCatalogue::find(std::string_view producer, InteropKind kind,
                                             std::string_view folded) const {
  const auto pit = producers_.find(producer);
  if (pit == producers_.end()) return nullptr;
  const auto& map = pit->second.by_kind[static_cast<std::size_t>(kind)];
  const auto it = map.find(folded);
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace korvel::store
