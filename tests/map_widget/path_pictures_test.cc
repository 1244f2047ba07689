// Small fills and thin lines blended from pictures against the painter's
// own drawing of the same items, on tables of cases: each item at a few
// places whole pixels apart, which share one picture, and the painter
// states under which a picture would land otherwise.

#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <thread>
#include <vector>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <gtest/gtest.h>

#include "map_widget/path_pictures.h"
#include "map_widget/picture_blend.h"
#include "pixel_difference.h"
#include "ui/qt_app.h"

namespace korvel::map_widget {
namespace {

using test::largest_difference;

constexpr int kSide = 128;
const QColor kGrey(164, 164, 164);

QPainterPath polygon(std::initializer_list<QPointF> points) {
  QPainterPath p;
  for (QPointF q : points) {
    if (p.elementCount() == 0) p.moveTo(q); else p.lineTo(q);
  }
  p.closeSubpath();
  return p;
}

// A polygon's corners, from its path: each element but the closing one.
std::vector<QPointF> test_points(const QPainterPath& path) {
  std::vector<QPointF> out;
  for (int i = 0; i + 1 < path.elementCount(); ++i) out.emplace_back(path.elementAt(i).x, path.elementAt(i).y);
  return out;
}

QPainterPath circle(QPointF centre, double radius) {
  QPainterPath p;
  p.addEllipse(centre, radius, radius);
  return p;
}

// A tile's picture with something under what is drawn: clear corners, a
// faint room of another level, an opaque label box.
QImage tile() {
  QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.fillRect(QRect(16, 16, 80, 40), QColor(48, 112, 192, 60));
  p.fillRect(QRect(40, 70, 60, 30), QColor(0, 0, 0));
  return image;
}

// The painter as a tile sets it: `scale` pixels a unit from (dx, dy).
void set_up(QPainter& painter, double scale, QPointF offset) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(offset);
  painter.scale(scale, scale);
}

// Where the painter draws an item's copies from, whole pixels apart as
// tiles are, and a third of a pixel off them, where the copy needs a
// picture of its own.
const QPointF kSteps[] = {{0, 0}, {7, 0}, {0, 5}, {13, 11}, {-9, 17}};
const QPointF kOffStep(21.33, 3.0);

TEST(PathPicturesTest, FillsFromPicturesMatchThePaintersOwn) {
  korvel::test::qt_app();
  auto arrowhead = [](QPointF tip, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    auto turned = [&](double x, double y) { return tip + QPointF(x * c - y * s, x * s + y * c); };
    return polygon({tip, turned(-0.1, 0.1), turned(-0.1, -0.1)});
  };
  struct Case {
    const char* what;
    double scale;
    QPointF offset;
    QPainterPath path;
    QColor color;
    // Curves are flattened before Qt rounds their points; copies a whole
    // pixel apart may round a step apart.
    int tolerance = 0;
  } cases[] = {
      {"an arrowhead along a slanting line", 15, {3.3, 5.7}, arrowhead({2.1, 1.3}, 0.7), QColor(164, 164, 164, 200)},
      {"an arrowhead pointing west, zoomed in", 55, {-40, -20}, arrowhead({1.6875, 1.0}, M_PI), kGrey},
      {"a faint up triangle", 15, {0, 0.5}, polygon({{2.34, 1.58}, {2.26, 1.74}, {2.42, 1.74}}), QColor(164, 164, 164, 33)},
      {"a down triangle at an odd scale", 7.3, {1.3, 2.9}, polygon({{4.66, 5.42}, {4.58, 5.26}, {4.74, 5.26}}), kGrey},
      {"a secret room's diamond", 40, {-20, 0.25},
       polygon({{1.16, 0.58}, {1.24, 0.66}, {1.16, 0.74}, {1.08, 0.66}}), QColor(201, 164, 92)},
      {"a label's box at a fraction of a pixel", 15, {0.5, 0.25}, polygon({{1.5, 0.75}, {4.5, 0.75}, {4.5, 1.5}, {1.5, 1.5}}),
       QColor(0, 0, 0, 128)},
      {"a triangle over the tile's left edge, and past it", 15, {-35.6, 40}, polygon({{2.34, 1.58}, {2.26, 1.74}, {2.42, 1.74}}), kGrey},
      {"a stub's dot", 15, {3, 5}, circle({2.4, 1.0}, 0.075), kGrey, 2},
      {"the player's disc, zoomed in", 40, {-7.5, 2.25}, circle({1.0, 0.5}, 0.125), QColor(0, 0, 255), 2},
  };
  for (const Case& c : cases) {
    // A polygon's picture is keyed from its path, or from its points alone.
    const bool curved = c.path.elementCount() > 1 && c.path.elementAt(1).isCurveTo();
    const std::vector<QPointF> corners = curved ? std::vector<QPointF>() : test_points(c.path);
    for (const bool from_points : {false, true}) {
      if (from_points && corners.empty()) continue;
      QImage by_pictures = tile(), by_painter = tile();
      PathPictures pictures;
      int placed = 0;
      {
        QPainter a(&by_pictures), b(&by_painter);
        std::vector<QPointF> steps(std::begin(kSteps), std::end(kSteps));
        steps.push_back(kOffStep);
        for (const QPointF step : steps) {
          a.resetTransform();
          b.resetTransform();
          set_up(a, c.scale, c.offset + step);
          set_up(b, c.scale, c.offset + step);
          if (const auto p = from_points ? pictures.fill_polygon(a, corners, c.color) : pictures.fill(a, c.path, c.color)) {
            blend_picture(*p->target, p->at, *p->picture);
            ++placed;
          } else {
            a.fillPath(c.path, c.color);
          }
          b.fillPath(c.path, c.color);
        }
      }
      // The first copy is drawn by the painter, the others come from its
      // picture; the one off the whole pixels is met once, and drawn so.
      EXPECT_EQ(placed, static_cast<int>(std::size(kSteps)) - 1) << c.what << (from_points ? ", from its points" : "");
      EXPECT_LE(largest_difference(by_pictures, by_painter), c.tolerance)
          << c.what << (from_points ? ", from its points" : "");
    }
  }
}

// Threads drawing one view share their pictures: an item the first of
// them drew is taken from a picture by the next to meet it, on any thread,
// and the picture is made once.
TEST(PathPicturesTest, ThreadsOfOneStoreShareEachPicture) {
  korvel::test::qt_app();
  const std::unique_ptr<PathPictures::Store> store = PathPictures::store();
  const QPainterPath head = polygon({{2.34, 1.58}, {2.26, 1.74}, {2.42, 1.74}});
  // The arrowhead met by `pictures` at a whole-pixel step; the picture it
  // is taken from, if any.
  auto met = [&](PathPictures& pictures, QPointF step) -> const QImage* {
    QImage image = tile();
    QPainter p(&image);
    set_up(p, 15, QPointF(0, 0.5) + step);
    const auto placed = pictures.fill(p, head, kGrey);
    return placed ? placed->picture : nullptr;
  };
  PathPictures first(*store);
  const QImage* by_first = met(first, kSteps[0]);
  const QImage* by_second = nullptr;
  const QImage* by_third = nullptr;
  std::thread([&] {
    PathPictures second(*store);
    by_second = met(second, kSteps[1]);
  }).join();
  by_third = met(first, kSteps[2]);
  std::thread([&] {
    PathPictures fourth(*store);
    EXPECT_EQ(met(fourth, kSteps[3]), by_second) << "a later thread made a picture of its own";
  }).join();
  EXPECT_EQ(by_first, nullptr) << "the first meeting of all is drawn by the painter";
  EXPECT_NE(by_second, nullptr) << "another thread's second meeting drew without a picture";
  EXPECT_EQ(by_third, by_second) << "the first thread made a picture of its own";
  // Threads of another store, another view's, make their own.
  PathPictures other;
  EXPECT_EQ(met(other, kSteps[4]), nullptr);
}

// A cosmetic pen as the frame builds one, dashes in pixels.
QPen pen(QColor color, std::vector<double> dashes = {}, bool round_cap = false, double width = 1.0) {
  QPen p(color);
  p.setWidthF(width);
  p.setCosmetic(true);
  p.setCapStyle(round_cap ? Qt::RoundCap : Qt::FlatCap);
  p.setJoinStyle(Qt::RoundJoin);
  if (!dashes.empty()) p.setDashPattern(QList<qreal>(dashes.begin(), dashes.end()));
  return p;
}

// Lines from pictures land where each line drawn whole would, dashed from
// its start: on a canvas with room around the tile, so that Qt does not
// cut the line at the tile's edge and start its dashes again there.
TEST(PathPicturesTest, LinesFromPicturesMatchEachLineDrawnWhole) {
  korvel::test::qt_app();
  struct Case {
    const char* what;
    double scale;
    QPointF offset, from, to;
    QPen pen;
  } cases[] = {
      {"a stub east", 15, {3, 5}, {1, 1}, {1.4, 1}, pen(kGrey)},
      {"a faint link across, at a fraction", 15, {3.5, 5.25}, {0.4, 2.0125}, {3.6, 2.0125}, pen(QColor(164, 164, 164, 40))},
      {"a faint link down, dashed", 40, {0.5, -3}, {0.61, 0.2}, {0.61, 1.8}, pen(QColor(164, 164, 164, 51), {6.4, 4.0})},
      {"shallow and leftwards, dashed", 40, {2.25, 1.5}, {2.4, 0.9}, {0.2, 1.3}, pen(QColor(164, 164, 164, 120), {6.4, 4.0})},
      {"steep and upwards, dotted", 40, {0, 0.5}, {1.1, 2.3}, {1.3, 0.2}, pen(kGrey, {0.8, 4.0}, true)},
      {"on the diagonal, dotted", 15, {1, 2}, {0.5, 0.5}, {3.5, 3.5}, pen(QColor(164, 164, 164, 100), {0.3, 1.5}, true)},
      {"a secret link, zoomed out", 7.3, {1.3, 2.9}, {0.5, 8.1}, {9.7, 9.9}, pen(kGrey, {0.876, 0.584})},
      {"half a pixel wide", 15, {3, 5}, {0.4, 3.0}, {4.6, 1.0}, pen(kGrey, {}, false, 0.5)},
      {"out over the tile's left edge, dashed", 15, {-20, 10}, {0.2, 1.1}, {2.9, 1.1}, pen(kGrey, {2.4, 1.5})},
      {"out over the tile's bottom edge", 40, {10, 90}, {0.3, -0.4}, {0.5, 1.5}, pen(QColor(164, 164, 164, 90))},
      // Past an edge, a line's own shade reaches in, or nothing of it does.
      {"just past the tile's top edge", 15, {3, -15.3}, {1, 1}, {2.5, 1}, pen(kGrey)},
      {"just past the tile's bottom edge, dashed", 15, {3, 113.3}, {1, 1}, {3, 1}, pen(kGrey, {2.4, 1.5})},
      {"at the tile's right edge, and wholly past it", 15, {111.4, 3}, {1, 1}, {1, 3}, pen(kGrey)},
  };
  constexpr int kMargin = 64;
  for (const Case& c : cases) {
    QImage by_pictures = tile();
    QImage whole(kSide + 2 * kMargin, kSide + 2 * kMargin, QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    {
      QPainter p(&whole);
      p.drawImage(kMargin, kMargin, by_pictures);
    }
    PathPictures pictures;
    // Met once before on another tile, so that every copy here is blended
    // from its picture: Qt's own drawing on the tile would cut a line at
    // the tile's edge, and restart its dashes there.
    {
      QImage other = tile();
      QPainter p(&other);
      set_up(p, c.scale, c.offset);
      EXPECT_FALSE(pictures.line(p, c.from, c.to, c.pen)) << c.what;
    }
    int placed = 0;
    {
      QPainter a(&by_pictures), b(&whole);
      for (const QPointF step : kSteps) {
        a.resetTransform();
        b.resetTransform();
        set_up(a, c.scale, c.offset + step);
        set_up(b, c.scale, c.offset + step + QPointF(kMargin, kMargin));
        const QPointF from = c.from, to = c.to;
        if (const auto p = pictures.line(a, from, to, c.pen)) {
          blend_picture(*p->target, p->at, *p->picture);
          ++placed;
        } else {
          QPainterPath path(from);
          path.lineTo(to);
          a.strokePath(path, c.pen);
        }
        QPainterPath path(from);
        path.lineTo(to);
        b.strokePath(path, c.pen);
      }
    }
    EXPECT_EQ(placed, static_cast<int>(std::size(kSteps))) << c.what;
    EXPECT_EQ(largest_difference(by_pictures, whole.copy(kMargin, kMargin, kSide, kSide)), 0) << c.what;
  }
}

// One thread's pictures meet pen after pen, as a tile's exits alternate
// styles; each line lands as its own pen draws it, and a pen no picture
// can hold is declined even right after one that could.
TEST(PathPicturesTest, EachPenInARowDrawsItsOwnLine) {
  korvel::test::qt_app();
  QPen offset = pen(kGrey, {2.4, 1.5});
  offset.setDashOffset(1.0);
  const struct {
    const char* what;
    QPen pen;
    bool held;
    // Its line met already, under an earlier row.
    bool again = false;
  } pens[] = {
      {"solid", pen(kGrey), true},
      {"dashed", pen(kGrey, {2.4, 1.5}), true},
      {"dashed the other way round", pen(kGrey, {1.5, 2.4}), true},
      {"two pixels wide", pen(kGrey, {}, false, 2.0), false},
      {"solid and faint", pen(QColor(164, 164, 164, 60)), true},
      {"dashes moved on", offset, false},
      {"dotted with round caps", pen(kGrey, {0.3, 1.5}, true), true},
      {"solid again", pen(kGrey), true, true},
  };
  const QPointF from(0.3, 1.1), to(2.9, 1.1);
  PathPictures pictures;
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : pens) {
      QImage by_picture = tile(), drawn = tile();
      QPainter a(&by_picture), b(&drawn);
      set_up(a, 15, {3, 5});
      set_up(b, 15, {3, 5});
      QPainterPath path(from);
      path.lineTo(to);
      const auto placed = pictures.line(a, from, to, c.pen);
      // Met first in the first round, from a picture in the second.
      EXPECT_EQ(placed.has_value(), c.held && (round == 1 || c.again)) << c.what;
      if (placed) blend_picture(*placed->target, placed->at, *placed->picture);
      else a.strokePath(path, c.pen);
      b.strokePath(path, c.pen);
      a.end();
      b.end();
      EXPECT_EQ(largest_difference(by_picture, drawn), 0) << c.what;
    }
  }
}

// Where a picture blended by hand would land otherwise than the painter's
// drawing, or cannot hold the item, the pictures decline every time and
// the caller draws.
TEST(PathPicturesTest, PicturesDeclineWhatACopyWouldChange) {
  korvel::test::qt_app();
  const QPainterPath triangle = polygon({{1.0, 0.5}, {0.9, 0.6}, {0.9, 0.4}});
  const QPainterPath wide = polygon({{0.1, 0.1}, {5.0, 0.1}, {5.0, 0.5}});
  QLinearGradient gradient(QPointF(0, 0), QPointF(1, 0));
  gradient.setColorAt(0, Qt::white);
  gradient.setColorAt(1, Qt::black);
  QPen faded = pen(kGrey);
  faded.setBrush(gradient);
  QPen offset = pen(kGrey, {2.0, 1.0});
  offset.setDashOffset(1.5);
  QPen scaled = pen(kGrey);
  scaled.setCosmetic(false);
  auto nothing = [](QPainter&) {};
  struct Case {
    const char* what;
    std::function<void(QPainter&)> set_up;
    QPainterPath path;  // filled, when there is no line
    QPen line_pen;
    QImage::Format format = QImage::Format_ARGB32_Premultiplied;
  } cases[] = {
      {"a fading painter", [](QPainter& p) { p.setOpacity(0.5); }, triangle, {}},
      {"a clipped painter", [](QPainter& p) { p.setClipRect(QRectF(0, 0, 2, 2)); }, triangle, {}},
      {"another blend", [](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Plus); }, triangle, {}},
      {"no antialiasing", [](QPainter& p) { p.setRenderHint(QPainter::Antialiasing, false); }, triangle, {}},
      {"a perspective", [](QPainter& p) { p.setTransform(QTransform(40, 0, 0.001, 0, 40, 0.002, 0, 0, 1)); }, triangle, {}},
      {"a picture of another format", nothing, triangle, {}, QImage::Format_RGB32},
      {"more than a picture holds", nothing, wide, {}},
      {"a line two pixels wide", nothing, {}, pen(kGrey, {}, false, 2.0)},
      {"a line whose width scales", nothing, {}, scaled},
      {"a line in a gradient", nothing, {}, faded},
      {"a line with its dashes moved on", nothing, {}, offset},
  };
  for (const Case& c : cases) {
    QImage image(kSide, kSide, c.format);
    image.fill(Qt::transparent);
    QPainter p(&image);
    set_up(p, 40, {0, 0});
    c.set_up(p);
    PathPictures pictures;
    for (int i = 0; i < 3; ++i) {
      if (c.path.isEmpty()) {
        EXPECT_FALSE(pictures.line(p, {0.2, 0.3}, {1.4, 0.6}, c.line_pen)) << c.what;
      } else {
        EXPECT_FALSE(pictures.fill(p, c.path, kGrey)) << c.what;
      }
    }
  }
}

}  // namespace
}  // namespace korvel::map_widget
