#pragma once

// A map editor window's real view over the fixture's model, shown at the
// window's opening size with the application's fonts (so pictures show its
// icons); each message the view sends is taken and the view follows at once,
// as the application does after the current event.

#include <memory>

#include <QApplication>

#include "../../qt_app.h"
#include "ui/app/fonts.h"
#include "ui/windows/map_editor_window/view/window_view.h"
#include "ui/windows/map_editor_window/window_fixture.h"

namespace korvel::ui::map_editor_window {

class WindowViewFixture : public WindowFixture {
 protected:
  void SetUp() override {
    test::qt_app();
    static const bool fonts = [] {
      (void)app::register_embedded_fonts();
      app::apply_default_font();
      return true;
    }();
    (void)fonts;
    WindowFixture::SetUp();
    shared_model = std::shared_ptr<Model>(&*model, [](Model*) {});
    view = std::make_unique<view::MapEditorView>(shared_model, [this](Message m) {
      (void)send(std::move(m));
      view->sync();
    });
    view->resize(1024, 768);
    view->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    view.reset();
    WindowFixture::TearDown();
  }

  std::shared_ptr<Model> shared_model;
  std::unique_ptr<view::MapEditorView> view;
};

}  // namespace korvel::ui::map_editor_window
