#pragma once

#include <functional>

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include "ui/chrome/hero_icons.h"
#include "ui/chrome/toolbar_message.h"

// The pieces of a borderless main window's title bar. Every piece reports
// through the one-byte toolbar message (toolbar_message.h).
namespace korvel::ui::chrome::toolbar {

using Handler = std::function<void(Message)>;

// A borderless button showing one icon in the fixed icon grey.
class IconButton : public QAbstractButton {
 public:
  IconButton(const hero_icons::Icon& icon, int icon_size, QWidget* parent = nullptr);
  [[nodiscard]] const hero_icons::Icon& icon_kind() const { return icon_; }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  const hero_icons::Icon& icon_;
  int icon_size_;
};

// A text button in the theme's toolbar look.
class TextButton : public QAbstractButton {
 public:
  explicit TextButton(const QString& label, QWidget* parent = nullptr);
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
};

// The empty stretch that moves the window: a press starts a move, a double
// click maximises or restores.
class DragArea : public QWidget {
 public:
  DragArea(Handler handler, QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  Handler handler_;
};

[[nodiscard]] IconButton* menu_button(bool menu_open, const Handler& handler, QWidget* parent = nullptr);
[[nodiscard]] TextButton* toolbar_button(const QString& label, Message message, const Handler& handler,
                                         QWidget* parent = nullptr);
[[nodiscard]] IconButton* window_control_button(const hero_icons::Icon& icon, Message message,
                                                const Handler& handler, QWidget* parent = nullptr);
[[nodiscard]] DragArea* drag_area(const Handler& handler, QWidget* parent = nullptr);
// Minimise, maximise (or restore when maximised) and close, 2 pixels apart.
[[nodiscard]] QWidget* window_controls(bool maximized, const Handler& handler, QWidget* parent = nullptr);

// What the main window's title bar shows.
struct TitleBarState {
  bool menu_open = false;
  bool has_active_session = false;
  bool maximized = false;
};

// The main window's title bar: the menu button, the text buttons while the
// menu is open, the drag area and the window controls.
[[nodiscard]] QWidget* title_bar(const TitleBarState& state, const Handler& handler, QWidget* parent = nullptr);

}  // namespace korvel::ui::chrome::toolbar
