/*
 * Turns rooms, exits, labels, shapes and the player's mark into fills, strokes and texts on the
 * Frame it is given. An exit takes the longest path: draw_connection packs the frame, the exit,
 * its pen and its opacities into a Context, then the type of the exit's far end picks the helper
 * that draws it. The helpers take their offsets from small tables keyed by direction, in map units
 * with y growing downwards. Colours pass through faded on the way to the frame, which is where
 * opacity takes effect. Between calls only two caches remain, pens and converted colours, both per
 * thread, so they need no lock.
 */
#include "map_widget/render.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>

namespace korvel::map_widget::render {
namespace {

using map::ExitDirection;
namespace end = mapper::connection_end;

constexpr map::color::Rgba rgb(int r, int g, int b) {
  return {static_cast<float>(r) / 255.0F, static_cast<float>(g) / 255.0F, static_cast<float>(b) / 255.0F, 1.0F};
}
constexpr map::color::Rgba kConnectionGrey = rgb(164, 164, 164);
constexpr map::color::Rgba kLabelTextDefault = rgb(200, 200, 200);
// Already nearly transparent before faded multiplies it: at opacity 0.5 the outline's alpha is
// 0.05.
constexpr map::color::Rgba kOutlineBlack{0.0F, 0.0F, 0.0F, 0.1F};
constexpr map::color::Rgba kSecretGold = rgb(201, 164, 92);
constexpr map::color::Rgba kPlayerBlue = rgb(0, 0, 255);

constexpr char kUnknownAreaText[] = "(unknown area)";
constexpr char kUnknownMapText[] = "Unknown map";

bool is_cardinal(ExitDirection d) {
  return d == ExitDirection::North || d == ExitDirection::East || d == ExitDirection::South ||
         d == ExitDirection::West;
}

// Diagonals, up and down give the zero vector, so a point moved by a multiple of it stays where it
// was. draw_same_level relies on that when it works out stub ends before it knows whether they are
// used.
QPointF unit(ExitDirection d) {
  switch (d) {
    case ExitDirection::North: return {0, -1};
    case ExitDirection::East: return {1, 0};
    case ExitDirection::South: return {0, 1};
    case ExitDirection::West: return {-1, 0};
    default: return {0, 0};
  }
}

QPainterPath circle(QPointF centre, double radius) {
  QPainterPath p;
  p.addEllipse(centre, radius, radius);
  return p;
}

// The pen of an exit's lines, kept for each style while the opacity holds:
// a dashed exit built its dash list anew, one of thousands a frame.
const Stroke& base_stroke(const mapper::RoomConnection& c, bool dim_secret, float opacity) {
  enum Style { kSolid, kDashed, kDotted, kSecret, kStyles };
  // The exit's own style wins over the secret mark: a dotted secret exit stays dotted, and just
  // the remaining styles turn to the secret dashes.
  const Style style = c.style == map::ExitStyle::Dashed   ? kDashed
                      : c.style == map::ExitStyle::Dotted ? kDotted
                      : dim_secret && c.is_secret         ? kSecret
                                                          : kSolid;
  struct Kept {
    std::uint32_t opacity = 0;
    // Tells an unused slot from one made for opacity 0, whose bits are zero as well.
    bool made = false;
    Stroke stroke;
  };
  // The reference handed out points into this array. It holds until the same thread asks for the
  // same style at another opacity, which rewrites the slot, so it must not be kept past the
  // drawing of one exit.
  thread_local std::array<Kept, kStyles> kept;
  Kept& k = kept[style];
  const auto bits = std::bit_cast<std::uint32_t>(opacity);
  if (k.made && k.opacity == bits) return k.stroke;
  Stroke& s = k.stroke;
  // The opacity here is the undimmed one: a secret exit's lines stand out by their dashes, while
  // its fills and texts are dimmed through Context::d.
  s.color = faded(kConnectionGrey, opacity);
  switch (style) {
    case kDashed: s.dashes = {0.16F, 0.10F}; break;
    case kDotted:
      s.dashes = {0.02F, 0.10F};
      s.round_cap = true;
      break;
    case kSecret: s.dashes = {0.12F, 0.08F}; break;
    default: break;
  }
  k.opacity = bits;
  k.made = true;
  return s;
}

Text grey_text(std::string content, QPointF at, float size, float opacity, map::HorizontalAlignment h,
               map::VerticalAlignment v) {
  Text t;
  t.content = std::move(content);
  t.position = at;
  t.color = faded(kConnectionGrey, opacity);
  t.size = size;
  t.horizontal = h;
  t.vertical = v;
  return t;
}

// How a stub leaves a room: v runs from the room's centre to the stub's end, w from there on to
// the text. The alignments make the text grow away from the room.
struct StubGeometry {
  QPointF v;
  QPointF w;
  map::HorizontalAlignment h;
  map::VerticalAlignment va;
};

// Up shares north's geometry, and the default serves south, down and whatever else is left. For a
// room at (3, 2) with a northeast exit the stub ends at (3.4, 1.6) and the text is anchored at
// (3.5, 1.5).
StubGeometry stub_geometry(ExitDirection d) {
  using H = map::HorizontalAlignment;
  using V = map::VerticalAlignment;
  switch (d) {
    case ExitDirection::North:
    case ExitDirection::Up: return {{0, -0.4}, {0, -0.1}, H::Center, V::Bottom};
    case ExitDirection::East: return {{0.4, 0}, {0.1, 0}, H::Left, V::Center};
    case ExitDirection::West: return {{-0.4, 0}, {-0.1, 0}, H::Right, V::Center};
    case ExitDirection::Northeast: return {{0.4, -0.4}, {0.1, -0.1}, H::Left, V::Bottom};
    case ExitDirection::Northwest: return {{-0.4, -0.4}, {-0.1, -0.1}, H::Right, V::Bottom};
    case ExitDirection::Southeast: return {{0.4, 0.4}, {0.1, 0.1}, H::Left, V::Top};
    case ExitDirection::Southwest: return {{-0.4, 0.4}, {-0.1, 0.1}, H::Right, V::Top};
    default: return {{0, 0.4}, {0, 0.1}, H::Center, V::Top};
  }
}

QPointF same_room_offset(ExitDirection d) {
  // 0.4 divided by the square root of two, so a diagonal loop sits as far from the room's centre
  // as a straight one.
  constexpr double k = 0.28284273;
  switch (d) {
    case ExitDirection::East: return {0.4, 0};
    case ExitDirection::South: return {0, 0.4};
    case ExitDirection::West: return {-0.4, 0};
    case ExitDirection::Northeast: return {k, -k};
    case ExitDirection::Northwest: return {-k, -k};
    case ExitDirection::Southeast: return {k, k};
    case ExitDirection::Southwest: return {-k, k};
    default: return {0, -0.4};
  }
}

// A change of level drawn at a room's corner: top-right going up,
// bottom-left going down.
void corner_triangle(Frame& frame, QPointF at, bool up, float opacity) {
  // The triangle reaches 0.08 to each side, so at 0.34 it starts 0.26 from the centre, just clear
  // of the room's square, which ends at 0.25.
  if (up) draw_level_triangle(frame, static_cast<float>(at.x() + 0.34), static_cast<float>(at.y() - 0.34), true, opacity);
  else draw_level_triangle(frame, static_cast<float>(at.x() - 0.34), static_cast<float>(at.y() + 0.34), false, opacity);
}

std::optional<QPointF> stub_triangle_offset(ExitDirection d) {
  switch (d) {
    case ExitDirection::North: return QPointF(0, -0.34);
    case ExitDirection::East: return QPointF(0.34, 0);
    case ExitDirection::South: return QPointF(0, 0.34);
    case ExitDirection::West: return QPointF(-0.34, 0);
    case ExitDirection::Northeast: return QPointF(0.34, -0.34);
    case ExitDirection::Northwest: return QPointF(-0.34, -0.34);
    case ExitDirection::Southeast: return QPointF(0.34, 0.34);
    case ExitDirection::Southwest: return QPointF(-0.34, 0.34);
    default: return std::nullopt;
  }
}

// Lives for one draw_connection call and owns neither frame, exit nor pen. d is the opacity with a
// secret's dimming applied, opacity the one the caller passed, which the lines use.
struct Context {
  Frame& frame;
  const mapper::RoomConnection& c;
  QPointF at;
  const Stroke& base;
  // Fills and texts.
  float d;
  bool ghost;
  float opacity;
};

// A diagonal exit without a target draws nothing.
void draw_no_target(const Context& k) {
  const ExitDirection dir = k.c.from_direction;
  if (dir == ExitDirection::Up || dir == ExitDirection::Down) {
    corner_triangle(k.frame, k.at, dir == ExitDirection::Up, k.d);
  } else if (is_cardinal(dir)) {
    k.frame.stroke_line(k.at, k.at + 0.4 * unit(dir), k.base);
  }
}

void draw_other_area(const Context& k, const mapper::AtlasCache& atlas, const end::OtherArea& to) {
  const StubGeometry g = stub_geometry(k.c.from_direction);
  const QPointF e = k.at + g.v;
  const mapper::AreaPtr area = atlas.get_area(to.to_area_id);
  k.frame.stroke_line(k.at, e, k.base);
  k.frame.fill(circle(e, 0.075), faded(kConnectionGrey, k.d));
  k.frame.fill_text(grey_text(area ? area->name() : kUnknownAreaText, e + g.w, 0.375F, k.d, g.h, g.va));
}

void draw_unknown_map(const Context& k) {
  const StubGeometry g = stub_geometry(k.c.from_direction);
  const QPointF e = k.at + g.v;
  // A copy, since base is the pen kept for later exits: recolouring it in place would fade those
  // too. The copy keeps the exit's dashes.
  Stroke s = k.base;
  s.color = faded(kConnectionGrey, 0.6F * k.opacity);
  k.frame.stroke_line(k.at, e, s);
  k.frame.fill_text(grey_text("?", e, 0.3F, 0.6F * k.d, map::HorizontalAlignment::Center,
                              map::VerticalAlignment::Center));
  // Twice the usual gap, as the question mark already sits on the stub's end.
  k.frame.fill_text(grey_text(kUnknownMapText, e + 2 * g.w, 0.375F, 0.6F * k.d, g.h, g.va));
}

void draw_other_level(const Context& k, const end::OtherLevel& to) {
  const ExitDirection dir = k.c.from_direction;
  // The levels decide where they differ, so a north exit from level 1 to level 3 counts as up.
  // With equal levels the direction decides, and anything but up counts as down.
  const bool up = to.to_level != k.c.from_level ? to.to_level > k.c.from_level : dir == ExitDirection::Up;
  if (k.ghost) {
    corner_triangle(k.frame, k.at, up, k.d);
  } else if (k.c.style == map::ExitStyle::Stub) {
    if (const auto offset = stub_triangle_offset(dir)) {
      const QPointF p = k.at + *offset;
      draw_level_triangle(k.frame, static_cast<float>(p.x()), static_cast<float>(p.y()), up, k.d);
    } else {
      corner_triangle(k.frame, k.at, up, k.d);
    }
  } else if (is_cardinal(dir)) {
    // The line starts at the edge of the room's square and fades to 0.4 of its opacity half a unit
    // further out, without reaching any target.
    const QPointF a = k.at + 0.25 * unit(dir);
    const QPointF b = k.at + 0.75 * unit(dir);
    Stroke s = k.base;
    s.gradient = LinearGradient{a, b, faded(kConnectionGrey, k.opacity), faded(kConnectionGrey, 0.4F * k.opacity)};
    k.frame.stroke_line(a, b, s);
  } else {
    corner_triangle(k.frame, k.at, up, k.d);
  }
}

void draw_same_level(const Context& k, const end::SameLevel& to) {
  const ExitDirection dir = k.c.from_direction;
  const QPointF target(to.to_position.x, to.to_position.y);
  const bool from_cardinal = is_cardinal(dir);
  const bool to_cardinal = is_cardinal(to.to_direction);
  const QPointF s = k.at + 0.4 * unit(dir);
  const QPointF t = target + 0.4 * unit(to.to_direction);
  // A stub exit in a diagonal or vertical direction does not stop here: it gets the full line
  // below.
  if (k.c.style == map::ExitStyle::Stub && from_cardinal) {
    k.frame.stroke_line(k.at, s, k.base);
    if (to_cardinal && k.c.is_two_way) k.frame.stroke_line(target, t, k.base);
    return;
  }
  QPointF start = k.at;
  if (from_cardinal) {
    k.frame.stroke_line(k.at, s, k.base);
    start = s;
  }
  if (to_cardinal) k.frame.stroke_line(target, t, k.base);
  QPointF finish;
  // A two-way line joins the far room's own stub. A one-way line stops short of the room to leave
  // space for the head. From (0, 0) east to a room at (2, 0) entered from the west, the line
  // starts at 0.4 and ends at 1.6 when two-way, at 1.6875 when one-way.
  if (k.c.is_two_way) finish = to_cardinal ? t : target;
  else finish = clip_line_end_to_square(start, target);
  k.frame.stroke_line(start, finish, k.base);
  if (k.c.is_two_way) return;
  // The head's corners turned along the line here, not by the frame: a
  // painter's save, turn and restore for each of thousands of heads cost
  // more than the head.
  const double angle = std::atan2(finish.y() - start.y(), finish.x() - start.x());
  const double cos = std::cos(angle), sin = std::sin(angle);
  auto turned = [&](double x, double y) { return finish + QPointF(x * cos - y * sin, x * sin + y * cos); };
  // The tip lies on the line's end and the other corners 0.1 behind it and 0.1 to either side. For
  // an eastward line ending at (1.6875, 0) they are (1.5875, 0.1) and (1.5875, -0.1).
  const std::array head{finish, turned(-0.1, 0.1), turned(-0.1, -0.1)};
  k.frame.fill_polygon(head, faded(kConnectionGrey, k.d));
}

}  // namespace

// Kept by the channels' bits for each thread: a tile asks for the same few
// colours at the same few opacities for each of its thousands of items, and
// Qt's conversion from floats cost more than a room's picture lookup.
QColor faded(const map::color::Rgba& color, float opacity) {
  float a = std::clamp(color.a * opacity, 0.0F, 1.0F);
  // A NaN compares false with both bounds and so passes through the clamp; it is drawn as fully
  // transparent.
  if (std::isnan(a)) a = 0.0F;
  // The key holds the alpha after the opacity is applied, so different pairs with the same product
  // share an entry.
  const std::array<std::uint32_t, 4> bits{std::bit_cast<std::uint32_t>(color.r), std::bit_cast<std::uint32_t>(color.g),
                                          std::bit_cast<std::uint32_t>(color.b), std::bit_cast<std::uint32_t>(a)};
  struct Kept {
    std::array<std::uint32_t, 4> bits{};
    bool made = false;
    QColor color;
  };
  static constexpr std::size_t kKept = 64;
  thread_local std::array<Kept, kKept> kept;
  std::uint64_t h = bits[0];
  for (std::size_t i = 1; i < bits.size(); ++i) h = (h ^ bits[i]) * 0x9E3779B97F4A7C15ULL;
  // The top six bits of the hash give 0 to 63, one for each slot; a larger table would need a
  // smaller shift to be used in full. Two colours that fall on one slot replace each other, which
  // costs a conversion but cannot give a wrong colour, as the full bits are compared.
  Kept& k = kept[(h >> 58) % kKept];
  if (!k.made || k.bits != bits) {
    k.color = QColor::fromRgbF(color.r, color.g, color.b, a);
    k.bits = bits;
    k.made = true;
  }
  return k.color;
}

void draw_room(Frame& frame, const mapper::RoomCache& room, bool mark_secret, float opacity) {
  Stroke outline;
  outline.color = faded(kOutlineBlack, opacity);
  outline.width = 2.0F;
  frame.fill_and_outline(QRectF(room.x - 0.25, room.y - 0.25, 0.5, 0.5), 0.1, faded(room.parsed_color, opacity),
                         outline);
  if (mark_secret && room.is_secret) {
    // The diamond sits at the top-left corner, which corner_triangle leaves free.
    const double cx = room.x - 0.34;
    const double cy = room.y - 0.34;
    const std::array<QPointF, 4> mark{{{cx, cy - 0.08}, {cx + 0.08, cy}, {cx, cy + 0.08}, {cx - 0.08, cy}}};
    frame.fill_polygon(mark, faded(kSecretGold, opacity));
  }
}

void draw_player_indicator(Frame& frame, float x, float y, float opacity) {
  frame.fill(circle(QPointF(x, y), 0.125), faded(kPlayerBlue, opacity));
}

// Rounds to the nearest hundred, halves upwards: 349 gives 300, 450 gives 500 and 849 gives 800.
// The early returns also keep extreme values away from the subtraction, which could overflow.
int standard_weight(std::int32_t w) {
  if (w < 150) return 100;
  if (w >= 850) return 900;
  return ((w - 150) / 100 + 2) * 100;
}

void draw_label(Frame& frame, const map::Label& label, bool dim_secret, float opacity) {
  const float o = dim_secret && label.is_secret ? opacity * kSecretDim : opacity;
  // A background that does not parse as a colour leaves the label without a box, while an
  // unparsable text colour falls back to the default grey.
  if (const auto bg = map::color::parse_css_color(label.background_color)) {
    QPainterPath box;
    box.addRect(QRectF(label.x, label.y, label.width, label.height));
    frame.fill(box, faded(*bg, o));
  }
  Text t;
  t.content = label.text;
  t.horizontal = label.horizontal_alignment;
  t.vertical = label.vertical_alignment;
  // The text is anchored on the box's edge or middle that matches its alignment: with x 10 and
  // width 4 that is 10 for left, 12 for centre and 14 for right.
  double x = label.x;
  if (t.horizontal == map::HorizontalAlignment::Center) x += label.width * 0.5;
  if (t.horizontal == map::HorizontalAlignment::Right) x += label.width;
  double y = label.y;
  if (t.vertical == map::VerticalAlignment::Center) y += label.height * 0.5;
  if (t.vertical == map::VerticalAlignment::Bottom) y += label.height;
  t.position = QPointF(x, y);
  t.color = faded(map::color::parse_css_color(label.color).value_or(kLabelTextDefault), o);
  t.size = static_cast<float>(label.font_size) / 40.0F;
  t.weight = standard_weight(label.font_weight);
  frame.fill_text(t);
}

void draw_shape(Frame& frame, const map::Shape& shape, bool dim_secret, float opacity) {
  const float o = dim_secret && shape.is_secret ? opacity * kSecretDim : opacity;
  QPainterPath path;
  const QRectF box(shape.x, shape.y, shape.width, shape.height);
  if (shape.shape_type == map::ShapeType::RoundedRectangle) path.addRoundedRect(box, shape.border_radius, shape.border_radius);
  else path.addRect(box);
  // The fill comes before the stroke, which would otherwise lose its inner half under it.
  if (shape.background_color) {
    if (const auto bg = map::color::parse_css_color(*shape.background_color)) frame.fill(path, faded(*bg, o));
  }
  if (shape.stroke_width > 0 && shape.stroke_color) {
    if (const auto sc = map::color::parse_css_color(*shape.stroke_color)) {
      Stroke s;
      s.color = faded(*sc, o);
      s.width = shape.stroke_width;
      frame.stroke(path, s);
    }
  }
}

void draw_level_triangle(Frame& frame, float x, float y, bool up, float opacity) {
  // The sign flips the whole triangle: going up, the tip is at y - 0.08 and the base at y + 0.08.
  const double s = up ? -0.08 : 0.08;
  const std::array<QPointF, 3> triangle{{{x, y + s}, {x - 0.08, y - s}, {x + 0.08, y - s}}};
  frame.fill_polygon(triangle, faded(kConnectionGrey, opacity));
}

QPointF clip_line_end_to_square(QPointF start, QPointF end) {
  const float x0 = static_cast<float>(start.x());
  const float y0 = static_cast<float>(start.y());
  const float x1 = static_cast<float>(end.x());
  const float y1 = static_cast<float>(end.y());
  const float dx = x1 - x0;
  const float dy = y1 - y0;
  constexpr float eps = std::numeric_limits<float>::epsilon();
  // Without a length there is no direction to clip along.
  if (std::abs(dx) < eps && std::abs(dy) < eps) return end;
  constexpr float half = 0.3125F;
  const float left = x1 - half, right = x1 + half, top = y1 - half, bottom = y1 + half;
  // The smallest fraction of the segment at which it crosses an edge. It stays 1, the segment's
  // end, when nothing is crossed, as with a start inside the square.
  float t = 1.0F;
  if (dx != 0.0F) {
    for (float edge : {left, right}) {
      const float c = (edge - x0) / dx;
      const float yc = y0 + dy * c;
      // Each edge is met as an endless line, so the crossing counts when it lies ahead of the
      // start, nearer than the best so far and within the square's side. From (0, 0) to (2, 0) the
      // left edge at 1.6875 gives 0.84375, and the right one at 2.3125 gives more than 1 and is
      // passed over.
      if (c > 0 && c < t && top <= yc && yc <= bottom) t = c;
    }
  }
  if (dy != 0.0F) {
    for (float edge : {top, bottom}) {
      const float c = (edge - y0) / dy;
      const float xc = x0 + dx * c;
      if (c > 0 && c < t && left <= xc && xc <= right) t = c;
    }
  }
  return {x0 + dx * t, y0 + dy * t};
}

void draw_connection(Frame& frame, const mapper::AtlasCache& atlas, const mapper::RoomConnection& c,
                     bool dim_secret, bool ghost, float opacity) {
  const Context k{frame, c, QPointF(c.from_position.x, c.from_position.y), base_stroke(c, dim_secret, opacity),
                  dim_secret && c.is_secret ? opacity * kSecretDim : opacity, ghost, opacity};
  std::visit(
      [&](const auto& to) {
        using T = std::decay_t<decltype(to)>;
        if constexpr (std::is_same_v<T, end::NoTarget>) {
          draw_no_target(k);
        } else if constexpr (std::is_same_v<T, end::SameRoom>) {
          // With radius 0.15 around a point 0.4 out, a loop in a straight direction just touches
          // the room's square at 0.25.
          const QPointF centre = k.at + same_room_offset(c.from_direction);
          k.frame.stroke(circle(centre, 0.15), k.base);
        } else if constexpr (std::is_same_v<T, end::OtherArea>) {
          draw_other_area(k, atlas, to);
        } else if constexpr (std::is_same_v<T, end::Unknown>) {
          draw_unknown_map(k);
        } else if constexpr (std::is_same_v<T, end::OtherLevel>) {
          draw_other_level(k, to);
        } else {
          // The last branch takes whatever the tests above leave, so a new kind of far end needs
          // its own test before it.
          draw_same_level(k, to);
        }
      },
      c.to);
}

}  // namespace korvel::map_widget::render
