/*
 * Builds a font once per pixel size and weight, and measures a line once per text within it.
 * face() returns a reference into the map, which stays good while other faces are added but dies
 * when a different base font comes in and empties the map.
 */
#include "map_widget/text_faces.h"

namespace korvel::map_widget {
namespace {

// Beyond this many widths of one face (a map of ever new texts) they start
// again.
constexpr std::size_t kMostWidths = 8192;

}  // namespace

TextFaces::Face& TextFaces::face(const QFont& base, int pixel_size, int weight) {
  if (!(base == base_)) {
    faces_.clear();
    base_ = base;
  }
  const auto key = std::pair{pixel_size, weight};
  if (const auto it = faces_.find(key); it != faces_.end()) return it->second;
  QFont font = base;
  font.setStyleHint(QFont::SansSerif);
  font.setFamily(QFont().defaultFamily());
  font.setStyle(QFont::StyleNormal);
  font.setStretch(QFont::Unstretched);
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setPixelSize(pixel_size);
  const QFontMetricsF metrics(font);
  const double ascent = metrics.ascent(), descent = metrics.descent();
  return faces_.emplace(key, Face{font, metrics, ascent, descent, {}, {}, {}}).first->second;
}

double TextFaces::width(Face& face, const std::string& text, const QString& shaped) {
  if (const auto it = face.widths.find(text); it != face.widths.end()) return it->second;
  // Clearing before the insert keeps the table at 8192 entries at most; a dropped text is measured
  // again when next asked for.
  if (face.widths.size() >= kMostWidths) face.widths.clear();
  const double advance = face.metrics.horizontalAdvance(shaped);
  face.widths.emplace(text, advance);
  return advance;
}

}  // namespace korvel::map_widget
