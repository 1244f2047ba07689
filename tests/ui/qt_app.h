#pragma once

#include <QApplication>
#include <QByteArray>
#include <gtest/gtest.h>

#include "ui/script_widgets/rich_views.h"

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
  // Markdown is laid out on a pool that must be done before exit tears
  // down the fonts it uses.
  struct FinishLayouts : ::testing::Environment {
    void TearDown() override { ui::script_widgets::finish_markdown_layouts(); }
  };
  static const bool finishes = (::testing::AddGlobalTestEnvironment(new FinishLayouts), true);
  (void)finishes;
  return *app;
}

}  // namespace korvel::test
