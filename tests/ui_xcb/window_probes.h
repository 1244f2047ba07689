#pragma once

// What the tests on the X server look at in a window: its visible child of
// a name, and, with KORVEL_SCREENSHOT_DIR set, a picture of it as it is.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QCoreApplication>
#include <QEvent>
#include <QString>
#include <QWidget>

namespace korvel::ui::app::test {

inline void shot(QWidget* window, const std::string& name) {
  const char* dir = std::getenv("KORVEL_SCREENSHOT_DIR");
  if (dir == nullptr || *dir == '\0' || window == nullptr) return;
  std::filesystem::create_directories(dir);
  // The layouts the last change asked for are done before the picture.
  for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  (void)window->grab().save(QString::fromStdString((std::filesystem::path(dir) / (name + ".png")).string()));
}

template <class T = QWidget>
T* shown(QWidget* root, const char* name) {
  if (root == nullptr) return nullptr;
  for (auto* w : root->findChildren<T*>(QString::fromLatin1(name))) {
    if (w->isVisible()) return w;
  }
  return nullptr;
}

}  // namespace korvel::ui::app::test
