#pragma once

// Pictures of small filled paths and thin lines (arrowheads, level
// triangles, dots, label boxes, exit lines), each drawn once where it falls
// inside a pixel and then blended by hand at whole pixels. A map repeats a
// few such shapes at a few fractions of a pixel over thousands of items,
// and each painter's call from threads drawing side by side waits on a lock
// of Qt's.
//
// A picture is kept by the item's points in the picture's pixels, in the
// steps Qt's rasterisers take them in (64ths of a pixel, rounded for fills
// and cut down for thin lines), so any item with the same key lands on the
// same pixels as the one drawn. Curves are kept in finer steps: they are
// flattened before that rounding.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include <QImage>
#include <QList>
#include <QPen>
#include <QPoint>
#include <QPointF>

#include "map_widget/picture_store.h"

class QColor;
class QPainter;
class QPainterPath;

namespace korvel::map_widget {

class PathPictures {
  static constexpr std::size_t kMostWords = 24;
  struct Key {
    std::array<std::uint64_t, kMostWords> words{};
    std::size_t size = 0;
    bool push(std::uint64_t word);
    friend bool operator==(const Key& a, const Key& b) {
      return a.size == b.size && std::equal(a.words.begin(), a.words.begin() + a.size, b.words.begin());
    }
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };
  // The inked part of an item's picture, from the picture's origin.
  struct Picture {
    QPoint offset;
    QImage image;
  };
  using Kept = KeptPictures<Key, KeyHash, Picture>;

 public:
  // The pictures of all threads that draw one view, or, shared, all views.
  using Store = Kept::Store;
  static std::unique_ptr<Store> store();
  // One for the whole process, which every view's tiles share: a picture
  // depends on its key alone, and a view's first frame (opened, or back at
  // a zoom it showed before) then finds most of the map's pictures made.
  static Store& shared_store();

  // Pictures of their own, for one thread; or out of `shared`, which
  // outlives them.
  PathPictures();
  explicit PathPictures(Store& shared);

  // A picture to blend onto `target` at `at`.
  struct Placed {
    QImage* target = nullptr;
    QPoint at;
    const QImage* picture = nullptr;
  };

  // The picture of `path` filled with `color` under the painter's
  // transform, an empty one for a path wholly off the painter's picture;
  // none when the painter or the path rules a picture out, or it is not
  // worth making yet (the caller then draws).
  std::optional<Placed> fill(QPainter& painter, const QPainterPath& path, const QColor& color);
  // Likewise for the closed polygon through `points`, without a path unless
  // the picture is drawn.
  std::optional<Placed> fill_polygon(QPainter& painter, std::span<const QPointF> points, const QColor& color);
  // Likewise for the segment stroked with a thin cosmetic pen.
  std::optional<Placed> line(QPainter& painter, QPointF from, QPointF to, const QPen& pen);

 private:
  // A fill of `count` elements, each given by `element_at`; curves only
  // out of `path`, which holds them.
  template <class ElementAt>
  std::optional<Placed> fill_elements(QPainter& painter, int count, const ElementAt& element_at, bool winding,
                                      const QColor& color, const QPainterPath* path);
  // The picture of `key`, over pixels `origin` to `end` (excluded) of
  // `target`, made by `draw` with its top left at the painter's origin;
  // with `transposed`, drawn with across and down swapped and turned back.
  template <class Draw>
  std::optional<Placed> placed(QImage& target, const Key& key, QPoint origin, QPoint end, bool transposed,
                               const Draw& draw);

  // None for a key met once of all threads: one met a second time gets
  // one.
  Kept pictures_;
  // The key being looked up, built in place: zeroing a key's words for
  // each of thousands of items cost as much as hashing it.
  Key key_;
  // The last line pen met, and what a line's key takes of it.
  struct Pen {
    QPen pen;
    bool usable = false;
    QList<qreal> dashes;
    std::uint64_t head = 0;
    std::uint64_t color = 0;
    std::uint64_t width = 0;
  };
  Pen pen_;
  bool pen_made_ = false;
  // Where pictures are drawn before they are cut out, so that making one
  // starts no paint engine of its own.
  QImage scratch_;
};

}  // namespace korvel::map_widget
