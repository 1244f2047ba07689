#pragma once

// The Automations window's real view over the fixture's window, signed out
// with an unavailable credential store and the application's fonts; as the
// window does, each message is followed by the view.

#include <memory>

#include <QApplication>

#include "core/config/memory_credential_store.h"
#include "ui/app/fonts.h"
#include "ui/qt_app.h"
#include "ui/windows/automations_window/view/automations_view.h"
#include "ui/windows/automations_window/window_fixture.h"

namespace korvel::ui::automations_window {

class SceneViewTest : public AutomationsWindowTest {
 protected:
  SceneViewTest() : view([this](Message m) {
    settle(std::move(m));
    view.sync(w, dashboard::SessionLink::Connected);
  }) {
    store->available = false;
    config::set_credential_store(store);
    w.cloud.snapshot = std::make_shared<window_kit::SnapshotCell>(window_kit::AccountSnapshot{});
    view.show();
  }
  ~SceneViewTest() override { config::set_credential_store(nullptr); }

  void render(int width = 1024, int height = 768) {
    view.resize(width, height);
    view.sync(w, dashboard::SessionLink::Connected);
    for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
  }

  std::shared_ptr<config::test::MemoryCredentialStore> store = std::make_shared<config::test::MemoryCredentialStore>();
  bool app_ready = (test::qt_app(), (void)app::register_embedded_fonts(), app::apply_default_font(), true);
  view::AutomationsView view;
};

}  // namespace korvel::ui::automations_window
