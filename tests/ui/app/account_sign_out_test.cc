// Signing out of the cloud service here and everywhere, against the loopback
// stand-in: everything local goes first, then the remote half, whose
// failures the user hears of.

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cloud/map/uuid_text.h"
#include "support/log_capture.h"
#include "ui/app/account_actions.h"
#include "ui/app/account_stand_in.h"

namespace korvel::ui::app {
namespace {

using namespace test;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

TEST_F(AccountStandInTest, SignOutHereAndEverywhere) {
  // Three sessions of the account: two other devices and this one.
  Korvel state = boot();
  for (int device = 0; device < 2; ++device) (void)verify(state);
  apply(state, establish_session(state, verify(state)));
  auto listed = list_sessions(state.account.handles());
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
  // This device's session (the last made) is learnt first and ended by the
  // logout; the others are walked in order, the failed one not stopping it.
  std::vector<std::string> expected{"POST /auth/refresh", "GET /me/sessions"};
  for (std::size_t i = 0; i < 2; ++i) expected.push_back("DELETE /me/sessions/" + map::uuid_text((*listed)[i].id));
  expected.push_back("POST /auth/logout");
  EXPECT_EQ(sent, expected);
  ASSERT_EQ(state.startup_warnings.size(), 1U);
  EXPECT_THAT(state.startup_warnings[0], HasSubstr("1 of your 2 other cloud sessions could not be ended"));
  EXPECT_THAT(log.text(), HasSubstr("sign-out everywhere: 1 of 2 sessions could not be ended"));
  EXPECT_EQ(log.text().find(token), std::string::npos);
  EXPECT_EQ(service.state().sessions.size(), 1U) << "only the one whose deletion failed is left";

  // With this device's session the only one, a refusal to delete it is no
  // failure to report: the logout ends it.
  state.startup_warnings.clear();
  service.with_state([](korvel::test::StandInState& st) { st.sessions.clear(); });
  apply(state, establish_session(state, verify(state)));
  service.fail("DELETE", "/me/sessions/", korvel::test::HttpReply::json(500, R"({"error":"boom"})"));
  apply(state, sign_out(state, true));
  service.clear_faults();
  EXPECT_TRUE(state.startup_warnings.empty()) << state.startup_warnings.front();
  EXPECT_TRUE(service.state().sessions.empty());

  // Plain sign-out sends the logout alone.
  apply(state, establish_session(state, verify(state)));
  const std::size_t plain = service.requests().size();
  apply(state, sign_out(state, false));
  sent = requests();
  sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(plain));
  EXPECT_THAT(sent, ElementsAre("POST /auth/logout"));
}

}  // namespace
}  // namespace korvel::ui::app
