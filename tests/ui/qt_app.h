#pragma once

#include <QApplication>
#include <QByteArray>

namespace korvel::test {

// The process's one QApplication, on the offscreen platform unless another
// is asked for; created on first use and never destroyed, because tearing it
// down among other static destructors at exit crashes.
inline QApplication& qt_app() {
  static int argc = 1;
  static char name[] = "ui_tests";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static auto* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace korvel::test
