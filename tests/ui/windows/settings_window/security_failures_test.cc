// The Security tab's failures as the user meets them, against the loopback
// stand-in that carries a change out and then drops its answer, or answers
// an error: each failure's line stays on the drawn tab through the lists'
// reload, until the user acts again (pictures go to $KORVEL_SHOTS_DIR when
// it is set).

#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "../../qt_app.h"
#include "settings_fixture.h"
#include "support/stand_in_service.h"
#include "support/temp_home.h"
#include "ui/windows/settings_window/view/settings_view.h"

namespace korvel::ui::settings_window {
namespace {

using korvel::test::HttpReply;
using test::settle;

constexpr const char* kEmail = "ada@example.com";

class SecurityFailuresTest : public korvel::test::TempHome {
 protected:
  SecurityFailuresTest() {
    // The account as the application would have it: a session token.
    std::string token;
    {
      SettingsWindow probe = SettingsWindow::opening(2, korvel_home(), test::handles_for(service.base_url()));
      (void)probe.update(EmailChanged{kEmail});
      settle(probe, probe.update(SendCode{}));
      (void)probe.update(CodeChanged{service.mailed_code(kEmail).value()});
      for (const Event& e : settle(probe, probe.update(VerifyCode{}))) {
        if (const auto* made = std::get_if<event::EstablishSession>(&e)) token = made->session.session_token;
      }
    }
    w.emplace(SettingsWindow::opening(3, korvel_home(), test::handles_for(service.base_url(), token)));
    account.signed_in = account.email_verified = true;
    account.email = kEmail;
    w->cloud.snapshot->store(account);
  }

  void act(Message m) {
    settle(*w, w->update(std::move(m)));
    view.render(*w, account);
    QApplication::processEvents();
  }

  // The texts of the tab's labels as drawn.
  bool shows(const std::string& text) {
    for (const QLabel* label : view.findChildren<QLabel*>()) {
      if (label->isVisible() && label->text().toStdString().find(text) != std::string::npos) return true;
    }
    return false;
  }

  void picture(const char* name) {
    const char* dir = std::getenv("KORVEL_SHOTS_DIR");
    if (dir == nullptr) return;
    std::filesystem::create_directories(dir);
    for (const auto& [width, height] : {std::pair{1024, 768}, std::pair{640, 480}}) {
      view.resize(width, height);
      view.render(*w, account);
      QApplication::processEvents();
      view.grab().toImage().save(QString("%1/security-%2-%3x%4.png").arg(dir).arg(name).arg(width).arg(height));
    }
  }

  QApplication& app = korvel::test::qt_app();
  korvel::test::StandInService service;
  std::optional<SettingsWindow> w;
  window_kit::AccountSnapshot account;
  view::SettingsView view{[this](Message m) { act(std::move(m)); }};
};

TEST_F(SecurityFailuresTest, ACreateWhoseAnswerWasLostSaysAKeyMayHaveBeenMade) {
  view.resize(1024, 768);
  view.show();
  act(TabSelected{SettingsTab::Security});
  ASSERT_TRUE(w->api_keys);
  EXPECT_TRUE(w->api_keys->empty());

  service.lose_answer("POST", "/me/api-keys");
  act(CreateApiKey{});
  EXPECT_TRUE(w->new_api_keys.empty()) << "no key came back to show";
  ASSERT_TRUE(w->api_keys);
  EXPECT_EQ(w->api_keys->size(), 1U) << "the reload lists the key the service made";
  ASSERT_TRUE(w->security_error);
  EXPECT_NE(w->security_error->find("may have made the key"), std::string::npos) << *w->security_error;
  EXPECT_TRUE(shows("revoke it and create another"));
  picture("create-lost");

  // Revoking it is the user's next act: the line goes, and so does the key.
  act(RevokeApiKey{w->api_keys->front().id});
  act(RevokeConfirmed{});
  EXPECT_FALSE(w->security_error);
  EXPECT_FALSE(shows("may have made the key"));
  EXPECT_TRUE(w->api_keys->empty());
}

TEST_F(SecurityFailuresTest, ARefusedRevokeStaysOnShowWithTheItemUntilTheUserActs) {
  view.resize(640, 480);
  view.show();
  act(TabSelected{SettingsTab::Security});
  act(CreateApiKey{});
  act(DismissNewApiKey{});
  ASSERT_EQ(w->api_keys->size(), 1U);
  ASSERT_EQ(w->sessions->size(), 1U);

  struct Case {
    const char* what;
    std::function<Message()> ask;
    const char* method;
    const char* prefix;
    const char* line;
  };
  const Case cases[] = {
      {"a key", [&] { return Message(RevokeApiKey{w->api_keys->front().id}); }, "DELETE", "/me/api-keys",
       "Revoking the API key failed"},
      {"a session", [&] { return Message(RevokeSession{w->sessions->front().id}); }, "DELETE", "/me/sessions",
       "Revoking the session failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    service.fail(c.method, c.prefix, HttpReply::json(500, R"({"error":"database unavailable"})"), 1);
    act(c.ask());
    act(RevokeConfirmed{});
    ASSERT_TRUE(w->security_error) << "the reload did not clear it";
    EXPECT_NE(w->security_error->find(c.line), std::string::npos) << *w->security_error;
    EXPECT_NE(w->security_error->find("database unavailable"), std::string::npos) << *w->security_error;
    EXPECT_TRUE(shows(c.line));
    EXPECT_EQ(w->api_keys->size(), 1U) << "the key is still listed";
    EXPECT_EQ(w->sessions->size(), 1U) << "the session is still listed";
    if (c.line == cases[0].line) picture("revoke-refused");
  }
  // Refresh is the user's act: the line goes.
  act(RefreshSecurity{});
  EXPECT_FALSE(w->security_error);
  EXPECT_FALSE(shows("failed"));
}

// At the window's smallest size the tab needs no sideways scrolling, with a
// failure's line shown and with each row's revoke question asked.
TEST_F(SecurityFailuresTest, TheTabFitsTheSmallestWindowWithAFailureAndARevokeAsked) {
  view.resize(640, 480);
  view.show();
  act(TabSelected{SettingsTab::Security});
  act(CreateApiKey{});
  act(DismissNewApiKey{});
  service.fail("DELETE", "/me/api-keys", HttpReply::json(500, R"({"error":"database unavailable"})"), 1);
  act(RevokeApiKey{w->api_keys->front().id});
  act(RevokeConfirmed{});
  ASSERT_TRUE(w->security_error);
  const auto fits = [&] {
    for (const QScrollArea* area : view.findChildren<QScrollArea*>()) {
      if (area->isVisible() && area->horizontalScrollBar()->maximum() > 0) return false;
    }
    return true;
  };
  EXPECT_TRUE(fits()) << "with the failure's line";
  act(RevokeApiKey{w->api_keys->front().id});
  EXPECT_TRUE(fits()) << "with a key's revoke asked";
  act(RevokeCancelled{});
  act(RevokeSession{w->sessions->front().id});
  EXPECT_TRUE(fits()) << "with a session's revoke asked";
  picture("session-revoke-asked");
}

}  // namespace
}  // namespace korvel::ui::settings_window
