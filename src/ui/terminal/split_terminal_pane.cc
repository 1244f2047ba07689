/*
 * Shows a buffer in two panes: scrolled back, scrolled_ fills the upper part above a strip of
 * live_; otherwise live_ has the whole height. The scroll bar, wheel and keys go through
 * scroll_to, which clamps the position, decides whether the view is split and calls lay_out.
 * lay_out derives the geometry, bar values and notice from state_, so it runs again after a change
 * of buffer, size or position. Both panes share one selection, and an event filter on them carries
 * a drag from one into the other and starts timed scrolling beyond the edges.
 */
#include "ui/terminal/split_terminal_pane.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QWheelEvent>

namespace korvel::ui {
namespace {

// Lines a Shift+PageUp/PageDown moves.
constexpr double kShiftPageLines = 3.0;

QWidget* make_notice(QWidget* parent) {
  auto* notice = new QLabel(QString::fromLatin1(SplitTerminalPane::kLinesLeftNotice), parent);
  notice->setObjectName(QStringLiteral("scrollback-lines-left"));
  notice->setWordWrap(true);
  notice->setAutoFillBackground(true);
  notice->setBackgroundRole(QPalette::ToolTipBase);
  notice->setForegroundRole(QPalette::ToolTipText);
  notice->setContentsMargins(6, 3, 6, 3);
  notice->hide();
  return notice;
}

}  // namespace

SplitTerminalPane::SplitTerminalPane(QWidget* parent)
    : QWidget(parent),
      scrolled_(new TerminalPane(this)),
      live_(new TerminalPane(this)),
      bar_(new ScrollBar(this)),
      notice_(make_notice(this)) {
  scrolled_->hide();
  for (TerminalPane* pane : {scrolled_, live_}) {
    pane->installEventFilter(this);
    // The selection is shared, so a change made in one pane has to be laid out in both.
    pane->set_on_selection_changed([this] {
      scrolled_->relayout();
      live_->relayout();
    });
  }
  std::weak_ptr<State> weak = state_;
  bar_->set_on_scroll([this, weak](float value) {
    auto state = weak.lock();
    if (!state) return;
    const double min = scroll_min();
    const double max = scroll_max();
    // When everything fits in one page there is nothing to scroll to.
    scroll_to(max - min < state->page_lines ? max : value);
  });
  // A mouse held still sends no move events, so the timer keeps a drag outside the widget
  // scrolling, about 60 steps a second.
  frame_timer_.setInterval(16);
  QObject::connect(&frame_timer_, &QTimer::timeout, this, [this] {
    if (drag_cursor_) auto_scroll_step(static_cast<double>(clock_.elapsed()) / 1000.0, *drag_cursor_);
  });
  clock_.start();
}

void SplitTerminalPane::set_buffer(const TerminalBuffer* buffer) {
  buffer_ = buffer;
  scrolled_->set_buffer(buffer);
  live_->set_buffer(buffer);
  lay_out();
}

void SplitTerminalPane::set_selection_cell(std::shared_ptr<PaneSelection> selection) {
  selection_ = selection;
  scrolled_->set_selection_cell(selection);
  live_->set_selection_cell(std::move(selection));
}

void SplitTerminalPane::set_on_link(LinkHandler handler) {
  scrolled_->set_on_link(handler);
  live_->set_on_link(std::move(handler));
}

void SplitTerminalPane::refresh() { lay_out(); }

// Positions are absolute line numbers: with newest_line 1000 and 300 lines held they run from 700
// to 1000. Without a buffer both limits are 0, so set_position ends the split and lay_out does not
// reach fill_from_top, which needs a buffer.
double SplitTerminalPane::scroll_min() const {
  return buffer_ == nullptr ? 0.0 : static_cast<double>(buffer_->newest_line() - buffer_->size());
}

double SplitTerminalPane::scroll_max() const {
  return buffer_ == nullptr ? 0.0 : static_cast<double>(buffer_->newest_line());
}

// The split follows from the position: between 700 and 1000, 950 splits the view, while 1200 is
// clamped to 1000 and shows the live end alone.
void SplitTerminalPane::set_position(double position) {
  const double max = scroll_max();
  state_->scroll_position = std::clamp(position, scroll_min(), max);
  state_->split = state_->scroll_position < max;
}

void SplitTerminalPane::scroll_to(double position) {
  // The user moved the view: what it shows now is what is read.
  state_->lines_left = false;
  oldest_shown_.reset();
  set_position(position);
  lay_out();
}

void SplitTerminalPane::page(int direction, bool lines) {
  // A page keeps one line of overlap: 24.5 lines give a step of 23. The step is at least 1, so a
  // tiny pane still moves.
  const double page = std::max(1.0, std::floor(static_cast<double>(state_->page_lines)) - 1.0);
  const double step = lines ? kShiftPageLines : page;
  // While not split, scroll_position is not updated as output arrives, so the step starts from the
  // current end instead.
  const double from = state_->split ? state_->scroll_position : scroll_max();
  scroll_to(from + (direction < 0 ? -step : step));
}

void SplitTerminalPane::take_keys_from(QWidget* command_line, KeyClaimed claimed) {
  if (command_line_ != nullptr) command_line_->removeEventFilter(this);
  command_line_ = command_line;
  claimed_ = std::move(claimed);
  if (command_line_ != nullptr) command_line_->installEventFilter(this);
}

// Returns true to keep the key from the command line. A page key that claimed_ accepts is passed
// on, and so is typing, which only brings the view back to the live end first.
bool SplitTerminalPane::command_line_key(const QKeyEvent& key) {
  const bool page_key = key.key() == Qt::Key_PageUp || key.key() == Qt::Key_PageDown;
  const auto modifiers = key.modifiers() & ~Qt::KeypadModifier;
  if (page_key && (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier)) {
    if (claimed_ && claimed_(key)) return false;
    page(key.key() == Qt::Key_PageUp ? -1 : 1, modifiers == Qt::ShiftModifier);
    return true;
  }
  // Typing (text, Enter, deleting) is for the live end.
  const bool edits = (!key.text().isEmpty() && key.text().front().isPrint()) || key.key() == Qt::Key_Return ||
                     key.key() == Qt::Key_Enter || key.key() == Qt::Key_Backspace || key.key() == Qt::Key_Delete;
  if (edits && !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) follow();
  return false;
}

void SplitTerminalPane::follow() {
  if (state_->split) scroll_to(scroll_max());
}

// The order matters: the check for lost lines needs the oldest_shown_ of the previous layout, and
// clamping to the moved range may end the split before any geometry is chosen.
void SplitTerminalPane::lay_out() {
  const int content_width = std::max(width() - ScrollBar::kWidth, 0);
  const int h = height();
  State& s = *state_;
  // New output may have moved the range since the last change; the view
  // stays where it is unless what it showed has gone.
  if (s.split && buffer_ != nullptr && oldest_shown_ && buffer_->oldest_line() > *oldest_shown_) s.lines_left = true;
  if (s.split) set_position(s.scroll_position);
  if (!s.split) {
    s.lines_left = false;
    oldest_shown_.reset();
  }
  if (s.split) {
    // The live strip gets its height first. In a widget no taller than the strip, upper is 0 and
    // scrolled_ is hidden.
    const int strip = std::min(h, kLiveStripHeight);
    const int upper = std::max(h - strip, 0);
    const auto anchor = static_cast<std::uint64_t>(std::max(s.scroll_position, 0.0));
    scrolled_->set_anchor(anchor);
    scrolled_->setGeometry(0, 0, content_width, upper);
    scrolled_->setVisible(upper > 0);
    live_->setGeometry(0, upper, content_width, strip);
    scrolled_->relayout();
    fill_from_top(anchor);
    const auto& shown = scrolled_->cache();
    // With newest_visible at 950 and 20 lines in the cache, the oldest shown is 931. Read after
    // fill_from_top, which can change both.
    if (!shown.empty()) oldest_shown_ = scrolled_->newest_visible() + 1 - shown.size();
  } else {
    scrolled_->hide();
    live_->setGeometry(0, 0, content_width, h);
  }
  live_->relayout();
  const float line_height = prefs::current()->line_height;
  s.page_lines = line_height > 0 ? static_cast<float>(h) / line_height : 0.0F;
  bar_->setGeometry(content_width, 0, ScrollBar::kWidth, h);
  // Spare height means the oldest lines are in view. fill_from_top may have moved scroll_position
  // below them, so the bar is given the minimum to put its thumb at the top.
  const bool at_top = s.split && scrolled_->spare_height() > 0;
  bar_->set_values(static_cast<float>(scroll_min()), static_cast<float>(scroll_max()), s.page_lines,
                   static_cast<float>(at_top ? scroll_min() : (s.split ? s.scroll_position : scroll_max())));
  notice_->setVisible(s.split && s.lines_left && scrolled_->isVisibleTo(this));
  if (notice_->isVisibleTo(this)) {
    const int notice_width = std::max(content_width - 2 * TerminalPane::kPadding, 0);
    notice_->setGeometry(TerminalPane::kPadding, TerminalPane::kPadding, notice_width,
                         notice_->heightForWidth(notice_width));
    notice_->raise();
  }
}

// Scrolled to the top, the oldest lines alone leave the page's top empty:
// newer lines below them fill it, up to the last that fits whole, and the
// first line is drawn at the top edge.
void SplitTerminalPane::fill_from_top(std::uint64_t anchor) {
  std::uint64_t shown = anchor;
  while (scrolled_->spare_height() > 0 && shown < buffer_->newest_line()) {
    scrolled_->set_anchor(shown + 1);
    scrolled_->relayout();
    if (scrolled_->spare_height() <= 0) {
      scrolled_->set_anchor(shown);
      scrolled_->relayout();
      break;
    }
    ++shown;
  }
  // Scrolling on from here moves the view at once.
  if (shown != anchor && shown < buffer_->newest_line()) state_->scroll_position = static_cast<double>(shown);
  scrolled_->set_top_aligned(scrolled_->spare_height() > 0);
}

void SplitTerminalPane::resizeEvent(QResizeEvent*) { lay_out(); }

void SplitTerminalPane::wheelEvent(QWheelEvent* event) {
  double position = state_->split ? state_->scroll_position : scroll_max();
  // Pixel deltas count 10 pixels as a line, at most one line an event. Positive deltas move
  // towards older lines.
  if (!event->pixelDelta().isNull()) {
    position -= std::clamp(static_cast<double>(event->pixelDelta().y()) / 10.0, -1.0, 1.0);
  } else {
    // 120 units are one notch of the wheel, which scrolls the platform's
    // number of lines.
    position -= static_cast<double>(event->angleDelta().y()) / 120.0 *
                static_cast<double>(QApplication::wheelScrollLines());
  }
  scroll_to(position);
  event->accept();
}

// Returns false for the panes' mouse events, so they still handle them after the drag has been
// passed on.
bool SplitTerminalPane::eventFilter(QObject* watched, QEvent* event) {
  if (command_line_ != nullptr && watched == command_line_.data()) {
    if (event->type() == QEvent::KeyPress) return command_line_key(*static_cast<QKeyEvent*>(event));
    return false;
  }
  if (watched != scrolled_ && watched != live_) return QWidget::eventFilter(watched, event);
  if (event->type() == QEvent::MouseMove) {
    auto* move = static_cast<QMouseEvent*>(event);
    const QPointF here = static_cast<QWidget*>(watched)->mapTo(this, move->position());
    // A drag started in one pane extends into the other one as well.
    if (selection_ && selection_->dragging()) {
      TerminalPane* other = watched == scrolled_ ? live_ : scrolled_;
      if (other->isVisible()) other->extend_drag(other->mapFrom(this, here));
    }
    on_cursor(here);
  } else if (event->type() == QEvent::MouseButtonRelease) {
    on_cursor(std::nullopt);
  }
  return false;
}

// Runs the timer while a selection drag is above or below the widget. Otherwise it clears the tick
// state, so the next drag does not count the time in between.
void SplitTerminalPane::on_cursor(std::optional<QPointF> cursor) {
  const bool outside = cursor && (cursor->y() < 0 || cursor->y() > height());
  if (!outside || !selection_ || !selection_->dragging()) {
    state_->last_tick.reset();
    state_->tick_remainder = 0;
    drag_cursor_.reset();
    frame_timer_.stop();
    return;
  }
  drag_cursor_ = cursor;
  if (!frame_timer_.isActive()) frame_timer_.start();
}

void SplitTerminalPane::auto_scroll_step(double now, QPointF cursor) {
  if (!selection_ || !selection_->dragging()) return;
  State& s = *state_;
  const bool above = cursor.y() < 0;
  if (!above && cursor.y() <= height()) return;
  // The first step has no earlier tick and moves nothing; the cap of 0.1 s keeps a stall from
  // causing a jump.
  const double dt = s.last_tick ? std::min(now - *s.last_tick, 0.1) : 0.0;
  s.last_tick = now;
  const double d = above ? cursor.y() : cursor.y() - height();
  const double line_height = prefs::current()->line_height;
  // 40 pixels outside at a line height of 20 gives 40 / 20 * 3 + 2 = 8 lines a second. A 16 ms
  // step adds 0.128, so the remainder collects fractions until a whole line is due.
  const double speed = std::min(std::fabs(d) / line_height * 3.0 + 2.0, 60.0);
  s.tick_remainder += static_cast<float>(dt * (d < 0 ? -1.0 : 1.0) * speed);
  const float whole = std::trunc(s.tick_remainder);
  s.tick_remainder -= whole;
  const double before = s.split ? s.scroll_position : scroll_max();
  set_position(before + whole);
  lay_out();
  // Chosen after lay_out, since the move may have started or ended the split. extend_drag then
  // takes the selection to the text that has just come into view.
  TerminalPane* edge = above ? (s.split && scrolled_->isVisible() ? scrolled_ : live_) : live_;
  // The first and last rows with text, inside the pane's margin.
  const double y = above ? TerminalPane::kPadding : edge->height() - TerminalPane::kPadding - 0.5;
  const double x = std::clamp(cursor.x() - edge->x(), 0.0, static_cast<double>(edge->width()));
  edge->extend_drag(QPointF(x, y));
  update();
}

}  // namespace korvel::ui
