// Signing in to the cloud service as the application does it, against the
// loopback stand-in: the code sent, resent and verified, the nickname, and
// the token kept across a restart (credential store, fallback file, a real
// Secret Service) or for the run only.

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/config/account.h"
#include "core/config/credential_store.h"
#include "core/config/session_token.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "ui/app/account_actions.h"
#include "ui/app/account_stand_in.h"
#include "ui/windows/settings_window/settings_window.h"

namespace korvel::ui::app {
namespace {

using namespace test;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

TEST_F(AccountStandInTest, SignInByMailedCode) {
  korvel::test::LogCapture log;
  Korvel state = boot();
  EXPECT_THAT(requests(), ElementsAre("GET /health")) << "signed out, only the update check";
  EXPECT_FALSE(state.account.snapshot()->signed_in);

  const window_kit::CloudHandles& cloud = state.account.handles();
  ASSERT_TRUE(send_code(cloud, kEmail));
  const std::string first = service.mailed_code(kEmail).value();
  ASSERT_TRUE(send_code(cloud, kEmail)) << "sending again";
  const std::string code = service.mailed_code(kEmail).value();
  if (code != first) {
    auto stale = verify_code(cloud, kEmail, first);
    EXPECT_FALSE(stale) << "the code sent first no longer counts";
  }
  auto wrong = verify_code(cloud, kEmail, "123");
  ASSERT_FALSE(wrong);
  // What the Account tab makes of the service's answer to a wrong code.
  {
    SettingsWindow window = SettingsWindow::opening(1, korvel_home(), cloud);
    window.code_sent_to = kEmail;
    (void)window.update(settings_window::Message(settings_window::VerifyResult{wrong, window.account_epoch}));
    EXPECT_EQ(window.error, "That code is invalid or expired — request a new one.");
  }
  auto verified = verify_code(cloud, kEmail, code);
  ASSERT_TRUE(verified) << verified.error().display();
  EXPECT_TRUE(verified->needs_nickname);

  apply(state, establish_session(state, *verified));
  auto snapshot = state.account.snapshot();
  EXPECT_TRUE(snapshot->signed_in);
  EXPECT_TRUE(snapshot->email_verified);
  EXPECT_TRUE(snapshot->needs_nickname);
  EXPECT_EQ(snapshot->email, kEmail);
  EXPECT_EQ(store().entries.at(config::session_token_entry(korvel_home(), service.base_url())),
            verified->session_token);
  EXPECT_TRUE(state.startup_warnings.empty());

  auto named = set_nickname(cloud, "ada");
  ASSERT_TRUE(named) << named.error().display();
  state.account.absorb_profile(*named);
  EXPECT_FALSE(state.account.snapshot()->needs_nickname);
  EXPECT_EQ(state.account.snapshot()->nickname, "ada");
  const auto account = config::load_account(korvel_home());
  ASSERT_TRUE(account);
  EXPECT_EQ(account->nickname, "ada");
  EXPECT_EQ(account->email, kEmail);

  // Re-check: the profile again, with the shared credential.
  apply(state, poke_account(state));
  EXPECT_EQ(requests().back(), "GET /me");
  EXPECT_FALSE(state.account.snapshot()->checking);

  const std::string logged = log.text();
  for (const std::string& secret : {verified->session_token, code, first}) {
    EXPECT_EQ(logged.find(secret), std::string::npos) << "the log holds a secret";
  }
}

// The token outlives the program: in the credential store, or where none
// answers in the 0600 fallback file, with a notice saying so.
TEST_F(AccountStandInTest, TheTokenSurvivesARestart) {
  for (const bool store_answers : {true, false}) {
    SCOPED_TRACE(store_answers ? "credential store" : "fallback file");
    store().available = store_answers;
    Korvel first = boot();
    const cloud::api::AuthSession auth = verify(first);
    apply(first, establish_session(first, auth));
    const fs::path fallback = home() / ".cloud-session";
    if (store_answers) {
      EXPECT_FALSE(fs::exists(fallback));
      EXPECT_TRUE(first.startup_warnings.empty());
    } else {
      struct stat st{};
      ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600U);
      EXPECT_THAT(first.startup_warnings, ElementsAre(std::string(kTokenInFallbackFile)));
    }

    Korvel again = boot();
    EXPECT_TRUE(again.account.snapshot()->signed_in);
    EXPECT_EQ(again.account.credentials().get().value().token, auth.session_token);
    EXPECT_EQ(again.account.snapshot()->email, kEmail) << "the start-up profile fetch answered";

    apply(again, sign_out(again, false));
    EXPECT_FALSE(fs::exists(fallback));
    EXPECT_FALSE(boot().account.snapshot()->signed_in);
  }
}

// A settings.json that cannot be read may have named another service or
// turned the update checks off: until it reads again no cloud service is
// contacted, and the banner says so.
TEST_F(AccountStandInTest, UnreadableSettingsContactNoCloudService) {
  Korvel first = boot();
  apply(first, establish_session(first, verify(first)));
  const std::size_t before = service.requests().size();
  korvel::test::write_text_file(home() / "settings.json", R"({"api_base_url": ")" + service.base_url() + R"(",)");
  ::testing::internal::CaptureStderr();
  Korvel state = boot();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(service.requests().size(), before) << "no sign-in check, no update check";
  EXPECT_FALSE(state.account.snapshot()->signed_in);
  EXPECT_FALSE(state.account.auto_check_for_updates());
  ASSERT_EQ(state.startup_warnings.size(), 1U);
  EXPECT_THAT(state.startup_warnings[0], HasSubstr("korvel contacts no cloud service"));
  // A request the windows would make goes nowhere either.
  EXPECT_FALSE(send_code(state.account.handles(), kEmail));
  EXPECT_EQ(service.requests().size(), before);
  // Repaired, the stored sign-in is back.
  config::Settings settings;
  settings.api_base_url = service.base_url();
  ASSERT_TRUE(config::save_settings(korvel_home(), settings));
  EXPECT_TRUE(boot().account.snapshot()->signed_in);
}

// A token the store cannot keep anywhere lasts for the run, and says so.
TEST_F(AccountStandInTest, ATokenThatCannotBeStoredLastsForThisRun) {
  store().available = false;
  Korvel state = boot();
  fs::create_directory(home() / ".cloud-session");  // the fallback file cannot be written
  apply(state, establish_session(state, verify(state)));
  EXPECT_TRUE(state.account.snapshot()->signed_in);
  ASSERT_EQ(state.startup_warnings.size(), 1U);
  EXPECT_THAT(state.startup_warnings[0], HasSubstr("lasts only until korvel closes"));
}

// The same through a real Secret Service (the suite runs one under
// dbus-run-session), under an entry of this test's own.
class AccountSecretServiceTest : public korvel::test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    config::set_credential_store(nullptr);
    auto store = config::make_secret_service_store();
    if (!store->write("test-probe:account-sign-in", "probe")) GTEST_SKIP() << "no usable Secret Service here";
    (void)store->remove("test-probe:account-sign-in");
    config::set_keyring_user_override("cloud-session-test-" + home().filename().string());
    config::Settings settings;
    settings.api_base_url = service.base_url();
    ASSERT_TRUE(config::save_settings(korvel_home(), settings));
  }
  korvel::test::StandInService service;
};

TEST_F(AccountSecretServiceTest, TheTokenSurvivesARestart) {
  Booted first = init(korvel_home());
  const window_kit::CloudHandles& cloud = first.state.account.handles();
  ASSERT_TRUE(send_code(cloud, kEmail));
  auto auth = verify_code(cloud, kEmail, service.mailed_code(kEmail).value());
  ASSERT_TRUE(auth);
  (void)establish_session(first.state, *auth);
  EXPECT_TRUE(first.state.startup_warnings.empty()) << "kept in the keyring, not the fallback file";
  EXPECT_FALSE(fs::exists(home() / ".cloud-session"));

  Booted again = init(korvel_home());
  EXPECT_TRUE(again.state.account.snapshot()->signed_in);
  EXPECT_EQ(again.state.account.credentials().get().value().token, auth->session_token);
  (void)sign_out(again.state, false);
  EXPECT_FALSE(config::read_session_token(korvel_home()));
}

}  // namespace
}  // namespace korvel::ui::app
