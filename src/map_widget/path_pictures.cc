#include "map_widget/path_pictures.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRect>

#include "map_widget/frame.h"
#include "map_widget/picture_blend.h"

namespace korvel::map_widget {
namespace {

// Beyond this many pictures (a map of items at scattered fractions) the
// pictures start again.
constexpr std::size_t kMostPictures = 4096;
// Pixels past an item's points that its antialiased edge or a round cap
// can touch.
constexpr int kPad = 2;
// The widest and tallest picture, in pixels.
constexpr int kMostSide = 160;
// Steps of a pixel the keys take points in: those Qt's rasterisers take
// them in, finer for curves.
constexpr double kSteps = 64.0;
constexpr double kCurveSteps = 4096.0;

enum Kind : std::uint64_t { kFill = 1, kLine = 2 };

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h = (h ^ v) * 0x9E3779B97F4A7C15ULL;
  return h ^ (h >> 31);
}

// The points' bounds in pixels, and whether a picture can hold them.
struct Bounds {
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
  double x1 = -x0, y1 = -x0;
  void add(QPointF p) {
    x0 = std::min(x0, p.x());
    y0 = std::min(y0, p.y());
    x1 = std::max(x1, p.x());
    y1 = std::max(y1, p.y());
  }
  bool fits() const {
    constexpr double most = kMostSide - 2 * kPad - 2;
    return x0 > -1e7 && y0 > -1e7 && x1 < 1e7 && y1 < 1e7 && x1 - x0 <= most && y1 - y0 <= most;
  }
  QPoint origin() const { return {static_cast<int>(std::floor(x0)) - kPad, static_cast<int>(std::floor(y0)) - kPad}; }
  QPoint end() const {
    return {static_cast<int>(std::floor(x1)) + 1 + kPad, static_cast<int>(std::floor(y1)) + 1 + kPad};
  }
  // Whether nothing of the item lands on `target`.
  bool off(const QImage& target) const {
    const QPoint low = origin(), high = end();
    return high.x() <= 0 || high.y() <= 0 || low.x() >= target.width() || low.y() >= target.height();
  }
};

// What an item wholly off its target leaves there: a quarter of the items a
// tile looks up lie just past its edges, and need no key.
PathPictures::Placed nothing(QImage& target) {
  static const QImage none;
  return {&target, QPoint(), &none};
}

// A point in whole steps from the picture's origin: a picture is under 2^24
// steps across.
struct Stepped {
  std::uint64_t x = 0, y = 0;
  // With the element's type, in one word of a key.
  std::uint64_t word(int type) const { return static_cast<std::uint64_t>(type) << 48 | x << 24 | y; }
  // In pixels from the origin, as the rasteriser takes the point.
  QPointF at(double steps) const { return {static_cast<double>(x) / steps, static_cast<double>(y) / steps}; }
};

// Fills round a point to the nearest step, thin lines cut it down.
Stepped stepped(QPointF p, QPoint origin, double steps, bool round) {
  const double bias = round ? 0.5 : 0.0;
  return {static_cast<std::uint64_t>(std::floor(p.x() * steps + bias) - origin.x() * steps),
          static_cast<std::uint64_t>(std::floor(p.y() * steps + bias) - origin.y() * steps)};
}

// `p` under `t`, of type `type`, on the values QTransform::map gives, inline
// for the painter's usual whole-pixel moves and zoom: a call into Qt for each
// point of thousands of items. Inlined where it is called, the switch of
// each point is left to a branch the painter's one type always takes.
[[gnu::always_inline]] inline QPointF mapped(const QTransform& t, QTransform::TransformationType type, QPointF p) {
  switch (type) {
    // Qt takes a matrix within a rounding error of no scale as none.
    case QTransform::TxNone: return p;
    case QTransform::TxTranslate: return {p.x() + t.dx(), p.y() + t.dy()};
    case QTransform::TxScale: return {t.m11() * p.x() + t.dx(), t.m22() * p.y() + t.dy()};
    default: return t.map(p);
  }
}

}  // namespace

std::unique_ptr<PathPictures::Store> PathPictures::store() { return std::make_unique<Store>(kMostPictures); }

PathPictures::Store& PathPictures::shared_store() {
  // Never destroyed, as the pool's threads that use it are not.
  static Store* const pictures = new Store(kMostPictures);
  return *pictures;
}

PathPictures::PathPictures() : pictures_(kMostPictures) {}

PathPictures::PathPictures(Store& shared) : pictures_(shared, kMostPictures) {}

bool PathPictures::Key::push(std::uint64_t word) {
  if (size == kMostWords) return false;
  words[size++] = word;
  return true;
}

std::size_t PathPictures::KeyHash::operator()(const Key& k) const {
  std::uint64_t h = k.size;
  for (std::size_t i = 0; i < k.size; ++i) h = mix(h, k.words[i]);
  return static_cast<std::size_t>(h);
}

std::optional<PathPictures::Placed> PathPictures::fill(QPainter& painter, const QPainterPath& path,
                                                       const QColor& color) {
  return fill_elements(painter, path.elementCount(), [&](int i) { return path.elementAt(i); },
                       path.fillRule() == Qt::WindingFill, color, &path);
}

std::optional<PathPictures::Placed> PathPictures::fill_polygon(QPainter& painter, std::span<const QPointF> points,
                                                               const QColor& color) {
  // The elements the path of the polygon holds: a move to the first point,
  // a line to each other and one back to the first. A path drops a line to
  // a point (nearly) equal to the last and a polygon of such points takes
  // the path itself.
  auto apart = [](QPointF a, QPointF b) {
    auto differ = [](double u, double v) { return std::abs(u - v) * 1e6 > std::max(std::abs(u), std::abs(v)) + 1.0; };
    return differ(a.x(), b.x()) || differ(a.y(), b.y());
  };
  bool plain = points.size() >= 2 && points.size() + 3 <= kMostWords;
  for (std::size_t i = 0; plain && i < points.size(); ++i) {
    const QPointF p = points[i];
    plain = std::isfinite(p.x()) && std::isfinite(p.y()) && std::abs(p.x()) < 1e9 && std::abs(p.y()) < 1e9 &&
            apart(p, points[(i + 1) % points.size()]);
  }
  if (!plain) return fill(painter, polygon_path(points), color);
  const int count = static_cast<int>(points.size()) + 1;
  return fill_elements(
      painter, count,
      [&](int i) {
        const QPointF p = points[static_cast<std::size_t>(i) % points.size()];
        return QPainterPath::Element{p.x(), p.y(), i == 0 ? QPainterPath::MoveToElement : QPainterPath::LineToElement};
      },
      false, color, nullptr);
}

template <class ElementAt>
std::optional<PathPictures::Placed> PathPictures::fill_elements(QPainter& painter, int count,
                                                                const ElementAt& element_at, bool winding,
                                                                const QColor& color, const QPainterPath* path) {
  QImage* target = plain_target(painter);
  const QTransform t = painter.worldTransform();
  const QTransform::TransformationType type = t.type();
  if (target == nullptr || count == 0 || static_cast<std::size_t>(count) + 2 > kMostWords ||
      type == QTransform::TxProject) {
    return std::nullopt;
  }
  std::array<QPointF, kMostWords> points;
  std::array<QPainterPath::ElementType, kMostWords> types;
  Bounds bounds;
  bool curved = false;
  for (int i = 0; i < count; ++i) {
    const auto n = static_cast<std::size_t>(i);
    const QPainterPath::Element e = element_at(i);
    points[n] = mapped(t, type, QPointF(e.x, e.y));
    types[n] = e.type;
    bounds.add(points[n]);
    curved = curved || e.type == QPainterPath::CurveToElement;
  }
  if (!bounds.fits() || (curved && path == nullptr)) return std::nullopt;
  if (bounds.off(*target)) return nothing(*target);
  const QPoint origin = bounds.origin();
  const double steps = curved ? kCurveSteps : kSteps;
  std::array<Stepped, kMostWords> at;
  Key& key = key_;
  key.size = 0;
  (void)key.push(kFill | std::uint64_t{winding} << 8 | std::uint64_t{curved} << 9);
  (void)key.push(color.rgba64());
  for (int i = 0; i < count; ++i) {
    const auto n = static_cast<std::size_t>(i);
    at[n] = stepped(points[n], origin, steps, true);
    (void)key.push(at[n].word(types[n]));
  }
  if (curved) {
    // Flattened before they are rounded, curves are drawn as given, moved
    // by whole pixels.
    const QTransform moved(t.m11(), t.m12(), t.m21(), t.m22(), t.dx() - origin.x(), t.dy() - origin.y());
    return placed(*target, key, origin, bounds.end(), false, [&](QPainter& p) {
      p.setTransform(moved);
      p.fillPath(*path, color);
    });
  }
  // A polygon is drawn from its points in the steps Qt rounds them to, all
  // its rasteriser sees of them: the picture holds what the painter draws
  // for any polygon of this key.
  return placed(*target, key, origin, bounds.end(), false, [&](QPainter& p) {
    QPainterPath rounded;
    rounded.setFillRule(winding ? Qt::WindingFill : Qt::OddEvenFill);
    for (int i = 0; i < count; ++i) {
      const auto n = static_cast<std::size_t>(i);
      const QPointF q = at[n].at(kSteps);
      if (types[n] == QPainterPath::MoveToElement) rounded.moveTo(q); else rounded.lineTo(q);
    }
    p.fillPath(rounded, color);
  });
}

std::optional<PathPictures::Placed> PathPictures::line(QPainter& painter, QPointF from, QPointF to, const QPen& pen) {
  QImage* target = plain_target(painter);
  const QTransform& t = painter.worldTransform();
  const QTransform::TransformationType type = t.type();
  if (target == nullptr || type == QTransform::TxProject) return std::nullopt;
  // What the key takes of the pen, found once for the pen the lines in a
  // row share.
  // Taken over in place: a pen made afresh starts from Qt's default pen,
  // whose count of holders every drawing thread touches, and a level's
  // exits switch between their styles' pens line by line.
  if (!pen_made_ || !(pen_.pen == pen)) {
    Pen& facts = pen_;
    facts.pen = pen;
    facts.usable = pen.isCosmetic() && pen.widthF() <= 1.0 && pen.brush().style() == Qt::SolidPattern &&
                   pen.dashOffset() == 0.0 && (pen.style() == Qt::SolidLine || pen.style() == Qt::CustomDashLine);
    facts.dashes.clear();
    if (facts.usable && pen.style() == Qt::CustomDashLine) facts.dashes = pen.dashPattern();
    facts.usable = facts.usable && static_cast<std::size_t>(facts.dashes.size()) + 5 <= kMostWords;
    facts.head = kLine | static_cast<std::uint64_t>(pen.capStyle()) << 8 |
                 static_cast<std::uint64_t>(facts.dashes.size()) << 32;
    facts.color = pen.color().rgba64();
    facts.width = std::bit_cast<std::uint64_t>(pen.widthF());
    pen_made_ = true;
  }
  if (!pen_.usable) return std::nullopt;
  const QList<qreal>& dashes = pen_.dashes;
  const QPointF a = mapped(t, type, from), b = mapped(t, type, to);
  Bounds bounds;
  bounds.add(a);
  bounds.add(b);
  if (!bounds.fits()) return std::nullopt;
  if (bounds.off(*target)) return nothing(*target);
  const QPoint origin = bounds.origin();
  const Stepped start = stepped(a, origin, kSteps, false), finish = stepped(b, origin, kSteps, false);
  Key& key = key_;
  key.size = 0;
  (void)key.push(pen_.head);
  (void)key.push(pen_.color);
  (void)key.push(pen_.width);
  for (const qreal d : dashes) (void)key.push(std::bit_cast<std::uint64_t>(d));
  (void)key.push(start.word(0));
  (void)key.push(finish.word(1));
  // Qt's thin-line stroker blends each pixel column of a line that runs
  // more across than down on its own, taking its lock each time, and a line
  // that runs down once for all its rows. Swapped, such a line draws as one
  // that runs down, on the same pixels turned; within a step of the
  // diagonal the stroker could take the other axis as the longer.
  const auto across = static_cast<std::int64_t>(finish.x) - static_cast<std::int64_t>(start.x);
  const auto down = static_cast<std::int64_t>(finish.y) - static_cast<std::int64_t>(start.y);
  const bool transposed = std::abs(across) > std::abs(down) + 1;
  // Drawn from its ends in the steps the stroker cuts them to, all it sees
  // of them, the segment's picture holds what the painter draws for any
  // segment of this key, even one whose ends sit a rounding error either
  // side of a step.
  return placed(*target, key, origin, bounds.end(), transposed, [&](QPainter& p) {
    const QPointF first = start.at(kSteps), last = finish.at(kSteps);
    QPainterPath path(transposed ? first.transposed() : first);
    path.lineTo(transposed ? last.transposed() : last);
    p.strokePath(path, pen);
  });
}

template <class Draw>
std::optional<PathPictures::Placed> PathPictures::placed(QImage& target, const Key& key, QPoint origin, QPoint end,
                                                         bool transposed, const Draw& draw) {
  const Picture* picture = pictures_.find(key, [&] {
    const int width = end.x() - origin.x(), height = end.y() - origin.y();
    const int across = transposed ? height : width, down = transposed ? width : height;
    if (scratch_.isNull()) scratch_ = QImage(kMostSide, kMostSide, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < down; ++y) std::memset(scratch_.scanLine(y), 0, static_cast<std::size_t>(across) * 4);
    {
      QPainter p(&scratch_);
      p.setRenderHint(QPainter::Antialiasing);
      draw(p);
    }
    auto pixel = [&](int x, int y) {
      return transposed ? reinterpret_cast<const QRgb*>(scratch_.constScanLine(x))[y]
                        : reinterpret_cast<const QRgb*>(scratch_.constScanLine(y))[x];
    };
    // Kept to its inked pixels, which are all a copy blends.
    QRect inked;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (qAlpha(pixel(x, y)) != 0) inked |= QRect(x, y, 1, 1);
      }
    }
    Picture made;
    made.offset = inked.topLeft();
    if (!inked.isEmpty()) {
      made.image = QImage(inked.size(), QImage::Format_ARGB32_Premultiplied);
      for (int y = 0; y < inked.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(made.image.scanLine(y));
        for (int x = 0; x < inked.width(); ++x) row[x] = pixel(inked.left() + x, inked.top() + y);
      }
    }
    return made;
  });
  if (picture == nullptr) return std::nullopt;
  return Placed{&target, origin + picture->offset, &picture->image};
}

}  // namespace korvel::map_widget
