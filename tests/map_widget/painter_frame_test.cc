// The painter frame's quick ways of drawing against the general ones they
// stand in for, on tables of cases: a segment drawn as a line and as a
// stroked path, a room's square copied from a picture and drawn afresh.

#include <algorithm>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <gtest/gtest.h>

#include "map_widget/frame.h"
#include "map_widget/square_pictures.h"
#include "pixel_difference.h"
#include "ui/qt_app.h"

namespace korvel::map_widget {
namespace {

using test::largest_difference;

// A 64 by 64 picture over a dark background, the painter at (dx, dy)
// pixels and `scale` pixels a unit, as a tile draws.
QImage drawn(double scale, QPointF offset, const std::function<void(QPainter&)>& draw) {
  QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(20, 20, 24));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(offset);
  painter.scale(scale, scale);
  draw(painter);
  return image;
}

Stroke solid(QColor color, float width = 1.0F, bool round_cap = false) {
  Stroke s;
  s.color = color;
  s.width = width;
  s.round_cap = round_cap;
  return s;
}

TEST(PainterFrameTest, ASegmentDrawnAsALineLandsOnTheSamePixelsAsItsPath) {
  korvel::test::qt_app();
  struct Case {
    const char* what;
    double scale;
    QPointF offset, from, to;
    Stroke stroke;
  } cases[] = {
      {"a stub east, on whole pixels", 15, {3, 5}, {1, 1}, {1.4, 1}, solid(QColor(164, 164, 164))},
      {"across, at a fraction", 15, {3.5, 5.25}, {0.4, 2.0125}, {3.6, 2.0125}, solid(QColor(164, 164, 164))},
      {"diagonal, to an arrow's tip", 40, {-7, 2}, {0.1, 0.1}, {1.2, 0.9}, solid(QColor(164, 164, 164))},
      {"steep, faint", 55, {0, -20}, {0.5, 0.4}, {0.6, 1.3}, solid(QColor(164, 164, 164, 33))},
      {"two pixels wide, round ends", 7.3, {1, 1}, {0.5, 0.5}, {7, 6}, solid(QColor(200, 40, 40), 2.0F, true)},
      {"a point", 15, {3, 5}, {1, 1}, {1, 1}, solid(QColor(164, 164, 164))},
      {"a hundredth of a pixel", 15, {3, 5}, {1, 1}, {1.0007, 1}, solid(QColor(164, 164, 164))},
      {"half a pixel", 15, {3.5, 5.5}, {1, 1}, {1.0, 1.033}, solid(QColor(164, 164, 164))},
  };
  for (const Case& c : cases) {
    const QImage as_line = drawn(c.scale, c.offset, [&](QPainter& p) {
      PainterFrame frame(p);
      frame.stroke_line(c.from, c.to, c.stroke);
    });
    const QImage as_path = drawn(c.scale, c.offset, [&](QPainter& p) {
      PainterFrame frame(p);
      frame.Frame::stroke_line(c.from, c.to, c.stroke);
    });
    EXPECT_EQ(largest_difference(as_line, as_path), 0) << c.what;
  }
  // The painter's pen is the one it had before the frame drew lines.
  QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  painter.setPen(QPen(Qt::green, 3));
  {
    PainterFrame frame(painter);
    frame.stroke_line({1, 1}, {5, 5}, solid(Qt::red));
  }
  EXPECT_EQ(painter.pen(), QPen(Qt::green, 3));
}

TEST(PainterFrameTest, ARoomsSquareCopiedFromAPictureMatchesOneDrawnAfresh) {
  korvel::test::qt_app();
  const QColor outline(0, 0, 0, 26);
  struct Case {
    const char* what;
    double scale;
    QPointF offset;
    QRectF box;
    QColor fill;
  } cases[] = {
      {"on whole pixels", 15, {3, 5}, {1.75, 1.75, 0.5, 0.5}, QColor(48, 112, 192)},
      {"at a fraction of a pixel", 40, {-20, 0.5}, {0.75, 0.7625, 0.5, 0.5}, QColor(192, 48, 48)},
      {"zoomed in", 55, {-30, -25}, {0.75, 0.7625, 0.5, 0.5}, QColor(255, 255, 255)},
      {"zoomed out, odd fractions", 7.3, {1.3, 2.9}, {2.13, 3.71, 0.5, 0.5}, QColor(48, 192, 48)},
      {"half faded", 40, {-20, -20}, {0.75, 0.75, 0.5, 0.5}, QColor(192, 48, 48, 128)},
      {"a faint ghost", 15, {0, 0}, {1.85, 1.65, 0.5, 0.5}, QColor(192, 48, 48, 51)},
      {"across the picture's left edge", 15, {-30, 10}, {1.75, 1.75, 0.5, 0.5}, QColor(48, 112, 192)},
      {"just past the picture's bottom edge, its outline's shade inside", 15, {10, 37.95}, {1.75, 1.75, 0.5, 0.5},
       QColor(48, 112, 192)},
  };
  for (const Case& c : cases) {
    const Stroke edge = solid(outline, 2.0F);
    const QImage afresh = drawn(c.scale, c.offset, [&](QPainter& p) {
      PainterFrame frame(p);
      frame.fill_and_outline(c.box, 0.1, c.fill, edge);
    });
    SquarePictures squares;
    bool copied[2] = {true, false};
    const QImage first = drawn(c.scale, c.offset, [&](QPainter& p) {
      copied[0] = squares.draw(p, c.box, 0.1, c.fill, edge);
      if (!copied[0]) PainterFrame(p).fill_and_outline(c.box, 0.1, c.fill, edge);
    });
    const QImage again =
        drawn(c.scale, c.offset, [&](QPainter& p) { copied[1] = squares.draw(p, c.box, 0.1, c.fill, edge); });
    EXPECT_FALSE(copied[0]) << c.what << ": a square met once is drawn afresh";
    EXPECT_TRUE(copied[1]) << c.what << ": a square met again is copied";
    EXPECT_EQ(largest_difference(first, afresh), 0) << c.what;
    // Blending the fill and outline first rounds apart by one step at most.
    EXPECT_LE(largest_difference(again, afresh), 1) << c.what;
  }
}

// Where a copy would blend otherwise than drawing the fill, then the
// outline, the pictures decline and the caller draws.
TEST(PainterFrameTest, SquarePicturesDeclineWhatACopyWouldChange) {
  korvel::test::qt_app();
  const QRectF box(0.75, 0.75, 0.5, 0.5);
  Stroke dashed = solid(QColor(0, 0, 0, 26), 2.0F);
  dashed.dashes = {0.1F, 0.1F};
  struct Case {
    const char* what;
    std::function<void(QPainter&)> set_up;
    Stroke outline;
  } cases[] = {
      {"a fading painter", [](QPainter& p) { p.setOpacity(0.5); }, solid(QColor(0, 0, 0, 26), 2.0F)},
      {"a rotated painter", [](QPainter& p) { p.rotate(10); }, solid(QColor(0, 0, 0, 26), 2.0F)},
      {"another blend", [](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Plus); },
       solid(QColor(0, 0, 0, 26), 2.0F)},
      {"no antialiasing", [](QPainter& p) { p.setRenderHint(QPainter::Antialiasing, false); },
       solid(QColor(0, 0, 0, 26), 2.0F)},
      {"a dashed outline", [](QPainter&) {}, dashed},
  };
  for (const Case& c : cases) {
    SquarePictures squares;
    const QImage image = drawn(40, {0, 0}, [&](QPainter& p) {
      c.set_up(p);
      for (int i = 0; i < 3; ++i) EXPECT_FALSE(squares.draw(p, box, 0.1, QColor(192, 48, 48), c.outline)) << c.what;
    });
    EXPECT_EQ(image.pixel(40, 40), QColor(20, 20, 24).rgba()) << c.what << ": nothing drawn";
  }
}

// Solid lines gathered and stroked together land where each drawn alone
// would, crossings and overlaps blended twice as drawn twice.
TEST(PainterFrameTest, LinesStrokedTogetherMatchEachDrawnAlone) {
  korvel::test::qt_app();
  using Segment = std::pair<QPointF, QPointF>;
  struct Case {
    const char* what;
    double scale;
    QPointF offset;
    std::vector<Segment> segments;
    Stroke stroke;
  } cases[] = {
      {"a room's stubs and links", 15, {3, 5}, {{{1, 1}, {1.4, 1}}, {{1.4, 1}, {2.6, 1}}, {{1, 1}, {1, 1.4}}},
       solid(QColor(164, 164, 164))},
      {"crossing, faint", 40, {-7, 2}, {{{0.1, 0.1}, {1.2, 0.9}}, {{0.1, 0.9}, {1.2, 0.1}}, {{0.6, 0}, {0.6, 1.4}}},
       solid(QColor(164, 164, 164, 40))},
      {"one over another, faint", 40, {0, 0}, {{{0.2, 0.5}, {1.4, 0.5}}, {{0.4, 0.5}, {1.0, 0.5}}},
       solid(QColor(164, 164, 164, 60))},
      {"off the picture's edge", 15, {-20, -10}, {{{0.5, 0.8}, {9, 0.8}}, {{2, -3}, {2, 9}}},
       solid(QColor(164, 164, 164))},
      {"two pixels wide, round ends", 7.3, {1, 1}, {{{0.5, 0.5}, {7, 6}}, {{7, 0.5}, {0.5, 6}}},
       solid(QColor(200, 40, 40, 128), 2.0F, true)},
  };
  for (const Case& c : cases) {
    const QImage together = drawn(c.scale, c.offset, [&](QPainter& p) {
      PainterFrame frame(p);
      for (const auto& [from, to] : c.segments) frame.stroke_line(from, to, c.stroke);
    });
    const QImage alone = drawn(c.scale, c.offset, [&](QPainter& p) {
      for (const auto& [from, to] : c.segments) PainterFrame(p).Frame::stroke_line(from, to, c.stroke);
    });
    EXPECT_EQ(largest_difference(together, alone), 0) << c.what;
  }
}

// A dashed line that runs over several tiles, or off the canvas, dashes as
// the same line on one picture large enough to hold it whole.
TEST(PainterFrameTest, ADashedLineCutByTheEdgesDashesAsOneLine) {
  korvel::test::qt_app();
  auto dashed = [](std::vector<float> dashes, bool round_cap = false) {
    Stroke s = solid(QColor(164, 164, 164), 1.0F, round_cap);
    s.dashes = std::move(dashes);
    return s;
  };
  struct Case {
    const char* what;
    double scale;
    QPointF from, to;
    Stroke stroke;
  } cases[] = {
      {"across, dashed", 55, {-0.8, 0.3137}, {2.9, 0.3137}, dashed({0.16F, 0.10F})},
      {"across, leftwards", 55, {2.9, 0.3137}, {-0.8, 0.3137}, dashed({0.16F, 0.10F})},
      {"down, dotted", 40, {0.61, -1.2}, {0.61, 2.5}, dashed({0.02F, 0.10F}, true)},
      {"diagonal, secret", 15, {-3.1, -2.3}, {9.7, 6.1}, dashed({0.12F, 0.08F})},
      {"steep, upwards", 40, {1.9, 2.6}, {1.1, -1.4}, dashed({0.16F, 0.10F})},
  };
  // A 96 by 64 canvas in six tiles of 32 by 32, against a picture with 64
  // pixels more on every side.
  constexpr int kTile = 32, kMargin = 64;
  for (const Case& c : cases) {
    QImage whole(96 + 2 * kMargin, 64 + 2 * kMargin, QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    {
      QPainter p(&whole);
      p.setRenderHint(QPainter::Antialiasing);
      p.translate(kMargin, kMargin);
      p.scale(c.scale, c.scale);
      PainterFrame(p).stroke_line(c.from, c.to, c.stroke);
    }
    QImage tiled(96, 64, QImage::Format_ARGB32_Premultiplied);
    tiled.fill(Qt::transparent);
    QPainter onto(&tiled);
    for (int y = 0; y < 64; y += kTile) {
      for (int x = 0; x < 96; x += kTile) {
        QImage tile(kTile, kTile, QImage::Format_ARGB32_Premultiplied);
        tile.fill(Qt::transparent);
        {
          QPainter p(&tile);
          p.setRenderHint(QPainter::Antialiasing);
          p.translate(-x, -y);
          p.scale(c.scale, c.scale);
          PainterFrame(p).stroke_line(c.from, c.to, c.stroke);
        }
        onto.drawImage(x, y, tile);
      }
    }
    onto.end();
    // The cut line's slope is reckoned from other ends: its edges may round
    // a few steps apart, where a dash out of place differs by its whole
    // strength.
    EXPECT_LE(largest_difference(tiled, whole.copy(kMargin, kMargin, 96, 64)), 8) << c.what;
  }
}

// A picture blended by hand lands on exactly the pixels drawImage gives it,
// over backgrounds clear, solid and faint, at the image's edges too.
TEST(PainterFrameTest, APictureBlendedByHandMatchesDrawImage) {
  korvel::test::qt_app();
  // A room's square as the pictures hold it: a rounded fill, an outline,
  // antialiased edges and clear corners.
  auto square = [](QColor fill) {
    QImage picture(13, 11, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setTransform(QTransform(15, 0, 0, 15, 2.3, 1.7));
    PainterFrame(p).Frame::fill_and_outline(QRectF(0, 0, 0.5, 0.5), 0.1, fill, solid(QColor(0, 0, 0, 26), 2.0F));
    return picture;
  };
  struct Case {
    const char* what;
    QColor background;
    QColor fill;
    QPoint at;
  } cases[] = {
      {"opaque, over a clear tile", Qt::transparent, QColor(192, 48, 48), {5, 6}},
      {"a faint ghost, over a clear tile", Qt::transparent, QColor(192, 48, 48, 51), {5, 6}},
      {"a faint ghost, over a solid background", QColor(20, 20, 24), QColor(48, 112, 192, 51), {5, 6}},
      {"half faded, over a faint one", QColor(48, 192, 48, 40), QColor(255, 255, 255, 128), {5, 6}},
      {"cut by the left and top edges", QColor(200, 200, 200, 120), QColor(192, 48, 48, 200), {-4, -3}},
      {"cut by the right and bottom edges", QColor(20, 20, 24), QColor(192, 48, 48, 90), {27, 18}},
      {"wholly outside", QColor(20, 20, 24), QColor(192, 48, 48), {40, 6}},
  };
  for (const Case& c : cases) {
    const QImage picture = square(c.fill);
    QImage by_hand(32, 24, QImage::Format_ARGB32_Premultiplied);
    by_hand.fill(c.background);
    // Something under the picture already, as a ghost level leaves.
    {
      QPainter p(&by_hand);
      p.drawImage(QPoint(c.at.x() + 3, c.at.y() + 2), square(QColor(48, 112, 192, 60)));
    }
    QImage painted = by_hand.copy();
    blend_picture(by_hand, c.at, picture);
    {
      QPainter p(&painted);
      p.drawImage(c.at, picture);
    }
    EXPECT_EQ(largest_difference(by_hand, painted), 0) << c.what;
  }
}

// Pictures of every alpha over backgrounds of every alpha, in rows whose
// lengths and starts fall across groups of pixels blended together.
TEST(PainterFrameTest, PicturesOfEveryAlphaBlendedByHandMatchDrawImage) {
  korvel::test::qt_app();
  std::mt19937 random(57);
  // A premultiplied pixel of `alpha`, its channels anywhere up to it.
  auto pixel = [&](int alpha) {
    std::uniform_int_distribution<int> channel(0, alpha);
    return qRgba(channel(random), channel(random), channel(random), alpha);
  };
  auto noise = [&](QSize size, bool clear_rows) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < size.width(); ++x) {
        // Runs of clear and of opaque pixels, as pictures have, among the rest.
        const int kind = clear_rows ? (x / 4 + y) % 4 : 3;
        row[x] = kind == 0 ? 0 : pixel(kind == 1 ? 255 : (x * 37 + y * 11) % 256);
      }
    }
    return image;
  };
  const struct Case {
    const char* what;
    QSize picture;
    QPoint at;
  } cases[] = {
      {"whole, rows of 37", {37, 9}, {3, 5}},
      {"rows shorter than a group", {3, 7}, {1, 1}},
      {"cut by the left edge, starting mid-group", {29, 6}, {-7, 2}},
      {"cut by the right and bottom edges", {30, 12}, {21, 17}},
  };
  for (const Case& c : cases) {
    for (const bool runs : {false, true}) {
      const QImage picture = noise(c.picture, runs);
      QImage by_hand = noise(QSize(44, 24), false);
      QImage painted = by_hand.copy();
      blend_picture(by_hand, c.at, picture);
      {
        QPainter p(&painted);
        p.drawImage(c.at, picture);
      }
      EXPECT_EQ(largest_difference(by_hand, painted), 0) << c.what << (runs ? ", with runs" : "");
    }
  }
}

}  // namespace
}  // namespace korvel::map_widget
