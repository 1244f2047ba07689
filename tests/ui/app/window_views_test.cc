#include "ui/app/window_views.h"

#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include "support/app_update_fixtures.h"
#include "support/temp_home.h"
#include "ui/app/application.h"
#include "ui/app/update.h"
#include "ui/app/window_host.h"
#include "ui/windows/map_editor_window/model.h"
#include "ui/qt_app.h"
#include "ui/windows/settings_window/settings_window.h"

namespace korvel::ui::app {
namespace {

enum class Input { Escape, OtherKey, Resize, StateChange };

// Sends the input to the window as the toolkit would; true when a listener
// took a key, so it went no further.
bool send(QWidget& window, Input input) {
  switch (input) {
    case Input::Escape:
    case Input::OtherKey: {
      QKeyEvent key(QEvent::KeyPress, input == Input::Escape ? Qt::Key_Escape : Qt::Key_A, Qt::NoModifier);
      QApplication::sendEvent(&window, &key);
      return key.isAccepted();
    }
    case Input::Resize: {
      QResizeEvent resized(QSize(800, 600), QSize(700, 500));
      QApplication::sendEvent(&window, &resized);
      break;
    }
    case Input::StateChange: {
      QWindowStateChangeEvent changed(Qt::WindowNoState);
      QApplication::sendEvent(&window, &changed);
      break;
    }
  }
  return false;
}

// "escape 3", "resized 3"; anything else by its message's name.
std::string describe(const Message& m) {
  if (const auto* editor = std::get_if<message::MapEditor>(&m)) {
    if (const auto* h = editor->message ? std::get_if<map_editor_window::message::Hotkey>(&editor->message->message) : nullptr) {
      return "hotkey " + std::to_string(h->window);
    }
  }
  if (const auto* main = std::get_if<message::Main>(&m)) {
    if (const auto* e = std::get_if<korvel_window::EscapePressed>(&main->message)) {
      return "escape " + std::to_string(e->window);
    }
    if (const auto* r = std::get_if<korvel_window::WindowResized>(&main->message)) {
      return "resized " + std::to_string(r->window);
    }
  }
  return test::name_of(m);
}

TEST(WindowViewsTest, AWindowOfNoKnownKindShowsItsNoticeInTheThemesTextColourAndListensToNothing) {
  korvel::test::qt_app();
  const Korvel state = test::make_state();
  theme::Theme look = theme::korvel();
  look.text = theme::Color::from_rgb24(0x123456);
  struct Case {
    WindowKind kind;
    std::string text;
    Source source;  // what the subscription could list for such a window
  };
  const Case cases[] = {
      {WindowKind::Unknown, "No windows open", source::MainWindowEvents{7, true}},
  };
  for (const Case& c : cases) {
    QWidget host;
    std::vector<std::string> posted;
    auto view = make_window_view(c.kind, {7, &host, [&](Message m) { posted.push_back(describe(m)); }});
    auto* label = qobject_cast<QLabel*>(view->widget());
    ASSERT_NE(label, nullptr) << c.text;
    EXPECT_EQ(label->text().toStdString(), c.text);
    EXPECT_EQ(label->alignment(), Qt::AlignCenter) << c.text;
    EXPECT_FALSE(view->marks_first_paint()) << c.text;
    view->sync(state, look);
    EXPECT_EQ(label->styleSheet().toStdString(), "color: #ff123456;") << c.text;
    view->listen(&c.source);
    EXPECT_FALSE(send(host, Input::Escape)) << c.text;
    send(host, Input::Resize);
    EXPECT_TRUE(posted.empty()) << c.text;
  }
}

// Each row tells the view its source (or none) again, as the runner does
// after every update, then sends one input.
TEST(WindowViewsTest, AMainWindowsListenersFollowItsSource) {
  korvel::test::qt_app();
  QWidget host;
  std::vector<std::string> posted;
  auto view = make_window_view(WindowKind::Main, {3, &host, [&](Message m) { posted.push_back(describe(m)); }});
  EXPECT_TRUE(view->marks_first_paint());
  const Source closed = source::MainWindowEvents{3, false};
  const Source open = source::MainWindowEvents{3, true};
  const Source other = source::MapEditorEvents{3};
  struct Row {
    const Source* source;
    Input input;
    std::vector<std::string> want;
    bool taken;
  };
  const Row rows[] = {
      {nullptr, Input::Escape, {}, false},
      {nullptr, Input::Resize, {}, false},
      {&closed, Input::Escape, {}, false},  // no dialog: the key goes on to the window's parents
      {&closed, Input::Resize, {"resized 3"}, false},
      {&closed, Input::StateChange, {"resized 3"}, false},
      {&open, Input::Escape, {"escape 3"}, true},
      {&open, Input::OtherKey, {}, false},
      {&open, Input::Resize, {"resized 3"}, false},  // told again, still one listener
      {&open, Input::Escape, {"escape 3"}, true},
      {&closed, Input::Escape, {}, false},  // the dialog has closed
      {&closed, Input::Resize, {"resized 3"}, false},
      {&other, Input::Resize, {}, false},  // another kind's source starts nothing here
      {nullptr, Input::StateChange, {}, false},
      {nullptr, Input::Escape, {}, false},
  };
  int row = 0;
  for (const Row& r : rows) {
    posted.clear();
    view->listen(r.source);
    EXPECT_EQ(send(host, r.input), r.taken) << "row " << row;
    EXPECT_EQ(posted, r.want) << "row " << row;
    ++row;
  }
}

// The map editor takes the window's uncaptured keys only while its source
// is listed; its tick runs on a timer of its own.
TEST(WindowViewsTest, AMapEditorsKeysFollowItsSource) {
  korvel::test::qt_app();
  QWidget host;
  std::vector<std::string> posted;
  auto view = make_window_view(WindowKind::MapEditor, {4, &host, [&](Message m) { posted.push_back(describe(m)); }});
  EXPECT_FALSE(view->marks_first_paint());
  const Source mine = source::MapEditorEvents{4};
  const Source other = source::MainWindowEvents{4, true};
  struct Row {
    const Source* source;
    Input input;
    std::vector<std::string> want;
    bool taken;
  };
  const Row rows[] = {
      {nullptr, Input::Escape, {}, false},
      {&mine, Input::Escape, {"hotkey 4"}, true},
      {&mine, Input::OtherKey, {}, false},  // a plain letter is no command of the editor's
      {&other, Input::Escape, {}, false},
      {nullptr, Input::Escape, {}, false},
  };
  int row = 0;
  for (const Row& r : rows) {
    posted.clear();
    view->listen(r.source);
    EXPECT_EQ(send(host, r.input), r.taken) << "row " << row;
    EXPECT_EQ(posted, r.want) << "row " << row;
    ++row;
  }
}

using WindowHostTest = korvel::test::TempHome;

// The runner may name a window's source before the state knows the window's
// kind; the view made once it does must still listen to it, and a view made
// for another kind must not.
TEST_F(WindowHostTest, AViewMadeLaterListensToTheSourceTheWindowWasGiven) {
  korvel::test::qt_app();
  Application app(korvel_home());
  WindowHost host(app, 3, main_window_settings());
  Korvel state = test::make_state();
  const Source open = source::MainWindowEvents{3, true};
  host.listen(&open);
  state.main_windows.emplace(3, KorvelWindow(3, state.account.handles(), state.home));
  host.sync(state);
  EXPECT_TRUE(send(host, Input::Escape)) << "the main window's view took its source";
  host.listen(&open);
  EXPECT_TRUE(send(host, Input::Escape)) << "the same source again changes nothing";

  state.main_windows.erase(3);
  state.settings_windows.emplace(3, SettingsWindow(test::scratch_home()));
  host.sync(state);
  EXPECT_FALSE(send(host, Input::Escape)) << "the main window's listeners went with its view";

  state.settings_windows.erase(3);
  state.main_windows.emplace(3, KorvelWindow(3, state.account.handles(), state.home));
  host.listen(nullptr);
  host.sync(state);
  EXPECT_FALSE(send(host, Input::Escape)) << "a window its subscription no longer lists";
}

}  // namespace
}  // namespace korvel::ui::app
