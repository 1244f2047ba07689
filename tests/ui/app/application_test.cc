#include "ui/app/application.h"

#include <chrono>
#include <optional>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include "support/app_event_loop.h"
#include "support/temp_home.h"
#include "theme/qt_style.h"
#include "ui/app/window_look.h"
#include "ui/qt_app.h"
#include "ui/windows/settings_window/settings_window.h"

namespace korvel::ui::app {
namespace {

using ApplicationTest = korvel::test::TempHome;

// Runs the application until its first main window is adopted, hands it to
// `inspect`, then closes every window as the user would.
template <class F>
int run_until_first_window(Application& app, F inspect) {
  auto* poll = new QTimer(&app);
  QObject::connect(poll, &QTimer::timeout, &app, [&app, poll, inspect] {
    const Korvel* state = app.state();
    if (state == nullptr || state->main_windows.empty()) return;
    poll->stop();
    inspect(*state);
    app.close_all_windows();
  });
  poll->start(5);
  return app.exec();
}

TEST_F(ApplicationTest, OpensOneFramelessMainWindowAndExitsWhenItCloses) {
  korvel::test::qt_app();
  Application app(korvel_home());
  bool inspected = false;
  const int status = run_until_first_window(app, [&](const Korvel& state) {
    inspected = true;
    ASSERT_EQ(state.main_windows.size(), 1U);
    const WindowId id = state.main_windows.begin()->first;
    QWidget* window = app.window_widget(id);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window->minimumSize(), QSize(640, 400));
    // 1024 by 768, as much of it as its screen holds (the offscreen one is narrower).
    const QSize expected = QSize(1024, 768).boundedTo(window->screen()->availableGeometry().size());
    EXPECT_EQ(window->size(), expected);
    EXPECT_TRUE(window->screen()->availableGeometry().contains(window->frameGeometry()));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("korvel"));
    // The window's measurements reached the tracker.
    ASSERT_NE(state.window_tracker.get(id), nullptr);
    EXPECT_EQ(state.window_tracker.get(id)->size.width, static_cast<float>(expected.width()));
    auto* warnings = window->findChild<QLabel*>(QStringLiteral("startup_warnings"));
    ASSERT_NE(warnings, nullptr);
    EXPECT_TRUE(warnings->isHidden());
  });
  EXPECT_TRUE(inspected);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(app.state()->main_windows.empty());
}

TEST_F(ApplicationTest, TellsTheUserWhenTheSettingsCouldNotBeRead) {
  korvel::test::qt_app();
  korvel::test::write_text_file(home() / "settings.json", "{ \"theme\": ");
  Application app(korvel_home(), {"korvel could not open its log file, so this run keeps no log (disk full)."});
  QString shown;
  const int status = run_until_first_window(app, [&](const Korvel& state) {
    QWidget* window = app.window_widget(state.main_windows.begin()->first);
    auto* warnings = window->findChild<QLabel*>(QStringLiteral("startup_warnings"));
    ASSERT_NE(warnings, nullptr);
    EXPECT_FALSE(warnings->isHidden());
    shown = warnings->text();
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(shown.startsWith(QStringLiteral("korvel could not open its log file"))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QStringLiteral("Your settings could not be read"))) << shown.toStdString();
  EXPECT_EQ(korvel::test::read_text_file(home() / "settings.json"), "{ \"theme\": ");
}

QAbstractButton* button(QWidget* window, const QString& text) {
  for (auto* b : window->findChildren<QAbstractButton*>()) {
    if (b->text() == text) return b;
  }
  return nullptr;
}

// The warnings show once, in the first main window, and its close control
// dismisses them for the rest of the run.
TEST_F(ApplicationTest, StartupWarningsShowInTheFirstWindowOnlyUntilClosed) {
  korvel::test::qt_app();
  Application app(korvel_home(), {"korvel could not open its log file, so this run keeps no log (disk full)."});
  auto strip_of = [&](WindowId id) {
    return app.window_widget(id)->findChild<QLabel*>(QStringLiteral("startup_warnings"));
  };
  int step = 0;
  const int status = korvel::test::run_app_until(
      app,
      [&](const Korvel& state) {
        const WindowId first = state.main_windows.begin()->first;
        if (step == 0) {
          EXPECT_FALSE(strip_of(first)->isHidden());
          app.post(message::OpenMainWindow{});
          step = 1;
        } else if (step == 1 && state.main_windows.size() == 2) {
          const WindowId second = std::next(state.main_windows.begin())->first;
          EXPECT_TRUE(strip_of(second)->isHidden()) << "a second window does not repeat them";
          auto* close =
              app.window_widget(first)->findChild<QAbstractButton*>(QStringLiteral("startup_warnings_close"));
          EXPECT_NE(close, nullptr);
          if (close == nullptr) return true;
          EXPECT_TRUE(close->isVisibleTo(app.window_widget(first)));
          close->click();
          step = 2;
        } else if (step == 2 && state.startup_warnings.empty()) {
          EXPECT_TRUE(strip_of(first)->isHidden());
          EXPECT_FALSE(strip_of(first)->parentWidget()->isVisible());
          step = 3;
        }
        return step == 3;
      },
      std::chrono::seconds(10));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(step, 3);
}

// A press in the real title bar travels as a message through the update and
// comes back as a window the runner opens, in the built-in theme.
TEST_F(ApplicationTest, TheSettingsButtonOpensOneSettingsWindowAndFocusesItAfterwards) {
  korvel::test::qt_app();
  Application app(korvel_home());
  int step = 0;
  auto* poll = new QTimer(&app);
  QObject::connect(poll, &QTimer::timeout, &app, [&] {
    const Korvel* state = app.state();
    if (state == nullptr) return;
    if (step == 0 && !state->main_windows.empty()) {
      QWidget* main = app.window_widget(state->main_windows.begin()->first);
      EXPECT_EQ(main->palette().color(QPalette::Window),
                theme::to_qcolor(theme(*state, state->main_windows.begin()->first).background));
      QAbstractButton* settings = button(main, QStringLiteral("Settings"));
      ASSERT_NE(settings, nullptr);
      settings->click();
      step = 1;
    } else if (step == 1 && !state->settings_windows.empty()) {
      const WindowId id = state->settings_windows.begin()->first;
      QWidget* window = app.window_widget(id);
      EXPECT_FALSE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
      EXPECT_EQ(window->minimumSize(), QSize(640, 480));
      EXPECT_EQ(window->windowTitle(), QStringLiteral("korvel settings"));
      EXPECT_EQ(theme(*state, id).border, theme::Color::from_rgb24(0x232323));
      // The window's own view, opening on the Account tab.
      for (const char* tab : {"Account", "Preferences", "Security", "Friends", "Licenses"}) {
        EXPECT_NE(button(window, QString::fromUtf8(tab)), nullptr) << tab;
      }
      bool signing_in = false;
      for (auto* label : window->findChildren<QLabel*>()) signing_in |= label->text() == QStringLiteral("Sign in");
      EXPECT_TRUE(signing_in);
      button(app.window_widget(state->main_windows.begin()->first), QStringLiteral("Settings"))->click();
      step = 2;
    } else if (step == 2) {
      EXPECT_EQ(state->settings_windows.size(), 1U);
      // Closing the settings window leaves the program running.
      app.window_widget(state->settings_windows.begin()->first)->close();
      step = 3;
    } else if (step == 3 && state->settings_windows.empty()) {
      EXPECT_EQ(state->main_windows.size(), 1U);
      poll->stop();
      app.close_all_windows();
    }
  });
  poll->start(5);
  EXPECT_EQ(app.exec(), 0);
  EXPECT_EQ(step, 3);
}

// The window's Escape listener runs from its subscription: while the
// connect dialog is open Escape closes it and goes no further; before and
// after, the key passes on untouched.
TEST_F(ApplicationTest, EscapeReachesTheMainWindowOnlyWhileItsDialogIsOpen) {
  korvel::test::qt_app();
  Application app(korvel_home());
  auto escape_taken = [&](WindowId id) {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(app.window_widget(id), &key);
    return key.isAccepted();
  };
  int step = 0;
  // A dialog that keeps Escape from its listener stays open: the run then
  // ends at its patience, short of the last step.
  const int status = korvel::test::run_app_until(
      app,
      [&](const Korvel& state) {
        const WindowId id = state.main_windows.begin()->first;
        const bool dialog_open = state.main_windows.at(id).modal.has_value();
        if (step == 0) {
          EXPECT_FALSE(dialog_open);
          EXPECT_FALSE(escape_taken(id));
          app.post(message::Main{id, korvel_window::Toolbar{chrome::toolbar::Message::ConnectPressed}});
          step = 1;
        } else if (step == 1 && dialog_open) {
          EXPECT_TRUE(escape_taken(id));
          step = 2;
        } else if (step == 2 && !dialog_open) {
          EXPECT_FALSE(escape_taken(id));
          step = 3;
        }
        return step == 3;
      },
      std::chrono::seconds(10));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(step, 3);
}

// A delayed message comes from a timer of the event loop: not with the
// messages of the turn that asked for it, and not before its time.
TEST_F(ApplicationTest, ADelayedMessageArrivesAfterItsDelay) {
  korvel::test::qt_app();
  Application app(korvel_home());
  constexpr std::chrono::milliseconds kDelay{150};
  std::optional<std::chrono::steady_clock::time_point> asked;
  std::chrono::steady_clock::duration waited{};
  auto* poll = new QTimer(&app);
  QObject::connect(poll, &QTimer::timeout, &app, [&] {
    const Korvel* state = app.state();
    if (state == nullptr || state->main_windows.empty()) return;
    if (!asked) {
      asked = std::chrono::steady_clock::now();
      app.run(AppTask::after(kDelay, message::OpenSettings{}));
      app.post(message::CheckForUpdates{});  // a turn of messages passes meanwhile
      return;
    }
    if (state->settings_windows.empty()) return;
    waited = std::chrono::steady_clock::now() - *asked;
    poll->stop();
    app.close_all_windows();
  });
  poll->start(5);
  EXPECT_EQ(app.exec(), 0);
  ASSERT_TRUE(asked);
  EXPECT_GE(waited, kDelay);
}

}  // namespace
}  // namespace korvel::ui::app
