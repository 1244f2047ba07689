/*
 * Fills the inspector's buffers from the mapper's snapshot and decides which typed text survives
 * when the map changes underneath. A fill yields a key naming its subject, and two fills are
 * compared only when their keys match. State keeps two baselines beside the live buffers: the last
 * fill, moved forward by rebase, and the last confirmed fill. A buffer that differs from its
 * baseline counts as typed, and resync_keeping_typed puts such text back over a fresh fill. The
 * number parsers and float_text at the end set the text form that the numeric buffers use.
 */
#include "ui/windows/map_editor_window/inspector/state.h"
#include "ui/windows/map_editor_window/inspector/message.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <set>
#include <string>

#include <boost/uuid/uuid_io.hpp>
#include <fmt/format.h>

#include "base/overloaded.h"
#include "cloud/map/color/css_color.h"
#include "cloud/mapper/atlas_cache.h"
#include "cloud/mapper/mapper.h"
#include "map_widget/map_editor.h"

namespace korvel::ui::map_editor_window::inspector {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Sign, digits with an optional point, an optional exponent: nothing else.
bool decimal_form(std::string_view t) {
  // One pass with an index. "5.", ".5" and "-1.5e3" pass; "." and "+" fail for having no digit,
  // "1e" for an empty exponent, and "1 " because the index stops short of the end.
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == t.size();
}

std::string int_text(std::int64_t v) { return std::to_string(v); }

PropertyRow row_of(const std::string& name, const mapper::PropertyEntry& entry) {
  return PropertyRow{name, entry.value, entry.is_secret};
}

// Rows are addressed by index in messages, so their order is fixed by name and does not depend on
// the order of the cache.
void sort_rows(std::vector<PropertyRow>& rows) {
  std::ranges::stable_sort(rows, {}, &PropertyRow::name);
}

// Optional values that are absent become empty text; to_area and to_direction stay optional.
ExitRow exit_row(const mapper::ExitCache& e) {
  ExitRow row;
  row.id = e.id;
  row.from_direction = e.from_direction;
  row.to_area = e.to_area_id;
  if (e.to_room_number) row.to_room = int_text(*e.to_room_number);
  row.to_direction = e.to_direction;
  row.to_unknown = e.to_unknown;
  row.path = e.path.value_or("");
  row.command = e.command.value_or("");
  row.weight = float_text(e.weight);
  row.color = e.color.value_or("");
  row.style = e.style;
  row.hidden = e.is_hidden;
  row.closed = e.is_closed;
  row.locked = e.is_locked;
  row.secret = e.is_secret;
  return row;
}

// What a refill reads: a rebase after the inspector's own edit compares
// the typed texts only, and leaves out the area's tags, which cost a walk
// over every room of the area.
enum class Fill : std::uint8_t { Whole, Texts };

// Rows are appended, so the State must come in fresh; filling one twice would double its
// properties and exits.
void fill_room(State& s, const mapper::AreaCache& area, const mapper::RoomCache& room, Fill what) {
  s.title = room.title;
  s.description = room.description;
  s.level = int_text(room.level);
  s.x = float_text(room.x);
  s.y = float_text(room.y);
  s.color = room.color;
  s.secret = room.is_secret;
  for (const auto& [name, entry] : room.properties) s.properties.push_back(row_of(name, entry));
  sort_rows(s.properties);
  s.tags.assign(room.tags.begin(), room.tags.end());
  if (what == Fill::Whole) {
    // The set both sorts the tags and removes duplicates: rooms tagged "inn" and "shop", "inn"
    // give "inn", "shop".
    std::set<std::string, std::less<>> all;
    for (const auto& [number, r] : area.rooms()) all.insert(r->tags.begin(), r->tags.end());
    s.area_tags.assign(all.begin(), all.end());
  }
  for (const mapper::ExitCache& e : room.exits) s.exits.push_back(exit_row(e));
  // Ordered by the bytes of the id, which gives the same order at each refill whatever order the
  // room lists its exits in.
  std::ranges::stable_sort(s.exits, [](const ExitRow& a, const ExitRow& b) {
    return std::ranges::lexicographical_compare(a.id, b.id);
  });
}

void fill_label(State& s, const map::Label& l) {
  // The values are matched to LabelBuffers by position, and the first nine are all strings.
  // Swapping two of them, or reordering the struct, would still compile and show the wrong value
  // in a field.
  s.label = LabelBuffers{l.text,
                         l.color,
                         l.background_color,
                         int_text(l.font_size),
                         int_text(l.font_weight),
                         float_text(l.x),
                         float_text(l.y),
                         float_text(l.width),
                         float_text(l.height),
                         l.horizontal_alignment,
                         l.vertical_alignment};
  s.secret = l.is_secret;
}

void fill_shape(State& s, const map::Shape& sh) {
  // Also filled by position, with eight strings before the type; a colour that is not set shows as
  // empty text.
  s.shape = ShapeBuffers{sh.background_color.value_or(""),
                         sh.stroke_color.value_or(""),
                         float_text(sh.stroke_width),
                         float_text(sh.border_radius),
                         float_text(sh.x),
                         float_text(sh.y),
                         float_text(sh.width),
                         float_text(sh.height),
                         sh.shape_type};
  s.secret = sh.is_secret;
}

// Only rooms count here; labels and shapes in the selection are passed over, and so are rooms the
// area no longer has. Where the rooms disagree the text stays empty and the mixed flag is set:
// levels 0, 0 and 1 give an empty level marked as mixed.
void fill_multi(State& s, const mapper::AreaCache& area, const map_widget::Selection& selection) {
  std::vector<mapper::RoomPtr> rooms;
  for (const auto& e : selection.entities()) {
    if (e.kind != map_widget::MapEntity::Kind::Room) continue;
    if (mapper::RoomPtr r = area.get_room(e.room)) rooms.push_back(std::move(r));
  }
  if (rooms.empty()) return;
  const bool one_color = std::ranges::all_of(rooms, [&](const auto& r) { return r->color == rooms.front()->color; });
  if (one_color) {
    s.multi_color = rooms.front()->color;
  } else {
    s.multi_color_mixed = true;
  }
  const bool one_level = std::ranges::all_of(rooms, [&](const auto& r) { return r->level == rooms.front()->level; });
  if (one_level) {
    s.multi_level = int_text(rooms.front()->level);
  } else {
    s.multi_level_mixed = true;
  }
}

// Fills `s` for the canvas's area and selection; names what it filled
// (empty for nothing).
std::string fill_for(State& s, const mapper::Mapper& mapper, const map_widget::map_editor::MapEditor& canvas,
                     Fill what = Fill::Whole) {
  // An empty key means there was nothing to fill from: no area open, an area not in the atlas, or
  // a single selected item that is gone. Callers that keep typed text treat it as no match.
  if (!canvas.area) return {};
  const mapper::AtlasPtr atlas = mapper.get_current_atlas();
  const mapper::AreaPtr area = atlas->get_area(*canvas.area);
  if (!area) return {};
  const std::string in = boost::uuids::to_string(canvas.area->value);
  const map_widget::Selection& selection = canvas.selection;
  if (selection.empty()) {
    for (const auto& [name, entry] : area->properties()) s.area_properties.push_back(row_of(name, entry));
    sort_rows(s.area_properties);
    return "area " + in;
  }
  if (const auto single = selection.single()) {
    switch (single->kind) {
      case map_widget::MapEntity::Kind::Room:
        // The item is looked up in the current snapshot, since the selection may still name
        // something that has been removed.
        if (const mapper::RoomPtr room = area->get_room(single->room)) {
          fill_room(s, *area, *room, what);
          return fmt::format("room {} {}", in, single->room);
        }
        return {};
      case map_widget::MapEntity::Kind::Label:
        for (const map::Label& l : area->labels()) {
          if (l.id == single->id) {
            fill_label(s, l);
            return "label " + boost::uuids::to_string(l.id);
          }
        }
        return {};
      case map_widget::MapEntity::Kind::Shape:
        for (const map::Shape& sh : area->shapes()) {
          if (sh.id == single->id) {
            fill_shape(s, sh);
            return "shape " + boost::uuids::to_string(sh.id);
          }
        }
        return {};
    }
    return {};
  }
  fill_multi(s, *area, selection);
  std::string key = "rooms " + in;
  // The key lists the selected numbers, so selecting rooms 3 and 7 and then adding 9 gives another
  // key, and text typed for the first two is not carried over.
  for (const auto& e : selection.entities()) key += fmt::format(" {}", e.room);
  return key;
}

// Text fields the user types in; switches and choices commit at once and
// are not kept.
constexpr std::array kTexts{&State::title,
                            &State::description,
                            &State::level,
                            &State::x,
                            &State::y,
                            &State::color,
                            &State::new_property_name,
                            &State::new_property_value,
                            &State::new_tag,
                            &State::multi_color,
                            &State::multi_level,
                            &State::new_area_property_name,
                            &State::new_area_property_value};
// A string buffer missing from these lists loses its typed text at a refill, so a new text field
// must be added to the list of its struct.
constexpr std::array kLabelTexts{&LabelBuffers::text,      &LabelBuffers::color, &LabelBuffers::background,
                                 &LabelBuffers::font_size, &LabelBuffers::font_weight, &LabelBuffers::x,
                                 &LabelBuffers::y,         &LabelBuffers::width, &LabelBuffers::height};
constexpr std::array kShapeTexts{&ShapeBuffers::fill, &ShapeBuffers::stroke, &ShapeBuffers::stroke_width,
                                 &ShapeBuffers::border_radius, &ShapeBuffers::x, &ShapeBuffers::y,
                                 &ShapeBuffers::width, &ShapeBuffers::height};
constexpr std::array kExitTexts{&ExitRow::to_room, &ExitRow::path, &ExitRow::command, &ExitRow::weight,
                                &ExitRow::color};

// Three versions meet here. With "Hall" as the baseline and "Cave" now in the map, a typed
// "Hallway" stays, while an untouched "Hall" gives way to "Cave".
template <class T, std::size_t N>
void keep_fields(T& out, const T& typed, const T& filled, const std::array<std::string T::*, N>& fields) {
  for (std::string T::*f : fields) {
    if (typed.*f != filled.*f) out.*f = typed.*f;
  }
}

// Rows matched by `same`: a value typed into a row the new fill still has
// stays.
template <class Row, class Same, std::size_t N>
void keep_rows(std::vector<Row>& out, const std::vector<Row>& typed, const std::vector<Row>& filled, Same same,
               const std::array<std::string Row::*, N>& fields) {
  // Rows are matched by identity and not by index, because rows added or removed elsewhere shift
  // the positions. A row missing from the baseline or from the new fill is skipped, and its typed
  // text goes with it.
  for (const Row& t : typed) {
    const auto was = std::ranges::find_if(filled, [&](const Row& f) { return same(f, t); });
    const auto now = std::ranges::find_if(out, [&](const Row& o) { return same(o, t); });
    if (was != filled.end() && now != out.end()) keep_fields(*now, t, *was, fields);
  }
}

// Only the value can be kept: the name is what a row is matched by, so a renamed property is
// another row.
constexpr std::array<std::string PropertyRow::*, 1> kPropertyTexts{&PropertyRow::value};

constexpr auto same_name = [](const PropertyRow& a, const PropertyRow& b) { return a.name == b.name; };
constexpr auto same_exit = [](const ExitRow& a, const ExitRow& b) { return a.id == b.id; };

void keep_typed(State& out, const State& typed, const State& filled) {
  keep_fields(out, typed, filled, kTexts);
  keep_fields(out.label, typed.label, filled.label, kLabelTexts);
  keep_fields(out.shape, typed.shape, filled.shape, kShapeTexts);
  keep_rows(out.properties, typed.properties, filled.properties, same_name, kPropertyTexts);
  keep_rows(out.area_properties, typed.area_properties, filled.area_properties, same_name, kPropertyTexts);
  keep_rows(out.exits, typed.exits, filled.exits, same_exit, kExitTexts);
}

// A field that shows what storage now holds was saved: storage's value is
// its new baseline. The others keep the baseline they were typed against.
template <class T, std::size_t N>
void rebase_fields(T& base, const T& shown, const T& stored, const T& old,
                   const std::array<std::string T::*, N>& fields) {
  // Say the baseline is "Hall" and storage now holds "Cave". If the field shows "Cave", the
  // baseline becomes "Cave" and the field no longer counts as typed. If it shows "Cavern", the
  // baseline stays "Hall", so the unsaved text is still told apart.
  for (std::string T::*f : fields) base.*f = shown.*f == stored.*f ? stored.*f : old.*f;
}

// `base` holds storage's rows.
template <class Row, class Same, std::size_t N>
void rebase_rows(std::vector<Row>& base, const std::vector<Row>& shown, const std::vector<Row>& old, Same same,
                 const std::array<std::string Row::*, N>& fields) {
  for (Row& b : base) {
    const auto s = std::ranges::find_if(shown, [&](const Row& r) { return same(r, b); });
    const auto o = std::ranges::find_if(old, [&](const Row& r) { return same(r, b); });
    // A row that is not shown, or was not in the old baseline, keeps storage's values as its
    // baseline.
    if (s == shown.end() || o == old.end()) continue;
    const Row stored = b;
    rebase_fields(b, *s, stored, *o, fields);
  }
}

}  // namespace

// The key and the secrecy texts are moved out first, because the reset that follows clears every
// member, the picker and the half-typed new names included.
void State::resync(const mapper::Mapper& mapper, const map_widget::map_editor::MapEditor& canvas) {
  std::optional<std::string> error = std::move(secret_error);
  std::optional<std::string> notice = std::move(secret_notice);
  const std::string was_for = std::move(filled_for_);
  *this = State{};
  filled_for_ = fill_for(*this, mapper, canvas);
  // The secrecy texts are about the item they were for: another room or
  // area opened afterwards starts without them.
  if (filled_for_ == was_for) {
    secret_error = std::move(error);
    secret_notice = std::move(notice);
  }
  // The copy is taken while filled_ and confirmed_ are still null after the reset. Otherwise each
  // baseline would hold the one before it, and the chain would grow with every refill.
  State filled = *this;
  filled_ = std::make_shared<const State>(std::move(filled));
  confirmed_ = filled_;
}

// Only the baseline moves; the live buffers are not touched. confirmed_ stays behind until confirm
// is called, so that a refused edit can still be told from what storage had accepted.
void State::rebase(const mapper::Mapper& mapper, const map_widget::map_editor::MapEditor& canvas) {
  if (!filled_) return;
  State stored;
  // Another subject or an empty key leaves the baseline alone, since its fields would be compared
  // with those of a different item.
  if (fill_for(stored, mapper, canvas, Fill::Texts) != filled_for_ || filled_for_.empty()) return;
  State base = stored;
  rebase_fields(base, *this, stored, *filled_, kTexts);
  rebase_fields(base.label, label, stored.label, filled_->label, kLabelTexts);
  rebase_fields(base.shape, shape, stored.shape, filled_->shape, kShapeTexts);
  rebase_rows(base.properties, properties, filled_->properties, same_name, kPropertyTexts);
  rebase_rows(base.area_properties, area_properties, filled_->area_properties, same_name, kPropertyTexts);
  rebase_rows(base.exits, exits, filled_->exits, same_exit, kExitTexts);
  filled_ = std::make_shared<const State>(std::move(base));
}

// The old State is copied whole, as resync overwrites both the buffers and the baselines. After it
// filled_ holds the map's values alone, and the typed text goes back only into the live buffers,
// so it still differs from the baseline and survives the next refill too.
void State::resync_keeping_typed(const mapper::Mapper& mapper, const map_widget::map_editor::MapEditor& canvas,
                                 bool since_confirmed) {
  const State typed = *this;
  resync(mapper, canvas);
  const std::shared_ptr<const State>& baseline = since_confirmed ? typed.confirmed_ : typed.filled_;
  // No baseline or no key means there is nothing to compare with, and a different key means the
  // text belonged to another item; in each case the fresh fill stands.
  if (!baseline || typed.filled_for_.empty() || typed.filled_for_ != filled_for_) return;
  keep_typed(*this, typed, *baseline);
}

// The pointer leads into this State. A refill may replace the exit rows, so it must not be held
// across one. The exit case spells out its return type because it can also give null.
std::string* State::mutable_color_buffer(const ColorField& field) {
  return std::visit(Overloaded{
                        [&](const color_field::Room&) { return &color; },
                        [&](const color_field::Multi&) { return &multi_color; },
                        [&](const color_field::LabelText&) { return &label.color; },
                        [&](const color_field::LabelBackground&) { return &label.background; },
                        [&](const color_field::ShapeFill&) { return &shape.fill; },
                        [&](const color_field::ShapeStroke&) { return &shape.stroke; },
                        [&](const color_field::Exit& e) -> std::string* {
                          return e.row < exits.size() ? &exits[e.row].color : nullptr;
                        },
                    },
                    field);
}

// The const_cast lets both accessors share one lookup, which itself writes nothing. The fallback
// string is static because the caller receives a reference.
const std::string& State::color_buffer(const ColorField& field) const {
  static const std::string kEmpty;
  const std::string* text = const_cast<State&>(*this).mutable_color_buffer(field);
  return text != nullptr ? *text : kEmpty;
}

std::optional<std::int32_t> parse_int32(std::string_view text) {
  std::size_t i = 0;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) i = 1;
  // Empty text and a lone sign stop here, which also makes reading the first character below
  // valid. The digit check refuses "+-5" too; without it, skipping the plus would leave "-5" to be
  // read as a number.
  if (i == text.size() || !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), is_digit)) {
    return std::nullopt;
  }
  // from_chars takes a minus but no plus.
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
  // The digits may still not fit: "2147483647" is accepted and "2147483648" is out of range, so it
  // gives no value instead of a wrapped one.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<float> parse_number(std::string_view text) {
  // from_chars would accept the words inf and nan by itself, so the form is checked first. That
  // check also refuses empty text, on which the next line depends.
  if (!decimal_form(text)) return std::nullopt;
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  float value = 0.0F;
  const auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  // "-0" is the origin: kept as 0, not as a negative zero.
  return value + 0.0F;
}

bool is_color(std::string_view text) { return map::color::parse_css_color(text).has_value(); }
bool is_color_or_empty(std::string_view text) { return text.empty() || is_color(text); }

// Zero is refused as well as negative numbers: the smallest value accepted is 1.
std::optional<std::int32_t> parse_positive_int(std::string_view text) {
  const auto v = parse_int32(text);
  if (!v || *v < 1) return std::nullopt;
  return v;
}

// "-0" is accepted and gives 0, as parse_number has already dropped the sign.
std::optional<float> parse_non_negative(std::string_view text) {
  const auto v = parse_number(text);
  if (!v || *v < 0.0F) return std::nullopt;
  return v;
}

std::string float_text(float value) {
  std::array<char, 64> buf{};
  value += 0.0F;  // a negative zero reads as "0"
  // With no precision given, to_chars writes the shortest digits that read back as the same float.
  // Fixed form can be long, but the largest float has 39 digits before the point and the smallest
  // about 45 after it, so 64 characters are enough.
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
  if (ec != std::errc{}) return "0";
  return {buf.data(), end};
}

KORVEL_DEFINE_VARIANT_MEMBERS(Message)

}  // namespace korvel::ui::map_editor_window::inspector
