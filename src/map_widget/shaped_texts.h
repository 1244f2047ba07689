#pragma once

// Texts shaped once for every thread that draws a view's tiles. Shaping a
// line takes a lock Qt holds over every font lookup, which threads drawing
// side by side queue for, and a label that crosses tile edges is drawn by
// each tile it reaches, often on another thread. The glyphs and their
// places are plain numbers and shared; each thread draws them with a font
// of its own, on the pixels Qt's drawText gives.
//
// A text's glyphs depend on its face and its content alone, so the texts
// shaped for one view hold for every other and for its later frames: a
// view's first frame (opened, zoomed, or after the level changed) finds
// the map's labels shaped, and its threads do not queue for that lock.

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QList>
#include <QPointF>
#include <QString>

class QFont;
class QRawFont;

namespace korvel::map_widget {

class ShapedTexts {
 public:
  struct Shaped {
    QList<quint32> glyphs;
    // From the start of the line on its baseline, in pixels.
    QList<QPointF> positions;
    double width = 0.0;
    // All of it in the face's own font, none from another that stands in
    // for missing glyphs, on one line in one direction: else Qt draws it.
    bool plain = false;
  };

  // One for the whole process, which every view's tiles share.
  static ShapedTexts& shared();

  // The number of the face `key` (QFont::key()) names.
  std::size_t face(const QString& key);
  // `content` (`text`) shaped in face `face`'s `font`, whose own glyphs
  // `own` draws on this thread; shaped here when first asked.
  std::shared_ptr<const Shaped> shaped(std::size_t face, const QFont& font, const QRawFont& own,
                                       const std::string& text, const QString& content);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Texts = std::unordered_map<std::string, std::shared_ptr<const Shaped>, Hash, std::equal_to<>>;
  // The texts fall into shards by their hash, each under a lock of its own:
  // a first frame's threads look up and add a thousand texts at once, and
  // one lock over all of them kept them waiting for each other.
  static constexpr std::size_t kShards = 32;
  struct Shard {
    std::mutex mutex;
    // By face number.
    std::vector<Texts> texts;
    // Of all its faces.
    std::size_t count = 0;
  };

  std::mutex faces_mutex_;
  std::vector<QString> keys_;
  std::array<Shard, kShards> shards_;
};

}  // namespace korvel::map_widget
