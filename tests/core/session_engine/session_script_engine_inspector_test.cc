// The script inspector's endpoint of a session's script engine: each open
// one is registered under its session, lists its target with the token the
// log never shows, and leaves the registry when its engine goes.

#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/runtime/inspector_address.h"
#include "core/runtime/registry.h"
#include "core/session_engine/session_script_engine_fixture.h"
#include "script/inspector/devtools_client.h"
#include "support/log_capture.h"

namespace korvel::session_engine {
namespace {

using ::testing::HasSubstr;
using test_support::SessionScriptEngineTest;

class InspectorEndpointTest : public SessionScriptEngineTest {
 protected:
  void SetUp() override { ::setenv("KORVEL_SCRIPT_INSPECTOR", "", 1); }
  void TearDown() override { ::unsetenv("KORVEL_SCRIPT_INSPECTOR"); }
};

TEST_F(InspectorEndpointTest, AnOpenEndpointIsRegisteredUntilItsEngineIsDropped) {
  test::LogCapture log;
  auto first = make(9101);
  auto second = make(9102);
  ASSERT_TRUE(first && second);
  const auto a = runtime::registry::get_inspector_address(9101);
  const auto b = runtime::registry::get_inspector_address(9102);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a, first->inspector_address());
  EXPECT_NE(a->port(), b->port());
  EXPECT_TRUE(a->address().is_loopback());
  const std::string at = fmt::format("127.0.0.1:{}", a->port());
  EXPECT_THAT(log.text(), HasSubstr(fmt::format(
                              "Script inspector for session 9101 listening at {} -- debug with: korvel_inspector {}",
                              at, at)));
  // The token is in the target list, never in the log.
  auto list = nlohmann::json::parse(script::inspector::test::http_get(*a, "/json", at).body, nullptr, false);
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.size(), 1u);
  const std::string ws = list[0]["webSocketDebuggerUrl"];
  EXPECT_THAT(log.text(), ::testing::Not(HasSubstr(ws.substr(ws.rfind('/') + 1))));

  // Dropped (as at a reload with the endpoint off), the entry goes: its port
  // is free for anyone now.
  first.reset();
  EXPECT_FALSE(runtime::registry::get_inspector_address(9101));
  EXPECT_EQ(runtime::registry::get_inspector_address(9102), b);
  second.reset();
  EXPECT_FALSE(runtime::registry::get_inspector_address(9102));
}

}  // namespace
}  // namespace korvel::session_engine
