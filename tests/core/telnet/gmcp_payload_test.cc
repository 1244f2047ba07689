/*
 * Runs tables of raw payloads through parse_gmcp_payload to pin how a package name is separated
 * from its optional data, then checks is_core_ping for case-insensitive, whole-name matching. In
 * the table a missing package means the parse must return nothing.
 */
#include "core/telnet/gmcp_payload.h"

#include <gtest/gtest.h>

namespace korvel::telnet {
namespace {

TEST(GmcpPayload, SplitsAndTrims) {
  struct Case {
    const char* payload;
    std::optional<std::string> package;
    std::optional<std::string> data;
  };
  const Case cases[] = {
      {"Char.Vitals {\"hp\":1}", "Char.Vitals", "{\"hp\":1}"},
      {"Core.Goodbye", "Core.Goodbye", std::nullopt},
      {"\tRoom.Info \t{\"a\": \"b c\"}\n", "Room.Info", "{\"a\": \"b c\"}"},
      {"  Room.Info {}", std::nullopt, std::nullopt},  // split at the first space
      {"Core.Ping   ", "Core.Ping", std::nullopt},  // data empty after trimming is absent
      {" {\"hp\":1}", std::nullopt, std::nullopt},    // a space and data only: nothing
      {"", std::nullopt, std::nullopt},
      {"\xe3\x80\x80" "Char\xc2\xa0", "Char", std::nullopt},  // Unicode spaces trimmed
      {"Bad\xff {}", "Bad\xEF\xBF\xBD", "{}"},
  };
  for (const auto& c : cases) {
    const auto got = parse_gmcp_payload(c.payload);
    // Rows without a package end here, before got is dereferenced below.
    if (!c.package) {
      EXPECT_FALSE(got.has_value()) << c.payload;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.payload;
    EXPECT_EQ(got->package, *c.package);
    // Both sides are optionals, so absent data and present but empty data would compare as
    // different.
    EXPECT_EQ(got->data, c.data);
  }
}

TEST(GmcpPayload, PingInAnyCase) {
  EXPECT_TRUE(is_core_ping("Core.Ping"));
  EXPECT_TRUE(is_core_ping("CORE.PING"));
  EXPECT_TRUE(is_core_ping("core.ping"));
  EXPECT_FALSE(is_core_ping("Core.Pings"));
  EXPECT_FALSE(is_core_ping("Core Ping"));
}

}  // namespace
}  // namespace korvel::telnet
