#pragma once

// The drawing primitives of both map canvases. Each draws one element in
// map units on a frame whose transform the caller has set; none decides
// what is visible. Colours are fixed: an exit's own colour is not drawn.

#include "cloud/mapper/atlas_cache.h"
#include "map_widget/frame.h"

namespace korvel::map_widget::render {

inline constexpr float kSecretDim = 0.6F;

// The colour with its alpha times `opacity`, clamped to 0..1.
QColor faded(const map::color::Rgba& color, float opacity);

void draw_room(Frame& frame, const mapper::RoomCache& room, bool mark_secret, float opacity);
void draw_connection(Frame& frame, const mapper::AtlasCache& atlas, const mapper::RoomConnection& connection,
                     bool dim_secret, bool ghost, float opacity);
void draw_label(Frame& frame, const map::Label& label, bool dim_secret, float opacity);
void draw_shape(Frame& frame, const map::Shape& shape, bool dim_secret, float opacity);
void draw_player_indicator(Frame& frame, float x, float y, float opacity);
void draw_level_triangle(Frame& frame, float x, float y, bool up, float opacity);
// Where the segment first meets the square of half-size 0.3125 around its
// end, or the end itself.
QPointF clip_line_end_to_square(QPointF start, QPointF end);

// `font_weight` on the nine standard weights.
int standard_weight(std::int32_t font_weight);

}  // namespace korvel::map_widget::render
