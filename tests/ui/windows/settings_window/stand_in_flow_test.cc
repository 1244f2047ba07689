// The settings window's account and security flows against the loopback
// stand-in of the cloud service, through the window's own update: the
// sign-in by code, keys created and revoked, the session in use revoked,
// and answers that come too late.

#include <gtest/gtest.h>

#include "settings_fixture.h"
#include "support/log_capture.h"
#include "support/stand_in_service.h"
#include "support/temp_home.h"

namespace korvel::ui::settings_window {
namespace {

using test::run_settings_task;
using test::settle;

constexpr const char* kEmail = "ada@example.com";

template <class E>
const E* find_event(const std::vector<Event>& events) {
  for (const Event& e : events) {
    if (const auto* found = std::get_if<E>(&e)) return found;
  }
  return nullptr;
}

class SettingsStandInTest : public korvel::test::TempHome {
 protected:
  SettingsWindow open() { return SettingsWindow::opening(3, korvel_home(), test::handles_for(service.base_url())); }

  // The sign-in through the Account tab; the credential then set as the
  // application sets it.
  cloud::api::AuthSession sign_in(SettingsWindow& w) {
    (void)w.update(EmailChanged{std::string("  ") + kEmail + " "});
    EXPECT_TRUE(settle(w, w.update(SendCode{})).empty());
    EXPECT_EQ(w.code_sent_to, kEmail) << (w.error ? *w.error : "");
    const std::string code = service.mailed_code(kEmail).value();
    (void)w.update(CodeChanged{code.substr(0, 3) + " - " + code.substr(3)});
    const auto events = settle(w, w.update(VerifyCode{}));
    const auto* established = find_event<event::EstablishSession>(events);
    EXPECT_NE(established, nullptr) << (w.error ? *w.error : "");
    if (established == nullptr) return {};
    w.cloud.credentials.set(cloud::api::Credential{cloud::api::CredentialKind::Session, established->session.session_token});
    window_kit::AccountSnapshot snapshot;
    snapshot.signed_in = snapshot.email_verified = true;
    snapshot.email = kEmail;
    w.cloud.snapshot->store(snapshot);
    return established->session;
  }

  korvel::test::StandInService service;
};

TEST_F(SettingsStandInTest, SignInCreateKeysAndRevoke) {
  korvel::test::LogCapture log;
  SettingsWindow w = open();
  const cloud::api::AuthSession session = sign_in(w);
  EXPECT_EQ(w.notice, "Signed in! Choose a nickname to claim your handle.");

  EXPECT_TRUE(settle(w, w.update(TabSelected{SettingsTab::Security})).empty());
  ASSERT_TRUE(w.api_keys && w.sessions) << (w.security_error ? *w.security_error : "");
  EXPECT_TRUE(w.api_keys->empty());
  EXPECT_EQ(w.sessions->size(), 1U);

  // Two presses before either answer: both keys stay on show.
  Update first = w.update(CreateApiKey{});
  Update second = w.update(CreateApiKey{});
  std::vector<Message> answers = run_settings_task(std::move(first.task));
  for (Message& m : run_settings_task(std::move(second.task))) answers.push_back(std::move(m));
  for (Message& m : answers) settle(w, w.update(std::move(m)));
  ASSERT_EQ(w.new_api_keys.size(), 2U);
  EXPECT_NE(w.new_api_keys[0].key.api_key, w.new_api_keys[1].key.api_key);
  ASSERT_EQ(w.api_keys->size(), 2U);
  std::vector<std::string> secrets;
  for (const auto& shown : w.new_api_keys) secrets.push_back(shown.key.api_key);

  // A refresh answered before the revoke, delivered after it, is dropped.
  std::vector<Message> stale = run_settings_task(w.refresh_security());
  const boost::uuids::uuid revoked = w.api_keys->front().id;
  EXPECT_TRUE(w.update(RevokeApiKey{revoked}).task.empty()) << "nothing is sent before the user's yes";
  settle(w, w.update(RevokeConfirmed{}));
  ASSERT_EQ(w.api_keys->size(), 1U);
  for (Message& m : stale) settle(w, w.update(std::move(m)));
  ASSERT_EQ(w.api_keys->size(), 1U) << "the revoked key never reappears";
  EXPECT_NE(w.api_keys->front().id, revoked);

  (void)w.update(DismissNewApiKey{});
  EXPECT_TRUE(w.new_api_keys.empty());
  const std::string logged = log.text();
  for (const std::string& secret : secrets) EXPECT_EQ(logged.find(secret), std::string::npos);
  EXPECT_EQ(logged.find(session.session_token), std::string::npos);

  // Revoking the session in use signs out, as the tab says.
  const boost::uuids::uuid current = w.sessions->front().id;
  (void)w.update(RevokeSession{current});
  const auto events = settle(w, w.update(RevokeConfirmed{}));
  const auto* signed_out = find_event<event::SignOut>(events);
  ASSERT_NE(signed_out, nullptr);
  EXPECT_FALSE(signed_out->everywhere);
  EXPECT_EQ(w.notice, "Signed out.");
  EXPECT_FALSE(w.api_keys || w.sessions);
}

TEST_F(SettingsStandInTest, AnswersAfterASignOutChangeNothing) {
  SettingsWindow w = open();
  (void)w.update(EmailChanged{kEmail});
  settle(w, w.update(SendCode{}));
  (void)w.update(CodeChanged{service.mailed_code(kEmail).value()});
  Update verifying = w.update(VerifyCode{});
  EXPECT_EQ(w.busy, "Verifying…");
  // The user gives up and signs out while the check is on its way.
  (void)w.update(SignOut{});
  EXPECT_FALSE(w.busy);
  const auto events = settle(w, std::move(verifying));
  EXPECT_EQ(find_event<event::EstablishSession>(events), nullptr) << "a late code check never signs the user in";
  EXPECT_EQ(w.notice, "Signed out.");
}

TEST_F(SettingsStandInTest, WrongCodeKeepsTheCodeStep) {
  SettingsWindow w = open();
  (void)w.update(CodeTargetChanged{kEmail});
  (void)w.update(CodeChanged{"000000"});
  const auto events = settle(w, w.update(VerifyCode{}));
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(w.error);
  EXPECT_EQ(w.code_sent_to, kEmail);
  EXPECT_EQ(w.code_input, "000000");
  EXPECT_FALSE(w.busy);
}

}  // namespace
}  // namespace korvel::ui::settings_window
