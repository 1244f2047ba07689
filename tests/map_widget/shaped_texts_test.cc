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

// A frame sets the painter's pen for a text only when the colour changes,
// and gives the pen back when done: a text after a restore (which may have
// put back another pen) still takes its own colour, and the painter's pen
// is the caller's again once the frame asks for the painter or ends.
TEST(ShapedTextsTest, TextsTakeTheirColoursAndThePainterGetsItsPenBack) {
  korvel::test::qt_app();
  auto text = [](const char* content, double y, QColor color) {
    Text t;
    t.content = content;
    t.position = QPointF(0.5, y);
    t.color = color;
    t.size = 0.4F;
    return t;
  };
  const QPen callers(QColor(0, 90, 255), 3.0);
  ShapedTexts texts;
  TextFaces faces;
  auto draw = [&](FrameKeeps keeps, QPen* pen_mid, QPen* pen_after) {
    QImage image(480, 160, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(40, 40);
    painter.setPen(callers);
    {
      PainterFrame frame(painter, keeps);
      frame.save();
      frame.fill_text(text("Inside a save", 0.1, QColor(230, 40, 40)));
      frame.restore();
      frame.fill_text(text("After the restore", 1.1, QColor(230, 40, 40)));
      frame.fill_text(text("Another colour", 2.1, QColor(40, 200, 90)));
      if (pen_mid != nullptr) *pen_mid = frame.painter()->pen();
      frame.fill_text(text("After the painter", 3.1, QColor(40, 200, 90)));
    }
    if (pen_after != nullptr) *pen_after = painter.pen();
    return image;
  };
  const QImage by_draw_text = draw({}, nullptr, nullptr);
  QPen mid, after;
  const QImage shared = draw(FrameKeeps{.faces = &faces, .texts = &texts}, &mid, &after);
  EXPECT_EQ(largest_difference(shared, by_draw_text), 0);
  EXPECT_EQ(mid, callers);
  EXPECT_EQ(after, callers);
}

}  // namespace
}  // namespace korvel::map_widget
