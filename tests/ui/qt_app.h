#pragma once

#include <QApplication>
#include <QByteArray>

namespace korvel::test {

// The process's one QApplication, on the offscreen platform unless another
// is asked for; created on first use and kept until exit.
inline QApplication& qt_app() {
  static int argc = 1;
  static char name[] = "ui_tests";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

}  // namespace korvel::test
