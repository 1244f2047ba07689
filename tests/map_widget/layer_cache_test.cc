// The kept tiles drawn by several threads at once: a first frame and the
// repairs after an edit must look as the same scene drawn straight onto
// the canvas, with each thread's own room pictures and fonts.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <gtest/gtest.h>

#include "map_fixture.h"
#include "map_widget/layer_cache.h"
#include "pixel_difference.h"
#include "ui/qt_app.h"

namespace korvel::map_widget {
namespace {

constexpr float kScale = 15.0F;

// Rooms on a grid, joined along each row, with a name under every fourth:
// enough on each tile that every thread draws squares, lines and text.
struct Scene {
  struct Room {
    QPointF at;
    QColor color;
  };
  std::vector<Room> rooms;

  Scene() {
    const QColor colors[] = {QColor(192, 48, 48), QColor(48, 112, 192), QColor(48, 192, 48)};
    for (int row = 0; row < 24; ++row) {
      for (int column = 0; column < 40; ++column) {
        rooms.push_back({QPointF(column * 2.0 - 40, row * 2.0 - 24), colors[(row + column) % 3]});
      }
    }
  }

  void paint(Frame& frame, Rect region) const {
    Stroke outline;
    outline.color = QColor(0, 0, 0, 26);
    outline.width = 2.0F;
    Stroke line;
    line.color = QColor(164, 164, 164);
    for (std::size_t i = 0; i < rooms.size(); ++i) {
      const QPointF at = rooms[i].at;
      if (at.x() < region.x - 3 || at.x() > region.x + region.width + 3 || at.y() < region.y - 3 ||
          at.y() > region.y + region.height + 3) {
        continue;
      }
      if (i % 40 != 39) frame.stroke_line(at + QPointF(0.4, 0), at + QPointF(1.6, 0), line);
      frame.fill_and_outline(QRectF(at - QPointF(0.25, 0.25), QSizeF(0.5, 0.5)), 0.1, rooms[i].color, outline);
      if (i % 4 == 0) {
        QPainterPath mark;
        mark.addEllipse(at + QPointF(0.34, -0.34), 0.08, 0.08);
        frame.fill(mark, QColor(201, 164, 92));
        Text name;
        name.content = "Room " + std::to_string(i);
        name.position = at + QPointF(0, 0.4);
        name.color = QColor(200, 200, 200);
        name.size = 0.4F;
        name.weight = i % 8 == 0 ? 700 : 400;
        name.horizontal = map::HorizontalAlignment::Center;
        frame.fill_text(name);
      }
    }
  }
};

// Holds the first tile a batch draws until another thread draws one too,
// so that the tiles are surely drawn side by side.
class SideBySide {
 public:
  void enter() {
    std::unique_lock lock(mutex_);
    threads_.insert(std::this_thread::get_id());
    changed_.notify_all();
    if (waited_) return;
    waited_ = true;
    met_ = changed_.wait_for(lock, std::chrono::seconds(10), [&] { return threads_.size() >= 2; });
  }
  bool met() {
    const std::scoped_lock lock(mutex_);
    const bool was = met_;
    threads_.clear();
    waited_ = met_ = false;
    return was;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::thread::id> threads_;
  bool waited_ = false;
  bool met_ = false;
};

constexpr int kWidth = 1000, kHeight = 700;
const QPoint kOrigin(480, 330);

QImage direct(const Scene& scene, float scale = kScale) {
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(20, 20, 24));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(kOrigin);
  painter.scale(scale, scale);
  PainterFrame frame(painter);
  scene.paint(frame, Rect{-1e6F, -1e6F, 2e6F, 2e6F});
  return image;
}

double differing_share(const QImage& a, const QImage& b) {
  long differing = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (!test::near(a.pixelColor(x, y), b.pixelColor(x, y), 8)) ++differing;
    }
  }
  return static_cast<double>(differing) / (a.width() * a.height());
}

TEST(LayerCache, TilesDrawnSideBySideLookAsTheSceneDrawnStraight) {
  korvel::test::qt_app();
  DrawPool pool(3);
  LayerCache cache(pool);
  const LayerCache::Key key{{}, 0, kScale, nullptr};
  Scene scene;
  SideBySide gate;
  auto shown = [&](LayerCache::Drawn* drawn) {
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(20, 20, 24));
    QPainter painter(&image);
    *drawn = cache.show(painter, key, kOrigin, QSize(kWidth, kHeight), 1.0F, [&](Frame& frame, Rect region) {
      gate.enter();
      scene.paint(frame, region);
    });
    return image;
  };

  LayerCache::Drawn drawn;
  const QImage first = shown(&drawn);
  EXPECT_EQ(drawn.fresh, drawn.tiles);
  EXPECT_TRUE(gate.met()) << "the first frame's tiles drawn one after another";
  EXPECT_LT(differing_share(first, direct(scene)), 0.001) << (first.save("/tmp/korvel_layer_cache_first.png"), "");

  // Rooms recoloured along a band across several tiles, a small part of
  // each, and the tiles repaired in place.
  std::vector<Box> changed;
  for (Scene::Room& room : scene.rooms) {
    if (std::abs(room.at.y() - 2) < 0.1) {
      room.color = QColor(48, 192, 192);
      changed.push_back({static_cast<float>(room.at.x() - 0.5), static_cast<float>(room.at.y() - 0.5),
                         static_cast<float>(room.at.x() + 0.5), static_cast<float>(room.at.y() + 0.5)});
    }
  }
  cache.carry_over(key, changed);
  const QImage repaired = shown(&drawn);
  EXPECT_GE(drawn.fresh, 2);
  EXPECT_LT(drawn.fresh, drawn.tiles);
  EXPECT_TRUE(gate.met()) << "the repairs drawn one after another";
  EXPECT_LT(differing_share(repaired, direct(scene)), 0.001)
      << (repaired.save("/tmp/korvel_layer_cache_repaired.png"), "");
}

// Tiles drawn onto a plain canvas by the threads that drew them, and once
// held, land on the pixels the canvas's own painter gives them.
TEST(LayerCache, TilesDrawnOntoAPlainCanvasSideBySideMatchTheCanvasPainters) {
  korvel::test::qt_app();
  DrawPool pool(3);
  const Scene scene;
  const struct Case {
    const char* what;
    QColor background;
    // The canvas painter's offset, and where the map's origin is shown.
    QPoint offset;
    QPoint origin;
    QSize size;
    float opacity = 1.0F;
  } cases[] = {
      {"over a dark canvas", QColor(20, 20, 24), {0, 0}, kOrigin, {kWidth, kHeight}},
      {"over a clear canvas, tiles cut by every edge", Qt::transparent, {0, 0}, {-37, 301}, {kWidth, kHeight}},
      {"over a faint canvas, from an offset painter", QColor(40, 80, 40, 90), {113, -58}, {300, 400}, {700, 500}},
      {"fading, over a dark canvas", QColor(20, 20, 24), {0, 0}, kOrigin, {kWidth, kHeight}, 0.35F},
  };
  for (const Case& c : cases) {
    LayerCache cache(pool);
    const LayerCache::Key key{{}, 0, kScale, nullptr};
    // Shown onto a canvas; clipped to the whole canvas, the painter draws
    // the tiles itself.
    auto shown = [&](bool clipped, QPoint origin, LayerCache::Drawn* drawn) {
      QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
      image.fill(c.background);
      QPainter painter(&image);
      if (clipped) painter.setClipRect(image.rect());
      painter.translate(c.offset);
      *drawn = cache.show(painter, key, origin, c.size, c.opacity,
                          [&](Frame& frame, Rect region) { scene.paint(frame, region); });
      return image;
    };
    LayerCache::Drawn first, by_painter, moved, moved_by_painter;
    const QImage as_drawn = shown(false, c.origin, &first);
    const QImage painted = shown(true, c.origin, &by_painter);
    // Moved by a tile and a half: tiles drawn along two edges, the others
    // held.
    const QPoint further = c.origin + QPoint(LayerCache::kTile * 3 / 2, -LayerCache::kTile * 3 / 2);
    const QImage as_moved = shown(false, further, &moved);
    const QImage moved_painted = shown(true, further, &moved_by_painter);
    ASSERT_EQ(first.fresh, first.tiles) << c.what;
    ASSERT_EQ(by_painter.fresh, 0) << c.what;
    ASSERT_GT(moved.fresh, 0) << c.what;
    ASSERT_LT(moved.fresh, moved.tiles) << c.what;
    ASSERT_EQ(moved_by_painter.fresh, 0) << c.what;
    EXPECT_EQ(test::largest_difference(as_drawn, painted), 0) << c.what;
    EXPECT_EQ(test::largest_difference(as_moved, moved_painted), 0) << c.what;
  }
}

// Views drawn one after another on the shared pool find the pictures and
// shaped texts the earlier ones left: each first frame still shows its own
// scene as drawn straight, whatever the earlier views showed.
TEST(LayerCache, EachViewsFirstFrameOnTheSharedPoolLooksAsItsOwnSceneDrawnStraight) {
  korvel::test::qt_app();
  const Scene scene;
  Scene recoloured;
  for (Scene::Room& room : recoloured.rooms) room.color = QColor(room.color.blue(), room.color.red(), 160);
  const struct Case {
    const char* what;
    const Scene* scene;
    float scale;
  } cases[] = {
      {"a first view", &scene, kScale},
      {"another view of the same scene", &scene, kScale},
      {"a view of the rooms recoloured", &recoloured, kScale},
      {"a view at another zoom", &scene, 17.5F},
      {"the first scene again, after the others", &scene, kScale},
  };
  for (const Case& c : cases) {
    LayerCache cache;
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(20, 20, 24));
    QPainter painter(&image);
    const LayerCache::Drawn drawn =
        cache.show(painter, LayerCache::Key{{}, 0, c.scale, nullptr}, kOrigin, QSize(kWidth, kHeight), 1.0F,
                   [&](Frame& frame, Rect region) { c.scene->paint(frame, region); });
    painter.end();
    EXPECT_EQ(drawn.fresh, drawn.tiles) << c.what;
    EXPECT_LT(differing_share(image, direct(*c.scene, c.scale)), 0.001)
        << c.what << (image.save("/tmp/korvel_layer_cache_later_view.png"), "");
  }
}

// Rings in a highlight round every `every`-th room from `first`, as a
// selection's outlines are drawn over the map.
struct Rings {
  const Scene* scene;
  std::size_t first = 0;
  std::size_t every = 1;
  void paint(Frame& frame, Rect region) const {
    Stroke ring;
    ring.color = QColor(55, 23, 130);
    ring.width = 2.0F;
    for (std::size_t i = first; i < scene->rooms.size(); i += every) {
      const QPointF at = scene->rooms[i].at;
      if (at.x() < region.x - 1 || at.x() > region.x + region.width + 1 || at.y() < region.y - 1 ||
          at.y() > region.y + region.height + 1) {
        continue;
      }
      QPainterPath path;
      path.addRoundedRect(QRectF(at - QPointF(0.31, 0.31), QSizeF(0.62, 0.62)), 0.1, 0.1);
      frame.stroke(path, ring);
    }
  }
};

// The scene drawn straight at `origin`, with `rings` over it if given.
QImage direct(const Scene& scene, const Rings* rings, QPoint origin) {
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(20, 20, 24));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(origin);
  painter.scale(kScale, kScale);
  PainterFrame frame(painter);
  const Rect everywhere{-1e6F, -1e6F, 2e6F, 2e6F};
  scene.paint(frame, everywhere);
  if (rings != nullptr) rings->paint(frame, everywhere);
  return image;
}

// What is drawn over the layers is drawn into each tile's one picture:
// a new version redraws it over the kept layers without drawing them
// again, an edit of the layers or a pan brings it along, and a frame with
// nothing new draws neither.
TEST(LayerCache, AnOverlayIsDrawnOverTheKeptLayersAndFollowsEachChange) {
  korvel::test::qt_app();
  DrawPool pool(3);
  LayerCache cache(pool);
  const LayerCache::Key key{{}, 0, kScale, nullptr};
  Scene scene;
  std::atomic<int> layer_tiles = 0, overlay_tiles = 0;
  std::vector<Box> changed;
  const Rings some{&scene, 0, 7}, others{&scene, 3, 5};
  const QPoint panned = kOrigin + QPoint(LayerCache::kTile * 3 / 2, LayerCache::kTile / 2);
  const struct Step {
    const char* what;
    const Rings* rings;
    std::uint64_t version;
    QPoint origin;
    // Before the frame: rooms along a band recoloured and the tiles told.
    bool edit;
    // Of the tiles shown, which the frame draws again: the layers', and
    // those with the overlay over them (-1: some, not all).
    int layers;
    int overlays;
  } steps[] = {
      {"a first frame with rings", &some, 1, kOrigin, false, 1, 1},
      {"the same frame again", &some, 1, kOrigin, false, 0, 0},
      {"other rings", &others, 2, kOrigin, false, 0, 1},
      {"rooms recoloured under the rings", &others, 2, kOrigin, true, -1, -1},
      {"panned by a tile and a half", &others, 2, panned, false, -1, -1},
      {"the rings gone", nullptr, 3, panned, false, 0, 0},
      {"rings again", &some, 4, panned, false, 0, 1},
  };
  for (const Step& step : steps) {
    if (step.edit) {
      changed.clear();
      for (Scene::Room& room : scene.rooms) {
        if (std::abs(room.at.y() - 2) < 0.1) {
          room.color = QColor(48, 192, 192);
          changed.push_back({static_cast<float>(room.at.x() - 0.5), static_cast<float>(room.at.y() - 0.5),
                             static_cast<float>(room.at.x() + 0.5), static_cast<float>(room.at.y() + 0.5)});
        }
      }
      cache.carry_over(key, changed);
    }
    layer_tiles = overlay_tiles = 0;
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(20, 20, 24));
    QPainter painter(&image);
    const LayerCache::Overlay overlay{step.version, [&](Frame& frame, Rect region) {
                                        ++overlay_tiles;
                                        step.rings->paint(frame, region);
                                      }};
    const LayerCache::Drawn drawn = cache.show(
        painter, key, step.origin, QSize(kWidth, kHeight), 1.0F,
        [&](Frame& frame, Rect region) {
          ++layer_tiles;
          scene.paint(frame, region);
        },
        step.rings != nullptr ? &overlay : nullptr);
    painter.end();
    // A frame that draws nothing new may draw one tile ahead, off screen.
    const auto expect_drawn = [&](int counted, int expected, const char* which) {
      if (expected == 1) {
        EXPECT_EQ(counted, drawn.tiles) << step.what << ": " << which;
      } else if (expected == 0) {
        EXPECT_LE(counted, drawn.spare) << step.what << ": " << which;
      } else {
        EXPECT_GT(counted, 0) << step.what << ": " << which;
        EXPECT_LT(counted, drawn.tiles) << step.what << ": " << which;
      }
    };
    expect_drawn(layer_tiles, step.layers, "the layers");
    expect_drawn(overlay_tiles, step.rings != nullptr ? step.overlays : 0, "the overlay");
    EXPECT_LT(differing_share(image, direct(scene, step.rings, step.origin)), 0.001)
        << step.what << (image.save("/tmp/korvel_layer_cache_overlay.png"), "");
  }
}

}  // namespace
}  // namespace korvel::map_widget
