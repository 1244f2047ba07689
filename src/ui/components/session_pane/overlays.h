#pragma once

// What lies over a session's pane body: the session's toast at the bottom
// left, the question before a server's link is followed, and the mark of a
// pane the user hid.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QWidget>

#include "theme/theme.h"
#include "ui/sessions/managed_session.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace korvel::ui::session_pane {

using SessionSink = std::function<void(sessions::Message)>;

// The link as the dialog shows it: whole up to 180 characters, else its
// first 90 characters, "…" and its last 90.
[[nodiscard]] std::string shorten_link_text(std::string_view text);

// The session's toast: its text on the floating surface, and its button
// when it has one.
class ToastLayer : public QWidget {
 public:
  explicit ToastLayer(const theme::Theme& theme, SessionSink sink = {}, QWidget* parent = nullptr);
  void show_toast(const sessions::SessionToast& toast);
  // Places the toast 20 pixels in from the left and bottom of `area`.
  void place(const QRect& area);

 private:
  SessionSink sink_;
  QLabel* text_;
  QPushButton* button_ = nullptr;
};

// Covers the body on a dimmed backdrop while a server link waits for the
// user's answer; a press on the backdrop cancels, one inside the dialog
// box does nothing.
class LinkDialogLayer : public QWidget {
 public:
  LinkDialogLayer(const sessions::PendingLinkConfirm& pending, SessionSink sink, QWidget* parent = nullptr);
  // Whether this dialog asks about that link (the checkboxes may differ).
  [[nodiscard]] bool asks_about(const sessions::PendingLinkConfirm& pending) const;
  void show_flags(const sessions::PendingLinkConfirm& pending);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  SessionSink sink_;
  std::string text_;
  std::optional<std::string> host_;
  bool opens_url_ = false;
  QCheckBox* trust_host_ = nullptr;
  QCheckBox* trust_server_ = nullptr;
};

// A hidden pane, while it is still shown (the window's menu is open): the
// body dimmed with a red mark in its middle. Clicks pass through.
class HiddenPaneLayer : public QWidget {
 public:
  HiddenPaneLayer(const theme::Theme& theme, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor dim_;
  QColor mark_;
};

}  // namespace korvel::ui::session_pane
