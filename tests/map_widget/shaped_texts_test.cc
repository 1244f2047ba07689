// Texts drawn from glyphs shaped once for all threads against drawText, on
// a table of texts: on the thread that shaped them and on another with
// fonts of its own, and the texts that must fall back to drawText.

#include <string>
#include <thread>

#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <gtest/gtest.h>

#include "map_widget/frame.h"
#include "map_widget/shaped_texts.h"
#include "map_widget/text_faces.h"
#include "pixel_difference.h"
#include "ui/qt_app.h"

namespace korvel::map_widget {
namespace {

using test::largest_difference;

// The text drawn by a frame at scale `scale` onto a clear picture.
QImage drawn(const Text& text, double scale, FrameKeeps keeps) {
  QImage image(480, 96, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(0.37, 0.5);
  painter.scale(scale, scale);
  PainterFrame frame(painter, keeps);
  frame.fill_text(text);
  return image;
}

TEST(ShapedTextsTest, TextsFromSharedGlyphsLandWhereDrawTextPutsThem) {
  korvel::test::qt_app();
  using H = map::HorizontalAlignment;
  using V = map::VerticalAlignment;
  struct Case {
    const char* what;
    std::string content;
    float size;
    int weight;
    H across;
    V down;
    double scale;
    // Drawn from shared glyphs, not by drawText.
    bool shared;
  } cases[] = {
      {"a district's name", "District 12", 0.35F, 400, H::Center, V::Top, 15, true},
      {"kerned capitals, bold", "AVATAR Today WAVE", 0.6F, 700, H::Left, V::Center, 40, true},
      {"accents and a combining mark", "Caf\u00e9 \u00dcber Re\u0301sume\u0301", 0.375F, 400, H::Right, V::Bottom, 40, true},
      {"a long name, light and large", "Far Isle of the Western Sea", 0.9F, 300, H::Center, V::Center, 40, true},
      {"tiny, at a far zoom", "Lighthouse Quay", 0.3F, 900, H::Left, V::Top, 15, true},
      {"spaces alone", "   ", 0.4F, 400, H::Center, V::Top, 40, true},
      {"a tab", "Quay\tMarket", 0.4F, 400, H::Left, V::Top, 40, false},
      {"a line break", "Quay\nMarket", 0.4F, 400, H::Left, V::Top, 40, false},
  };
  for (const Case& c : cases) {
    Text text;
    text.content = c.content;
    text.position = QPointF(6.0, 1.2);
    text.color = QColor(255, 215, 0, 230);
    text.size = c.size;
    text.weight = c.weight;
    text.horizontal = c.across;
    text.vertical = c.down;
    const QImage by_draw_text = drawn(text, c.scale, {});
    ShapedTexts texts;
    TextFaces faces;
    const QImage here = drawn(text, c.scale, FrameKeeps{.faces = &faces, .texts = &texts});
    // Another thread, with fonts of its own, finds the text shaped.
    QImage there;
    std::thread([&] {
      TextFaces own;
      there = drawn(text, c.scale, FrameKeeps{.faces = &own, .texts = &texts});
    }).join();
    EXPECT_EQ(largest_difference(here, by_draw_text), 0) << c.what;
    EXPECT_EQ(largest_difference(there, by_draw_text), 0) << c.what;
    // Whether the glyphs were shared, as the face's first frame found it.
    TextFaces::Face& face = faces.face(QFont(), static_cast<int>(std::lround(c.size * c.scale)), c.weight);
    ASSERT_TRUE(face.shared) << c.what;
    EXPECT_EQ(texts.shaped(*face.shared, face.font, face.own, c.content, QString::fromStdString(c.content))->plain,
              c.shared)
        << c.what;
  }
}

}  // namespace
}  // namespace korvel::map_widget
