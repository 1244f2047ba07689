#pragma once

// How the window's look tests check a scene: at the window's default and
// smallest size, every one-line label whole, and with KORVEL_SCREENSHOT_DIR
// set a picture of it kept there.

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <QLabel>
#include <QString>
#include <QWidget>

namespace korvel::ui::automations_window::scene_look {

struct Size {
  int width;
  int height;
  const char* suffix;  // after the picture's name
};
inline constexpr std::array<Size, 2> kSizes{{{1024, 768, ""}, {900, 560, "-small"}}};

// Every label `view` shows on one line has room for its whole text.
inline void expect_nothing_clipped(const QWidget& view, const std::string& what) {
  for (auto* l : view.findChildren<QLabel*>()) {
    if (!l->isVisibleTo(&view) || l->wordWrap() || l->text().isEmpty()) continue;
    EXPECT_GE(l->width(), l->sizeHint().width()) << what << ": \"" << l->text().toStdString() << "\"";
  }
}

// With KORVEL_SCREENSHOT_DIR set, `widget` as drawn is kept there as NAME.png.
inline void keep_shot(QWidget& widget, const std::string& name) {
  const char* dir = std::getenv("KORVEL_SCREENSHOT_DIR");
  if (dir == nullptr || *dir == '\0') return;
  std::filesystem::create_directories(dir);
  (void)widget.grab().save(QString::fromStdString((std::filesystem::path(dir) / (name + ".png")).string()));
}

inline bool keeping_shots() {
  const char* dir = std::getenv("KORVEL_SCREENSHOT_DIR");
  return dir != nullptr && *dir != '\0';
}

}  // namespace korvel::ui::automations_window::scene_look
