/*
 * Compares two snapshots of one area and gathers a padded box around each element found to differ.
 * changed_boxes first turns away what boxes cannot describe, then diffs rooms, connections, labels
 * and shapes in turn into one Changes collector. Each diff goes through pair_up, where hashes
 * bring likely partners together and an exact comparison decides, so a hash collision costs time
 * but hides no change. Once the collector fails or grows too long, the remaining diffs are skipped
 * and the answer is none; MapView::draw_cached then carries no pictures over.
 */
#include "map_widget/map_view_changes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <string_view>
#include <utility>

namespace korvel::map_widget::map_view {
namespace {

namespace end = mapper::connection_end;

// Beyond this many changed elements, redrawing every picture costs about
// what finding the touched ones does.
constexpr std::size_t kMostChanges = 512;
// Pixels past the drawn geometry that antialiasing and cosmetic outlines
// may colour.
constexpr float kPixelPad = 3.0F;

// Floats are compared by bit pattern: a NaN equals an identical NaN, while 0.0 and -0.0 count as
// different, which at worst redraws a little more.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// Mixes values in the order they are added, so swapping x and y normally gives another hash.
// std::hash need only agree with itself within one run of the program, so these values must not be
// stored.
class Hash {
 public:
  Hash& add(std::uint64_t v) {
    h_ = (h_ ^ v) * 0x9E3779B97F4A7C15ULL;
    h_ ^= h_ >> 31;
    return *this;
  }
  // The explicit 64-bit type picks the integer overload; a plain 32-bit argument would be
  // ambiguous between that one and this.
  Hash& add(float v) { return add(std::uint64_t{bits(v)}); }
  Hash& add(std::string_view s) { return add(std::uint64_t{std::hash<std::string_view>{}(s)}); }
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = 0x2545F4914F6CDD1DULL;
};

// Sorting by hash and then by place puts equal hashes in one run, in list order, so the pairing
// comes out the same each time.
struct Keyed {
  std::uint64_t hash = 0;
  std::uint32_t index = 0;
  friend bool operator<(const Keyed& a, const Keyed& b) {
    return std::pair(a.hash, a.index) < std::pair(b.hash, b.index);
  }
};

// Pairs each element of `before` that `shown` takes with an equal one of
// `after`: first those at the same place in both lists (an edit leaves the
// others in order), then the rest by hash. `changed(e, after)` gets each
// element without a partner; `kept` (when given) every pair of places.
// False when too many equal elements make the pairing slow to find.
template <class List, class Shown, class HashOf, class Same, class Changed>
bool pair_up(const List& before, const List& after, Shown shown, HashOf hash, Same same,
             Changed changed, std::vector<std::pair<std::uint32_t, std::uint32_t>>* kept) {
  std::vector<Keyed> old_keys, new_keys;
  const std::size_t common = std::min(before.size(), after.size());
  for (std::size_t i = 0; i < common; ++i) {
    // Each side is tested by itself: with level 5 shown, a room moved from level 5 to 9 is a key
    // on the old side alone, so its former place is redrawn.
    const bool a = shown(before[i]), b = shown(after[i]);
    if (a && b && same(before[i], after[i])) {
      if (kept != nullptr) kept->emplace_back(i, i);
      continue;
    }
    // Elements that merely shifted meet again by hash. With A, B, C before and B, C after, no
    // place matches, yet B and C find their partners below and A alone is reported.
    if (a) old_keys.push_back({hash(before[i]), static_cast<std::uint32_t>(i)});
    if (b) new_keys.push_back({hash(after[i]), static_cast<std::uint32_t>(i)});
  }
  for (std::size_t i = common; i < before.size(); ++i) {
    if (shown(before[i])) old_keys.push_back({hash(before[i]), static_cast<std::uint32_t>(i)});
  }
  for (std::size_t i = common; i < after.size(); ++i) {
    if (shown(after[i])) new_keys.push_back({hash(after[i]), static_cast<std::uint32_t>(i)});
  }
  constexpr std::size_t kLongestRun = 64;
  std::sort(old_keys.begin(), old_keys.end());
  std::sort(new_keys.begin(), new_keys.end());
  std::size_t i = 0, j = 0;
  std::vector<char> taken;
  while (i < old_keys.size() || j < new_keys.size()) {
    // Both key lists are walked like a merge: the smaller hash has no counterpart on the other
    // side, so its element is reported without a comparison.
    if (j == new_keys.size() || (i < old_keys.size() && old_keys[i].hash < new_keys[j].hash)) {
      changed(before[old_keys[i++].index], false);
      continue;
    }
    if (i == old_keys.size() || new_keys[j].hash < old_keys[i].hash) {
      changed(after[new_keys[j++].index], true);
      continue;
    }
    const std::uint64_t h = old_keys[i].hash;
    std::size_t i_end = i, j_end = j;
    while (i_end < old_keys.size() && old_keys[i_end].hash == h) ++i_end;
    while (j_end < new_keys.size() && new_keys[j_end].hash == h) ++j_end;
    // Matching inside a run is quadratic, here at most 64 by 64 comparisons. Some changes may
    // already have been reported by now, so on false the caller has to discard them.
    if (i_end - i > kLongestRun || j_end - j > kLongestRun) return false;
    // Marks partners already used, so duplicates are counted: two equal elements before and one
    // after leave one reported as changed.
    taken.assign(j_end - j, 0);
    for (; i < i_end; ++i) {
      const std::uint32_t from = old_keys[i].index;
      bool found = false;
      for (std::size_t k = j; k < j_end && !found; ++k) {
        if (taken[k - j] == 0 && same(before[from], after[new_keys[k].index])) {
          taken[k - j] = 1;
          if (kept != nullptr) kept->emplace_back(from, new_keys[k].index);
          found = true;
        }
      }
      if (!found) changed(before[from], false);
    }
    for (std::size_t k = j; k < j_end; ++k) {
      if (taken[k - j] == 0) changed(after[new_keys[k].index], true);
    }
    // The loop over the old run has already brought i to i_end; only j still has to move on.
    j = j_end;
  }
  return true;
}

// Gathers the boxes for one shown level. Failure is final: nothing sets ok_ back to true, and the
// list does not shrink before take.
class Changes {
 public:
  // Pixels become map units by dividing by the scale, which must be above zero: at scale 30 the
  // pad of 3 pixels is 0.1 units.
  Changes(std::int32_t level, float scale) : level_(level), pad_(kPixelPad / scale) {}

  // Range for rooms and connections, which are also drawn faintly on neighbouring levels; labels
  // and shapes are matched against level() alone.
  bool shows(std::int32_t level) const { return level >= level_ - kGhostLevels && level <= level_ + kGhostLevels; }
  std::int32_t level() const { return level_; }
  // A box, widened by `margin` map units (`across` and `down` apart) and
  // the pixel pad.
  void add(Box b, float margin) { add(b, margin, margin); }
  void add(Box b, float across, float down) {
    const float x = across + pad_, y = down + pad_;
    boxes_.push_back({b.x0 - x, b.y0 - y, b.x1 + x, b.y1 + y});
    // A NaN or infinite edge, whether from the data or from overflow, bounds no region, so the
    // whole comparison is given up.
    if (!(std::isfinite(boxes_.back().x0) && std::isfinite(boxes_.back().y0) && std::isfinite(boxes_.back().x1) &&
          std::isfinite(boxes_.back().y1))) {
      ok_ = false;
    }
  }
  void fail() { ok_ = false; }
  // The limit counts boxes, not elements: a moved room takes two, one for each place, and a stub
  // that writes a name takes two by itself.
  bool ok() const { return ok_ && boxes_.size() <= kMostChanges; }
  std::vector<Box> take() && { return std::move(boxes_); }

 private:
  std::int32_t level_;
  float pad_;
  std::vector<Box> boxes_;
  bool ok_ = true;
};

// Equal rooms must hash alike. A field added here but not to same_room could put equal rooms in
// different runs and report both.
std::uint64_t room_hash(const mapper::RoomCache& r) {
  const auto& c = r.parsed_color;
  return Hash()
      .add(std::uint64_t{static_cast<std::uint32_t>(r.level)})
      .add(r.x)
      .add(r.y)
      .add(c.r)
      .add(c.g)
      .add(c.b)
      .add(c.a)
      .value();
}

bool same_room(const mapper::RoomCache& a, const mapper::RoomCache& b) {
  const auto& p = a.parsed_color;
  const auto& q = b.parsed_color;
  return a.level == b.level && bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y) && bits(p.r) == bits(q.r) &&
         bits(p.g) == bits(q.g) && bits(p.b) == bits(q.b) && bits(p.a) == bits(q.a);
}

void add_end(Hash& h, const mapper::RoomConnectionEnd& to) {
  // The kind goes in first, so ends that add nothing else still hash apart by kind.
  h.add(std::uint64_t{to.index()});
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, end::OtherArea>) {
          h.add(std::uint64_t{std::hash<map::AreaId>{}(e.to_area_id)});
        } else if constexpr (std::is_same_v<T, end::Unknown>) {
          // An absent token gets a marker text. A real token with the same text would merely share
          // its run, as same_end still tells the two apart.
          h.add(e.to_area_token ? std::string_view(*e.to_area_token) : std::string_view("\x01none"));
        } else if constexpr (std::is_same_v<T, end::OtherLevel>) {
          h.add(std::uint64_t{static_cast<std::uint32_t>(e.to_direction)})
              .add(std::uint64_t{static_cast<std::uint32_t>(e.to_level)})
              .add(e.to_position.x)
              .add(e.to_position.y);
        } else if constexpr (std::is_same_v<T, end::SameLevel>) {
          h.add(std::uint64_t{static_cast<std::uint32_t>(e.to_direction)}).add(e.to_position.x).add(e.to_position.y);
        }
      },
      to);
}

bool same_point(mapper::Point a, mapper::Point b) { return bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y); }

bool same_end(const mapper::RoomConnectionEnd& a, const mapper::RoomConnectionEnd& b) {
  // With equal indices, each std::get on b below names the alternative it holds and cannot throw.
  if (a.index() != b.index()) return false;
  if (const auto* x = std::get_if<end::OtherArea>(&a)) return x->to_area_id == std::get<end::OtherArea>(b).to_area_id;
  if (const auto* x = std::get_if<end::Unknown>(&a)) return x->to_area_token == std::get<end::Unknown>(b).to_area_token;
  if (const auto* x = std::get_if<end::OtherLevel>(&a)) {
    const auto& y = std::get<end::OtherLevel>(b);
    return x->to_direction == y.to_direction && x->to_level == y.to_level && same_point(x->to_position, y.to_position);
  }
  if (const auto* x = std::get_if<end::SameLevel>(&a)) {
    const auto& y = std::get<end::SameLevel>(b);
    return x->to_direction == y.to_direction && same_point(x->to_position, y.to_position);
  }
  return true;
}

std::uint64_t connection_hash(const mapper::RoomConnection& c) {
  Hash h;
  h.add(std::uint64_t{static_cast<std::uint32_t>(c.from_level)})
      .add(c.from_position.x)
      .add(c.from_position.y)
      .add(std::uint64_t{static_cast<std::uint32_t>(c.from_direction)})
      .add(std::uint64_t{static_cast<std::uint32_t>(c.style)} << 2 | std::uint64_t{c.is_two_way} << 1 |
           std::uint64_t{c.is_secret});
  add_end(h, c.to);
  return h.value();
}

// Compares the far area's id but not its name; a renamed area is caught by same_names before any
// connection is compared.
bool same_connection(const mapper::RoomConnection& a, const mapper::RoomConnection& b) {
  return a.from_level == b.from_level && same_point(a.from_position, b.from_position) &&
         a.from_direction == b.from_direction && a.style == b.style && a.is_two_way == b.is_two_way &&
         a.is_secret == b.is_secret && same_end(a.to, b.to);
}

// Where a connection is looked up from, as the area's index boxes it: both
// ends of a link on one level or two, the near end of anything else; a far
// coordinate that is not a number leaves the near one.
Box connection_box(const mapper::RoomConnection& c) {
  // A link from (2, 5) to (4, 1) gives the box 2, 1, 4, 5. A near coordinate that is NaN passes
  // through std::min and std::max and makes Changes::add fail.
  const mapper::Point a = c.from_position;
  const mapper::Point* b = nullptr;
  if (const auto* s = std::get_if<end::SameLevel>(&c.to)) b = &s->to_position;
  if (const auto* o = std::get_if<end::OtherLevel>(&c.to)) b = &o->to_position;
  if (b == nullptr) return {a.x, a.y, a.x, a.y};
  const auto low = [](float near, float far) { return std::isnan(far) ? near : std::min(near, far); };
  const auto high = [](float near, float far) { return std::isnan(far) ? near : std::max(near, far); };
  return {low(a.x, b->x), low(a.y, b->y), high(a.x, b->x), high(a.y, b->y)};
}

// A connection's boxes: where pictures look it up, and for a stub that
// writes a name, how far the name runs.
void add_connection(Changes& out, const mapper::AtlasCache& atlas, const mapper::RoomConnection& c) {
  const Box box = connection_box(c);
  out.add(box, kQueryMargin);
  std::size_t text = 0;
  if (const auto* o = std::get_if<end::OtherArea>(&c.to)) {
    const mapper::AreaPtr area = atlas.get_area(o->to_area_id);
    // The fallback text is the least length assumed, so the box also covers a stub whose area is
    // not loaded.
    text = std::max(area ? area->name().size() : 0, std::string_view("(unknown area)").size());
  } else if (std::holds_alternative<end::Unknown>(c.to)) {
    text = std::string_view("Unknown map").size();
  }
  if (text == 0) return;
  // For 14 bytes this is 0.8 + 1.5 * 0.375 * 14 = 8.675 units across and 1.25 down, far past the
  // query margin.
  const Vec2 reach = stub_text_reach(text);
  out.add(box, reach.x, reach.y);
}

void diff_rooms(Changes& out, const mapper::RoomState& before, const mapper::RoomState& after) {
  // Snapshots that share a room object pass on the pointer test alone. A room at (3, 4) that
  // differs gives, at scale 30, a box from 1.9 to 4.1 across.
  const bool paired = pair_up(
      before.room_list, after.room_list, [&](const mapper::RoomPtr& r) { return out.shows(r->level); },
      [](const mapper::RoomPtr& r) { return room_hash(*r); },
      [](const mapper::RoomPtr& a, const mapper::RoomPtr& b) { return a == b || same_room(*a, *b); },
      [&](const mapper::RoomPtr& r, bool) { out.add({r->x, r->y, r->x, r->y}, kQueryMargin); }, nullptr);
  if (!paired) out.fail();
}

void diff_connections(Changes& out, const mapper::AtlasCache& before_atlas, const mapper::AtlasCache& after_atlas,
                      const mapper::RoomState& before, const mapper::RoomState& after) {
  // Old connections are measured with the old atlas and new ones with the new, since each picture
  // wrote the names of its own snapshot.
  const bool paired = pair_up(
      before.room_connections, after.room_connections,
      [&](const mapper::RoomConnection& c) { return out.shows(c.from_level); }, connection_hash, same_connection,
      [&](const mapper::RoomConnection& c, bool later) { add_connection(out, later ? after_atlas : before_atlas, c); },
      nullptr);
  if (!paired) out.fail();
}

// Fields left out of the hash are still compared by ==; leaving them out only makes runs longer.
std::uint64_t element_hash(const map::Label& l) {
  return Hash().add(l.x).add(l.y).add(l.width).add(l.height).add(std::string_view(l.text)).value();
}
std::uint64_t element_hash(const map::Shape& s) { return Hash().add(s.x).add(s.y).add(s.width).add(s.height).value(); }

Box element_box(const map::Label& l) { return label_reach(l); }
Box element_box(const map::Shape& s) {
  // Width and height may be negative: x 5 with width -2 spans 3 to 5.
  return {std::min(s.x, s.x + s.width), std::min(s.y, s.y + s.height), std::max(s.x, s.x + s.width),
          std::max(s.y, s.y + s.height)};
}
// Map units past the box in pixels: half an outline's width.
float element_pixels(const map::Label&) { return 0.0F; }
// An outline straddles the edge, so half lies outside: a stroke of 4 is 2 pixels, which
// diff_elements turns into 0.1 units at scale 20.
float element_pixels(const map::Shape& s) { return std::max(0.0F, s.stroke_width) / 2; }

// Labels and shapes draw in their list's order: besides the changed ones,
// those that stayed must keep their order, or overlapping ones would show
// otherwise.
template <class Element>
void diff_elements(Changes& out, const std::vector<Element>& before, const std::vector<Element>& after, float scale) {
  if (before == after) return;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> kept;
  const bool paired = pair_up(
      before, after, [&](const Element& e) { return e.level == out.level(); },
      [](const Element& e) { return element_hash(e); }, std::equal_to<Element>(),
      [&](const Element& e, bool) { out.add(element_box(e), element_pixels(e) / scale); }, &kept);
  // Sorted by old place, the new places must rise too. A, B, C turned into B, A, C keeps the pairs
  // (0,1), (1,0), (2,2); 1, 0, 2 is out of order, so the comparison fails though no element
  // changed.
  std::ranges::sort(kept);
  if (!paired || !std::ranges::is_sorted(kept, {}, &std::pair<std::uint32_t, std::uint32_t>::second)) out.fail();
}

// A stub to another area writes that area's name: a renamed, loaded or
// dropped area may change any picture.
bool same_names(const mapper::AtlasCache& before, const mapper::AtlasCache& after) {
  const auto& old_areas = before.areas();
  const auto& new_areas = after.areas();
  if (&old_areas == &new_areas) return true;
  // With equal sizes, finding each new id among the old ones proves that the sets match, so
  // dropped areas need no second pass.
  if (old_areas.size() != new_areas.size()) return false;
  for (const auto& [id, slot] : new_areas) {
    const auto it = old_areas.find(id);
    if (it == old_areas.end()) return false;
    if (it->second.cache != slot.cache && it->second.cache->name() != slot.cache->name()) return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<Box>> changed_boxes(const mapper::AtlasCache& before, const mapper::AtlasCache& after,
                                              const map::AreaId& area, std::int32_t level, float scale) {
  const mapper::AreaPtr old_area = before.get_area(area);
  const mapper::AreaPtr new_area = after.get_area(area);
  // Written as !(scale > 0) so that a NaN scale is turned away as well.
  if (!old_area || !new_area || !(scale > 0) || !std::isfinite(scale) || !same_names(before, after)) {
    return std::nullopt;
  }
  Changes out(level, scale);
  // Comes after the name check, because a stub here can show another area's new name while this
  // area's snapshot stays the same. The empty list means that all pictures still hold, unlike
  // none.
  if (old_area == new_area) return std::move(out).take();
  if (old_area->room_state() != new_area->room_state()) {
    diff_rooms(out, *old_area->room_state(), *new_area->room_state());
    if (out.ok()) diff_connections(out, before, after, *old_area->room_state(), *new_area->room_state());
  }
  if (out.ok()) diff_elements(out, old_area->labels(), new_area->labels(), scale);
  if (out.ok()) diff_elements(out, old_area->shapes(), new_area->shapes(), scale);
  // A partial list must not get out: pictures touched by the changes it lacks would be kept as
  // they were.
  if (!out.ok()) return std::nullopt;
  return std::move(out).take();
}

}  // namespace korvel::map_widget::map_view
