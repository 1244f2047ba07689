#include <algorithm>
#include <chrono>
#include <cmath>
#include <string_view>
#include <vector>

#include <QPainter>
#include <fmt/format.h>

#include "map_widget/map_debug.h"
#include "map_widget/map_view.h"
#include "map_widget/map_view_changes.h"
#include "map_widget/map_view_layers.h"
#include "map_widget/map_view_text.h"
#include "map_widget/render.h"

namespace korvel::map_widget::map_view {
namespace {

struct Counts {
  int rooms = 0;
  int connections = 0;
};

// What a level's lookups found, drawn after. An area's rooms and exits lie
// in memory in the order they were made, not in the map's, so each one the
// index hands on is a wait on memory: drawn as found, a tile waited on each
// in turn, and a first frame finds none of them near at hand.
struct Found {
  std::vector<const mapper::RoomConnection*> links;
  std::vector<const mapper::RoomCache*> rooms;
};

// What drawing an exit or a room reads of it.
void fetch(const mapper::RoomConnection& c) {
  static_assert(sizeof(mapper::RoomConnection) <= 128);
  __builtin_prefetch(&c);
  __builtin_prefetch(reinterpret_cast<const char*>(&c) + sizeof(c) - 1);
}
void fetch(const mapper::RoomCache& r) {
  __builtin_prefetch(&r.parsed_color);
  __builtin_prefetch(&r.is_secret);
}

// Draws `items` in order, each once the memory of those a few places on
// has been asked for.
template <class T, class Draw>
void draw_fetched(const std::vector<const T*>& items, const Draw& draw) {
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < items.size() && i < kAhead; ++i) fetch(*items[i]);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i + kAhead < items.size()) fetch(*items[i + kAhead]);
    draw(*items[i]);
  }
}

// One level's connections, then its rooms, inside the query rectangle, and
// the stubs out of the wider `stubs` whose text can reach into it.
Counts draw_level(Frame& frame, Found& found, const mapper::AtlasCache& atlas, const mapper::AreaCache& cache,
                  Rect query, Rect stubs, std::int32_t level, bool ghost, float opacity) {
  Counts n;
  const float x1 = query.x + query.width;
  const float y1 = query.y + query.height;
  auto draw_link = [&](const mapper::RoomConnection& c) {
    render::draw_connection(frame, atlas, c, false, ghost, opacity);
    ++n.connections;
  };
  found.links.clear();
  cache.with_room_connections_in(level, query.x, query.y, x1, y1,
                                 [&](const mapper::RoomConnection& c) { found.links.push_back(&c); });
  draw_fetched(found.links, draw_link);
  cache.with_outward_connections_in(level, stubs.x, stubs.y, stubs.x + stubs.width, stubs.y + stubs.height,
                                    [&](const mapper::RoomConnection& c) {
                                      // A stub is looked up by its room alone: inside the query it is drawn.
                                      const mapper::Point p = c.from_position;
                                      if (p.x >= query.x && p.x <= x1 && p.y >= query.y && p.y <= y1) return;
                                      draw_link(c);
                                    });
  found.rooms.clear();
  cache.with_rooms_in(level, query.x, query.y, x1, y1,
                      [&](const mapper::RoomPtr& r) { found.rooms.push_back(r.get()); });
  draw_fetched(found.rooms, [&](const mapper::RoomCache& r) {
    render::draw_room(frame, r, false, opacity);
    ++n.rooms;
  });
  return n;
}

// How far a stub's text can reach past its room, for the longest name it
// can write: an area's, or the text for an area not loaded.
Vec2 stub_reach(const mapper::AtlasCache& atlas) {
  std::size_t longest = std::string_view("(unknown area)").size();
  for (const auto& [id, slot] : atlas.areas()) {
    if (slot.cache) longest = std::max(longest, slot.cache->name().size());
  }
  return stub_text_reach(longest);
}

// Everything but the player mark, in map units: the neighbouring levels
// faint and shifted, then shapes, labels and the level's exits and rooms.
Counts draw_layers(Frame& frame, const mapper::AtlasCache& atlas, const mapper::AreaCache& cache, Rect region,
                   std::int32_t level, float o) {
  const Rect query{region.x - kQueryMargin, region.y - kQueryMargin, region.width + 2 * kQueryMargin,
                   region.height + 2 * kQueryMargin};
  const Vec2 reach = stub_reach(atlas);
  const Rect stubs{region.x - reach.x, region.y - reach.y, region.width + 2 * reach.x, region.height + 2 * reach.y};
  Found found;
  static_assert(kGhostLevels == 2);
  for (const int offset : {-2, 2, -1, 1}) {
    const int k = std::abs(offset);
    const float shift = 0.1F * static_cast<float>(k);
    frame.save();
    if (offset < 0) frame.translate(-shift, shift);
    else frame.translate(shift, -shift);
    (void)draw_level(frame, found, atlas, cache, query, stubs, level + offset, true, o * 0.2F / static_cast<float>(k));
    frame.restore();
  }
  for (const map::Shape& s : cache.shapes()) {
    if (s.level == level) render::draw_shape(frame, s, false, o);
  }
  for (const map::Label& l : cache.labels()) {
    if (l.level == level && label_near(l, region)) {
      render::draw_label(frame, l, false, o);
    }
  }
  return draw_level(frame, found, atlas, cache, query, stubs, level, false, o);
}

}  // namespace

// The layers as tiles of pictures, when the painter draws whole pixels one
// to one; none otherwise (a scaled or rotated painter, a high-density
// screen, a recording frame), and then the caller draws them.
std::optional<LayerCache::Drawn> MapView::draw_cached(Frame& frame, const mapper::AtlasPtr& atlas,
                                                      const mapper::AreaCache& cache, Rect bounds, Vec2 p, float o) {
  QPainter* painter = frame.painter();
  const std::optional<QPoint> at = tile_origin(painter, bounds, p, scale);
  if (!at) return std::nullopt;
  const QPoint origin = *at;
  const double ox = origin.x(), oy = origin.y();
  const QSize size(static_cast<int>(std::ceil(bounds.width)), static_cast<int>(std::ceil(bounds.height)));
  const LayerCache::Key key{area, level, scale, atlas};
  const LayerCache::Key& held = layers_.key();
  if (held.atlas && held.atlas != atlas && held.area == area && held.level == level && held.scale == scale) {
    if (const auto changed = changed_boxes(*held.atlas, *atlas, area, level, scale)) layers_.carry_over(key, *changed);
  }
  const std::int32_t shown_level = level;
  const LayerCache::Drawn drawn = layers_.show(*painter, key, origin, size, o, [&](Frame& tile, Rect region) {
    (void)draw_layers(tile, *atlas, cache, region, shown_level, 1.0F);
  });
  // The player mark on the same whole-pixel origin as the tiles.
  if (player && player->first == area) {
    if (const mapper::RoomPtr room = cache.get_room(player->second); room && room->level == level) {
      frame.save();
      frame.translate(static_cast<float>(ox), static_cast<float>(oy));
      frame.scale(scale);
      render::draw_player_indicator(frame, room->x, room->y, o);
      frame.restore();
    }
  }
  return drawn;
}

void MapView::draw(Frame& frame, Rect bounds) {
  if (bounds.width < 1 || bounds.height < 1) return;
  const bool debug = map_debug_enabled();
  const auto started = std::chrono::steady_clock::now();
  viewport = bounds.size();
  const mapper::AtlasPtr atlas = mapper.get_current_atlas();
  const float o = std::clamp(fade.value(), 0.0F, 1.0F);
  const mapper::AreaPtr cache = atlas->get_area(area);
  if (!cache) {
    layers_.clear();
    return;
  }
  const Vec2 p = pan.value();
  const Vec2 size_m = bounds.size() / scale;
  const Vec2 top_left = size_m * -0.5F - p;
  const Rect region{top_left.x, top_left.y, size_m.x, size_m.y};
  Counts drawn;
  const std::optional<LayerCache::Drawn> tiles = draw_cached(frame, atlas, *cache, bounds, p, o);
  if (!tiles) {
    frame.save();
    frame.translate(bounds.width / 2, bounds.height / 2);
    frame.scale(scale);
    frame.translate(p.x, p.y);
    drawn = draw_layers(frame, *atlas, *cache, region, level, o);
    if (player && player->first == area) {
      if (const mapper::RoomPtr room = cache->get_room(player->second); room && room->level == level) {
        render::draw_player_indicator(frame, room->x, room->y, o);
      }
    }
    frame.restore();
  }
  if (debug) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    std::string line = fmt::format(
        "map draw: bounds={} scaling={} translation={} opacity={} level={} region=({:.1f},{:.1f} {:.1f}x{:.1f}) "
        "rooms={} connections={} draw_us={}",
        rect_text(bounds), scale, vec_text(p), o, level, region.x, region.y, region.width, region.height, drawn.rooms,
        drawn.connections, us.count());
    if (tiles) {
      line += fmt::format(" tiles={} drawn_tiles={} ahead_tiles={}", tiles->tiles, tiles->fresh, tiles->spare);
    }
    map_debug_line(line);
  }
}

}  // namespace korvel::map_widget::map_view
