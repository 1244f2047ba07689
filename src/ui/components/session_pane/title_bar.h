#pragma once

// The bar over a session's pane: the title at the left and the pane's
// controls at the right. A press on the bar itself (not on a control)
// starts dragging the pane.

#include <functional>

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include "theme/theme.h"
#include "ui/chrome/hero_icons.h"
#include "ui/sessions/managed_session.h"

class QPushButton;

namespace korvel::ui::session_pane {

// The label of the main pane's connection button.
[[nodiscard]] QString connection_label(bool connected, bool ever_connected);

// Everything the bar shows; a bar is rebuilt when this changes.
struct TitleBarLook {
  bool main = false;     // the session's main pane: chip, connection and close
  QString title;         // "profile (server)", or the pane's name
  bool active = false;   // the pane's session is the window's active one
  QString connection;    // the connection button's label (main pane only)
  bool hidden = false;   // the pane is in the window's hidden set
  friend bool operator==(const TitleBarLook&, const TitleBarLook&) = default;
};

struct TitleBarEvents {
  std::function<void(sessions::Message)> session;
  std::function<void()> toggle_hidden;
  std::function<void()> drag;
};

// An 11-pixel icon in the text colour at half strength, with a faint
// background while hovered.
class TitleBarIconButton : public QAbstractButton {
 public:
  TitleBarIconButton(const chrome::hero_icons::Icon& icon, const QColor& color, QWidget* parent = nullptr);
  [[nodiscard]] const chrome::hero_icons::Icon& icon_kind() const { return icon_; }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  const chrome::hero_icons::Icon& icon_;
  QColor color_;
};

class PaneTitleBar : public QWidget {
 public:
  PaneTitleBar(const TitleBarLook& look, const theme::Theme& theme, TitleBarEvents events, QWidget* parent = nullptr);
  [[nodiscard]] const TitleBarLook& look() const { return look_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  TitleBarLook look_;
  TitleBarEvents events_;
  QColor background_;
};

}  // namespace korvel::ui::session_pane
