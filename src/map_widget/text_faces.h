#pragma once

// The fonts of a map's texts and the widths of their lines, kept between
// texts: building a font, measuring it and shaping a line each take a lock
// Qt holds over every font lookup, which threads drawing tiles side by side
// queue for, and a map repeats a few sizes and weights over thousands of
// texts.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include <QFont>
#include <QFontMetricsF>
#include <QRawFont>

namespace korvel::map_widget {

class TextFaces {
 public:
  struct Face {
    QFont font;
    QFontMetricsF metrics;
    double ascent = 0.0;
    double descent = 0.0;
    // By text.
    std::unordered_map<std::string, double> widths;
    // The font's own glyphs, and its number among shared shaped texts,
    // once asked for.
    QRawFont own;
    std::optional<std::size_t> shared;
  };

  // The sans-serif face of `base` at `pixel_size` and `weight`.
  Face& face(const QFont& base, int pixel_size, int weight);
  // The advance of `text`, on one line.
  double width(Face& face, const std::string& text, const QString& shaped);

 private:
  QFont base_;
  std::map<std::pair<int, int>, Face> faces_;
};

}  // namespace korvel::map_widget
