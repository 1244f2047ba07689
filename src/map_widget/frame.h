#pragma once

// What the map primitives draw on: paths, strokes and texts in map units
// under a transform the caller sets. The painter frame draws with QPainter;
// tests record the calls instead, to check geometry without pixels.

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QColor>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRectF>

#include "cloud/map/label.h"

class QPainter;

namespace korvel::map_widget {

// A two-stop gradient along a line, in map units.
struct LinearGradient {
  QPointF from;
  QPointF to;
  QColor start;
  QColor end;
};

struct Stroke {
  QColor color;
  std::optional<LinearGradient> gradient;
  // Screen pixels, whatever the zoom.
  float width = 1.0F;
  bool round_cap = false;
  // Alternating dash and gap lengths in map units; empty for a solid line.
  std::vector<float> dashes;
};

struct Text {
  std::string content;
  QPointF position;
  QColor color;
  // Map units; the line height is 1.2 times the size.
  float size = 0.0F;
  // 100 to 900.
  int weight = 400;
  map::HorizontalAlignment horizontal = map::HorizontalAlignment::Left;
  map::VerticalAlignment vertical = map::VerticalAlignment::Top;
};

// The closed path through `points`: a move to the first, a line to each
// other, closed.
QPainterPath polygon_path(std::span<const QPointF> points);

class Frame {
 public:
  virtual ~Frame() = default;
  virtual void fill(const QPainterPath& path, const QColor& color) = 0;
  // The closed polygon through `points`, filled as its path would be.
  virtual void fill_polygon(std::span<const QPointF> points, const QColor& color);
  virtual void stroke(const QPainterPath& path, const Stroke& stroke) = 0;
  // One straight segment.
  virtual void stroke_line(QPointF from, QPointF to, const Stroke& stroke);
  virtual void fill_text(const Text& text) = 0;
  // A rounded rectangle filled, then outlined, as each room is drawn.
  virtual void fill_and_outline(const QRectF& box, double radius, const QColor& fill, const Stroke& outline);
  virtual void save() = 0;
  virtual void restore() = 0;
  virtual void translate(float dx, float dy) = 0;
  virtual void scale(float s) = 0;
  virtual void rotate(float radians) = 0;
  // The painter underneath, for what is drawn as pictures; none when the
  // frame only records.
  virtual QPainter* painter() { return nullptr; }
};

class PathPictures;
class ShapedTexts;
class SquarePictures;
class TextFaces;

// What a painter frame keeps between draws, each optional: pictures of
// rooms' squares and of small fills and thin lines, and fonts, of one
// thread; texts shaped for all threads.
struct FrameKeeps {
  SquarePictures* squares = nullptr;
  PathPictures* paths = nullptr;
  TextFaces* faces = nullptr;
  ShapedTexts* texts = nullptr;
};

class PainterFrame final : public Frame {
 public:
  // The painter should be antialiased; the frame leaves its state as found.
  // Without kept fonts, texts' fonts and widths are kept for this frame
  // alone.
  explicit PainterFrame(QPainter& painter, FrameKeeps keeps = {});
  ~PainterFrame() override;
  PainterFrame(const PainterFrame&) = delete;
  PainterFrame& operator=(const PainterFrame&) = delete;

  void fill(const QPainterPath& path, const QColor& color) override;
  void fill_polygon(std::span<const QPointF> points, const QColor& color) override;
  void stroke(const QPainterPath& path, const Stroke& stroke) override;
  void stroke_line(QPointF from, QPointF to, const Stroke& stroke) override;
  void fill_text(const Text& text) override;
  void fill_and_outline(const QRectF& box, double radius, const QColor& fill, const Stroke& outline) override;
  void save() override;
  void restore() override;
  void translate(float dx, float dy) override;
  void scale(float s) override;
  void rotate(float radians) override;
  QPainter* painter() override;

 private:
  QPen pen_of(const Stroke& stroke) const;
  // The pen of `stroke` at the current scale, from the few kept: an area's
  // exits alternate between a few styles on each level, and building a
  // dashed pen costs more than drawing its line from a picture.
  const QPen& kept_pen(const Stroke& stroke);
  void stroke_dashed_line(QPointF from, QPointF to, const Stroke& stroke);
  // Strokes the solid lines gathered so far.
  void flush();
  // Gives the painter back the pen it had before the first text.
  void put_back_pen();

  QPainter& painter_;
  SquarePictures* squares_;
  TextFaces* faces_;
  PathPictures* paths_;
  ShapedTexts* texts_;
  std::unique_ptr<TextFaces> own_faces_;
  // The painter's pen before a text set its colour, while that one holds.
  std::optional<QPen> pen_before_;
  // The colour of the pen a text set, while the painter holds it.
  std::optional<QColor> text_pen_;
  // Solid lines in a row of one pen, stroked as one path when anything
  // else is drawn or the transform changes: an area's thousands of exit
  // lines build one pen, and the painter blends once for many lines (each
  // blend takes a lock of Qt's that threads drawing side by side queue
  // for).
  QPainterPath lines_;
  QPen line_pen_;
  QColor line_color_;
  float line_width_ = -1.0F;
  bool line_round_cap_ = false;
  struct KeptPen {
    QPen pen;
    QColor color;
    float width = -1.0F;
    bool round_cap = false;
    std::vector<float> dashes;
    double scale = 0.0;
  };
  static constexpr std::size_t kKeptPens = 8;
  std::array<KeptPen, kKeptPens> pens_;
  // The pen found last, and the next to give up for a new one.
  std::size_t last_pen_ = 0;
  std::size_t next_pen_ = 0;
};

}  // namespace korvel::map_widget
