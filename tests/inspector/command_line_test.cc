// The command line and the loopback rule: which argument is the address, and
// which hosts the program refuses before it sends anything.

#include <gtest/gtest.h>

#include "inspector/command_line.h"

namespace korvel_inspector {
namespace {

// `arguments.front()` labels the failures below, so each row needs at least one argument.
TEST(InspectorCommandLine, PicksTheFirstAddressAndTheFlagAnywhere) {
  struct Case {
    std::vector<std::string> arguments;
    bool print_only;
    std::string address;
  };
  const Case cases[] = {
      {{"127.0.0.1:9229"}, false, "127.0.0.1:9229"},
      {{"--print-url", "127.0.0.1:9229"}, true, "127.0.0.1:9229"},
      {{"127.0.0.1:9229", "--print-url"}, true, "127.0.0.1:9229"},
      {{"--verbose", "[::1]:9", "127.0.0.1:1"}, false, "[::1]:9"},
      {{"-"}, false, "-"},
      {{"--print-url=1", "localhost:4"}, false, "localhost:4"},
  };
  for (const Case& c : cases) {
    auto line = parse_command_line(c.arguments);
    ASSERT_TRUE(line) << c.arguments.front();
    EXPECT_EQ(line->print_only, c.print_only) << c.arguments.front();
    EXPECT_EQ(line->address, c.address) << c.arguments.front();
  }
}

TEST(InspectorCommandLine, WithoutAnAddressFailsWithTheUsage) {
  for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{"--print-url"}}) {
    auto line = parse_command_line(arguments);
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error().messages, std::vector<std::string>{std::string(kUsage)});
  }
}

TEST(InspectorCommandLine, OnlyLoopbackHostsPass) {
  struct Case {
    const char* address;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1:9229", true},       {"127.8.9.10:1", true},      {"[::1]:9229", true},
      {"localhost:9229", true},       {"[::ffff:127.0.0.1]:5", true},
      {"10.0.0.1:9229", false},       {"0.0.0.0:9229", false},     {"[::]:9229", false},
      {"[2001:db8::1]:9229", false},  {"example.com:9229", false}, {"128.0.0.1:80", false},
      {"localhost.evil.example:1", false}, {"[::ffff:10.0.0.1]:5", false},
  };
  for (const Case& c : cases) {
    auto checked = check_loopback(c.address);
    EXPECT_EQ(checked.has_value(), c.allowed) << c.address;
    // A row that passes against expectation has no error to read; the EXPECT above has already
    // recorded it.
    if (!c.allowed && !checked) {
      EXPECT_NE(checked.error().messages.front().find(c.address), std::string::npos);
      EXPECT_NE(checked.error().messages.front().find("only connects to the local machine"), std::string::npos);
    }
  }
}

TEST(InspectorCommandLine, TextsWithoutHostAndPortAreLeftToTheConnection) {
  // None of these gives a host to judge: `9229` has no colon and `[::1` never closes its bracket.
  for (const char* address : {"-", "9229", "[::1"}) EXPECT_TRUE(check_loopback(address)) << address;
}

}  // namespace
}  // namespace korvel_inspector
