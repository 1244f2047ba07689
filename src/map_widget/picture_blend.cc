#include "map_widget/picture_blend.h"

#include <cstdint>

#include <QPainter>

namespace korvel::map_widget {
namespace {

// Each channel of a premultiplied pixel times a / 255, rounded as Qt's
// BYTE_MUL.
QRgb byte_mul(QRgb x, std::uint32_t a) {
  std::uint64_t t = ((std::uint64_t{x} | (std::uint64_t{x} << 24)) & 0x00ff00ff00ff00ffULL) * a;
  t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
  t &= 0x00ff00ff00ff00ffULL;
  return static_cast<QRgb>(t | (t >> 24));
}

}  // namespace

void blend_picture(QImage& image, QPoint at, const QImage& picture) {
  const QRect area = QRect(at, picture.size()) & image.rect();
  if (area.isEmpty()) return;
  const qsizetype stride = image.bytesPerLine();
  uchar* const bits = image.bits();
  for (int y = area.top(); y <= area.bottom(); ++y) {
    auto* d = reinterpret_cast<QRgb*>(bits + y * stride) + area.left();
    const auto* s = reinterpret_cast<const QRgb*>(picture.constScanLine(y - at.y())) + (area.left() - at.x());
    for (int i = 0; i < area.width(); ++i) {
      const QRgb p = s[i];
      const std::uint32_t alpha = qAlpha(p);
      if (alpha == 255) {
        d[i] = p;
      } else if (alpha != 0) {
        d[i] = p + byte_mul(d[i], 255 - alpha);
      }
    }
  }
}

QImage* plain_target(QPainter& painter) {
  auto* device = painter.device();
  if (device == nullptr || device->devType() != QInternal::Image || painter.hasClipping() ||
      painter.opacity() != 1.0 || painter.compositionMode() != QPainter::CompositionMode_SourceOver ||
      !painter.testRenderHint(QPainter::Antialiasing) || painter.deviceTransform() != painter.worldTransform()) {
    return nullptr;
  }
  auto* image = static_cast<QImage*>(device);
  if (image->format() != QImage::Format_ARGB32_Premultiplied || !image->isDetached()) return nullptr;
  return image;
}

}  // namespace korvel::map_widget
