// The account's start-up work and the application's timers over an injected
// clock: a day of renewals and update checks in no time.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ui/app/account_actions.h"
#include "ui/app/account_stand_in.h"
#include "ui/app/subscription.h"
#include "ui/app/timer_schedule.h"

namespace korvel::ui::app {
namespace {

using namespace test;
using namespace std::chrono_literals;

// Start-up renews the session and reads the profile while signed in; the
// timers renew every day while signed in and check for updates every six
// hours while the setting allows, over a clock the test moves.
TEST_F(AccountStandInTest, StartUpWorkAndTimersOverAnInjectedClock) {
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

}  // namespace
}  // namespace korvel::ui::app
