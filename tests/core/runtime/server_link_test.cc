#include "core/runtime/server_link.h"

#include <gtest/gtest.h>

namespace korvel::runtime {
namespace {

// The trust prompt shows what a "send:" link will really send: one line per
// command the session makes of it.
TEST(ServerLink, PromptShowsEachCommandTheLinkSends) {
  struct Case {
    const char* command;
    const char* separator;
    const char* raw_prefix;
    const char* shown;
  } cases[] = {
      {"look", ";", "\\", "look"},
      {"give all to x;quit", ";", "\\", "give all to x\nquit"},
      {"give all to x;quit", "", "\\", "give all to x;quit"},
      {"a;;b;", ";", "\\", "a\n\nb\n"},
      {"\\say a;b", ";", "\\", "say a;b"},
      {"=give;quit", ";", "\\", "give;quit"},
      {"say hi&&wave", "&&", "", "say hi\nwave"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(server_link_prompt_text(c.command, c.separator, c.raw_prefix), c.shown) << c.command;
  }
}

}  // namespace
}  // namespace korvel::runtime
