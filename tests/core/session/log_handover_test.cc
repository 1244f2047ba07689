#include "core/session/log_handover.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvel::session {
namespace {

lines::SharedStyledLine line(std::string text) {
  return lines::share(lines::StyledLine::from_role_str(text, lines::StyleColor::role_echo()));
}

class RecordingWriter final : public LogHandover::Writer {
 public:
  void take_over(std::string_view text) override { written += "[" + std::string(text) + "]"; }
  void write_through(std::string_view text) override { written += text; }
  std::string written;
};

// What the runtime's log has taken leaves the handover, and a take-over
// writes exactly what is left, the open part of a line joined to its rest;
// lines posted afterwards are written through.
TEST(LogHandover, TakeOverWritesOnlyWhatTheLogHasNotTaken) {
  struct Case {
    const char* name;
    std::size_t routed;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"nothing routed", 0, "[one\nprompt> two\n]three\n"},
      {"the first line routed", 1, "[prompt> two\n]three\n"},
      {"a partial routed too", 2, "[two\n]three\n"},
      {"all routed", 3, "[]three\n"},
      {"more routed than posted", 5, "[]three\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogHandover handover;
    RecordingWriter writer;
    handover.attach(&writer);
    handover.posted_line(line("one"));
    handover.posted_partial(line("prompt> "));
    handover.posted_line(line("two"));
    for (std::size_t i = 0; i < c.routed; ++i) handover.routed();
    handover.logged();
    handover.take_over();
    handover.posted_line(line("three"));
    EXPECT_EQ(writer.written, c.written);
    handover.detach(&writer);
  }
}

}  // namespace
}  // namespace korvel::session
