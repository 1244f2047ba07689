/*
 * Builds a made-up area document for a grid of rooms, taking its random choices from one 64-bit
 * state. The order of the draws is therefore part of the result: the header comes first, then the
 * rooms by number, the labels, the shapes and one linked area, and a draw added or dropped shifts
 * what is drawn after it. Exits are chosen room by room from the neighbours inside the grid, so
 * they lead to rooms of the same document. A second run on the same generator goes on from the
 * state the first one left and gives other values, while the free function at the end starts from
 * the seed again.
 */
#pragma once

// Deterministic areas for tests and benchmarks: a grid of rooms over one or
// more levels, each room with a few exits to its neighbours (up and down
// between levels), so that some exits are one-way, with tags, external ids,
// properties, labels and shapes. The same options give the same area, byte
// for byte, on every machine: the random numbers are our own (splitmix64),
// not a standard distribution's.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "cloud/map/area_document.h"

namespace korvel::test {

// Each minimum must not exceed its maximum, and `levels` must be at least 1 when labels or shapes
// are asked for, since these take their level modulo it. The defaults give 8 * 8 * 2 = 128 rooms.
struct MapGeneratorOptions {
  std::uint64_t seed = 1;
  int columns = 8;
  int rows = 8;
  int levels = 2;
  // Exits a room asks for; fewer when it has fewer neighbours.
  int min_exits = 2;
  int max_exits = 4;
  // Lengths in bytes, which a description meets exactly. They pass through an int when one is
  // drawn, so they must fit in it.
  std::size_t min_description = 200;
  std::size_t max_description = 800;
  // Shares of rooms, from 0 to 100.
  int tagged_percent = 30;
  int external_id_percent = 60;
  int secret_percent = 5;
  int labels = 6;
  int shapes = 4;
};

class MapGenerator {
 public:
  explicit MapGenerator(const MapGeneratorOptions& options) : options_(options), state_(options.seed) {}

  map::AreaWithDetails area() {
    map::AreaWithDetails doc;
    doc.area = header();
    doc.properties.push_back(map::Property{"zone", "generated", false});
    const int count = options_.columns * options_.rows * options_.levels;
    doc.rooms.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) doc.rooms.push_back(room(doc.area.id, i));
    // Labels and shapes are drawn after the rooms, so asking for more or fewer of them leaves the
    // rooms as they were.
    for (int i = 0; i < options_.labels; ++i) doc.labels.push_back(label(i));
    for (int i = 0; i < options_.shapes; ++i) doc.shapes.push_back(shape(i));
    doc.linked_areas.push_back(map::LinkedAreaInfo{map::AreaId{uuid()}, std::string("Elsewhere"), std::nullopt, true});
    return doc;
  }

  // Room numbers start at 1 and run through the grid level by level, row
  // by row.
  int room_number(int column, int row, int level) const {
    // On an 8 by 8 grid, column 3, row 2, level 1 gives 1 + 3 + 8 * (2 + 8 * 1) = 84. room()
    // splits an index, which is the number less one, back the same way, so the two must change
    // together.
    return 1 + column + options_.columns * (row + options_.rows * level);
  }

 private:
  // The arithmetic is unsigned and wraps by definition, which is what keeps the sequence the same
  // everywhere. Each call moves the state on by one step.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // A whole number from low to high, both included.
  int between(int low, int high) { return low + static_cast<int>(next() % static_cast<std::uint64_t>(high - low + 1)); }
  // The draw runs from 1 to 100, so 0 never hits and 100 always does. One number is used up either
  // way.
  bool chance(int percent) { return between(1, 100) <= percent; }
  template <class T, std::size_t N>
  const T& pick(const std::array<T, N>& from) {
    // An entry listed twice in the array comes up about twice as often.
    return from[next() % N];
  }

  // Takes two draws and lays their bytes out by shifting, lowest byte first, so the byte order of
  // the machine does not show in the id.
  boost::uuids::uuid uuid() {
    boost::uuids::uuid id{};
    for (std::size_t half = 0; half < 2; ++half) {
      const std::uint64_t bits = next();
      for (std::size_t i = 0; i < 8; ++i) id.data[half * 8 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    id.data[6] = static_cast<std::uint8_t>((id.data[6] & 0x0f) | 0x40);  // version 4
    id.data[8] = static_cast<std::uint8_t>((id.data[8] & 0x3f) | 0x80);  // RFC 4122 variant
    return id;
  }

  map::Area header() {
    map::Area a;
    a.id = map::AreaId{uuid()};
    a.name = "Generated " + std::to_string(options_.seed);
    // A fixed time, since reading the clock would make two runs differ.
    a.created_at = map::UtcTime{std::chrono::sys_days{std::chrono::year{2025} / 3 / 1}} + std::chrono::hours{18};
    a.rev = 1;
    a.access = map::AreaAccess{true, true, true, true, true, true};
    return a;
  }

  // Adds words until the wanted length is reached, then cuts the text to fit and ends it with a
  // full stop. For 10 bytes, "a narrow street" is cut to "a narrow " and becomes "a narrow .".
  std::string description() {
    static constexpr std::array<std::string_view, 16> kWords{
        "a",     "narrow", "street", "winds", "past",  "old",    "stalls", "where",
        "smoke", "drifts", "from",   "the",   "forge", "beyond", "lanterns", "sway"};
    const auto want = static_cast<std::size_t>(
        between(static_cast<int>(options_.min_description), static_cast<int>(options_.max_description)));
    std::string text;
    if (want == 0) return text;
    // The last word overshoots by 8 bytes at most, so the text does not outgrow this reserve.
    text.reserve(want + 16);
    while (text.size() < want) {
      if (!text.empty()) text.push_back(' ');
      text += pick(kWords);
    }
    // `want` is at least 1 here, as 0 returned above; otherwise the subtraction would wrap round.
    text.resize(want - 1);
    text.push_back('.');
    return text;
  }

  // One move on the grid: the direction an exit leaves by, the opposite one, and the change in
  // column, row and level.
  struct Step {
    map::ExitDirection direction;
    map::ExitDirection back;
    int dc, dr, dl;
  };

  map::RoomWithDetails room(const map::AreaId& area, int index) {
    static constexpr std::array<std::string_view, 6> kTitles{"Street", "Square", "Alley", "Hall", "Stairs", "Yard"};
    static constexpr std::array<std::string_view, 5> kColours{"", "#aa3300", "forestgreen", "rgb(40, 60, 200)",
                                                              "hsl(30, 80%, 40%)"};
    static constexpr std::array<std::string_view, 6> kTags{"SHOP", "BANK", "INN", "temple", "Guild", "water"};
    // Index 83 on an 8 by 8 grid is column 83 % 8 = 3, row 10 % 8 = 2 and level 83 / 64 = 1.
    const int column = index % options_.columns;
    const int row = (index / options_.columns) % options_.rows;
    const int level = index / (options_.columns * options_.rows);
    map::RoomWithDetails r;
    r.room_number = room_number(column, row, level);
    r.title = std::string(pick(kTitles)) + " " + std::to_string(r.room_number);
    r.description = description();
    r.level = level;
    r.x = static_cast<float>(column) * 2.0F;
    // y grows with the row, so north, which is one row less, has the smaller y.
    r.y = static_cast<float>(row) * 2.0F;
    r.color = std::string(pick(kColours));
    if (chance(options_.tagged_percent)) {
      // The same tag may be drawn twice, so a room that asks for two can end up with one distinct
      // tag.
      for (int t = between(1, 2); t > 0; --t) r.tags.insert(std::string(pick(kTags)));
      r.properties.push_back(map::Property{"keeper", "Ona", chance(20)});
    }
    r.is_secret = chance(options_.secret_percent);
    // Built from the room number, so no two rooms of the area share an external id.
    if (chance(options_.external_id_percent)) r.external_id = "vnum:" + std::to_string(3000 + r.room_number);
    add_exits(r, area, column, row, level);
    return r;
  }

  // Gathers the moves that stay inside the grid, shuffles them with the generator's own numbers
  // and keeps the first few.
  void add_exits(map::RoomWithDetails& r, const map::AreaId& area, int column, int row, int level) {
    using D = map::ExitDirection;
    static constexpr std::array<Step, 6> kSteps{{
        {D::North, D::South, 0, -1, 0},
        {D::East, D::West, 1, 0, 0},
        {D::South, D::North, 0, 1, 0},
        {D::West, D::East, -1, 0, 0},
        {D::Up, D::Down, 0, 0, 1},
        {D::Down, D::Up, 0, 0, -1},
    }};
    std::vector<Step> open;
    for (const Step& s : kSteps) {
      const int c = column + s.dc, rw = row + s.dr, l = level + s.dl;
      if (c >= 0 && c < options_.columns && rw >= 0 && rw < options_.rows && l >= 0 && l < options_.levels) {
        open.push_back(s);
      }
    }
    // Each room picks its own exits, so a neighbour often has none back.
    for (std::size_t i = open.size(); i > 1; --i) std::swap(open[i - 1], open[next() % i]);
    // Drawn even when there are fewer neighbours: a corner room on a single level has two, so a
    // wish for 4 is cut down to 2.
    const auto want = static_cast<std::size_t>(between(options_.min_exits, options_.max_exits));
    open.resize(std::min(open.size(), want));
    static constexpr std::array<map::ExitStyle, 4> kStyles{map::ExitStyle::Normal, map::ExitStyle::Normal,
                                                           map::ExitStyle::Dashed, map::ExitStyle::Dotted};
    for (const Step& s : open) {
      map::Exit e;
      e.id = uuid();
      e.from_direction = s.direction;
      e.to_area_id = area;
      e.to_room_number = room_number(column + s.dc, row + s.dr, level + s.dl);
      e.to_direction = s.back;
      e.is_closed = chance(10);
      // A locked exit is always a closed one. The second draw happens just for closed exits, so
      // about 3 in 100 exits are locked.
      e.is_locked = e.is_closed && chance(30);
      e.is_hidden = chance(5);
      e.weight = chance(80) ? 1.0F : 2.5F;
      if (e.is_closed) e.command = "open door;" + std::string(map::variant_name(s.direction));
      e.style = pick(kStyles);
      e.is_secret = chance(3);
      r.exits.push_back(std::move(e));
    }
  }

  // Only the id and the position are drawn; the rest follows from the index, so that a few labels
  // already cover both vertical alignments, both weights and one secret label.
  map::Label label(int i) {
    map::Label l;
    l.id = uuid();
    l.level = i % options_.levels;
    l.x = static_cast<float>(between(0, options_.columns * 2)) + 0.5F;
    l.y = static_cast<float>(between(0, options_.rows * 2)) - 0.25F;
    l.width = 6.0F;
    l.height = 1.5F;
    l.horizontal_alignment = map::HorizontalAlignment::Center;
    l.vertical_alignment = i % 2 == 0 ? map::VerticalAlignment::Top : map::VerticalAlignment::Bottom;
    l.text = "District " + std::to_string(i + 1);
    l.color = "white";
    l.background_color = i % 3 == 0 ? "rgba(0, 0, 0, 0.5)" : "";
    l.font_size = 12 + i % 4;
    l.font_weight = i % 2 == 0 ? 400 : 700;
    l.is_secret = i == 1;
    return l;
  }

  // Like label(), draws the id and the position and derives the rest from the index.
  map::Shape shape(int i) {
    map::Shape s;
    s.id = uuid();
    s.level = i % options_.levels;
    s.x = static_cast<float>(between(0, options_.columns * 2));
    s.y = static_cast<float>(between(0, options_.rows * 2));
    s.width = 8.0F;
    s.height = 5.0F;
    // The two tests differ so that the colours come in several mixes: shape 0 has both, shape 1
    // neither and shape 3 the stroke alone.
    if (i % 2 == 0) s.background_color = "#1e3a5f";
    if (i % 3 != 1) s.stroke_color = "#ffffff";
    s.shape_type = i % 2 == 0 ? map::ShapeType::RoundedRectangle : map::ShapeType::Rectangle;
    s.border_radius = s.shape_type == map::ShapeType::RoundedRectangle ? 1.5F : 0.0F;
    s.stroke_width = 0.25F;
    return s;
  }

  MapGeneratorOptions options_;
  // Starts as the seed and changes with each draw, so it is the whole memory of the generator.
  std::uint64_t state_;
};

inline map::AreaWithDetails generate_area(const MapGeneratorOptions& options = {}) {
  return MapGenerator(options).area();
}

}  // namespace korvel::test
