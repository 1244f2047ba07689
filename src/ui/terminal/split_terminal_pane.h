#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "ui/terminal/scroll_bar.h"
#include "ui/terminal/terminal_pane.h"

namespace korvel::ui {

// The scrollback widget of a text pane. While following the output one
// pane shows the newest lines; scrolled back, the view splits into a pane
// anchored at the scroll position above a 200-pixel live strip, so new
// output stays visible. The scrolled view stays on the lines it shows while
// output pours in, until they leave the scrollback; it then says so.
class SplitTerminalPane : public QWidget {
 public:
  // Height of the live strip while split.
  static constexpr int kLiveStripHeight = 200;

  struct State {
    std::optional<double> last_tick;  // seconds
    float page_lines = 0;
    // The line shown at the bottom of the scrolled view. Line numbers of a
    // long session are past what a float holds exactly.
    double scroll_position = 0;
    float tick_remainder = 0;
    bool split = false;
    // Lines the scrolled view showed have left the scrollback since the
    // user last scrolled.
    bool lines_left = false;
  };

  static constexpr const char* kLinesLeftNotice = "The lines you were reading have left the scrollback.";

  explicit SplitTerminalPane(QWidget* parent = nullptr);

  void set_buffer(const TerminalBuffer* buffer);
  void set_selection_cell(std::shared_ptr<PaneSelection> selection);
  void set_on_link(LinkHandler handler);
  // Lays both panes out again; call after the buffer changed.
  void refresh();

  [[nodiscard]] const State& state() const { return *state_; }
  [[nodiscard]] TerminalPane* scrolled_pane() const { return scrolled_; }
  [[nodiscard]] TerminalPane* live_pane() const { return live_; }
  [[nodiscard]] ScrollBar* scroll_bar() const { return bar_; }

  // Moves the position to `position` (clamped) and splits or joins.
  void scroll_to(double position);
  // PageUp and PageDown: a page back or on, less a line of overlap; `lines`
  // scrolls by single lines instead (as with Shift, a few at a time).
  void page(int direction, bool lines = false);
  // Back to the newest lines.
  void follow();
  [[nodiscard]] QWidget* lines_left_notice() const { return notice_; }
  // Lets the command line scroll this view: PageUp and PageDown (Shift:
  // a few lines) scroll unless `claimed` says a hotkey of the user's owns
  // the press; a key that edits the text returns to the newest lines.
  using KeyClaimed = std::function<bool(const QKeyEvent&)>;
  void take_keys_from(QWidget* command_line, KeyClaimed claimed);
  // One auto-scroll step of a selection drag outside the widget, at frame
  // time `now` (seconds) with the cursor at `cursor` (widget coordinates).
  void auto_scroll_step(double now, QPointF cursor);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fill_from_top(std::uint64_t anchor);
  // True when the press was taken to scroll.
  bool command_line_key(const QKeyEvent& key);
  [[nodiscard]] double scroll_min() const;
  [[nodiscard]] double scroll_max() const;
  void set_position(double position);
  void lay_out();
  void on_cursor(std::optional<QPointF> cursor);

  const TerminalBuffer* buffer_ = nullptr;
  std::shared_ptr<PaneSelection> selection_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  TerminalPane* scrolled_;
  TerminalPane* live_;
  ScrollBar* bar_;
  QWidget* notice_;
  QPointer<QWidget> command_line_;
  KeyClaimed claimed_;
  // The oldest line the scrolled view showed at its last layout.
  std::optional<std::uint64_t> oldest_shown_;
  // Frames for auto-scroll while a drag is outside the widget.
  QTimer frame_timer_;
  QElapsedTimer clock_;
  std::optional<QPointF> drag_cursor_;
};

}  // namespace korvel::ui
