// A script's edit of a numbered line, replayed from the runtime's events
// into the session's main pane: the pane and the runtime's record of recent
// lines end up holding the same line, also when the edit comes before the
// line's own display update has left the runtime.

#include <gtest/gtest.h>

#include "core/runtime/dispatch.h"
#include "support/runtime_harness.h"
#include "support/temp_home.h"
#include "ui/sessions/managed_session.h"

namespace korvel::ui::sessions {
namespace {

using A = session::RuntimeAction;

lines::SharedStyledLine game_line(std::string_view text) {
  return lines::share(lines::StyledLine::from_role_str(text, lines::StyleColor::default_foreground()));
}

class LineEditReplayTest : public korvel::test::TempHome {};

TEST_F(LineEditReplayTest, ScreenAndRuntimeHoldTheSameEditedLine) {
  korvel::test::RuntimeHarness h{korvel_home()};
  ManagedSession s(3, std::make_shared<const std::string>("mud"), nullptr, std::nullopt);

  // The trigger of the second line edits it by number while it still waits
  // in the runtime's pending updates; an edit of the first line follows.
  ASSERT_TRUE(h.handle(A::RouteCompleteLine{game_line("A troll arrives."), nullptr}).has_value());
  ASSERT_TRUE(h.handle(A::ReadBatchEnd{}).has_value());
  ASSERT_TRUE(h.handle(A::RouteCompleteLine{game_line("You hit the troll."), nullptr}).has_value());
  lines::LineOperation mark{lines::LineOperation::Highlight{
      lines::Style{lines::StyleColor::ansi(1, true), lines::StyleColor::default_background()}, 4, 7}};
  ASSERT_TRUE(h.handle(A::EditBufferLine{mark, 2}).has_value());
  lines::LineOperation drop{lines::LineOperation::Remove{0, 2}};
  ASSERT_TRUE(h.handle(A::EditBufferLine{drop, 1}).has_value());
  ASSERT_TRUE(h.handle(A::ReadBatchEnd{}).has_value());

  for (auto& e : h.take_events()) (void)s.update(Event{std::move(e)});

  const auto& recorded = h.inner().output.emitted_lines();
  ASSERT_EQ(recorded.size(), 2u);
  ASSERT_EQ(s.main_buffer->lines().size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const lines::StyledLine shown = s.main_buffer->lines()[i].line.view().to_styled();
    EXPECT_EQ(shown.text, recorded[i].line->text);
    EXPECT_EQ(shown.spans, recorded[i].line->spans);
  }
  EXPECT_EQ(recorded[0].line->text, "troll arrives.");
  EXPECT_EQ(recorded[1].line->spans.size(), 3u);
}

}  // namespace
}  // namespace korvel::ui::sessions
