#pragma once

// With KORVEL_SHOTS set to a folder, a map editor window's view saved there
// as pictures at the window's opening size and its smallest, then put back
// to the opening size; nothing otherwise.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QSize>
#include <QWidget>
#include <fmt/format.h>

namespace korvel::ui::map_editor_window {

inline void save_shots(QWidget& view, const std::string& name) {
  const char* dir = std::getenv("KORVEL_SHOTS");
  if (dir == nullptr) return;
  std::filesystem::create_directories(dir);
  for (const QSize size : {QSize(1024, 768), QSize(600, 400)}) {
    view.resize(size);
    QApplication::processEvents();
    view.grab().save(QString::fromStdString(fmt::format("{}/{}-{}x{}.png", dir, name, size.width(), size.height())));
  }
  view.resize(1024, 768);
  QApplication::processEvents();
}

}  // namespace korvel::ui::map_editor_window
