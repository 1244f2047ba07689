#include "map_widget/square_pictures.h"

#include <bit>
#include <cmath>

#include <QPainter>

namespace korvel::map_widget {
namespace {

// Beyond this many pictures (a map of rooms at scattered fractions) the
// pictures start again.
constexpr std::size_t kMostPictures = 4096;

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h = (h ^ v) * 0x9E3779B97F4A7C15ULL;
  return h ^ (h >> 31);
}

}  // namespace

SquarePictures::Store& SquarePictures::shared_store() {
  // Never destroyed, as the pool's threads that use it are not.
  static Store* const pictures = new Store(kMostPictures);
  return *pictures;
}

SquarePictures::SquarePictures() : pictures_(kMostPictures) {}

SquarePictures::SquarePictures(Store& shared) : pictures_(shared, kMostPictures) {}

std::size_t SquarePictures::KeyHash::operator()(const Key& k) const {
  std::uint64_t h = mix(k.fill, k.outline);
  for (const double v : {k.scale_x, k.scale_y, k.box_width, k.box_height, k.radius, k.fraction_x, k.fraction_y}) {
    h = mix(h, std::bit_cast<std::uint64_t>(v));
  }
  return static_cast<std::size_t>(mix(h, std::uint64_t{std::bit_cast<std::uint32_t>(k.width)} << 1 | k.round_cap));
}

bool SquarePictures::draw(QPainter& painter, const QRectF& box, double radius, const QColor& fill,
                          const Stroke& outline) {
  // A picture copied under a fading painter or another blend would mix the
  // fill and the outline otherwise than drawing them one after the other.
  const QTransform t = painter.worldTransform();
  if (t.type() > QTransform::TxScale || !(t.m11() > 0) || !(t.m22() > 0) || painter.opacity() != 1.0 ||
      painter.compositionMode() != QPainter::CompositionMode_SourceOver ||
      !painter.testRenderHint(QPainter::Antialiasing) || outline.gradient || !outline.dashes.empty()) {
    return false;
  }
  const double x = t.m11() * box.x() + t.dx();
  const double y = t.m22() * box.y() + t.dy();
  const double across = t.m11() * box.width(), down = t.m22() * box.height();
  if (!(std::abs(x) < 1e7 && std::abs(y) < 1e7 && across >= 0 && across < 512 && down >= 0 && down < 512)) {
    return false;
  }
  const double left = std::floor(x), top = std::floor(y);
  const Key key{fill.rgba64(), outline.color.rgba64(), outline.width, outline.round_cap, t.m11(),   t.m22(),
                box.width(),   box.height(),           radius,        x - left,          y - top};
  // Room for the outline's half width and the antialiased edge.
  const int pad = static_cast<int>(std::ceil(outline.width / 2.0)) + 2;
  const QSize size(static_cast<int>(std::ceil(key.fraction_x + across)) + 2 * pad,
                   static_cast<int>(std::ceil(key.fraction_y + down)) + 2 * pad);
  const QPoint at(static_cast<int>(left) - pad, static_cast<int>(top) - pad);
  // By hand onto a plain picture the painter alone draws on; through the
  // painter where it clips, or onto any other device.
  QImage* plain = nullptr;
  if (auto* device = painter.device(); device != nullptr && device->devType() == QInternal::Image &&
                                       !painter.hasClipping() && painter.deviceTransform() == t) {
    auto* image = static_cast<QImage*>(device);
    if (image->format() == QImage::Format_ARGB32_Premultiplied && image->isDetached()) plain = image;
  }
  // A square wholly off the picture needs no key: a tile looks up the rooms
  // just past its edges too.
  if (plain != nullptr && !QRect(at, size).intersects(plain->rect())) return true;
  const QImage* made = pictures_.find(key, [&] {
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
      QPainter p(&picture);
      p.setRenderHint(QPainter::Antialiasing);
      p.setTransform(QTransform(t.m11(), 0, 0, t.m22(), key.fraction_x + pad, key.fraction_y + pad));
      PainterFrame frame(p);
      frame.Frame::fill_and_outline(QRectF(0, 0, box.width(), box.height()), radius, fill, outline);
    }
    return picture;
  });
  if (made == nullptr) return false;
  if (plain != nullptr) {
    blend_picture(*plain, at, *made);
    return true;
  }
  painter.setWorldTransform(QTransform());
  painter.drawImage(at, *made);
  painter.setWorldTransform(t);
  return true;
}

}  // namespace korvel::map_widget
