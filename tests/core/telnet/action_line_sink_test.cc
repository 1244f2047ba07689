#include "core/telnet/action_line_sink.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/telnet/escape_text_processor.h"

namespace korvel::telnet {
namespace {

using session::RuntimeAction;

TEST(ActionLineSinkTest, PostsLinesAsRuntimeActionsInOrder) {
  auto [sender, receiver] = session::make_action_channel();
  ActionLineSink sink(sender);
  ansi::VtProcessor vt(sink);
  vt.on_data("one\nab\rcd");
  vt.end_of_read();

  std::vector<std::string> got;
  while (auto action = receiver.try_receive()) {
    if (const auto* line = action->get_if<RuntimeAction::IncomingLine>()) {
      got.push_back("IncomingLine " + std::string(line->line->text));
    } else if (const auto* partial = action->get_if<RuntimeAction::PartialLine>()) {
      got.push_back("PartialLine " + std::string(partial->line->text));
    } else {
      got.push_back(std::string(action->name()));
    }
  }
  EXPECT_EQ(got, (std::vector<std::string>{"IncomingLine one", "LineRestarted", "PartialLine cd"}));
}

// Records how each text was asked to be scanned: its length as the plan,
// with 100 added when the text was said to be well-formed.
class RecordingScanner final : public session::LineScanner {
 public:
  void scan(std::string_view text, session::ScanHits& out, bool resolve, session::TextForm form) const override {
    out.plan = text.size() + (form == session::TextForm::WellFormed ? 100 : 0);
    out.resolved = resolve;
  }
};

TEST(ActionLineSinkTest, CompleteLinesAreScannedAndResolvedOnlyWhileTheRuntimeIsBehind) {
  auto [sender, receiver] = session::make_action_channel();
  auto scan_ahead = std::make_shared<session::ScanAhead>();
  scan_ahead->set(std::make_shared<RecordingScanner>());
  ActionLineSink sink(sender, scan_ahead);
  ansi::VtProcessor vt(sink);
  vt.on_data("one\n");
  sink.set_runtime_behind(true);
  vt.on_data("three\npart");
  sink.set_runtime_behind(false);
  vt.on_data("ial\n");
  vt.end_of_read();

  std::vector<std::string> got;
  while (auto action = receiver.try_receive()) {
    if (const auto* line = action->get_if<RuntimeAction::IncomingLine>()) {
      got.push_back(std::string(line->line->text) + " " + std::to_string(line->scanned.plan) +
                    (line->scanned.resolved ? " resolved" : ""));
    }
  }
  EXPECT_EQ(got, (std::vector<std::string>{"one 103", "three 105 resolved", "partial 107"}));
}

// A stuck runtime's log is taken over between reads and within one: the
// lines of every read the connection finished are in what the take-over
// writes, and the lines of a read under way follow as the read ends.
TEST(ActionLineSinkTest, EachReadsLinesReachALogTakenOver) {
  class Writer final : public session::LogHandover::Writer {
   public:
    void take_over(std::string_view text) override { written += "[" + std::string(text) + "]"; }
    void write_through(std::string_view text) override { written += text; }
    std::string written;
  };
  auto [sender, receiver] = session::make_action_channel();
  auto handover = std::make_shared<session::LogHandover>();
  Writer writer;
  handover->attach(&writer);
  auto text = make_escape_text_processor(sender, nullptr, nullptr, handover);
  text->feed("one\ntw");
  text->end_of_read();
  text->feed("o\nthree\n");
  handover->take_over();
  EXPECT_EQ(writer.written, "[one\n]");
  text->end_of_read();
  EXPECT_EQ(writer.written, "[one\n]two\nthree\n");
  // From then on each line as it comes.
  text->feed("four\n");
  EXPECT_EQ(writer.written, "[one\n]two\nthree\nfour\n");
  handover->detach(&writer);
}

TEST(ActionLineSinkTest, ClosedRuntimeQueueFinishesTheProcessor) {
  auto [sender, receiver] = session::make_action_channel();
  ActionLineSink sink(sender);
  ansi::VtProcessor vt(sink);
  receiver.close();
  vt.on_data("lost\n");
  EXPECT_TRUE(vt.finished());
}

}  // namespace
}  // namespace korvel::telnet
