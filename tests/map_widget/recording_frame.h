#pragma once

// A frame that records what the primitives draw, each path already mapped
// through the transform in force, so geometry can be checked in map units.

#include <string>
#include <vector>

#include <QTransform>

#include "map_widget/frame.h"

namespace korvel::map_widget::test {

struct Drawn {
  enum class Kind { Fill, Stroke, Text } kind;
  QPainterPath path;
  QColor color;
  Stroke stroke;
  Text text;
};

class RecordingFrame final : public Frame {
 public:
  void fill(const QPainterPath& path, const QColor& color) override {
    drawn.push_back({Drawn::Kind::Fill, transform_.map(path), color, {}, {}});
  }
  void stroke(const QPainterPath& path, const Stroke& stroke) override {
    drawn.push_back({Drawn::Kind::Stroke, transform_.map(path), stroke.color, stroke, {}});
  }
  void fill_text(const Text& text) override {
    Text t = text;
    t.position = transform_.map(text.position);
    drawn.push_back({Drawn::Kind::Text, {}, text.color, {}, t});
  }
  void save() override { stack_.push_back(transform_); }
  void restore() override {
    transform_ = stack_.back();
    stack_.pop_back();
  }
  void translate(float dx, float dy) override { transform_.translate(dx, dy); }
  void scale(float s) override { transform_.scale(s, s); }
  void rotate(float radians) override { transform_.rotateRadians(radians); }

  std::vector<Drawn> of(Drawn::Kind kind) const {
    std::vector<Drawn> out;
    for (const Drawn& d : drawn) {
      if (d.kind == kind) out.push_back(d);
    }
    return out;
  }
  std::vector<Drawn> drawn;

 private:
  QTransform transform_;
  std::vector<QTransform> stack_;
};

// The points of a path's elements, in order.
inline std::vector<QPointF> points_of(const QPainterPath& path) {
  std::vector<QPointF> out;
  for (int i = 0; i < path.elementCount(); ++i) out.emplace_back(path.elementAt(i).x, path.elementAt(i).y);
  return out;
}

}  // namespace korvel::map_widget::test
