// Signing in to the cloud service as the application does it, against the
// loopback stand-in: the code sent, resent and verified, the nickname, the
// start-up work and the timers over an injected clock, the token kept across
// a restart, sign-out here and everywhere, and the open sessions' cloud maps
// following the sign-in and the sign-out without a restart.

#include "support/run_awaited.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cloud/api/cloud_api_client.h"
#include "cloud/map/uuid_text.h"
#include "cloud/run_awaitable.h"
#include "core/config/account.h"
#include "core/config/memory_credential_store.h"
#include "core/config/session_token.h"
#include "support/cloud_map_service.h"
#include "support/log_capture.h"
#include "support/stand_in_service.h"
#include "support/temp_home.h"
#include "ui/app/account_actions.h"
#include "ui/app/boot.h"
#include "ui/app/subscription.h"
#include "ui/app/timer_schedule.h"
#include "ui/app/update.h"
#include "ui/sessions/session_map.h"
#include "ui/windows/korvel_window/session_opening.h"

namespace korvel::ui::app {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

constexpr const char* kEmail = "ada@example.com";

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds patience = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class AccountSignInTest : public config::test::MemoryStoreHome {
 protected:
  void SetUp() override {
    MemoryStoreHome::SetUp();
    config::Settings settings;
    settings.api_base_url = service.base_url();
    ASSERT_TRUE(config::save_settings(korvel_home(), settings));
  }

  Korvel boot() {
    Booted booted = init(korvel_home());
    Korvel state = std::move(booted.state);
    apply(state, std::move(booted.task));
    return state;
  }

  // Runs a task's client calls and feeds their messages back, to the end.
  static void apply(Korvel& state, AppTask task) {
    for (Message& m : korvel::test::run_awaited(std::move(task))) apply(state, update(state, std::move(m)));
  }

  // The account tab's part: the code mailed, then verified.
  cloud::api::AuthSession verify(const Korvel& state) {
    const cloud::api::CloudApiClient& client = *state.account.handles().client;
    EXPECT_TRUE(korvel::test::run_awaitable(client.login(kEmail)));
    auto session = korvel::test::run_awaitable(client.verify_email(kEmail, service.mailed_code(kEmail).value()));
    EXPECT_TRUE(session) << session.error().display();
    return *session;
  }

  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    for (const auto& r : service.requests()) out.push_back(r.method + " " + r.path);
    return out;
  }

  std::shared_ptr<korvel::test::CloudMapService> maps = std::make_shared<korvel::test::CloudMapService>(
      "", map::parse_uuid_text("5a0d1e00-0000-4000-8000-00000000ffff").value());
  korvel::test::StandInService service{with_maps(maps)};

  static korvel::test::StandInService::Options with_maps(std::shared_ptr<korvel::test::CloudMapService> maps) {
    korvel::test::StandInService::Options options;
    options.groups = {korvel::test::stand_in_account_routes(), korvel::test::stand_in_area_pref_routes(),
                      korvel::test::stand_in_map_routes(std::move(maps))};
    return options;
  }
};

TEST_F(AccountSignInTest, SignInByMailedCode) {
  korvel::test::LogCapture log;
  Korvel state = boot();
  EXPECT_THAT(requests(), ElementsAre("GET /health")) << "signed out, only the update check";
  EXPECT_FALSE(state.account.snapshot()->signed_in);

  const cloud::api::CloudApiClient& client = *state.account.handles().client;
  ASSERT_TRUE(korvel::test::run_awaitable(client.login(kEmail)));
  const std::string first = service.mailed_code(kEmail).value();
  ASSERT_TRUE(korvel::test::run_awaitable(client.login(kEmail))) << "sending again";
  const std::string code = service.mailed_code(kEmail).value();
  if (code != first) {
    auto stale = korvel::test::run_awaitable(client.verify_email(kEmail, first));
    EXPECT_FALSE(stale) << "the code sent first no longer counts";
  }
  auto wrong = korvel::test::run_awaitable(client.verify_email(kEmail, "not-the-code"));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().display(), "Network error: HTTP 400: invalid or expired code");
  auto verified = korvel::test::run_awaitable(client.verify_email(kEmail, code));
  ASSERT_TRUE(verified) << verified.error().display();
  EXPECT_TRUE(verified->needs_nickname);

  apply(state, establish_session(state, *verified));
  auto snapshot = state.account.snapshot();
  EXPECT_TRUE(snapshot->signed_in);
  EXPECT_TRUE(snapshot->email_verified);
  EXPECT_TRUE(snapshot->needs_nickname);
  EXPECT_EQ(snapshot->email, kEmail);
  EXPECT_EQ(store().entries.at(config::session_token_account()), verified->session_token);
  EXPECT_TRUE(state.startup_warnings.empty());

  auto named = korvel::test::run_awaitable(client.set_nickname("ada"));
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

// Start-up renews the session and reads the profile while signed in; the
// timers renew every day while signed in and check for updates every six
// hours while the setting allows, over a clock the test moves.
TEST_F(AccountSignInTest, StartUpWorkAndTimersOverAnInjectedClock) {
  struct Row {
    const char* what;
    bool signed_in;
    bool auto_check;
    std::vector<std::string> at_start;
    std::vector<std::string> after_a_day;  // what the timers asked for in the first day
  };
  const Row rows[] = {
      {"signed in, checks on", true, true, {"POST /auth/refresh", "GET /me", "GET /me/area-prefs", "GET /health"},
       {"GET /health", "GET /health", "GET /health", "POST /auth/refresh", "GET /health"}},
      {"signed in, checks off", true, false, {"POST /auth/refresh", "GET /me", "GET /me/area-prefs"},
       {"POST /auth/refresh"}},
      {"signed out, checks on", false, true, {"GET /health"},
       {"GET /health", "GET /health", "GET /health", "GET /health"}},
      {"signed out, checks off", false, false, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    config::Settings settings = config::load_settings(korvel_home());
    settings.auto_check_for_updates = row.auto_check;
    ASSERT_TRUE(config::save_settings(korvel_home(), settings));
    if (row.signed_in) {
      Korvel first = boot();
      apply(first, establish_session(first, verify(first)));
    }
    const std::size_t before = service.requests().size();
    Korvel state = boot();
    std::vector<std::string> seen = requests();
    seen.erase(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(before));
    // The three start-up calls run together; their order is the service's.
    std::ranges::sort(seen);
    std::vector<std::string> expected = row.at_start;
    std::ranges::sort(expected);
    EXPECT_EQ(seen, expected);

    TimerSchedule timers;
    const auto t0 = TimerSchedule::Clock::time_point{};
    timers.follow(subscription(state), t0);
    const std::size_t started = service.requests().size();
    for (auto t = t0 + 1h; t <= t0 + 24h; t += 1h) {
      for (Message& m : timers.due(t)) apply(state, update(state, std::move(m)));
      timers.follow(subscription(state), t);
    }
    seen = requests();
    seen.erase(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(started));
    // The area preferences merge every 90 s while signed in: once a step here.
    const auto merges = std::erase(seen, "GET /me/area-prefs");
    EXPECT_EQ(merges, row.signed_in ? 24U : 0U);
    EXPECT_EQ(seen, row.after_a_day);
    EXPECT_EQ(state.account.snapshot()->signed_in, row.signed_in) << "a renewal keeps the sign-in";
    apply(state, sign_out(state, false));
  }
}

// The token outlives the program: in the credential store, or where none
// answers in the 0600 fallback file, with a notice saying so.
TEST_F(AccountSignInTest, TheTokenSurvivesARestart) {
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

// A token the store cannot keep anywhere lasts for the run, and says so.
TEST_F(AccountSignInTest, ATokenThatCannotBeStoredLastsForThisRun) {
  store().available = false;
  Korvel state = boot();
  fs::create_directory(home() / ".cloud-session");  // the fallback file cannot be written
  apply(state, establish_session(state, verify(state)));
  EXPECT_TRUE(state.account.snapshot()->signed_in);
  ASSERT_EQ(state.startup_warnings.size(), 1U);
  EXPECT_THAT(state.startup_warnings[0], HasSubstr("lasts only until korvel closes"));
}

TEST_F(AccountSignInTest, SignOutHereAndEverywhere) {
  // Three sessions of the account: two other devices and this one.
  Korvel state = boot();
  for (int device = 0; device < 2; ++device) (void)verify(state);
  apply(state, establish_session(state, verify(state)));
  auto listed = korvel::test::run_awaitable(state.account.handles().client->sessions());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 3U);
  const std::string second = map::uuid_text((*listed)[1].id);
  service.fail("DELETE", "/me/sessions/" + second, korvel::test::HttpReply::json(500, R"({"error":"boom"})"), 1);

  korvel::test::LogCapture log;
  const std::string token = state.account.credentials().get()->token;
  const std::size_t before = service.requests().size();
  AppTask task = sign_out(state, true);
  // Everything local is gone before any request is made.
  EXPECT_EQ(service.requests().size(), before);
  EXPECT_EQ(*state.account.snapshot(), window_kit::AccountSnapshot{});
  EXPECT_FALSE(state.account.credentials().has_credential());
  EXPECT_TRUE(store().entries.empty());
  EXPECT_FALSE(fs::exists(home() / "account.json"));
  apply(state, std::move(task));

  std::vector<std::string> sent = requests();
  sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before));
  std::vector<std::string> expected{"GET /me/sessions"};
  for (const auto& s : *listed) expected.push_back("DELETE /me/sessions/" + map::uuid_text(s.id));
  expected.push_back("POST /auth/logout");
  EXPECT_EQ(sent, expected) << "every listed session, in order, the failed one not stopping the walk";
  ASSERT_EQ(state.startup_warnings.size(), 1U);
  EXPECT_THAT(state.startup_warnings[0], HasSubstr("1 of your 3 cloud sessions could not be ended"));
  EXPECT_THAT(log.text(), HasSubstr("sign-out everywhere: 1 of 3 sessions could not be ended"));
  EXPECT_EQ(log.text().find(token), std::string::npos);
  EXPECT_EQ(service.state().sessions.size(), 1U) << "only the one whose deletion failed is left";

  // Plain sign-out sends the logout alone.
  apply(state, establish_session(state, verify(state)));
  const std::size_t plain = service.requests().size();
  apply(state, sign_out(state, false));
  sent = requests();
  sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(plain));
  EXPECT_THAT(sent, ElementsAre("POST /auth/logout"));
}

// The open sessions share the account's credential: a sign-in brings their
// cloud maps up without a restart, a sign-out stops their syncing and keeps
// what they hold, and a map request the service refuses signs the account out.
TEST_F(AccountSignInTest, OpenSessionsFollowTheSignIn) {
  Korvel state = boot();
  const map::AreaId hall = maps->add_area("Hall");
  auto open = [&](session::SessionId id) {
    state.sessions.insert(korvel_window::make_managed_session(
        id, state.home, "mud", "hero", false, korvel_window::read_session_files(state.home, "mud", "hero"),
        state.account.handles().credentials));
    auto& session = state.sessions.sessions().at(id);
    auto loaded = korvel::test::run_awaitable(session.params->load_maps());
    EXPECT_TRUE(loaded) << loaded.error().display();
    return std::dynamic_pointer_cast<sessions::SessionMapper>(session.mapper);
  };
  const auto early = open(1);
  EXPECT_EQ(early->mapper().get_current_atlas()->get_area(hall), nullptr) << "signed out: no cloud maps";

  apply(state, establish_session(state, verify(state)));
  EXPECT_TRUE(eventually([&] { return early->mapper().get_current_atlas()->get_area(hall) != nullptr; }))
      << "the open session's maps came up";
  const auto late = open(2);
  EXPECT_NE(late->mapper().get_current_atlas()->get_area(hall), nullptr) << "and a new session's";

  apply(state, sign_out(state, false));
  for (const auto& mapper : {early, late}) {
    EXPECT_TRUE(eventually([&] { return mapper->sync_status().find("Sign in again to sync") != std::string::npos; }))
        << mapper->sync_status();
    EXPECT_NE(mapper->mapper().get_current_atlas()->get_area(hall), nullptr) << "what it holds stays";
  }
  const std::size_t synced = service.count("GET", "/sync");
  early->mapper().wake_sync();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(service.count("GET", "/sync"), synced) << "no longer syncing";

  // Signed in again, then the service refuses the token on a map request:
  // the account signs out here and says so.
  apply(state, establish_session(state, verify(state)));
  ASSERT_TRUE(eventually([&] { return service.count("GET", "/sync") > synced; }));
  service.with_state([](korvel::test::StandInState& s) { s.sessions.clear(); });
  const std::size_t asked = service.count("GET", "/sync");
  early->mapper().wake_sync();
  ASSERT_TRUE(eventually([&] { return !state.account.credentials().has_credential(); }));
  EXPECT_GT(service.count("GET", "/sync"), asked);
  apply(state, update(state, message::OpenMainWindow{}));
  EXPECT_FALSE(state.account.snapshot()->signed_in);
  EXPECT_TRUE(store().entries.empty()) << "the refused token is deleted from the store";
  EXPECT_THAT(state.startup_warnings, ::testing::Contains(HasSubstr("Sign in again to sync")));
  for (const session::SessionId id : {1, 2}) ASSERT_TRUE(state.sessions.shutdown_and_remove(id));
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
  const cloud::api::CloudApiClient& client = *first.state.account.handles().client;
  ASSERT_TRUE(korvel::test::run_awaitable(client.login(kEmail)));
  auto auth = korvel::test::run_awaitable(client.verify_email(kEmail, service.mailed_code(kEmail).value()));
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
