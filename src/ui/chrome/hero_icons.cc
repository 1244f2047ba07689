/*
 * Turns an icon's SVG text into a pixmap of one colour: the parsed document comes from a
 * process-wide cache, is painted into a transparent pixmap, and the covered pixels are then filled
 * with the wanted colour.
 */
#include "ui/chrome/hero_icons.h"

#include <map>
#include <string>

#include <QByteArray>
#include <QPainter>
#include <QSvgRenderer>

namespace korvel::ui::chrome::hero_icons {

std::shared_ptr<QSvgRenderer> handle(const Icon& icon) {
  static std::map<std::string, std::shared_ptr<QSvgRenderer>, std::less<>> cache;
  // The name alone is the key: two icons sharing a name would share the document parsed first.
  if (auto it = cache.find(icon.name); it != cache.end()) return it->second;
  auto renderer = std::make_shared<QSvgRenderer>(
      QByteArray(icon.svg.data(), static_cast<qsizetype>(icon.svg.size())));
  cache.emplace(std::string(icon.name), renderer);
  return renderer;
}

QPixmap render(const Icon& icon, QSize size, const QColor& color, qreal device_pixel_ratio) {
  // A 16 by 16 size at ratio 2 allocates 32 by 32 device pixels, while the painting below stays in
  // logical units.
  QPixmap pixmap(size * device_pixel_ratio);
  pixmap.setDevicePixelRatio(device_pixel_ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // The document's current colour renders as black; recolour its coverage.
  handle(icon)->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), color);
  return pixmap;
}

}  // namespace korvel::ui::chrome::hero_icons
