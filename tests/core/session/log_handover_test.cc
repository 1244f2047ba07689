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
// lines posted afterwards are written through. The posts of a read are
// published at its end; the runtime may route and log some of them first,
// and the log may be handed over at any point of that: the file still gets
// every line the runtime's log did not take, once, in order, and the lines
// after them.
TEST(LogHandover, ATakeOverWritesOnlyWhatTheLogHasNotTakenWhereverTheReadStands) {
  struct Case {
    const char* name;
    std::size_t routed;           // before the take-over
    bool publish_before_logged;   // else after the take-over
    std::size_t routed_after;     // routed and logged once handed over
    std::string written;          // what the take-over wrote, bracketed
  };
  const std::vector<Case> cases = {
      {"published, none routed", 0, true, 0, "[one\nprompt> two\n]three\n"},
      {"published, the first line routed", 1, true, 0, "[prompt> two\n]three\n"},
      {"published, a partial routed", 2, true, 0, "[two\n]three\n"},
      {"published, all routed", 3, true, 0, "[]three\n"},
      {"published, more routed than posted", 5, true, 0, "[]three\n"},
      {"unpublished, none routed", 0, false, 0, "[]one\nprompt> two\nthree\n"},
      {"unpublished, one routed", 1, false, 0, "[]prompt> two\nthree\n"},
      {"unpublished, a partial routed", 2, false, 0, "[]two\nthree\n"},
      {"unpublished, all routed", 3, false, 0, "[]three\n"},
      {"unpublished, more routed than posted", 5, false, 0, "[]three\n"},
      {"unpublished, routed once handed over", 0, false, 2, "[]one\nprompt> two\nthree\n"},
      {"published, routed once handed over", 1, true, 2, "[prompt> two\n]three\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogHandover handover;
    RecordingWriter writer;
    handover.attach(&writer);
    handover.posted_line(line("one"));
    handover.posted_partial(line("prompt> "));
    handover.posted_line(line("two"));
    if (c.publish_before_logged) handover.publish();
    for (std::size_t i = 0; i < c.routed; ++i) handover.routed();
    handover.logged();
    handover.take_over();
    for (std::size_t i = 0; i < c.routed_after; ++i) handover.routed();
    handover.logged();
    handover.publish();
    handover.posted_line(line("three"));
    handover.publish();
    EXPECT_EQ(writer.written, c.written);
    handover.detach(&writer);
  }
}

// Lines posted by others than the network side are routed too: they take
// no line of the network side's with them, published or not.
TEST(LogHandover, RoutedLinesBeyondThosePostedTakeNothingPostedLater) {
  LogHandover handover;
  RecordingWriter writer;
  handover.attach(&writer);
  handover.posted_line(line("one"));
  handover.routed();
  handover.routed();  // an echo
  handover.logged();
  handover.posted_line(line("two"));
  handover.posted_line(line("three"));
  handover.routed();
  handover.logged();
  handover.take_over();
  handover.publish();
  EXPECT_EQ(writer.written, "[]three\n");
  handover.detach(&writer);
}

}  // namespace
}  // namespace korvel::session
