#include "map_widget/layer_cache.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <QPainter>

namespace korvel::map_widget {
namespace {

int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

bool same(const LayerCache::Key& a, const LayerCache::Key& b) {
  return a.atlas == b.atlas && a.area == b.area && a.level == b.level && a.scale == b.scale && a.version == b.version;
}

// Tiles kept beyond the screen and the ring around it: enough for a pan to
// come back.
constexpr std::size_t kSpareTiles = 32;
// How many frames of the current motion the next spare tile looks ahead.
constexpr int kLookAhead = 32;

// Sets `painter` to draw map units at `scale` into a picture whose top left
// is the map's pixel (left, top).
void draw_from(QPainter& painter, float left, float top, float scale) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(-left, -top);
  painter.scale(scale, scale);
}

// The picture under `painter` that tiles can be drawn onto from other
// threads, each through a painter of its own over the pixels it covers, as
// `painter` would draw them, and the painter's offset on it: an image of
// premultiplied pixels, drawn on whole pixels one to one, unclipped, over.
// None otherwise.
std::optional<std::pair<QImage*, QPoint>> shared_target(QPainter& painter) {
  auto* device = painter.device();
  const QTransform t = painter.worldTransform();
  if (device == nullptr || device->devType() != QInternal::Image || painter.hasClipping() ||
      painter.compositionMode() != QPainter::CompositionMode_SourceOver || t.type() > QTransform::TxTranslate ||
      t.dx() != std::round(t.dx()) || t.dy() != std::round(t.dy()) ||
      !(std::abs(t.dx()) < 1e8 && std::abs(t.dy()) < 1e8) || painter.deviceTransform() != t) {
    return std::nullopt;
  }
  auto* image = static_cast<QImage*>(device);
  if (image->format() != QImage::Format_ARGB32_Premultiplied || !image->isDetached()) return std::nullopt;
  return std::pair{image, QPoint(static_cast<int>(t.dx()), static_cast<int>(t.dy()))};
}

}  // namespace

std::optional<QPoint> tile_origin(const QPainter* painter, Rect bounds, Vec2 pan, float scale) {
  if (painter == nullptr || !(scale > 0) || !std::isfinite(scale)) return std::nullopt;
  const QTransform t = painter->worldTransform();
  if (t.type() > QTransform::TxTranslate || t.dx() != std::round(t.dx()) || t.dy() != std::round(t.dy()) ||
      painter->device() == nullptr || painter->device()->devicePixelRatioF() != 1.0) {
    return std::nullopt;
  }
  const double x = std::round(bounds.width / 2 + pan.x * scale);
  const double y = std::round(bounds.height / 2 + pan.y * scale);
  if (!(std::abs(x) < 1e8 && std::abs(y) < 1e8)) return std::nullopt;
  return QPoint(static_cast<int>(x), static_cast<int>(y));
}

LayerCache::WorkerPictures::WorkerPictures(std::size_t workers) {
  squares.reserve(workers);
  paths.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    squares.emplace_back(SquarePictures::shared_store());
    paths.emplace_back(PathPictures::shared_store());
  }
  faces.resize(workers);
}

// A view's first frame on the shared pool finds its workers' pictures at
// hand, as a later frame of the same view does, in place of asking the
// stores for each under their locks, and their fonts made, in place of
// each thread making them at once under a lock of Qt's. The pool runs one
// batch at a time, so no two views touch a worker's pictures at once.
std::shared_ptr<LayerCache::WorkerPictures> LayerCache::worker_pictures(DrawPool& pool) {
  if (&pool != &DrawPool::shared()) return std::make_shared<WorkerPictures>(pool.workers());
  // Never destroyed, as the pool is not.
  static const auto* const kept = new std::shared_ptr<WorkerPictures>(std::make_shared<WorkerPictures>(pool.workers()));
  return *kept;
}

LayerCache::LayerCache(DrawPool& pool) : pool_(&pool), pictures_(worker_pictures(pool)) {}

LayerCache::Drawn LayerCache::show(QPainter& painter, const Key& key, QPoint origin, QSize size, float opacity,
                                   const Paint& paint, const Overlay* overlay) {
  if (!same(key, key_)) {
    clear();
    key_ = key;
  }
  const std::optional<std::uint64_t> version = overlay != nullptr ? std::optional(overlay->version) : std::nullopt;
  if (version != overlay_) {
    covered_.clear();
    overlay_ = version;
  }
  // The world pixels on screen, and the tiles that hold them.
  const Index first{floor_div(-origin.x(), kTile), floor_div(-origin.y(), kTile)};
  const Index last{floor_div(size.width() - 1 - origin.x(), kTile), floor_div(size.height() - 1 - origin.y(), kTile)};
  Drawn drawn;
  // The tiles missing, those an edit left stale and those the overlay is
  // not yet drawn over, drawn together; the others only shown.
  std::vector<Job> jobs;
  std::vector<Index> held;
  for (int row = first.second; row <= last.second; ++row) {
    for (int column = first.first; column <= last.first; ++column) {
      ++drawn.tiles;
      if (!tiles_.contains({column, row})) {
        jobs.push_back({{column, row}, std::nullopt});
      } else if (const auto stale = stale_.find({column, row}); stale != stale_.end()) {
        jobs.push_back({stale->first, stale->second});
        stale_.erase(stale);
      } else if (overlay != nullptr && !covered_.contains({column, row})) {
        jobs.push_back({{column, row}, std::nullopt, true});
      } else {
        held.push_back({column, row});
      }
    }
  }
  drawn.fresh = static_cast<int>(jobs.size());
  // Middle tiles first: a map thins out towards the screen's edges, where
  // tiles often lie half past the map's end, and those cheap ones taken
  // last fill the threads' gaps at the end of the batch in place of
  // leaving one thread a costly tile after the others are done.
  const double middle_x = size.width() / 2.0 - origin.x(), middle_y = size.height() / 2.0 - origin.y();
  auto distance = [&](const Job& job) {
    const double dx = (job.index.first + 0.5) * kTile - middle_x, dy = (job.index.second + 0.5) * kTile - middle_y;
    return dx * dx + dy * dy;
  };
  std::stable_sort(jobs.begin(), jobs.end(), [&](const Job& a, const Job& b) { return distance(a) < distance(b); });
  // Onto a plain picture each thread draws the tiles it drew, and the held
  // ones, as soon as they are ready: composing a screenful on one thread
  // took as long as a quarter of drawing it. A frame that draws no tile
  // wakes no thread.
  const auto target = jobs.empty() ? std::nullopt : shared_target(painter);
  if (target) {
    QImage& image = *target->first;
    const Canvas canvas{image.bits(), image.bytesPerLine(), image.size(), target->second + origin,
                        painter.opacity() * opacity};
    draw(jobs, paint, overlay, &canvas, held);
  } else {
    draw(jobs, paint, overlay);
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    for (int row = first.second; row <= last.second; ++row) {
      for (int column = first.first; column <= last.first; ++column) {
        painter.drawImage(QPoint(origin.x() + column * kTile, origin.y() + row * kTile), shown({column, row}));
      }
    }
    painter.restore();
  }
  // A frame that drew nothing new draws one tile of the ring around the
  // screen, the one the current motion reaches first, so that a steady pan
  // finds its tiles ready.
  if (drawn.fresh == 0) {
    const QPoint motion = last_origin_ ? origin - *last_origin_ : QPoint();
    const double ahead_x = size.width() / 2.0 - origin.x() - kLookAhead * motion.x();
    const double ahead_y = size.height() / 2.0 - origin.y() - kLookAhead * motion.y();
    std::optional<Index> next;
    double best = std::numeric_limits<double>::infinity();
    for (int row = first.second - 1; row <= last.second + 1; ++row) {
      for (int column = first.first - 1; column <= last.first + 1; ++column) {
        const bool kept = tiles_.contains({column, row});
        if (kept && (overlay == nullptr || covered_.contains({column, row}) || stale_.contains({column, row}))) {
          continue;
        }
        const double dx = (column + 0.5) * kTile - ahead_x;
        const double dy = (row + 0.5) * kTile - ahead_y;
        if (dx * dx + dy * dy < best) {
          best = dx * dx + dy * dy;
          next = Index{column, row};
        }
      }
    }
    if (next) {
      const Job spare{*next, std::nullopt, tiles_.contains(*next)};
      draw({&spare, 1}, paint, overlay);
      drawn.spare = 1;
    }
  }
  last_origin_ = origin;
  trim({first.first - 1, first.second - 1}, {last.first + 1, last.second + 1});
  return drawn;
}

void LayerCache::carry_over(const Key& key, std::span<const Box> changed) {
  if (!(key.area == key_.area && key.level == key_.level && key.scale == key_.scale && key.version == key_.version)) {
    clear();
    key_ = key;
    return;
  }
  // Each box in world pixels (first and last), a pixel wider for rounding.
  std::vector<QRect> touched;
  touched.reserve(changed.size());
  const double s = key.scale;
  for (const Box& b : changed) {
    const double x0 = std::floor(b.x0 * s) - 1, y0 = std::floor(b.y0 * s) - 1;
    const double x1 = std::ceil(b.x1 * s) + 1, y1 = std::ceil(b.y1 * s) + 1;
    if (!(std::abs(x0) < 1e9 && std::abs(y0) < 1e9 && std::abs(x1) < 1e9 && std::abs(y1) < 1e9)) {
      clear();
      key_ = key;
      return;
    }
    touched.emplace_back(QPoint(static_cast<int>(x0), static_cast<int>(y0)),
                         QPoint(static_cast<int>(x1), static_cast<int>(y1)));
  }
  // A tile keeps its picture and redraws the touched part when next shown,
  // unless most of it is touched.
  for (auto it = tiles_.begin(); it != tiles_.end();) {
    const QRect tile(it->first.first * kTile, it->first.second * kTile, kTile, kTile);
    QRect part = stale_.contains(it->first) ? stale_.at(it->first).translated(tile.topLeft()) : QRect();
    for (const QRect& box : touched) part |= tile & box;
    if (part.isEmpty()) {
      ++it;
      continue;
    }
    covered_.erase(it->first);
    if (2 * part.width() * part.height() > kTile * kTile) {
      stale_.erase(it->first);
      it = tiles_.erase(it);
      continue;
    }
    stale_.insert_or_assign(it->first, part.translated(-tile.topLeft()));
    ++it;
  }
  key_ = key;
}

const QImage& LayerCache::shown(Index index) const {
  return overlay_ ? covered_.at(index) : tiles_.at(index);
}

// Each job on a picture of its own, or its tile repaired in place, and the
// overlay over a copy of it, side by side on the pool; the new pictures
// are held once all are done.
void LayerCache::draw(std::span<const Job> jobs, const Paint& paint, const Overlay* overlay, const Canvas* canvas,
                      std::span<const Index> held) {
  const float scale = key_.scale;
  std::vector<QImage> made(jobs.size());
  std::vector<QImage> covers(overlay != nullptr ? jobs.size() : 0);
  std::vector<QImage*> into(jobs.size(), nullptr);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    into[i] = jobs[i].part || jobs[i].held ? &tiles_.at(jobs[i].index) : &made[i];
  }
  std::vector<const QImage*> kept;
  if (canvas != nullptr) {
    kept.reserve(held.size());
    for (const Index& index : held) kept.push_back(&shown(index));
  }
  // Draws with `what` the map units under `part` (tile pixels) of tile
  // `index` through `painter`, which paints onto that tile's picture.
  auto paint_tile = [&](QPainter& painter, Index index, QRect part, std::size_t worker, const Paint& what) {
    const float left = static_cast<float>(index.first * kTile);
    const float top = static_cast<float>(index.second * kTile);
    draw_from(painter, left, top, scale);
    TextFaces* faces = worker == 0 ? &caller_faces_ : &pictures_->faces[worker];
    const FrameKeeps keeps{&pictures_->squares[worker], &pictures_->paths[worker], faces, texts_};
    PainterFrame frame(painter, keeps);
    what(frame, Rect{(left + static_cast<float>(part.x())) / scale, (top + static_cast<float>(part.y())) / scale,
                     static_cast<float>(part.width()) / scale, static_cast<float>(part.height()) / scale});
  };
  // Each tile through a painter of its own, on a picture over just the
  // canvas's pixels it covers, which no other tile touches.
  auto compose = [&](Index index, const QImage& tile) {
    const QRect at(canvas->origin + QPoint(index.first * kTile, index.second * kTile), tile.size());
    const QRect part = at & QRect(QPoint(0, 0), canvas->size);
    if (part.isEmpty()) return;
    QImage under(canvas->bits + part.top() * canvas->stride + part.left() * 4, part.width(), part.height(),
                 canvas->stride, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&under);
    painter.setOpacity(canvas->opacity);
    painter.drawImage(at.topLeft() - part.topLeft(), tile);
  };
  pool_->run(jobs.size() + kept.size(), [&](std::size_t i, std::size_t worker) {
    if (i >= jobs.size()) {
      compose(held[i - jobs.size()], *kept[i - jobs.size()]);
      return;
    }
    const Job& job = jobs[i];
    QImage& tile = *into[i];
    const QRect whole(0, 0, kTile, kTile);
    if (!job.part && !job.held) {
      tile = QImage(kTile, kTile, QImage::Format_ARGB32_Premultiplied);
      tile.fill(Qt::transparent);
    }
    const QRect part = job.part.value_or(whole);
    if (!job.held) {
      QPainter painter(&tile);
      if (job.part) {
        // Cleared and drawn again, clipped: inside the clip each pixel takes
        // what drawing the whole tile would give it.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(part, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setClipRect(part);
      }
      paint_tile(painter, job.index, part, worker, paint);
    }
    const QImage* picture = &tile;
    if (overlay != nullptr) {
      // Over a copy: the layers' own picture stays for the next overlay.
      QImage& cover = covers[i];
      cover = tile.copy();
      {
        QPainter painter(&cover);
        paint_tile(painter, job.index, whole, worker, overlay->paint);
      }
      picture = &cover;
    }
    if (canvas != nullptr) compose(job.index, *picture);
  });
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (!jobs[i].part && !jobs[i].held) tiles_.insert_or_assign(jobs[i].index, std::move(made[i]));
    if (overlay != nullptr) covered_.insert_or_assign(jobs[i].index, std::move(covers[i]));
  }
}

// Drops the tiles farthest from the kept range once more are held than the
// range and the spares take.
void LayerCache::trim(Index first, Index last) {
  const std::size_t kept = static_cast<std::size_t>(last.first - first.first + 1) *
                           static_cast<std::size_t>(last.second - first.second + 1);
  if (tiles_.size() <= kept + kSpareTiles) return;
  auto distance = [&](const Index& i) {
    const int dx = i.first < first.first ? first.first - i.first : std::max(0, i.first - last.first);
    const int dy = i.second < first.second ? first.second - i.second : std::max(0, i.second - last.second);
    return std::max(dx, dy);
  };
  std::vector<std::pair<int, Index>> held;
  held.reserve(tiles_.size());
  for (const auto& [index, tile] : tiles_) held.emplace_back(distance(index), index);
  std::sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (std::size_t i = 0; i < held.size() && tiles_.size() > kept + kSpareTiles; ++i) {
    tiles_.erase(held[i].second);
    stale_.erase(held[i].second);
    covered_.erase(held[i].second);
  }
}

}  // namespace korvel::map_widget
