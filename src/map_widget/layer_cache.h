#pragma once

// Pictures of a map view's still layers (every level, shape, label, exit and
// room; not the player mark) in square tiles of whole pixels, so that a
// frame that only moves, fades or marks the player copies pictures in place
// of drawing thousands of paths, and a pan draws only the tiles it uncovers.
// The pictures hold for one area, level, scale and atlas snapshot; a later
// snapshot keeps those the caller finds it draws alike, any other change
// starts again.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include "cloud/mapper/atlas_cache.h"
#include "map_widget/draw_pool.h"
#include "map_widget/frame.h"
#include "map_widget/geometry.h"
#include "map_widget/path_pictures.h"
#include "map_widget/shaped_texts.h"
#include "map_widget/square_pictures.h"
#include "map_widget/text_faces.h"

class QPainter;

namespace korvel::map_widget {

class LayerCache {
 public:
  static constexpr int kTile = 256;

  struct Key {
    map::AreaId area;
    std::int32_t level = 0;
    float scale = 0.0F;
    // Held, so that a later snapshot can never be taken for this one.
    mapper::AtlasPtr atlas;
    // Whatever else the pictures show that the caller counts changes of:
    // another value starts again. What changes often goes in an Overlay.
    std::uint64_t version = 0;
  };
  // Draws the layers of `region` (map units) on a frame whose transform maps
  // map units to the picture's pixels. Called from several threads at once,
  // one frame each: it may only read what it shares.
  using Paint = std::function<void(Frame& frame, Rect region)>;

  struct Drawn {
    int tiles = 0;  // tiles shown
    int fresh = 0;  // of them, drawn for this frame
    int spare = 0;  // tiles drawn ahead, off screen
  };

  // Draws missing tiles on `pool`.
  explicit LayerCache(DrawPool& pool = DrawPool::shared());

  // What is drawn over the layers and changes more often than they do (the
  // editor's selection): each tile keeps a second picture, the layers with
  // this drawn over them, made again from the layers' picture when
  // `version` changes, so that a frame copies one picture a tile whatever
  // is drawn over it.
  struct Overlay {
    std::uint64_t version = 0;
    Paint paint;
  };

  // Shows the layers over `size` pixels of the painter's current origin,
  // with map point (0, 0) at `origin` pixels, and `overlay` over them if
  // given, drawing the missing tiles with `paint` first, side by side; a
  // frame with none missing draws one off screen.
  Drawn show(QPainter& painter, const Key& key, QPoint origin, QSize size, float opacity, const Paint& paint,
             const Overlay* overlay = nullptr);
  // The key the pictures hold for.
  const Key& key() const { return key_; }
  // Takes the pictures on to `key`, which differs from theirs by its
  // snapshot alone: the parts that touch `changed` (map units) are drawn
  // again when next shown.
  void carry_over(const Key& key, std::span<const Box> changed);
  void clear() {
    tiles_.clear();
    stale_.clear();
    covered_.clear();
    overlay_.reset();
    key_ = {};
  }

 private:
  // Tile (column, row) covers world pixels [column, column + 1) * kTile
  // across, likewise down; world pixels are map units times the scale.
  using Index = std::pair<int, int>;
  // A tile to draw, or with `part` (tile pixels) to draw again, or with
  // `held` only the overlay to draw over its kept picture.
  struct Job {
    Index index;
    std::optional<QRect> part;
    bool held = false;
  };
  // The pixels of a canvas the tiles are drawn onto side by side, and
  // where the map's world pixel (0, 0) falls on it.
  struct Canvas {
    uchar* bits = nullptr;
    qsizetype stride = 0;
    QSize size;
    QPoint origin;
    double opacity = 1.0;
  };
  // Draws `jobs`, with `overlay` over each if given, then, onto `canvas` if
  // given, each drawn tile and each of `held`; all side by side.
  void draw(std::span<const Job> jobs, const Paint& paint, const Overlay* overlay, const Canvas* canvas = nullptr,
            std::span<const Index> held = {});
  // The picture a frame shows of a kept tile.
  const QImage& shown(Index index) const;
  void trim(Index first, Index last);

  Key key_;
  std::map<Index, QImage> tiles_;
  // Of held tiles, the part (tile pixels) a later snapshot draws otherwise.
  std::map<Index, QRect> stale_;
  // Of held tiles that are not stale, the picture with the overlay of
  // version `overlay_` drawn over it.
  std::map<Index, QImage> covered_;
  std::optional<std::uint64_t> overlay_;
  DrawPool* pool_;
  // Shared by the workers and by every other view.
  ShapedTexts* texts_ = &ShapedTexts::shared();
  // The pictures each of the pool's workers has used, out of the shared
  // stores, and the fonts of each of its threads; those of the shared
  // pool's workers are kept for every view drawn on it.
  struct WorkerPictures {
    explicit WorkerPictures(std::size_t workers);
    std::vector<SquarePictures> squares;
    std::vector<PathPictures> paths;
    // By worker, each touched only by its own thread: a font belongs to
    // the thread that made it. The caller's, worker 0's, go unused.
    std::vector<TextFaces> faces;
  };
  static std::shared_ptr<WorkerPictures> worker_pictures(DrawPool& pool);
  std::shared_ptr<WorkerPictures> pictures_;
  // The caller's fonts, worker 0's, kept for this view alone: another
  // view's caller may be another thread.
  TextFaces caller_faces_;
  std::optional<QPoint> last_origin_;
};

// Where map point (0, 0) falls, rounded to a whole pixel, for a view of
// `bounds` panned by `pan` (map units) at `scale`, when the painter draws
// whole pixels one to one and tiles can be shown on it; none otherwise (no
// painter, a scaled or rotated one, a high-density screen).
std::optional<QPoint> tile_origin(const QPainter* painter, Rect bounds, Vec2 pan, float scale);

}  // namespace korvel::map_widget
