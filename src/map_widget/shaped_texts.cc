#include "map_widget/shaped_texts.h"

#include <algorithm>

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>

namespace korvel::map_widget {
namespace {

// Beyond about this many texts of all faces (a map of ever new texts, or
// many zooms' sizes) they start again, a shard at a time: a few megabytes.
constexpr std::size_t kMostTexts = 32768;

// Whether a text holds a line break, a tab or another control, which
// drawText and a layout may set apart.
bool has_controls(const QString& content) {
  return std::any_of(content.begin(), content.end(), [](QChar c) {
    return c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
  });
}

std::shared_ptr<const ShapedTexts::Shaped> shape(const QFont& font, const QRawFont& own, const QString& content) {
  auto shaped = std::make_shared<ShapedTexts::Shaped>();
  if (has_controls(content)) return shaped;
  QTextLayout layout(content, font);
  // Kept past the end of the layout, or the glyphs are shaped a second
  // time for the runs.
  layout.setCacheEnabled(true);
  QTextOption option;
  option.setTextDirection(Qt::LeftToRight);
  layout.setTextOption(option);
  layout.beginLayout();
  const QTextLine line = layout.createLine();
  layout.endLayout();
  if (!line.isValid() || layout.lineCount() != 1) return shaped;
  const QList<QGlyphRun> runs = layout.glyphRuns();
  if (runs.size() > 1 || (runs.size() == 1 && runs.front().rawFont() != own)) return shaped;
  shaped->width = line.horizontalAdvance();
  if (!runs.empty()) {
    shaped->glyphs = runs.front().glyphIndexes();
    shaped->positions = runs.front().positions();
    for (QPointF& p : shaped->positions) p.ry() -= line.ascent();
  }
  shaped->plain = true;
  return shaped;
}

}  // namespace

ShapedTexts& ShapedTexts::shared() {
  // Never destroyed, as the pool's threads that use it are not.
  static ShapedTexts* const texts = new ShapedTexts;
  return *texts;
}

std::size_t ShapedTexts::face(const QString& key) {
  const std::scoped_lock lock(faces_mutex_);
  const auto it = std::find(keys_.begin(), keys_.end(), key);
  if (it != keys_.end()) return static_cast<std::size_t>(it - keys_.begin());
  keys_.push_back(key);
  return keys_.size() - 1;
}

std::shared_ptr<const ShapedTexts::Shaped> ShapedTexts::shaped(std::size_t face, const QFont& font,
                                                               const QRawFont& own, const std::string& text,
                                                               const QString& content) {
  const std::size_t hash = Hash{}(text);
  Shard& shard = shards_[(hash ^ (face * 0x9E3779B97F4A7C15ULL)) % kShards];
  {
    const std::scoped_lock lock(shard.mutex);
    if (face < shard.texts.size()) {
      const Texts& texts = shard.texts[face];
      if (const auto it = texts.find(std::string_view(text)); it != texts.end()) return it->second;
    }
  }
  // Shaped outside the lock; a thread that shaped the same text meanwhile
  // shaped it alike.
  std::shared_ptr<const Shaped> shaped = shape(font, own, content);
  const std::scoped_lock lock(shard.mutex);
  if (face >= shard.texts.size()) shard.texts.resize(face + 1);
  if (shard.count >= kMostTexts / kShards) {
    for (Texts& t : shard.texts) t.clear();
    shard.count = 0;
  }
  const auto [it, added] = shard.texts[face].emplace(text, std::move(shaped));
  if (added) ++shard.count;
  return it->second;
}

}  // namespace korvel::map_widget
