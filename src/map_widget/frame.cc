#include "map_widget/frame.h"

#include <cmath>
#include <numbers>

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPen>

namespace korvel::map_widget {
namespace {

// Pixels per map unit of the painter's current transform.
double current_scale(const QPainter& painter) {
  const QTransform t = painter.worldTransform();
  return std::sqrt(std::abs(t.determinant()));
}

}  // namespace

void PainterFrame::fill(const QPainterPath& path, const QColor& color) { painter_.fillPath(path, color); }

void PainterFrame::stroke(const QPainterPath& path, const Stroke& stroke) {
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
  painter_.strokePath(path, pen);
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

void PainterFrame::save() { painter_.save(); }
void PainterFrame::restore() { painter_.restore(); }
void PainterFrame::translate(float dx, float dy) { painter_.translate(dx, dy); }
void PainterFrame::scale(float s) { painter_.scale(s, s); }
void PainterFrame::rotate(float radians) { painter_.rotate(radians * 180.0 / std::numbers::pi); }

}  // namespace korvel::map_widget
