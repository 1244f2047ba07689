// Edits of numbered main-pane lines: the runtime edits its record and tells
// the interface, which edits only lines it already holds. A line still
// waiting among the pending updates must reach the interface first.

#include <gtest/gtest.h>

#include "core/runtime/dispatch.h"
#include "support/runtime_harness.h"
#include "support/temp_home.h"

namespace korvel::runtime {
namespace {

using A = session::RuntimeAction;
using test::RuntimeHarness;

lines::SharedStyledLine game_line(std::string_view text) {
  return lines::share(lines::StyledLine::from_role_str(text, lines::StyleColor::default_foreground()));
}

lines::LineOperation prefix(std::string text) {
  return {lines::LineOperation::Insert{lines::make_shared_text(std::move(text)), 0, 0, {}}};
}

// "U(updates)" for a batch and "L(n)" for a line edit, in delivery order.
std::string render(const std::vector<session::SessionEvent>& events) {
  std::string out;
  for (const auto& e : events) {
    if (!out.empty()) out += " | ";
    if (auto* b = e.get_if<session::SessionEvent::BufferUpdates>()) {
      out += "U(" + test::render_updates(*b->updates) + ")";
    } else if (auto* l = e.get_if<session::SessionEvent::LineOperation>()) {
      out += "L(" + std::to_string(l->line_number) + ")";
    } else {
      out += "?";
    }
  }
  return out;
}

class EditBufferLineTest : public test::TempHome {
 protected:
  RuntimeHarness h{korvel_home()};
};

TEST_F(EditBufferLineTest, AnEditOfAWaitingLineGoesOutBehindIt) {
  ASSERT_TRUE(h.handle(A::RouteCompleteLine{game_line("You see a troll."), nullptr}).has_value());
  ASSERT_EQ(h.inner().output.line_counter(), 1u);
  ASSERT_TRUE(h.handle(A::EditBufferLine{prefix("> "), 1}).has_value());
  EXPECT_EQ(render(h.take_events()), "U(A(You see a troll.) E) | L(1)");
  EXPECT_EQ(h.inner().output.emitted_lines().back().line->text, "> You see a troll.");
}

TEST_F(EditBufferLineTest, AnEditOfALineAlreadyShownDoesNotFlushNewerOnes) {
  ASSERT_TRUE(h.handle(A::RouteCompleteLine{game_line("first"), nullptr}).has_value());
  ASSERT_TRUE(h.handle(A::EditBufferLine{prefix("1:"), 1}).has_value());
  ASSERT_TRUE(h.handle(A::RouteCompleteLine{game_line("second"), nullptr}).has_value());
  // Line 1 left with the first flush; line 2 waits for the next batch.
  ASSERT_TRUE(h.handle(A::EditBufferLine{prefix("again:"), 1}).has_value());
  EXPECT_EQ(render(h.take_events()), "U(A(first) E) | L(1) | L(1)");
  EXPECT_EQ(h.inner().output.pending_count(), 2u);
  // An edit of a number not given yet, or of none at all, flushes nothing.
  ASSERT_TRUE(h.handle(A::EditBufferLine{prefix("x"), 7}).has_value());
  ASSERT_TRUE(h.handle(A::EditBufferLine{prefix("x"), 0}).has_value());
  EXPECT_EQ(render(h.take_events()), "L(7) | L(0)");
  EXPECT_EQ(h.inner().output.pending_count(), 2u);
}

TEST_F(EditBufferLineTest, AScriptEchoWaitingIsFlushedBeforeItsEdit) {
  // A script echo is a numbered line too.
  h.inner().output.echo_str_sync("note");
  ASSERT_TRUE(h.handle(A::EditBufferLine{prefix("* "), 1}).has_value());
  EXPECT_EQ(render(h.take_events()), "U(A(note) E) | L(1)");
}

// What scripts hold: the same objects the runtime works on, so an edit
// queued through the handle changes the routed line and the reads see the
// count and the recent lines as the runtime left them.
TEST_F(EditBufferLineTest, ScriptHandlesShareTheRuntimesLineState) {
  SessionOutput& out = h.inner().output;
  const auto edits = out.shared_line_operations();
  const std::weak_ptr<std::uint64_t> counter = out.shared_line_counter();
  const auto recent = out.shared_emitted_lines();

  edits->push_back(prefix("[x] "));
  ASSERT_TRUE(h.handle(A::RouteCompleteLine{game_line("loot"), nullptr}).has_value());
  EXPECT_TRUE(edits->empty());
  EXPECT_EQ(*counter.lock(), 1u);
  ASSERT_EQ(recent->size(), 1u);
  EXPECT_EQ(recent->back().line->text, "[x] loot");
  ASSERT_TRUE(h.handle(A::EditBufferLine{prefix("!"), 1}).has_value());
  EXPECT_EQ(recent->back().line->text, "![x] loot");
}

}  // namespace
}  // namespace korvel::runtime
