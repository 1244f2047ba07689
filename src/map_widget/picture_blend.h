#pragma once

// Small pictures blended onto a tile by hand. A painter's call from several
// threads at once waits on a lock Qt takes for every blend of spans (one
// per pixel column of an antialiased line), so what a tile repeats is
// drawn once into a picture and copied by hand after that.

#include <QImage>
#include <QPoint>

class QPainter;

namespace korvel::map_widget {

// Blends `picture` over `image` (both premultiplied ARGB) with its top left
// at `at`, cut to the image, rounding as Qt's raster engine does, so that
// it lands on the pixels QPainter::drawImage would give.
void blend_picture(QImage& image, QPoint at, const QImage& picture);

// The premultiplied picture `painter` alone draws on, when blending onto
// it by hand gives what the painter would: antialiased, opaque, over, not
// clipped, and mapping map units to its pixels by its world transform
// alone. None otherwise.
QImage* plain_target(QPainter& painter);

}  // namespace korvel::map_widget
