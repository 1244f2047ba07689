#pragma once

// Pictures of filled and outlined rounded rectangles, each drawn once at
// its fraction of a pixel and then copied at whole pixels: a map's rooms
// repeat a few colours at a few fractions, and copying a small picture
// costs a tenth of filling and stroking the curves. The copy lands where
// the curves would, and differs from them by rounding alone (one step of a
// channel at most).

#include <cstdint>
#include <memory>

#include <QImage>
#include <QPoint>
#include <QRectF>

#include "map_widget/frame.h"
#include "map_widget/picture_blend.h"
#include "map_widget/picture_store.h"

class QPainter;

namespace korvel::map_widget {

class SquarePictures {
  struct Key {
    std::uint64_t fill = 0;
    std::uint64_t outline = 0;
    float width = 0.0F;
    bool round_cap = false;
    double scale_x = 0.0, scale_y = 0.0;
    double box_width = 0.0, box_height = 0.0, radius = 0.0;
    // Where the rectangle's corner falls inside its pixel.
    double fraction_x = 0.0, fraction_y = 0.0;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };
  using Kept = KeptPictures<Key, KeyHash, QImage>;

 public:
  // The pictures the threads that draw share.
  using Store = Kept::Store;
  // One for the whole process, which every view's tiles share: a picture
  // depends on its key alone, and a view's first frame (opened, or back at
  // a zoom it showed before) then finds most of the map's pictures made.
  static Store& shared_store();

  // Pictures of their own, for one thread; or out of `shared`, which
  // outlives them.
  SquarePictures();
  explicit SquarePictures(Store& shared);

  // Draws the rectangle, filled and then outlined, from a picture; false
  // (and nothing drawn) when the painter's state or the outline rules a
  // picture out, or the picture is not worth making yet.
  bool draw(QPainter& painter, const QRectF& box, double radius, const QColor& fill, const Stroke& outline);

 private:
  // None for a key met once of all threads: one met a second time gets
  // one.
  Kept pictures_;
};

}  // namespace korvel::map_widget
