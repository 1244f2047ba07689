/*
 * Checks that the theme reaches Qt through both of its ways in: the style sheet, by drawing a
 * button and reading its pixels, and the QPalette, by asking for its colours.
 */
#include "theme/qt_style.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

namespace korvel::theme {
namespace {

// Widgets need a QApplication first, so each test calls this before anything else. argc and argv
// are static because Qt requires them to outlive the application object.
QApplication& app() {
  static int argc = 1;
  static char name[] = "theme_tests";
  static char* argv[] = {name, nullptr};
  // Lets the tests run without a display, unless a platform is already chosen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static auto* instance = new QApplication(argc, argv);  // never destroyed: see tests/ui/qt_app.h
  return *instance;
}

TEST(QtStyleTest, ButtonsTakeThePrimaryLook) {
  app();
  const Theme theme = korvel();
  QPushButton button("Connect");
  button.setStyleSheet(application_style_sheet(theme));
  button.resize(120, 40);
  const QImage image = button.grab().toImage();
  const QColor middle = image.pixelColor(6, 20);  // left of the label
  EXPECT_NEAR(middle.red(), 0x3b, 6);
  EXPECT_NEAR(middle.green(), 0x20, 10);
  EXPECT_NEAR(middle.blue(), 0x7b, 10);
  EXPECT_EQ(image.pixelColor(60, 0), QColor(0x4e, 0x37, 0x83)) << "the border";
}

TEST(QtStyleTest, PaletteUsesTheThemeColours) {
  app();
  const Theme theme = korvel();
  const QPalette palette = application_palette(theme);
  EXPECT_EQ(palette.color(QPalette::Window), QColor(0x0f, 0x0f, 0x0e));
  EXPECT_EQ(palette.color(QPalette::WindowText), QColor(0xff, 0xfa, 0xef));
  EXPECT_TRUE(application_style_sheet(theme).contains("rgba(55, 23, 130, 255)")) << "the accent";
}

}  // namespace
}  // namespace korvel::theme
