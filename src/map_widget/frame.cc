#include "map_widget/frame.h"

#include <cmath>
#include <numbers>

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>

#include "map_widget/square_pictures.h"

namespace korvel::map_widget {
namespace {

// Pixels per map unit of the painter's current transform.
double current_scale(const QPainter& painter) {
  const QTransform t = painter.worldTransform();
  return std::sqrt(std::abs(t.determinant()));
}

}  // namespace

void PainterFrame::fill(const QPainterPath& path, const QColor& color) { painter_.fillPath(path, color); }

PainterFrame::~PainterFrame() {
  if (found_pen_) painter_.setPen(*found_pen_);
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

void PainterFrame::stroke(const QPainterPath& path, const Stroke& stroke) { painter_.strokePath(path, pen_of(stroke)); }

void Frame::stroke_line(QPointF from, QPointF to, const Stroke& stroke) {
  QPainterPath path(from);
  path.lineTo(to);
  this->stroke(path, stroke);
}

// A solid segment drawn as a line lands on the same pixels as the same
// segment stroked as a path; one of no length does not (the line marks a
// dot, the path nothing).
void PainterFrame::stroke_line(QPointF from, QPointF to, const Stroke& stroke) {
  if (stroke.gradient || !stroke.dashes.empty() || from == to) {
    Frame::stroke_line(from, to, stroke);
    return;
  }
  if (!(stroke.color == line_color_ && stroke.width == line_width_ && stroke.round_cap == line_round_cap_)) {
    line_pen_ = pen_of(stroke);
    line_color_ = stroke.color;
    line_width_ = stroke.width;
    line_round_cap_ = stroke.round_cap;
  }
  if (!found_pen_) found_pen_ = painter_.pen();
  painter_.setPen(line_pen_);
  painter_.drawLine(QLineF(from, to));
}

void PainterFrame::fill_text(const Text& text) {
  const double scale = current_scale(painter_);
  const double pixels = text.size * scale;
  if (!(pixels >= 0.5) || text.content.empty()) return;
  // Drawn untransformed at its pixel size: a font of a fraction of a unit
  // scaled up by the painter hints and spaces badly.
  const QPointF at = painter_.worldTransform().map(text.position);
  QFont font = painter_.font();
  font.setStyleHint(QFont::SansSerif);
  font.setFamily(QFont().defaultFamily());
  font.setStyle(QFont::StyleNormal);
  font.setStretch(QFont::Unstretched);
  font.setWeight(static_cast<QFont::Weight>(text.weight));
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
  const QFontMetricsF metrics(font);
  const QString content = QString::fromStdString(text.content);
  const double width = metrics.horizontalAdvance(content);
  const double line = 1.2 * pixels;
  double left = at.x();
  if (text.horizontal == map::HorizontalAlignment::Center) left -= width / 2;
  if (text.horizontal == map::HorizontalAlignment::Right) left -= width;
  double top = at.y();
  if (text.vertical == map::VerticalAlignment::Center) top -= line / 2;
  if (text.vertical == map::VerticalAlignment::Bottom) top -= line;
  const double baseline = top + (line - metrics.ascent() - metrics.descent()) / 2 + metrics.ascent();
  painter_.save();
  painter_.resetTransform();
  painter_.setFont(font);
  painter_.setPen(text.color);
  painter_.drawText(QPointF(left, baseline), content);
  painter_.restore();
}

void Frame::fill_and_outline(const QRectF& box, double radius, const QColor& fill, const Stroke& outline) {
  QPainterPath path;
  path.addRoundedRect(box, radius, radius);
  this->fill(path, fill);
  stroke(path, outline);
}

void PainterFrame::fill_and_outline(const QRectF& box, double radius, const QColor& fill, const Stroke& outline) {
  if (squares_ == nullptr || !squares_->draw(painter_, box, radius, fill, outline)) {
    Frame::fill_and_outline(box, radius, fill, outline);
  }
}

void PainterFrame::save() { painter_.save(); }
void PainterFrame::restore() { painter_.restore(); }
void PainterFrame::translate(float dx, float dy) { painter_.translate(dx, dy); }
void PainterFrame::scale(float s) { painter_.scale(s, s); }
void PainterFrame::rotate(float radians) { painter_.rotate(radians * 180.0 / std::numbers::pi); }

}  // namespace korvel::map_widget
