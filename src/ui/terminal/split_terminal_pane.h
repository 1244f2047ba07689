#pragma once

#include <memory>
#include <optional>

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "ui/terminal/scroll_bar.h"
#include "ui/terminal/terminal_pane.h"

namespace korvel::ui {

// The scrollback widget of a text pane. While following the output one
// pane shows the newest lines; scrolled back, the view splits into a pane
// anchored at the scroll position above a 200-pixel live strip, so new
// output stays visible.
class SplitTerminalPane : public QWidget {
 public:
  // Height of the live strip while split.
  static constexpr int kLiveStripHeight = 200;

  struct State {
    std::optional<double> last_tick;  // seconds
    float page_lines = 0;
    float scroll_position = 0;  // line shown at the bottom of the scrolled view
    float tick_remainder = 0;
    bool split = false;
  };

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
  void scroll_to(float position);
  // One auto-scroll step of a selection drag outside the widget, at frame
  // time `now` (seconds) with the cursor at `cursor` (widget coordinates).
  void auto_scroll_step(double now, QPointF cursor);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fill_from_top(std::uint64_t anchor);
  [[nodiscard]] float scroll_min() const;
  [[nodiscard]] float scroll_max() const;
  void set_position(float position);
  void lay_out();
  void on_cursor(std::optional<QPointF> cursor);

  const TerminalBuffer* buffer_ = nullptr;
  std::shared_ptr<PaneSelection> selection_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  TerminalPane* scrolled_;
  TerminalPane* live_;
  ScrollBar* bar_;
  // Frames for auto-scroll while a drag is outside the widget.
  QTimer frame_timer_;
  QElapsedTimer clock_;
  std::optional<QPointF> drag_cursor_;
};

}  // namespace korvel::ui
