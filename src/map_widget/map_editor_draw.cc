#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <QPainter>
#include <QPen>

#include "cloud/mapper/room_cache.h"
#include "map_widget/layer_cache.h"
#include "map_widget/map_editor.h"
#include "map_widget/map_view_layers.h"
#include "map_widget/render.h"

namespace korvel::map_widget::map_editor {
namespace {

constexpr float kGhostLevelOpacity = 0.15F;

QColor qt_colour(const theme::Color& c, float alpha_factor = 1.0F) {
  return QColor::fromRgbF(c.r, c.g, c.b, std::clamp(c.a * alpha_factor, 0.0F, 1.0F));
}

Stroke solid(const QColor& colour, float width) {
  Stroke s;
  s.color = colour;
  s.width = width;
  return s;
}

QPainterPath rect_path(const Rect& r) {
  QPainterPath p;
  p.addRect(QRectF(r.x, r.y, r.width, r.height));
  return p;
}

QPainterPath rounded(double x, double y, double side) {
  QPainterPath p;
  p.addRoundedRect(QRectF(x, y, side, side), 0.1, 0.1);
  return p;
}

void stroke_room_outline(Frame& frame, const QColor& colour, float x, float y) {
  frame.stroke(rounded(x - 0.31, y - 0.31, 0.62), solid(colour, 2));
}

void ghost_room(Frame& frame, const theme::Color& highlight, Vec2 at) {
  const QPainterPath square = rounded(at.x - 0.25, at.y - 0.25, 0.5);
  frame.fill(square, qt_colour(highlight, 0.3F));
  frame.stroke(square, solid(qt_colour(highlight), 1));
}

void arrowhead(Frame& frame, const QColor& colour, Vec2 from, Vec2 to) {
  frame.save();
  frame.translate(to.x, to.y);
  frame.rotate(std::atan2(to.y - from.y, to.x - from.x));
  QPainterPath head(QPointF(0, 0));
  head.lineTo(-0.1, 0.1);
  head.lineTo(-0.1, -0.1);
  head.closeSubpath();
  frame.fill(head, colour);
  frame.restore();
}

struct Pass {
  Frame& frame;
  const mapper::AtlasCache& atlas;
  const mapper::AreaCache& cache;
  Rect culled;
  const Selection& selection;
  bool moving;
};

// How far a stub's text can reach past its room, for the longest name it
// can write: an area's, or the text for an area not loaded.
Vec2 stub_reach(const mapper::AtlasCache& atlas) {
  std::size_t longest = std::string_view("(unknown area)").size();
  for (const auto& [id, slot] : atlas.areas()) {
    if (slot.cache) longest = std::max(longest, slot.cache->name().size());
  }
  return map_view::stub_text_reach(longest);
}

// Whether a shape's fill or outline (its width in pixels, antialiased)
// can reach `region`.
bool shape_near(const map::Shape& s, Rect region, float scale) {
  const float pad = (std::max(0.0F, s.stroke_width) / 2 + 2) / scale;
  const float x0 = std::min(s.x, s.x + s.width) - pad, x1 = std::max(s.x, s.x + s.width) + pad;
  const float y0 = std::min(s.y, s.y + s.height) - pad, y1 = std::max(s.y, s.y + s.height) + pad;
  return x0 < region.x + region.width && region.x < x1 && y0 < region.y + region.height && region.y < y1;
}

// Shapes, labels, connections and rooms of one level that can reach
// `region`; a moving selection is left out here and drawn moved later.
// Stubs into other maps are looked up as far as their texts reach.
void draw_level(const Pass& p, Rect region, Vec2 reach, float scale, std::int32_t level, float opacity, bool ghost) {
  auto skip = [&](const MapEntity& e) { return p.moving && p.selection.contains(e); };
  for (const map::Shape& s : p.cache.shapes()) {
    if (s.level == level && shape_near(s, region, scale) && !skip(MapEntity::of_shape(s.id))) {
      render::draw_shape(p.frame, s, true, opacity);
    }
  }
  for (const map::Label& l : p.cache.labels()) {
    if (l.level == level && map_view::label_near(l, region) && !skip(MapEntity::of_label(l.id))) {
      render::draw_label(p.frame, l, true, opacity);
    }
  }
  const Rect& q = p.culled;
  const float x1 = q.x + q.width, y1 = q.y + q.height;
  p.cache.with_room_connections_in(level, q.x, q.y, x1, y1, [&](const mapper::RoomConnection& c) {
    render::draw_connection(p.frame, p.atlas, c, true, ghost, opacity);
  });
  const Rect stubs{region.x - reach.x, region.y - reach.y, region.width + 2 * reach.x, region.height + 2 * reach.y};
  p.cache.with_outward_connections_in(
      level, stubs.x, stubs.y, stubs.x + stubs.width, stubs.y + stubs.height, [&](const mapper::RoomConnection& c) {
        // A stub is indexed by its room alone: inside the query it is drawn.
        const mapper::Point at = c.from_position;
        if (at.x >= q.x && at.x <= x1 && at.y >= q.y && at.y <= y1) return;
        render::draw_connection(p.frame, p.atlas, c, true, ghost, opacity);
      });
  p.cache.with_rooms_in(level, q.x, q.y, x1, y1, [&](const mapper::RoomPtr& r) {
    if (!skip(MapEntity::of_room(r->room_number))) render::draw_room(p.frame, *r, true, opacity);
  });
}

void draw_grid(Frame& frame, float scale, const Rect& visible) {
  if (scale <= 20) return;
  const float alpha = scale > 50 ? 0.05F : (scale - 20) / 30 * 0.05F;
  const QColor colour = QColor::fromRgbF(1, 1, 1, alpha);
  if (QPainter* painter = frame.painter()) {
    // Round points of the dots' diameter: one path of every dot makes the
    // rasteriser scan the whole canvas for them, a tenth of a second on a
    // large window.
    std::vector<QPointF> points;
    for (float x = std::floor(visible.x); x < std::ceil(visible.x + visible.width); x += 1) {
      for (float y = std::floor(visible.y); y < std::ceil(visible.y + visible.height); y += 1) points.emplace_back(x, y);
    }
    painter->save();
    painter->setPen(QPen(colour, 0.2, Qt::SolidLine, Qt::RoundCap));
    painter->drawPoints(points.data(), static_cast<int>(points.size()));
    painter->restore();
    return;
  }
  QPainterPath dots;
  for (float x = std::floor(visible.x); x < std::ceil(visible.x + visible.width); x += 1) {
    for (float y = std::floor(visible.y); y < std::ceil(visible.y + visible.height); y += 1) {
      dots.addEllipse(QPointF(x, y), 0.1, 0.1);
    }
  }
  frame.fill(dots, colour);
}

// A selection at most this large is read entity by entity; a larger one
// is read through the rooms the view shows, so a paint costs what is
// visible and never what is selected.
constexpr std::size_t kFewSelected = 256;

// Below this many pixels a room's outline is drawn square: its rounded
// corners are not seen, and their curves are most of a large selection's
// stroking.
constexpr float kRoundedOutlinePixels = 12.0F;

// Outlines too small to show their corners, each drawn as four bars of
// whole device pixels: no stroker runs, so a zoomed-out selection of
// 100,000 rooms costs about what their squares cover.
void fill_square_outlines(QPainter& painter, const std::vector<QRectF>& boxes, const QColor& colour, double pen) {
  const QTransform t = painter.worldTransform();
  painter.save();
  painter.resetTransform();
  painter.setRenderHint(QPainter::Antialiasing, false);
  const double h = pen / 2;
  for (const QRectF& b : boxes) {
    const QRectF d = t.mapRect(b);
    const QRect outer = d.adjusted(-h, -h, h, h).toAlignedRect();
    const int w = static_cast<int>(pen);
    if (outer.width() <= 3 * w || outer.height() <= 3 * w) {
      painter.fillRect(outer, colour);
      continue;
    }
    painter.fillRect(QRect(outer.left(), outer.top(), outer.width(), w), colour);
    painter.fillRect(QRect(outer.left(), outer.bottom() + 1 - w, outer.width(), w), colour);
    painter.fillRect(QRect(outer.left(), outer.top() + w, w, outer.height() - 2 * w), colour);
    painter.fillRect(QRect(outer.right() + 1 - w, outer.top() + w, w, outer.height() - 2 * w), colour);
  }
  painter.restore();
}

// The outlines of the selected entities that can be seen, drawn moved by
// `offset` while the selection is dragged (then with the rooms themselves).
void draw_selection(const Pass& p, const theme::Color& highlight, std::optional<Vec2> offset, float scale) {
  if (p.selection.empty()) return;
  const QColor outline = qt_colour(highlight);
  // What shows through the view, in the selection's own place.
  Rect q = p.culled;
  if (offset) {
    q.x -= offset->x;
    q.y -= offset->y;
  }
  const auto seen = [&](float x, float y) { return x >= q.x && x <= q.x + q.width && y >= q.y && y <= q.y + q.height; };
  if (offset) {
    p.frame.save();
    p.frame.translate(offset->x, offset->y);
  }
  QPainterPath outlines;
  QPainter* painter = p.frame.painter();
  const bool square = 0.62F * scale < kRoundedOutlinePixels;
  std::vector<QRectF> squares;
  const auto room = [&](const mapper::RoomCache& r) {
    if (offset) render::draw_room(p.frame, r, true, 1.0F);
    if (square && painter != nullptr) {
      squares.emplace_back(r.x - 0.31, r.y - 0.31, 0.62, 0.62);
    } else if (square) {
      outlines.addRect(QRectF(r.x - 0.31, r.y - 0.31, 0.62, 0.62));
    } else {
      outlines.addRoundedRect(QRectF(r.x - 0.31, r.y - 0.31, 0.62, 0.62), 0.1, 0.1);
    }
  };
  if (p.selection.size() <= kFewSelected) {
    for (const MapEntity& e : p.selection.entities()) {
      if (e.kind != MapEntity::Kind::Room) continue;
      const mapper::RoomPtr r = p.cache.get_room(e.room);
      if (r && seen(r->x, r->y)) room(*r);
    }
  } else {
    p.cache.with_rooms_in(q.x, q.y, q.x + q.width, q.y + q.height, [&](const mapper::RoomPtr& r) {
      if (p.selection.contains(MapEntity::of_room(r->room_number))) room(*r);
    });
  }
  if (!outlines.isEmpty()) p.frame.stroke(outlines, solid(outline, 2));
  if (!squares.empty()) fill_square_outlines(*p.frame.painter(), squares, outline, 2);
  // Labels and shapes are few: each list is read once.
  const auto boxes = [&](const auto& list, auto entity, auto draw) {
    for (const auto& item : list) {
      if (!p.selection.contains(entity(item.id))) continue;
      if (offset) draw(item);
      p.frame.stroke(rect_path({item.x, item.y, item.width, item.height}), solid(outline, 2));
    }
  };
  boxes(p.cache.labels(), MapEntity::of_label, [&](const map::Label& l) { render::draw_label(p.frame, l, true, 1.0F); });
  boxes(p.cache.shapes(), MapEntity::of_shape, [&](const map::Shape& s) { render::draw_shape(p.frame, s, true, 1.0F); });
  if (offset) p.frame.restore();
}

// What of an exit the picture shows, through the connections made from it.
bool exits_draw_alike(const std::vector<mapper::ExitCache>& a, const std::vector<mapper::ExitCache>& b) {
  return std::ranges::equal(a, b, [](const mapper::ExitCache& x, const mapper::ExitCache& y) {
    return x.id == y.id && x.to_area_id == y.to_area_id && x.from_direction == y.from_direction &&
           x.to_direction == y.to_direction && x.style == y.style && x.is_hidden == y.is_hidden &&
           x.is_closed == y.is_closed && x.is_locked == y.is_locked && x.to_unknown == y.to_unknown &&
           x.is_secret == y.is_secret && x.to_room_number == y.to_room_number && x.parsed_color == y.parsed_color &&
           x.color == y.color && x.to_area_token == y.to_area_token;
  });
}

// Whether area `id` draws in `now` as it drew in `before`, so that its
// still picture's tiles stay: an edit of what the picture does not show (a
// room's title or description, its tags and properties) leaves every tile
// as it was, where a new snapshot would redraw the screen for each key
// typed. Conservative: whatever the picture reads that differs says no.
bool draws_alike(const mapper::AtlasCache& before, const mapper::AtlasCache& now, const map::AreaId& id) {
  // Other areas show by name in the stubs of exits into them, and the
  // longest name sets how far stubs reach.
  if (before.areas().size() != now.areas().size()) return false;
  for (const auto& [other, slot] : before.areas()) {
    const auto it = now.areas().find(other);
    if (it == now.areas().end() || (slot.cache == nullptr) != (it->second.cache == nullptr)) return false;
    if (slot.cache != nullptr && slot.cache != it->second.cache && slot.cache->name() != it->second.cache->name()) {
      return false;
    }
  }
  const mapper::AreaPtr a = before.get_area(id);
  const mapper::AreaPtr b = now.get_area(id);
  if (a == nullptr || b == nullptr) return false;
  if (a == b) return true;
  if (a->labels() != b->labels() || a->shapes() != b->shapes() || a->rooms().size() != b->rooms().size()) {
    return false;
  }
  // An edit shares every room it left alone, and the buckets and pages of
  // the table that hold only such rooms: the few it copied are compared
  // room by room, in order. Connections are made from the rooms and their
  // exits alone.
  using Bucket = mapper::RoomMap::Bucket;
  const auto alike = [](const mapper::RoomPtr& x, const mapper::RoomPtr& y) {
    return x == y || (x != nullptr && y != nullptr && x->x == y->x && x->y == y->y && x->level == y->level &&
                      x->parsed_color == y->parsed_color && x->is_secret == y->is_secret &&
                      x->visible_exits == y->visible_exits && exits_draw_alike(x->exits, y->exits));
  };
  return a->rooms().all_unshared_buckets(b->rooms(), [&](const Bucket* mine, const Bucket* theirs) {
    if (mine == nullptr || theirs == nullptr) return mine == theirs;
    return std::ranges::equal(*mine, *theirs, [&](const auto& x, const auto& y) {
      return x.first == y.first && alike(x.second, y.second);
    });
  });
}

// The picture that stays while the view only pans: the grid, the levels
// either side faint, then the shown level.
void draw_still(const Pass& p, Rect region, float scale, std::int32_t level) {
  const Vec2 reach = stub_reach(p.atlas);
  draw_grid(p.frame, scale, p.culled);
  draw_level(p, region, reach, scale, level - 1, kGhostLevelOpacity, true);
  draw_level(p, region, reach, scale, level + 1, kGhostLevelOpacity, true);
  draw_level(p, region, reach, scale, level, 1.0F, false);
}

// Rooms and exits are looked up this far past the region drawn (map
// units), so that one just outside still shows its edge.
constexpr float kQueryMargin = 1.0F;

Rect widened(Rect r) {
  return {r.x - kQueryMargin, r.y - kQueryMargin, r.width + 2 * kQueryMargin, r.height + 2 * kQueryMargin};
}

}  // namespace

bool draws_alike(const Shown& before, const Shown& now) {
  if (before.area != now.area || before.level != now.level || before.scale != now.scale || before.pan != now.pan ||
      before.selection != now.selection || before.player != now.player || before.tool != now.tool) {
    return false;
  }
  if (before.atlas == now.atlas) return true;
  // With no map open nothing of a snapshot is drawn.
  if (!now.area) return true;
  return before.atlas != nullptr && now.atlas != nullptr && draws_alike(*before.atlas, *now.atlas, *now.area);
}

void MapEditor::draw(Frame& frame, const EditorCanvasState& state, Rect bounds, std::optional<Vec2> at,
                     const theme::Color& highlight, LayerCache* layers, bool outlines_in_tiles) {
  viewport = bounds.size();
  const mapper::AtlasPtr atlas = mapper.get_current_atlas();
  const mapper::AreaPtr cache = open_area(atlas);
  if (!cache) {
    if (layers != nullptr) layers->clear();
    return;
  }
  const Rect visible{-pan.x - bounds.width / (2 * scale), -pan.y - bounds.height / (2 * scale), bounds.width / scale,
                     bounds.height / scale};
  const Modifiers& mods = state.modifiers;
  auto snapped = [&](Vec2 p) { return mods.alt ? p : snap(p); };
  const auto* moving = std::get_if<gesture::Moving>(&state.gesture);
  const Pass pass{frame, *atlas, *cache, widened(visible), selection, moving != nullptr};

  // The still picture comes from tiles kept for this map, level, zoom and
  // snapshot, so that a pan or a new selection copies pictures in place of
  // drawing thousands of rooms; a moving selection leaves its rooms out of
  // it, so it is drawn whole then. The marks over the tiles share their
  // whole-pixel origin.
  const std::optional<QPoint> origin =
      layers != nullptr && moving == nullptr ? tile_origin(frame.painter(), bounds, pan, scale) : std::nullopt;
  frame.save();
  if (origin) {
    // The tiles drawn from an earlier snapshot stay when this one draws
    // the same; the key then keeps naming the snapshot they came from.
    std::optional<std::pair<mapper::AtlasPtr, bool>> judged;
    const auto kept = [&](const LayerCache& cache) -> mapper::AtlasPtr {
      const LayerCache::Key& was = cache.key();
      if (was.atlas == nullptr || was.atlas == atlas || was.area != *area || was.level != level || was.scale != scale) {
        return atlas;
      }
      if (!judged || judged->first != was.atlas) judged.emplace(was.atlas, draws_alike(*was.atlas, *atlas, *area));
      return judged->second ? was.atlas : atlas;
    };
    const LayerCache::Key key{*area, level, scale, kept(*layers)};
    const std::int32_t shown = level;
    const float zoom = scale;
    const QSize size(static_cast<int>(std::ceil(bounds.width)), static_cast<int>(std::ceil(bounds.height)));
    // The selection's outlines are drawn into the tiles, over a copy of
    // the map's picture kept for this selection: a still frame or a pan
    // over 100,000 selected rooms copies one picture a tile, as without
    // them, and a new selection draws only the outlines the screen shows.
    const LayerCache::Overlay outlines{selection.generation(), [&](Frame& tile, Rect region) {
                                         const Pass part{tile, *atlas, *cache, widened(region), selection, false};
                                         draw_selection(part, highlight, std::nullopt, zoom);
                                       }};
    const bool over = outlines_in_tiles && !selection.empty();
    (void)layers->show(
        *frame.painter(), key, *origin, size, 1.0F,
        [&](Frame& tile, Rect region) {
          const Pass part{tile, *atlas, *cache, widened(region), selection, false};
          draw_still(part, region, zoom, shown);
        },
        over ? &outlines : nullptr);
    frame.translate(static_cast<float>(origin->x()), static_cast<float>(origin->y()));
    frame.scale(scale);
  } else {
    frame.translate(bounds.width / 2, bounds.height / 2);
    frame.scale(scale);
    frame.translate(pan.x, pan.y);
    draw_still(pass, visible, scale, level);
  }
  if (player && player->first == *area) {
    if (const mapper::RoomPtr r = cache->get_room(player->second); r && r->level == level) {
      render::draw_player_indicator(frame, r->x, r->y, 1.0F);
    }
  }
  if (!origin || !outlines_in_tiles) {
    draw_selection(pass, highlight, moving ? std::optional<Vec2>(snapped(moving->current - moving->start)) : std::nullopt,
                   scale);
  }

  const QColor colour = qt_colour(highlight);
  if (const auto* g = std::get_if<gesture::RubberBand>(&state.gesture)) {
    const QPainterPath band = rect_path(spanned(g->start, g->current));
    frame.fill(band, qt_colour(highlight, 0.1F));
    frame.stroke(band, solid(colour, 1));
  } else if (const auto* g = std::get_if<gesture::DrawingExit>(&state.gesture)) {
    const auto over = room_at_with_center(g->current);
    const bool other = over && over->room != g->room;
    const Vec2 e = other ? over->position : over ? g->current : snapped(g->current);
    QPainterPath segment(QPointF(g->centre.x, g->centre.y));
    segment.lineTo(e.x, e.y);
    frame.stroke(segment, solid(colour, 2));
    arrowhead(frame, colour, g->centre, e);
    if (other) stroke_room_outline(frame, colour, e.x, e.y);
    else if (!over) ghost_room(frame, highlight, e);
  } else if (const auto* g = std::get_if<gesture::DrawingRect>(&state.gesture)) {
    const QPainterPath box = rect_path(spanned(snapped(g->start), snapped(g->current)));
    frame.fill(box, qt_colour(highlight, 0.15F));
    frame.stroke(box, solid(colour, 1));
  } else if (const auto* g = std::get_if<gesture::Resizing>(&state.gesture)) {
    frame.stroke(rect_path(resized(g->rect, g->handle, snapped(g->current))), solid(colour, 2));
  }
  if (!moving && !std::holds_alternative<gesture::Resizing>(state.gesture)) {
    if (const auto selected = selected_rect()) {
      const float side = 8.0F / scale;
      QPainterPath handles;
      for (int i = 0; i < 8; ++i) {
        const Vec2 h = handle_point(selected->second, i);
        handles.addRect(QRectF(h.x - side / 2, h.y - side / 2, side, side));
      }
      frame.fill(handles, colour);
    }
  }
  if (tool == EditorTool::AddRoom && at && bounds.contains(*at)) ghost_room(frame, highlight, snapped(map_point(*at, bounds)));
  frame.restore();
}

}  // namespace korvel::map_widget::map_editor
