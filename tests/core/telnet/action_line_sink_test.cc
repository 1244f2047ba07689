#include "core/telnet/action_line_sink.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvel::telnet {
namespace {

using runtime::RuntimeAction;

TEST(ActionLineSinkTest, PostsLinesAsRuntimeActionsInOrder) {
  auto [sender, receiver] = runtime::make_action_channel();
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

TEST(ActionLineSinkTest, ClosedRuntimeQueueFinishesTheProcessor) {
  auto [sender, receiver] = runtime::make_action_channel();
  ActionLineSink sink(sender);
  ansi::VtProcessor vt(sink);
  receiver.close();
  vt.on_data("lost\n");
  EXPECT_TRUE(vt.finished());
}

}  // namespace
}  // namespace korvel::telnet
