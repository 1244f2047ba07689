#pragma once

// Points and rectangles of the map canvases, in map units or pixels.

#include <cmath>

namespace korvel::map_widget {

struct Vec2 {
  float x = 0.0F;
  float y = 0.0F;
  friend Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
  friend Vec2 operator/(Vec2 a, float s) { return {a.x / s, a.y / s}; }
  friend bool operator==(Vec2, Vec2) = default;
};

struct Rect {
  float x = 0.0F;
  float y = 0.0F;
  float width = 0.0F;
  float height = 0.0F;
  Vec2 position() const { return {x, y}; }
  Vec2 size() const { return {width, height}; }
  // Left and top edges included, right and bottom excluded.
  bool contains(Vec2 p) const { return x <= p.x && p.x < x + width && y <= p.y && p.y < y + height; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A rectangle by its corners, lowest first.
struct Box {
  float x0 = 0.0F;
  float y0 = 0.0F;
  float x1 = 0.0F;
  float y1 = 0.0F;
};

// The rectangle two corners span, in any order.
inline Rect spanned(Vec2 a, Vec2 b) {
  return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fabs(a.x - b.x), std::fabs(a.y - b.y)};
}

}  // namespace korvel::map_widget
