#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "map_widget/map_debug.h"
#include "map_widget/map_view.h"
#include "map_widget/map_view_text.h"
#include "map_widget/render.h"

namespace korvel::map_widget::map_view {
namespace {

struct Counts {
  int rooms = 0;
  int connections = 0;
};

// One level's connections, then its rooms, inside the query rectangle.
Counts draw_level(Frame& frame, const mapper::AtlasCache& atlas, const mapper::AreaCache& cache, Rect query,
                  std::int32_t level, bool ghost, float opacity) {
  Counts n;
  const float x1 = query.x + query.width;
  const float y1 = query.y + query.height;
  cache.with_room_connections_in(level, query.x, query.y, x1, y1, [&](const mapper::RoomConnection& c) {
    render::draw_connection(frame, atlas, c, false, ghost, opacity);
    ++n.connections;
  });
  cache.with_rooms_in(level, query.x, query.y, x1, y1, [&](const mapper::RoomPtr& r) {
    render::draw_room(frame, *r, false, opacity);
    ++n.rooms;
  });
  return n;
}

}  // namespace

void MapView::draw(Frame& frame, Rect bounds) {
  if (bounds.width < 1 || bounds.height < 1) return;
  const bool debug = map_debug_enabled();
  const auto started = std::chrono::steady_clock::now();
  viewport = bounds.size();
  const mapper::AtlasPtr atlas = mapper.get_current_atlas();
  const float o = std::clamp(fade.value(), 0.0F, 1.0F);
  const mapper::AreaPtr cache = atlas->get_area(area);
  if (!cache) return;
  const Vec2 p = pan.value();
  frame.save();
  frame.translate(bounds.width / 2, bounds.height / 2);
  frame.scale(scale);
  frame.translate(p.x, p.y);
  const Vec2 size_m = bounds.size() / scale;
  const Vec2 top_left = size_m * -0.5F - p;
  const Rect region{top_left.x, top_left.y, size_m.x, size_m.y};
  const Rect query{region.x - 1, region.y - 1, region.width + 2, region.height + 2};
  for (const int offset : {-2, 2, -1, 1}) {
    const int k = std::abs(offset);
    const float shift = 0.1F * static_cast<float>(k);
    frame.save();
    if (offset < 0) frame.translate(-shift, shift);
    else frame.translate(shift, -shift);
    (void)draw_level(frame, *atlas, *cache, query, level + offset, true, o * 0.2F / static_cast<float>(k));
    frame.restore();
  }
  for (const map::Shape& s : cache->shapes()) {
    if (s.level == level) render::draw_shape(frame, s, false, o);
  }
  for (const map::Label& l : cache->labels()) {
    if (l.level == level) render::draw_label(frame, l, false, o);
  }
  const Counts drawn = draw_level(frame, *atlas, *cache, query, level, false, o);
  if (player && player->first == area) {
    if (const mapper::RoomPtr room = cache->get_room(player->second); room && room->level == level) {
      render::draw_player_indicator(frame, room->x, room->y, o);
    }
  }
  frame.restore();
  if (debug) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    map_debug_line(fmt::format(
        "map draw: bounds={} scaling={} translation={} opacity={} level={} region=({:.1f},{:.1f} {:.1f}x{:.1f}) "
        "rooms={} connections={} draw_us={}",
        rect_text(bounds), scale, vec_text(p), o, level, region.x, region.y, region.width, region.height, drawn.rooms,
        drawn.connections, us.count()));
  }
}

}  // namespace korvel::map_widget::map_view
