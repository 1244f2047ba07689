#pragma once

// What the tests on the X server look at in a window: its visible child of
// a name, and, with KORVEL_SCREENSHOT_DIR set, a picture of it as it is;
// and how they type into the Automations window's palette.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QString>
#include <QTest>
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

// The Automations window's palette as the user runs it: Ctrl+P, pressed
// again now and then (the first press may come before the window manager
// has made the window active), and once the palette shows, the query and,
// unless `enter` is false, Enter. A step using it is tried again until it
// says it typed.
class PaletteTyping {
 public:
  bool type(QWidget* window, bool open, const QString& query, bool enter = true) {
    auto* input = shown<QLineEdit>(window, "automations-palette-input");
    if (!open || input == nullptr) {
      if (asked_++ % 50 == 0) {
        window->activateWindow();
        QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier);
      }
      return false;
    }
    asked_ = 0;
    QTest::keyClicks(input, query);
    if (enter) QTest::keyClick(input, Qt::Key_Return);
    return true;
  }

 private:
  int asked_ = 0;
};

}  // namespace korvel::ui::app::test
