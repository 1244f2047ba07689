/*
 * Checks the colour picker at three levels: the hue, saturation and value arithmetic, the drag
 * logic that turns points on a canvas into messages, and a real widget driven by synthetic mouse
 * events. Messages tie the levels together: a drag yields a Hue or a SaturationValue whose first
 * field says whether it is committed, and the picker's update applies either kind but returns a
 * colour only for a committed one. The widget test alone asks for the application object, which
 * has to exist before its view is made.
 */
#include "ui/view_kit/color_picker.h"

#include <gtest/gtest.h>

#include <QTest>

#include "ui/qt_app.h"

namespace korvel::ui::view_kit {
namespace {

TEST(ColorPickerTest, ConvertsColoursBothWays) {
  // Equal channels have no hue, and black has no saturation either: both must come out as 0, not
  // as the result of a division by zero.
  const auto grey = ColorPicker::from_color(Color{0.4F, 0.4F, 0.4F, 0.2F});
  EXPECT_EQ(grey.hue, 0.0F);
  EXPECT_EQ(grey.saturation, 0.0F);
  const auto black = ColorPicker::from_color(theme::kBlack);
  EXPECT_EQ(black.saturation, 0.0F);
  EXPECT_EQ(black.value, 0.0F);
  EXPECT_EQ((ColorPicker{0.0F, 1.0F, 1.0F}.color()), (Color{1.0F, 0.0F, 0.0F, 1.0F}));
  EXPECT_EQ(to_hex(ColorPicker::from_color(Color::from_rgb24(0x2eb398)).color()), "#2eb398");
}

TEST(ColorPickerTest, HexRoundsAndClamps) {
  // 0.5 * 255 is 127.5, which rounds up to 128, hex 80; cutting it off would give 7f.
  EXPECT_EQ(to_hex(Color{1.0F, 0.5F, 0.0F, 1.0F}), "#ff8000");
  EXPECT_EQ(to_hex(Color{-1.0F, 2.0F, 0.0F, 1.0F}), "#00ff00");
}

TEST(ColorPickerTest, OnlyCommittedMessagesReportAColour) {
  ColorPicker picker{120.0F, 0.5F, 0.5F};
  EXPECT_FALSE(picker.update(Hue{false, 0.0F}).has_value());
  EXPECT_EQ(picker.hue, 0.0F);
  EXPECT_FALSE(picker.update(SaturationValue{false, 1.0F, 1.0F}).has_value());
  EXPECT_EQ(picker.saturation, 1.0F);
  // The red depends on the steps before: the uncommitted hue message already moved the picker from
  // 120 to 0.
  const auto committed = picker.update(SaturationValue{true, 1.0F, 1.0F});
  ASSERT_TRUE(committed.has_value());
  EXPECT_EQ(to_hex(*committed), "#ff0000");
}

TEST(ColorPickerTest, DragsClampToTheCanvas) {
  const QSizeF strip(200, 14);
  CanvasDrag hue(CanvasDrag::Kind::HueStrip);
  EXPECT_FALSE(hue.move(QPointF(50, 5), strip).has_value()) << "no drag without a press";
  EXPECT_FALSE(hue.press(QPointF(-1, 5), strip).has_value()) << "a press outside starts nothing";
  ASSERT_TRUE(hue.press(QPointF(100, 5), strip).has_value());
  // 500 / 200 is past the right end, so the fraction is held at 1 and the hue at 359.99, just
  // short of the full turn that would be red again. The y of 50 lies outside the strip and changes
  // nothing.
  EXPECT_EQ(std::get<Hue>(*hue.move(QPointF(500, 50), strip)), (Hue{false, 359.99F}));
  EXPECT_EQ(std::get<Hue>(*hue.move(QPointF(-500, 0), strip)), (Hue{false, 0.0F}));
  EXPECT_EQ(std::get<Hue>(*hue.release(QPointF(900, 0), strip)), (Hue{true, 359.99F}));
  EXPECT_FALSE(hue.dragging());

  const QSizeF field(100, 140);
  CanvasDrag sv(CanvasDrag::Kind::SaturationValueField);
  ASSERT_TRUE(sv.press(QPointF(25, 35), field).has_value());
  // Saturation is 25 / 100; value runs from 1 at the top to 0 at the bottom, where the y of 1000
  // is held.
  EXPECT_EQ(std::get<SaturationValue>(*sv.move(QPointF(25, 1000), field)), (SaturationValue{false, 0.25F, 0.0F}));
  // Released with no cursor position: the centre is committed.
  EXPECT_EQ(std::get<SaturationValue>(*sv.release(std::nullopt, field)), (SaturationValue{true, 0.5F, 0.5F}));
  EXPECT_FALSE(sv.release(QPointF(1, 1), field).has_value());
}

TEST(ColorPickerTest, ViewPublishesMouseDragsAndDrawsTheRing) {
  test::qt_app();
  ColorPickerView view;
  view.resize(180, 160);
  view.set_picker(ColorPicker{0.0F, 1.0F, 1.0F});
  std::vector<ColorPickerMessage> messages;
  // The handler only records. Nothing passes the messages back through set_picker, so the field is
  // still drawn in hue 0 below although the strip was pressed at its middle.
  view.set_on_message([&](const ColorPickerMessage& m) { messages.push_back(m); });
  view.show();
  ASSERT_EQ(view.field()->height(), 140);
  ASSERT_EQ(view.strip()->height(), 14);
  EXPECT_EQ(view.strip()->y(), 146);

  QTest::mousePress(view.strip(), Qt::LeftButton, {}, QPoint(90, 7));
  QTest::mouseRelease(view.strip(), Qt::LeftButton, {}, QPoint(90, 7));
  ASSERT_EQ(messages.size(), 2U);
  EXPECT_FALSE(std::get<Hue>(messages[0]).committed);
  EXPECT_TRUE(std::get<Hue>(messages[1]).committed);
  EXPECT_NEAR(std::get<Hue>(messages[1]).hue, 0.5F * 359.99F, 0.01F);

  // Top-right corner of the field is the pure hue; the ring sits there.
  const QImage image = view.grab().toImage();
  const QColor corner = image.pixelColor(view.field()->width() - 6, 12);
  EXPECT_GT(corner.red(), 220);
  EXPECT_LT(corner.green(), 20);
  EXPECT_LT(image.pixelColor(5, 138).value(), 10) << "bottom of the field is black";
}

}  // namespace
}  // namespace korvel::ui::view_kit
