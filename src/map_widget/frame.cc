#include "map_widget/frame.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>

#include "map_widget/path_pictures.h"
#include "map_widget/picture_blend.h"
#include "map_widget/shaped_texts.h"
#include "map_widget/square_pictures.h"
#include "map_widget/text_faces.h"

namespace korvel::map_widget {
namespace {

// The share of the segment a to b (from t0 to t1 of its length) inside the
// box, or none.
std::optional<std::pair<double, double>> inside(QPointF a, QPointF b, const QRectF& box) {
  double t0 = 0.0, t1 = 1.0;
  const double d[2] = {b.x() - a.x(), b.y() - a.y()};
  const double from[2] = {a.x(), a.y()};
  const double low[2] = {box.left(), box.top()};
  const double high[2] = {box.right(), box.bottom()};
  for (int axis = 0; axis < 2; ++axis) {
    if (d[axis] == 0.0) {
      if (from[axis] < low[axis] || from[axis] > high[axis]) return std::nullopt;
      continue;
    }
    double enter = (low[axis] - from[axis]) / d[axis];
    double leave = (high[axis] - from[axis]) / d[axis];
    if (enter > leave) std::swap(enter, leave);
    t0 = std::max(t0, enter);
    t1 = std::min(t1, leave);
  }
  if (!(t0 <= t1)) return std::nullopt;
  return std::pair{t0, t1};
}

// Pixels per map unit of the painter's current transform.
double current_scale(const QPainter& painter) {
  const QTransform t = painter.worldTransform();
  return std::sqrt(std::abs(t.determinant()));
}

}  // namespace

void PainterFrame::fill(const QPainterPath& path, const QColor& color) {
  flush();
  if (paths_ != nullptr) {
    if (const auto placed = paths_->fill(painter_, path, color)) {
      blend_picture(*placed->target, placed->at, *placed->picture);
      return;
    }
  }
  painter_.fillPath(path, color);
}

// Arrowheads and level marks come by the thousand: their path is built
// only when the painter draws it.
void PainterFrame::fill_polygon(std::span<const QPointF> points, const QColor& color) {
  flush();
  if (paths_ != nullptr) {
    if (const auto placed = paths_->fill_polygon(painter_, points, color)) {
      blend_picture(*placed->target, placed->at, *placed->picture);
      return;
    }
  }
  painter_.fillPath(polygon_path(points), color);
}

QPainterPath polygon_path(std::span<const QPointF> points) {
  QPainterPath path;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i == 0) path.moveTo(points[i]); else path.lineTo(points[i]);
  }
  path.closeSubpath();
  return path;
}

void Frame::fill_polygon(std::span<const QPointF> points, const QColor& color) { fill(polygon_path(points), color); }

void PainterFrame::flush() {
  if (lines_.isEmpty()) return;
  painter_.strokePath(lines_, line_pen_);
  lines_.clear();
}

QPainter* PainterFrame::painter() {
  flush();
  put_back_pen();
  return &painter_;
}

void PainterFrame::put_back_pen() {
  text_pen_.reset();
  if (!pen_before_) return;
  painter_.setPen(*pen_before_);
  pen_before_.reset();
}

PainterFrame::PainterFrame(QPainter& painter, FrameKeeps keeps)
    : painter_(painter), squares_(keeps.squares), faces_(keeps.faces), paths_(keeps.paths), texts_(keeps.texts) {}

PainterFrame::~PainterFrame() {
  flush();
  put_back_pen();
}

QPen PainterFrame::pen_of(const Stroke& stroke) const {
  QPen pen;
  if (stroke.gradient) {
    QLinearGradient g(stroke.gradient->from, stroke.gradient->to);
    g.setColorAt(0.0, stroke.gradient->start);
    g.setColorAt(1.0, stroke.gradient->end);
    pen.setBrush(g);
  } else {
    pen.setColor(stroke.color);
  }
  pen.setWidthF(stroke.width);
  pen.setCosmetic(true);
  pen.setCapStyle(stroke.round_cap ? Qt::RoundCap : Qt::FlatCap);
  pen.setJoinStyle(Qt::RoundJoin);
  if (!stroke.dashes.empty()) {
    // Qt measures a cosmetic pen's dashes in multiples of its width in
    // pixels; the map measures them in map units.
    const double unit = current_scale(painter_) / std::max(0.01, static_cast<double>(stroke.width));
    QList<qreal> pattern;
    for (float d : stroke.dashes) pattern.push_back(std::max(0.001, d * unit));
    pen.setDashPattern(pattern);
  }
  return pen;
}

const QPen& PainterFrame::kept_pen(const Stroke& stroke) {
  const double scale = stroke.dashes.empty() ? 0.0 : current_scale(painter_);
  auto holds = [&](const KeptPen& k) {
    return stroke.color == k.color && stroke.width == k.width && stroke.round_cap == k.round_cap &&
           scale == k.scale && stroke.dashes == k.dashes;
  };
  if (holds(pens_[last_pen_])) return pens_[last_pen_].pen;
  for (std::size_t i = 0; i < kKeptPens; ++i) {
    if (holds(pens_[i])) {
      last_pen_ = i;
      return pens_[i].pen;
    }
  }
  KeptPen& k = pens_[next_pen_];
  k.pen = pen_of(stroke);
  k.color = stroke.color;
  k.width = stroke.width;
  k.round_cap = stroke.round_cap;
  k.dashes = stroke.dashes;
  k.scale = scale;
  last_pen_ = next_pen_;
  next_pen_ = (next_pen_ + 1) % kKeptPens;
  return k.pen;
}

void PainterFrame::stroke(const QPainterPath& path, const Stroke& stroke) {
  flush();
  painter_.strokePath(path, pen_of(stroke));
}

// Qt strokes a thin line with a stroker of its own, which cuts the line at
// a pixel beyond the device's left and top edges and two beyond its right
// and bottom ones, and starts the dashes afresh where the cut line begins:
// a dashed line leaving a tile would dash otherwise there than on a picture
// that holds it whole. Such a line is cut here first, at those bounds, in
// device pixels, and the pen's dash offset takes up the dashes cut away.
// That stroker walks the line's longer axis in 64ths of a pixel and measures
// the dashes along it; the cut start lands on a 64th so that the walk from
// it meets the dashes where the walk from the line's start would. A wider
// pen's dashes do not start again.
void PainterFrame::stroke_dashed_line(QPointF from, QPointF to, const Stroke& stroke) {
  flush();
  QPen pen = pen_of(stroke);
  const QPaintDevice* device = painter_.device();
  const QTransform t = painter_.worldTransform();
  if (stroke.width <= 1.0F && device != nullptr && device->devType() == QInternal::Image &&
      painter_.deviceTransform() == t) {
    const auto* image = static_cast<const QImage*>(device);
    const QPointF a = t.map(from), b = t.map(to);
    const QRectF bounds(-1.0, -1.0, image->width() + 2.0, image->height() + 2.0);
    const auto kept = inside(a, b, bounds);
    if (!kept) return;
    if (kept->first > 0.0 || kept->second < 1.0) {
      const bool across = std::abs(b.x() - a.x()) >= std::abs(b.y() - a.y());
      QPointF start = a + kept->first * (b - a);
      const QPointF end = a + kept->second * (b - a);
      double& along = across ? start.rx() : start.ry();
      const double low = across ? bounds.left() : bounds.top();
      const double high = across ? bounds.right() : bounds.bottom();
      along = std::clamp(std::floor(along * 64.0) / 64.0, low, high);
      const double origin = std::floor((across ? a.x() : a.y()) * 64.0);
      pen.setDashOffset(std::abs(along * 64.0 - origin) / 64.0);
      QPainterPath path(start);
      path.lineTo(end);
      painter_.setWorldTransform(QTransform());
      painter_.strokePath(path, pen);
      painter_.setWorldTransform(t);
      return;
    }
  }
  QPainterPath path(from);
  path.lineTo(to);
  painter_.strokePath(path, pen);
}

void Frame::stroke_line(QPointF from, QPointF to, const Stroke& stroke) {
  QPainterPath path(from);
  path.lineTo(to);
  this->stroke(path, stroke);
}

// Thin solid segments in a row are stroked together, as one path of one
// segment each, which Qt's thin-line stroker draws each on its own; one of
// no length goes alone, as a path of its own marks nothing.
void PainterFrame::stroke_line(QPointF from, QPointF to, const Stroke& stroke) {
  if (stroke.gradient || from == to) {
    Frame::stroke_line(from, to, stroke);
    return;
  }
  // From a picture, the line whole, dashed from its start as on a picture
  // that holds it all; after the lines gathered so far.
  if (paths_ != nullptr && stroke.width <= 1.0F && !painter_.hasClipping()) {
    if (const auto placed = paths_->line(painter_, from, to, kept_pen(stroke))) {
      flush();
      blend_picture(*placed->target, placed->at, *placed->picture);
      return;
    }
  }
  if (!stroke.dashes.empty()) {
    stroke_dashed_line(from, to, stroke);
    return;
  }
  if (!(stroke.color == line_color_ && stroke.width == line_width_ && stroke.round_cap == line_round_cap_)) {
    flush();
    line_pen_ = pen_of(stroke);
    line_color_ = stroke.color;
    line_width_ = stroke.width;
    line_round_cap_ = stroke.round_cap;
  }
  // A wider pen's lines stroked together would fill as one shape, with
  // their overlaps once.
  if (stroke.width > 1.0F) {
    QPainterPath line(from);
    line.lineTo(to);
    painter_.strokePath(line, line_pen_);
    return;
  }
  lines_.moveTo(from);
  lines_.lineTo(to);
}

void PainterFrame::fill_text(const Text& text) {
  flush();
  const double scale = current_scale(painter_);
  const double pixels = text.size * scale;
  if (!(pixels >= 0.5) || text.content.empty()) return;
  // Drawn untransformed at its pixel size: a font of a fraction of a unit
  // scaled up by the painter hints and spaces badly.
  const QPointF at = painter_.worldTransform().map(text.position);
  if (faces_ == nullptr) {
    own_faces_ = std::make_unique<TextFaces>();
    faces_ = own_faces_.get();
  }
  TextFaces::Face& face =
      faces_->face(painter_.font(), std::max(1, static_cast<int>(std::lround(pixels))), text.weight);
  const QString content = QString::fromStdString(text.content);
  std::shared_ptr<const ShapedTexts::Shaped> shaped;
  if (texts_ != nullptr) {
    if (!face.shared) {
      face.shared = texts_->face(face.font.key());
      face.own = QRawFont::fromFont(face.font);
    }
    shaped = texts_->shaped(*face.shared, face.font, face.own, text.content, content);
    if (!shaped->plain) shaped.reset();
  }
  const double width = shaped ? shaped->width : faces_->width(face, text.content, content);
  const double line = 1.2 * pixels;
  double left = at.x();
  if (text.horizontal == map::HorizontalAlignment::Center) left -= width / 2;
  if (text.horizontal == map::HorizontalAlignment::Right) left -= width;
  double top = at.y();
  if (text.vertical == map::VerticalAlignment::Center) top -= line / 2;
  if (text.vertical == map::VerticalAlignment::Bottom) top -= line;
  const double baseline = top + (line - face.ascent - face.descent) / 2 + face.ascent;
  if (shaped && !painter_.viewTransformEnabled()) {
    // The glyphs drawText would place, without shaping them again. The
    // painter's transform is set aside and put back by hand, and its pen
    // when the frame is done: a painter's save copies its whole state (its
    // font and brushes shared by every drawing thread among them), a
    // restore sets it all again, and a map has a text for each label.
    if (shaped->glyphs.isEmpty()) return;
    if (!pen_before_) pen_before_ = painter_.pen();
    // A pen of the colour is made only when it changes: the painter makes
    // one for each colour it is given, to compare it with its own.
    if (!text_pen_ || !(*text_pen_ == text.color)) {
      painter_.setPen(text.color);
      text_pen_ = text.color;
    }
    const QTransform t = painter_.worldTransform();
    painter_.setWorldTransform(QTransform());
    QGlyphRun run;
    run.setRawFont(face.own);
    run.setGlyphIndexes(shaped->glyphs);
    run.setPositions(shaped->positions);
    painter_.drawGlyphRun(QPointF(left, baseline), run);
    painter_.setWorldTransform(t);
    return;
  }
  painter_.save();
  painter_.resetTransform();
  painter_.setPen(text.color);
  if (shaped) {
    if (!shaped->glyphs.isEmpty()) {
      QGlyphRun run;
      run.setRawFont(face.own);
      run.setGlyphIndexes(shaped->glyphs);
      run.setPositions(shaped->positions);
      painter_.drawGlyphRun(QPointF(left, baseline), run);
    }
  } else {
    painter_.setFont(face.font);
    painter_.drawText(QPointF(left, baseline), content);
  }
  painter_.restore();
}

void Frame::fill_and_outline(const QRectF& box, double radius, const QColor& fill, const Stroke& outline) {
  QPainterPath path;
  path.addRoundedRect(box, radius, radius);
  this->fill(path, fill);
  stroke(path, outline);
}

void PainterFrame::fill_and_outline(const QRectF& box, double radius, const QColor& fill, const Stroke& outline) {
  flush();
  if (squares_ == nullptr || !squares_->draw(painter_, box, radius, fill, outline)) {
    Frame::fill_and_outline(box, radius, fill, outline);
  }
}

void PainterFrame::save() {
  flush();
  painter_.save();
}
void PainterFrame::restore() {
  flush();
  painter_.restore();
  // The pen may be the one before the save.
  text_pen_.reset();
}
void PainterFrame::translate(float dx, float dy) {
  flush();
  painter_.translate(dx, dy);
}
void PainterFrame::scale(float s) {
  flush();
  painter_.scale(s, s);
}
void PainterFrame::rotate(float radians) {
  flush();
  painter_.rotate(radians * 180.0 / std::numbers::pi);
}

}  // namespace korvel::map_widget
