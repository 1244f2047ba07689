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

std::vector<std::string> texts(const std::vector<lines::SharedStyledLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.emplace_back(l ? std::string_view(l->text) : std::string_view("<null>"));
  return out;
}

// What the runtime's log has taken leaves the handover (to the caller when
// it asks for the lines), and a take-over writes exactly what is left, the
// open part of a line joined to its rest; lines posted afterwards are
// written through.
TEST(LogHandover, TakeOverWritesOnlyWhatTheLogHasNotTaken) {
  struct Case {
    const char* name;
    std::size_t routed;
    bool collect;
    std::vector<std::string> done;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"nothing routed", 0, true, {}, "[one\nprompt> two\n]three\n"},
      {"the first line routed", 1, true, {"one"}, "[prompt> two\n]three\n"},
      {"a partial routed too", 2, true, {"one", "prompt> "}, "[two\n]three\n"},
      {"all routed", 3, true, {"one", "prompt> ", "two"}, "[]three\n"},
      {"more routed than posted", 5, true, {"one", "prompt> ", "two"}, "[]three\n"},
      {"the lines dropped in place", 2, false, {}, "[two\n]three\n"},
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
    std::vector<lines::SharedStyledLine> done;
    handover.logged(c.collect ? &done : nullptr);
    EXPECT_EQ(texts(done), c.done);
    handover.take_over();
    handover.posted_line(line("three"));
    EXPECT_EQ(writer.written, c.written);
    handover.detach(&writer);
  }
}

}  // namespace
}  // namespace korvel::session
