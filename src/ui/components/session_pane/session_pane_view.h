#pragma once

// What a main window shows for one pane of its grid: the pane's title bar
// when the window's rules call for one, the pane's body, and the mark of a
// hidden pane. Kept across grid rebuilds while the pane stays in the grid,
// and brought in line with the state at every view update.

#include <functional>

#include <QWidget>

#include "theme/theme.h"
#include "ui/components/session_pane/pane_body.h"
#include "ui/components/session_pane/title_bar.h"
#include "ui/layout/pane_layout.h"
#include "ui/sessions/managed_session.h"

namespace korvel::ui::session_pane {

// Whether a pane has a title bar: always when its policy says so, else
// while the window's menu is open or the user wants pane headers.
[[nodiscard]] bool shows_title_bar(bool always_show, bool menu_open, bool hide_pane_headers);

struct PaneEvents {
  SessionSink session;            // a message for the pane's session
  std::function<void()> toggle_hidden;
  std::function<void()> drag;     // a press on the title bar
  LinkHandler link;               // a link clicked in the pane's terminal
};

// What the pane is drawn from at one update.
struct PaneState {
  const sessions::ManagedSession* session = nullptr;  // null: the session is gone
  bool active = false;
  bool hidden = false;
  bool menu_open = false;
  bool hide_pane_headers = true;
};

class SessionPaneView : public QWidget {
 public:
  static constexpr int kSmallestPane = 50;

  SessionPaneView(layout::PaneRef pane, PaneEvents events, QWidget* parent = nullptr);

  void sync(const PaneState& state, const theme::Theme& theme);

  [[nodiscard]] layout::PaneRef pane() const { return pane_; }
  [[nodiscard]] PaneTitleBar* title_bar() const { return title_bar_; }
  [[nodiscard]] MainPaneBody* main_body() const { return main_body_; }
  [[nodiscard]] OtherPaneBody* other_body() const { return other_body_; }
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void sync_title_bar(const std::optional<TitleBarLook>& look, const theme::Theme& theme);
  void sync_body(const PaneState& state, const theme::Theme& theme);
  void place_hidden_mark();

  layout::PaneRef pane_;
  PaneEvents events_;
  PaneTitleBar* title_bar_ = nullptr;
  theme::Color title_bar_text_;
  QWidget* body_host_;
  MainPaneBody* main_body_ = nullptr;
  OtherPaneBody* other_body_ = nullptr;
  HiddenPaneLayer* hidden_mark_ = nullptr;
};

}  // namespace korvel::ui::session_pane
