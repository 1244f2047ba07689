// The connect dialog inside a main window: the toolbar opens it, its
// messages travel as the window's, its file work comes back through the
// window's tasks, and its choice reaches the session opener.

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include "support/app_update_fixtures.h"
#include "core/config/edits.h"
#include "core/config/memory_credential_store.h"
#include "support/log_capture.h"
#include "support/run_task.h"
#include "ui/qt_app.h"
#include "ui/windows/korvel_window/korvel_window.h"
#include "ui/windows/korvel_window/korvel_window_view.h"

namespace korvel::ui::korvel_window {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Task = window_kit::Task<Message>;

// Takes the place of the real session opening. It keeps the request and the asking window's id and
// returns an empty task, so a test can read the dialog's choice without a session being started.
class RecordingOpener final : public SessionOpener {
 public:
  Task open_session(KorvelWindow& window, const OpenSessionRequest& request, sessions::OpenSessions&) override {
    requests.push_back(request);
    windows.push_back(window.id);
    return {};
  }
  // Both vectors grow in the same call, so entry i of one belongs to entry i of the other.
  std::vector<OpenSessionRequest> requests;
  std::vector<window::WindowId> windows;
};

// Wraps a dialog message twice, first as the modal's and then as the window's, which is the form
// window.update takes. The view test further down takes the same two layers off again.
Message dialog(connect::Message m) { return ModalMessage{modal::Connect{std::move(m)}}; }

class KorvelWindowConnectTest : public config::test::MemoryStoreHome {
 protected:
  // Declared before window, whose initialiser reads app.account; members are built in the order
  // they are declared.
  app::Korvel app = app::test::make_state(false, false, korvel_home());
  KorvelWindow window{3, app.account.handles(), korvel_home()};
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
  // Grows over a whole test and is not cleared between sends, so later checks look only at back().
  std::vector<std::string> window_commands;

  void SetUp() override {
    MemoryStoreHome::SetUp();
    // The window and the test share this opener, which is how a test reads what the window asked
    // for.
    window.session_opener = opener;
  }

  // Applies a window message and runs its tasks to the end as the
  // application would: blocking work at once, its results fed back.
  void send(Message message) {
    // First in, first out: messages produced by a task wait behind those already queued, and send
    // returns only when no task yields another. File work started by the dialog is therefore
    // finished when the next line of a test runs.
    std::vector<Message> queue{std::move(message)};
    while (!queue.empty()) {
      Message next = std::move(queue.front());
      queue.erase(queue.begin());
      Update out = window.update(std::move(next), app.sessions);
      // Nothing here would carry out an action meant for the application, so a message that raises
      // one fails the test.
      EXPECT_FALSE(out.event);
      auto run = korvel::test::run_task(std::move(out.task));
      for (auto& result : run.messages) queue.push_back(std::move(result));
      // Window commands are only written down as text, not performed, and no answer to them is fed
      // back.
      for (const auto& w : run.commands) window_commands.push_back(app::test::describe(w.command));
    }
  }
};

TEST_F(KorvelWindowConnectTest, TheDialogCreatesAServerAndProfileAndHandsOverTheChoice) {
  // Created before the dialog opens, so the opening state has a server to select.
  ASSERT_TRUE(config::create_server(korvel_home(), "old", {"old.example", 23, {}, false}));
  send(Toolbar{chrome::toolbar::Message::ConnectPressed});
  ASSERT_TRUE(window.modal);
  ASSERT_EQ(window.modal->connect.selected_server, "old") << "opened in its opening state";

  send(dialog(connect::NewServer{}));
  // Matches the whole list, so it also shows that opening the dialog gave no command of its own.
  EXPECT_THAT(window_commands, ElementsAre("focus-input 3 connect-server-name"));
  send(dialog(connect::ServerFieldChanged{connect::ServerField::Name, "mud"}));
  send(dialog(connect::ServerFieldChanged{connect::ServerField::Host, "mud.example"}));
  send(dialog(connect::ServerFieldChanged{connect::ServerField::Port, "4000"}));
  send(dialog(connect::SubmitServerForm{}));
  EXPECT_TRUE(fs::exists(home() / "mud" / "server.json"));
  // The new server replaces "old" as the selection, and the focus moves on to the profile's name.
  EXPECT_EQ(window.modal->connect.selected_server, "mud");
  EXPECT_EQ(window_commands.back(), "focus-input 3 connect-profile-name");

  send(dialog(connect::ProfileFieldChanged{connect::ProfileField::Name, "hero"}));
  send(dialog(connect::OnConnectEdited{"hero\n$PASSWORD"}));
  send(dialog(connect::PasswordChanged{"pw"}));
  send(dialog(connect::SubmitProfileForm{}));
  // The password is looked up in the in-memory credential store, under an account name made from
  // the server and the profile.
  EXPECT_EQ(store().entries.at(config::profile_password_account("mud", "hero")), "pw");
  ASSERT_EQ(window.modal->connect.profiles_by_server.at("mud").size(), 1u);

  korvel::test::LogCapture log;
  send(dialog(connect::Connect{"mud", "hero"}));
  EXPECT_FALSE(window.modal) << "the dialog goes once a session is asked for";
  // The last field tells the two ways of opening apart: true for Connect, false for OpenOffline
  // below.
  EXPECT_THAT(opener->requests, ElementsAre(OpenSessionRequest{"mud", "hero", true}));
  EXPECT_THAT(opener->windows, ElementsAre(3u));
  EXPECT_THAT(log.text(), HasSubstr("korvel_ui::windows::korvel_window: Connect requested for hero on mud"));

  // The dialog closed with the connect, and a message to a closed dialog is dropped, so it has to
  // be opened again first.
  send(Toolbar{chrome::toolbar::Message::ConnectPressed});
  send(dialog(connect::OpenOffline{"mud", "hero"}));
  // The extra parentheses keep the commas inside the braces from being read as separate macro
  // arguments.
  EXPECT_THAT(opener->requests.back(), (OpenSessionRequest{"mud", "hero", false}));
  EXPECT_THAT(log.text(), HasSubstr("Open offline requested for hero on mud"));
}

TEST_F(KorvelWindowConnectTest, ClosingTheDialogOpensNothingAndLateMessagesAreDropped) {
  send(Toolbar{chrome::toolbar::Message::ConnectPressed});
  send(dialog(connect::Close{}));
  EXPECT_FALSE(window.modal);
  // The message arrives after the dialog has gone. It must neither bring the dialog back nor ask
  // for the focus, which the empty command list below confirms.
  send(dialog(connect::NewServer{}));
  EXPECT_FALSE(window.modal);
  EXPECT_TRUE(opener->requests.empty());
  EXPECT_TRUE(window_commands.empty());

  // Pressing Connect again starts afresh.
  send(Toolbar{chrome::toolbar::Message::ConnectPressed});
  send(dialog(connect::NewServer{}));
  send(dialog(connect::ServerFieldChanged{connect::ServerField::Host, "typed"}));
  send(Toolbar{chrome::toolbar::Message::ConnectPressed});
  // NewServer had set server_action and the host held "typed"; the second press replaces both with
  // a fresh opening state.
  EXPECT_FALSE(window.modal->connect.server_action);
  EXPECT_TRUE(window.modal->connect.server_host.empty());
}

TEST_F(KorvelWindowConnectTest, TheViewLaysTheDialogOverTheWindowAndTheBackdropClosesIt) {
  // Qt needs its application object before the first widget is made.
  korvel::test::qt_app();
  std::vector<Message> sent;
  // The grid's size reports are left out: every layout pass may send one.
  KorvelWindowView view([&](Message m) {
    // Messages are only collected, not passed to the window, so a click changes nothing until the
    // test itself sends a message and syncs the view.
    if (!std::holds_alternative<GridResized>(m)) sent.push_back(std::move(m));
  });
  view.resize(1024, 768);
  view.show();
  view.sync(window, app.sessions, {}, theme::korvel());
  EXPECT_EQ(view.findChild<QWidget*>("connect-overlay"), nullptr);

  send(Toolbar{chrome::toolbar::Message::ConnectPressed});
  view.sync(window, app.sessions, {}, theme::korvel());
  auto* overlay = view.findChild<QWidget*>("connect-overlay");
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->geometry(), view.rect());
  auto* frame = overlay->findChild<QWidget*>("connect-frame");
  ASSERT_NE(frame, nullptr);
  // Lets pending layout work finish before the frame's size is read.
  QApplication::processEvents();
  EXPECT_EQ(frame->size(), QSize(800, 600));

  // A press inside the frame, off its controls, does nothing.
  QTest::mouseClick(overlay->findChild<QWidget*>("connect-header"), Qt::LeftButton);
  EXPECT_TRUE(sent.empty());
  QPushButton* add = nullptr;
  for (auto* b : overlay->findChildren<QPushButton*>()) {
    if (b->text() == "Add your first server") add = b;
  }
  ASSERT_NE(add, nullptr);
  QTest::mouseClick(add, Qt::LeftButton);
  ASSERT_EQ(sent.size(), 1u);
  const auto* modal_message = std::get_if<ModalMessage>(&sent[0]);
  ASSERT_NE(modal_message, nullptr);
  EXPECT_TRUE(std::holds_alternative<connect::NewServer>(std::get<modal::Connect>(modal_message->message).message));

  // A point near the corner, inside the overlay but outside the 800 by 600 frame, so the backdrop
  // takes the press.
  QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<CloseModal>(sent[1]));

  send(CloseModal{});
  view.sync(window, app.sessions, {}, theme::korvel());
  // A widget given to deleteLater can still be found until its DeferredDelete event is delivered,
  // so those events are sent by hand before the search.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(view.findChild<QWidget*>("connect-overlay"), nullptr);
}

}  // namespace
}  // namespace korvel::ui::korvel_window
