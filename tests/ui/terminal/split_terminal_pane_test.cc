#include "ui/terminal/split_terminal_pane.h"

#include <cmath>

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>

#include "ui/terminal/buffer_fixtures.h"
#include "ui/terminal/pane_fixture.h"

namespace korvel::ui {
namespace {

using testing::PaneGeometry;
using testing::plain;
using testing::send_mouse;

class SplitTerminalPaneTest : public ::testing::Test {
 protected:
  // Lines numbered 1 .. count (the newest first held line is `first`).
  void fill(int count, std::uint64_t limit = 0) {
    buffer.set_max_lines(limit);
    for (int i = 1; i <= count; ++i) {
      buffer.extend_line(plain("line " + std::to_string(i)));
      buffer.close_line();
    }
  }

  void show(int width, int height) {
    widget.set_buffer(&buffer);
    widget.set_selection_cell(selection);
    widget.resize(width, height);
    widget.refresh();
  }

  void wheel(QPoint angle, QPoint pixels = {}) {
    QWheelEvent event(QPointF(50, 50), widget.mapToGlobal(QPointF(50, 50)), pixels, angle, Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &event);
  }

  QApplication& app = test::qt_app();  // before any widget
  TerminalBuffer buffer = TerminalBuffer::new_with_max_lines(0);
  std::shared_ptr<PaneSelection> selection = std::make_shared<PaneSelection>();
  SplitTerminalPane widget;
};

TEST_F(SplitTerminalPaneTest, WheelSplitsAndJoinsTheView) {
  fill(100);
  show(400, 400);
  EXPECT_FALSE(widget.state().split);
  EXPECT_FALSE(widget.scrolled_pane()->isVisibleTo(&widget));

  wheel(QPoint(0, 120));  // one notch: three lines back
  EXPECT_TRUE(widget.state().split);
  EXPECT_EQ(widget.state().scroll_position, 97.0F);
  EXPECT_TRUE(widget.scrolled_pane()->isVisibleTo(&widget));
  EXPECT_EQ(widget.scrolled_pane()->newest_visible(), 97U);
  EXPECT_EQ(widget.scrolled_pane()->geometry(), QRect(0, 0, 388, 200));
  EXPECT_EQ(widget.live_pane()->geometry(), QRect(0, 200, 388, 200));
  EXPECT_EQ(widget.live_pane()->newest_visible(), 100U);
  EXPECT_EQ(widget.scroll_bar()->geometry(), QRect(388, 0, 12, 400));

  // New output moves the live strip, not the scrolled-back view.
  buffer.extend_line(plain("line 101"));
  widget.refresh();
  EXPECT_EQ(widget.scrolled_pane()->newest_visible(), 97U);
  EXPECT_EQ(widget.live_pane()->newest_visible(), 101U);

  wheel(QPoint(0, -240));  // past the newest line
  EXPECT_FALSE(widget.state().split);
  EXPECT_EQ(widget.state().scroll_position, 101.0F);
  EXPECT_FALSE(widget.scrolled_pane()->isVisibleTo(&widget));
  EXPECT_EQ(widget.live_pane()->geometry(), QRect(0, 0, 388, 400));
}

TEST_F(SplitTerminalPaneTest, PixelDeltasMoveAtMostOneLine) {
  fill(100);
  show(400, 400);
  wheel(QPoint(0, 0), QPoint(0, 25));
  EXPECT_EQ(widget.state().scroll_position, 99.0F);
  wheel(QPoint(0, 0), QPoint(0, 4));
  EXPECT_FLOAT_EQ(widget.state().scroll_position, 98.6F);
  EXPECT_EQ(widget.scrolled_pane()->newest_visible(), 98U);
}

// At the very top the oldest held line sits at the top edge of a full
// page, the thumb at the top of its track, and the next notch moves on.
TEST_F(SplitTerminalPaneTest, ScrolledToTheTopTheOldestLineSitsAtTheTop) {
  fill(300, 100);  // holds 201 .. 300
  show(400, 400);
  for (int i = 0; i < 50; ++i) wheel(QPoint(0, 360));
  const TerminalPane& top = *widget.scrolled_pane();
  ASSERT_FALSE(top.cache().empty());
  const auto first = top.hit_test(QPointF(10, TerminalPane::kPadding + 1));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->line, 201U);
  const double page = top.height() - 2 * TerminalPane::kPadding;
  EXPECT_GT(static_cast<double>(top.cache().size()) * prefs::current()->line_height, page - prefs::current()->line_height)
      << "the page below the first line is full";
  EXPECT_EQ(widget.scroll_bar()->thumb().top(), 0);

  const std::uint64_t bottom = top.newest_visible();
  wheel(QPoint(0, -120));
  EXPECT_EQ(widget.scrolled_pane()->newest_visible(), bottom + 3);
}

TEST_F(SplitTerminalPaneTest, ShortPaneScrolledBackShowsOnlyTheLiveStrip) {
  fill(50);
  show(400, 150);
  wheel(QPoint(0, 120));
  EXPECT_TRUE(widget.state().split);
  EXPECT_FALSE(widget.scrolled_pane()->isVisibleTo(&widget));
  EXPECT_EQ(widget.live_pane()->geometry(), QRect(0, 0, 388, 150));
  EXPECT_FLOAT_EQ(widget.state().page_lines, 7.5F);
}

TEST(ScrollBarTest, ThumbSizeAndPlace) {
  test::qt_app();
  ScrollBar bar;
  bar.resize(12, 400);
  bar.set_values(1000, 1100, 25, 1100);  // lines 1001 .. 1100, following the output
  EXPECT_EQ(bar.thumb(), QRectF(0, 300, 12, 100));
  bar.set_values(1000, 1100, 25, 1000);
  EXPECT_EQ(bar.thumb().top(), 0);
  bar.resize(12, 20);
  bar.set_values(1000, 1100, 25, 1100);
  EXPECT_EQ(bar.thumb().height(), 20) << "a short bar gets a thumb as high as itself";
}

TEST_F(SplitTerminalPaneTest, DraggingTheThumb) {
  fill(100);
  show(400, 400);
  ScrollBar* bar = widget.scroll_bar();
  // page 20 of 100 lines: an 80-pixel thumb at the bottom.
  ASSERT_EQ(bar->thumb(), QRectF(0, 320, 12, 80));

  send_mouse(bar, QEvent::MouseButtonPress, QPointF(6, 100));  // on the track
  EXPECT_FALSE(bar->dragging());

  send_mouse(bar, QEvent::MouseButtonPress, QPointF(6, 330));
  ASSERT_TRUE(bar->dragging());
  send_mouse(bar, QEvent::MouseMove, QPointF(6, 170));  // thumb top to 160 of 320
  EXPECT_TRUE(widget.state().split);
  EXPECT_FLOAT_EQ(widget.state().scroll_position, 50.0F);
  send_mouse(bar, QEvent::MouseMove, QPointF(6, 900));  // to the bottom end
  EXPECT_FALSE(widget.state().split);
  EXPECT_EQ(widget.state().scroll_position, 100.0F);
  send_mouse(bar, QEvent::MouseButtonRelease, QPointF(6, 900));
  EXPECT_FALSE(bar->dragging());
}

TEST_F(SplitTerminalPaneTest, ThumbDragKeepsTheNewestLineWhenAllFits) {
  fill(5);
  show(400, 400);
  ScrollBar* bar = widget.scroll_bar();
  const QRectF thumb = bar->thumb();
  send_mouse(bar, QEvent::MouseButtonPress, thumb.center());
  send_mouse(bar, QEvent::MouseMove, QPointF(6, 0));
  EXPECT_FALSE(widget.state().split);
  EXPECT_EQ(widget.state().scroll_position, 5.0F);
}

TEST_F(SplitTerminalPaneTest, DragBelowTheBottomAutoScrollsTowardsTheNewest) {
  fill(200);
  show(400, 400);
  widget.scroll_to(150);
  ASSERT_TRUE(widget.state().split);
  // A drag that started in the scrolled-back view.
  const PaneGeometry geometry = PaneGeometry::current();
  send_mouse(widget.scrolled_pane(), QEvent::MouseButtonPress, geometry.at(1, 200));
  ASSERT_TRUE(selection->dragging());

  // Two line heights below the bottom edge: 3 x 2 + 2 = 8 lines a second.
  const QPointF cursor(30, 400 + 2 * geometry.line_height);
  for (int step = 0; step <= 16; ++step) widget.auto_scroll_step(step / 16.0, cursor);
  EXPECT_EQ(widget.state().scroll_position, 158.0F);
  const auto range = selection->range();
  ASSERT_TRUE(range.has_value());
  EXPECT_EQ(range->first, (BufferPosition{150, 1}));
  EXPECT_EQ(range->second.line, 200U) << "the end follows the line at the bottom edge";

  // Frame gaps count at most 0.1 seconds.
  widget.auto_scroll_step(100.0, cursor);
  EXPECT_EQ(widget.state().scroll_position, 158.0F);
  EXPECT_FLOAT_EQ(widget.state().tick_remainder, 0.8F);
}

// Scrolled back while output pours in, the view keeps the lines it shows as
// older lines leave the scrollback; once its own lines go, it says so, until
// the user scrolls again.
TEST_F(SplitTerminalPaneTest, ScrolledBackViewStaysOnItsLinesThroughAFlood) {
  fill(1000, 500);  // holds 501 .. 1000
  show(400, 400);
  widget.scroll_to(800);
  ASSERT_TRUE(widget.state().split);
  const TerminalPane& view = *widget.scrolled_pane();
  const std::uint64_t oldest_read = view.newest_visible() + 1 - view.cache().size();
  ASSERT_EQ(view.newest_visible(), 800U);
  const auto more = [&](int count) {
    for (int i = 0; i < count; ++i) {
      buffer.extend_line(plain("flood"));
      buffer.close_line();
    }
    widget.refresh();
  };
  more(static_cast<int>(oldest_read) - 501);  // the oldest held line is now the oldest shown
  EXPECT_EQ(view.newest_visible(), 800U);
  EXPECT_FALSE(widget.lines_left_notice()->isVisibleTo(&widget));

  more(50);
  EXPECT_GT(buffer.oldest_line(), oldest_read);
  EXPECT_TRUE(widget.state().split);
  EXPECT_TRUE(widget.state().lines_left);
  EXPECT_TRUE(widget.lines_left_notice()->isVisibleTo(&widget));
  EXPECT_EQ(view.hit_test(QPointF(10, TerminalPane::kPadding + 1))->line, buffer.oldest_line());

  wheel(QPoint(0, -120));
  EXPECT_FALSE(widget.state().lines_left);
  EXPECT_FALSE(widget.lines_left_notice()->isVisibleTo(&widget));
}

// The command line scrolls the pane: PageUp and PageDown by pages (less a
// line), with Shift by three lines; a key its hotkeys own is left to them,
// and typing returns to the newest lines.
TEST_F(SplitTerminalPaneTest, PageKeysFromTheCommandLineScrollAndTypingFollows) {
  fill(200);
  show(400, 400);
  QLineEdit line;
  bool page_up_is_hotkey = false;
  widget.take_keys_from(&line, [&](const QKeyEvent& key) { return page_up_is_hotkey && key.key() == Qt::Key_PageUp; });
  const auto press = [&](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&line, &event);
    return event.isAccepted();
  };
  const double page = std::floor(widget.state().page_lines) - 1;

  press(Qt::Key_PageUp);
  EXPECT_TRUE(widget.state().split);
  EXPECT_EQ(widget.state().scroll_position, 200 - page);
  press(Qt::Key_PageUp, Qt::ShiftModifier);
  EXPECT_EQ(widget.state().scroll_position, 200 - page - 3);
  press(Qt::Key_PageDown, Qt::ShiftModifier);
  EXPECT_EQ(widget.state().scroll_position, 200 - page);

  page_up_is_hotkey = true;
  press(Qt::Key_PageUp);
  EXPECT_EQ(widget.state().scroll_position, 200 - page) << "the hotkey keeps its key";

  press(Qt::Key_L, Qt::NoModifier, QStringLiteral("l"));
  EXPECT_FALSE(widget.state().split);
  EXPECT_EQ(line.text(), QStringLiteral("l")) << "the key still types";

  press(Qt::Key_PageDown);
  EXPECT_FALSE(widget.state().split) << "nothing newer than the newest";
}

}  // namespace
}  // namespace korvel::ui
