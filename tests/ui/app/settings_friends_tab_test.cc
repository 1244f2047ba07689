// The Friends tab as a user meets it, in the real program against the
// loopback cloud service: signed in by code through the Settings window,
// a nickname claimed, the tab opened, a friend asked for by nickname; once
// the friend accepts, a refresh lists them and takes away the line of a
// refresh that failed before. Pictures of the tab go to
// $KORVEL_WINDOW_SHOTS when it is set.

#include <cstdlib>
#include <string>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "core/config/memory_credential_store.h"
#include "core/config/settings.h"
#include "support/stand_in_service.h"
#include "ui/app/account_calls.h"
#include "ui/app/application.h"
#include "ui/app/fonts.h"
#include "ui/app/settings_messages.h"
#include "ui/qt_app.h"

namespace korvel::ui::app {
namespace {

using settings_window::social::FriendView;
namespace sw = settings_window;

// The credential stays in memory: the keyring is shared by every test.
class SettingsFriendsTabTest : public config::test::MemoryStoreHome {
 protected:
  void SetUp() override {
    MemoryStoreHome::SetUp();
    config::Settings settings;
    settings.api_base_url = service.base_url();
    ASSERT_TRUE(config::save_settings(korvel_home(), settings));
  }

  korvel::test::StandInService service{korvel::test::StandInService::Options{}};
};

QPushButton* button_labelled(QWidget* window, const QString& text) {
  for (QPushButton* b : window->findChildren<QPushButton*>()) {
    if (b->isVisibleTo(window) && b->text() == text) return b;
  }
  return nullptr;
}

bool shows_label(QWidget* window, const QString& text) {
  for (const QLabel* label : window->findChildren<QLabel*>()) {
    if (label->isVisibleTo(window) && label->text().contains(text)) return true;
  }
  return false;
}

TEST_F(SettingsFriendsTabTest, AFriendAskedForByNicknameIsListedOnceTheyAccept) {
  korvel::test::qt_app();
  (void)register_embedded_fonts();
  apply_default_font();

  // Bob has an account with a nickname before Ada starts the program.
  const window_kit::CloudHandles transport = test::handles_with_token(service.base_url(), "none");
  ASSERT_TRUE(test::send_code(transport, "bob@example.com"));
  auto bob_session = test::verify_code(transport, "bob@example.com", service.mailed_code("bob@example.com").value());
  ASSERT_TRUE(bob_session) << bob_session.error().display();
  const window_kit::CloudHandles bob = test::handles_with_token(service.base_url(), bob_session->session_token);
  ASSERT_TRUE(test::set_nickname(bob, "bob"));

  Application app(korvel_home());
  const char* shots = std::getenv("KORVEL_WINDOW_SHOTS");
  int step = 0;
  WindowId settings = 0;
  const auto window = [&]() -> const SettingsWindow* {
    const auto it = app.state()->settings_windows.find(settings);
    return it == app.state()->settings_windows.end() ? nullptr : &it->second;
  };
  const auto send = [&](sw::Message m) { app.post(settings_message(settings, std::move(m))); };
  const auto friends = [&]() -> const std::optional<std::vector<FriendView>>& { return window()->social->friends; };
  auto* poll = new QTimer(&app);
  auto* give_up = new QTimer(&app);
  QObject::connect(give_up, &QTimer::timeout, &app, [&] {
    ADD_FAILURE() << "stuck at step " << step;
    app.close_all_windows();
  });
  QObject::connect(poll, &QTimer::timeout, &app, [&] {
    const Korvel* state = app.state();
    if (state == nullptr || state->main_windows.empty()) return;
    switch (step) {
      case 0:
        app.post(message::OpenSettings{});
        step = 1;
        return;
      case 1:
        if (state->settings_windows.empty()) return;
        settings = state->settings_windows.begin()->first;
        send(sw::EmailChanged{"ada@example.com"});
        send(sw::SendCode{});
        step = 2;
        return;
      case 2:
        // The code is in the mail before its answer reaches the window,
        // which takes the next step only once it has.
        if (!service.mailed_code("ada@example.com") || window()->busy || !window()->code_sent_to) return;
        send(sw::CodeChanged{*service.mailed_code("ada@example.com")});
        send(sw::VerifyCode{});
        step = 3;
        return;
      case 3:
        if (!state->account.snapshot()->signed_in || window()->busy) return;
        send(sw::NicknameChanged{"ada"});
        send(sw::SaveNickname{});
        step = 4;
        return;
      case 4:
        if (state->account.snapshot()->nickname != std::optional<std::string>("ada")) return;
        // Through the navigation, as a user picks the tab.
        if (QPushButton* tab = app.window_widget(settings)->findChild<QPushButton*>("settings-tab-3")) {
          tab->click();
          step = 5;
        }
        return;
      case 5: {
        if (!friends()) return;
        auto* input = app.window_widget(settings)->findChild<QLineEdit*>("social-add-friend");
        QPushButton* ask = button_labelled(app.window_widget(settings), "Send request");
        if (input == nullptr || ask == nullptr) return;
        QTest::keyClicks(input, "  bob ");
        ask->click();
        step = 6;
        return;
      }
      case 6: {
        if (window()->social->outgoing.value_or(std::vector<settings_window::social::FriendRequestView>{}).empty()) {
          return;
        }
        // A refresh that fails leaves its line on the tab.
        service.fail("GET", "/friends", korvel::test::HttpReply::json(500, R"({"error":"down"})"), 1);
        QPushButton* refresh = button_labelled(app.window_widget(settings), "Refresh");
        ASSERT_NE(refresh, nullptr);
        refresh->click();
        step = 7;
        return;
      }
      case 7: {
        if (!window()->social->error) return;
        QApplication::processEvents();
        EXPECT_TRUE(shows_label(app.window_widget(settings), "HTTP 500"));
        auto accepted = test::accept_friend_requests(bob);
        ASSERT_TRUE(accepted) << accepted.error().display();
        EXPECT_EQ(*accepted, 1U);
        QPushButton* refresh = button_labelled(app.window_widget(settings), "Refresh");
        ASSERT_NE(refresh, nullptr);
        refresh->click();
        step = 8;
        return;
      }
      case 8: {
        if (!friends() || friends()->empty()) return;
        poll->stop();
        ASSERT_EQ(friends()->size(), 1U);
        EXPECT_EQ((*friends())[0].nickname, std::optional<std::string>("bob"));
        // The refresh that loaded took the old line away.
        EXPECT_FALSE(window()->social->error) << *window()->social->error;
        QApplication::processEvents();
        EXPECT_FALSE(shows_label(app.window_widget(settings), "HTTP 500"));
        QWidget* w = app.window_widget(settings);
        for (const QSize size : {w->size(), w->minimumSize()}) {
          w->resize(size);
          QApplication::processEvents();
          const QImage shot = w->grab().toImage();
          if (shots != nullptr) {
            shot.save(QStringLiteral("%1/settings-friends-%2x%3.png").arg(shots).arg(size.width()).arg(size.height()));
          }
        }
        step = 9;
        app.close_all_windows();
        return;
      }
      default:
        return;
    }
  });
  poll->start(5);
  give_up->start(20000);
  EXPECT_EQ(app.exec(), 0);
  EXPECT_EQ(step, 9);
}

}  // namespace
}  // namespace korvel::ui::app
