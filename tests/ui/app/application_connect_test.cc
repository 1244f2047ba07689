// The whole program's road from the toolbar's Connect to the session opener:
// the real application, its main window and the connect dialog over it, with
// every message going through the application's routing and its tasks run
// by the Qt runner.

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/config/memory_credential_store.h"
#include "core/runtime/registry.h"
#include "core/config/server.h"
#include "support/app_event_loop.h"
#include "support/log_capture.h"
#include "support/widget_probes.h"
#include "ui/app/application.h"
#include "ui/qt_app.h"
#include "ui/sessions/managed_session.h"

namespace korvel::ui::app {
namespace {

using ::testing::HasSubstr;
using korvel::test::shown;

// Steps run in turn on the event loop: each is retried until it reports
// that it acted, so it can wait for what the previous one set off.
class Script {
 public:
  using Step = std::function<bool(QWidget& window)>;

  Script(Application& app, std::vector<Step> steps) : app_(app), steps_(std::move(steps)) {}

  // Runs the application until every step has acted or 10 s have passed.
  int run() {
    return korvel::test::run_app_until(
        app_,
        [this](const Korvel& state) {
          QWidget* window = app_.window_widget(state.main_windows.begin()->first);
          if (window == nullptr) return false;
          while (next_ < steps_.size() && steps_[next_](*window)) ++next_;
          return next_ == steps_.size();
        },
        std::chrono::seconds(10));
  }
  [[nodiscard]] std::size_t done() const { return next_; }

 private:
  Application& app_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
};

QAbstractButton* shown_button(QWidget& window, const QString& text) {
  for (auto* b : window.findChildren<QAbstractButton*>()) {
    if (b->isVisible() && QString(b->text()).replace("&&", "&") == text) return b;
  }
  return nullptr;
}

// Clicks a button of the window, or of the connect dialog when `in_dialog`.
Script::Step click(const QString& text, bool in_dialog = true) {
  return [text, in_dialog](QWidget& window) {
    QWidget* scope = in_dialog ? shown<QWidget>(window, "connect-overlay") : &window;
    if (scope == nullptr) return false;
    QAbstractButton* b = shown_button(*scope, text);
    if (b == nullptr) return false;
    QTest::mouseClick(b, Qt::LeftButton);
    return true;
  };
}

// Waits for the input to hold the focus, then types into it.
Script::Step type_focused(const char* id, const QString& text) {
  return [id, text](QWidget& window) {
    auto* input = shown<QLineEdit>(window, id);
    if (input == nullptr || window.focusWidget() != input) return false;
    QTest::keyClicks(input, text);
    return true;
  };
}

Script::Step type(const char* id, const QString& text) {
  return [id, text](QWidget& window) {
    auto* input = shown<QLineEdit>(window, id);
    if (input == nullptr) return false;
    QTest::keyClicks(input, text);
    return true;
  };
}

class ApplicationConnectTest : public config::test::MemoryStoreHome {};

TEST_F(ApplicationConnectTest, ConnectFromTheToolbarOpensALiveSessionThatEndsWithTheWindow) {
  korvel::test::qt_app();
  korvel::test::LogCapture log;
  Application app(korvel_home());
  std::optional<sessions::WidgetRoot> widgets;
  Script script(app, {
                         click("Connect", false),  // the toolbar's
                         click("Add your first server"),
                         type_focused("connect-server-name", "mud"),
                         type("connect-server-host", "mud.example"),
                         type("connect-server-port", "4000"),
                         [](QWidget& w) {
                           QTest::keyClick(shown<QLineEdit>(w, "connect-server-port"), Qt::Key_Return);
                           return true;
                         },
                         type_focused("connect-profile-name", "hero"),
                         click("Create profile"),
                         click("Connect"),  // the profile's, once its row shows
                         [](QWidget& w) { return shown<QWidget>(w, "connect-overlay") == nullptr; },
                         // The session is in the store once its files are read,
                         // and its runtime reports ready through the event loop.
                         [&app, &widgets](QWidget&) {
                           const auto* session = app.state()->sessions.sessions().contains(0)
                                                     ? &app.state()->sessions.sessions().at(0)
                                                     : nullptr;
                           if (session == nullptr || !session->action_tx.has_value()) return false;
                           // Its script widgets are listened to while it is open.
                           widgets = session->widgets;
                           return true;
                         },
                         [&widgets](QWidget&) { return widgets && widgets->has_listener(); },
                     });
  EXPECT_EQ(script.run(), 0);
  EXPECT_EQ(script.done(), 12u) << "the script stalled at that step";
  ASSERT_TRUE(widgets);
  EXPECT_FALSE(widgets->has_listener()) << "the closed session's widgets are no longer listened to";
  EXPECT_EQ(config::load_server(korvel_home(), "mud")->config.host, "mud.example");
  EXPECT_THAT(log.text(), HasSubstr("Connect requested for hero on mud"));
  EXPECT_THAT(log.text(), HasSubstr("Connecting to server"));
  // Closing the window told the runtime to end: its thread joins.
  auto threads = runtime::registry::take_runtime_threads();
  EXPECT_EQ(threads.size(), 1u);
  for (auto& t : threads) t.join();
}

}  // namespace
}  // namespace korvel::ui::app
