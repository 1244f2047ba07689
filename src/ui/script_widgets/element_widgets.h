#pragma once

// The Qt widgets that script elements are drawn with where Qt has no
// ready one: a layered stack, a panel with a background, a progress bar,
// a button around any child and a modal backdrop.

#include <functional>
#include <optional>

#include <QColor>
#include <QWidget>

#include "theme/builtins.h"
#include "theme/theme.h"

namespace korvel::ui::script_widgets {

// Children laid over each other: a child that fills takes the whole area,
// any other its own size at the top left. Later children lie on top.
class StackWidget : public QWidget {
 public:
  explicit StackWidget(QWidget* parent = nullptr) : QWidget(parent) {}
  void add(QWidget* child);
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();
  std::vector<QWidget*> layers_;
};

// A widget that paints one colour behind its children, or nothing.
class PanelWidget : public QWidget {
 public:
  explicit PanelWidget(QWidget* parent = nullptr) : QWidget(parent) {}
  void set_background(std::optional<QColor> color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QColor> background_;
};

class BarWidget : public QWidget {
 public:
  explicit BarWidget(QWidget* parent = nullptr) : QWidget(parent) {}
  void set_reading(float min, float max, float value);
  void set_colors(QColor track, QColor bar);
  void set_vertical(bool vertical) { vertical_ = vertical; }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  float min_ = 0.0F, max_ = 100.0F, value_ = 0.0F;
  QColor track_, bar_;
  bool vertical_ = false;
};

// A press area around one child, drawn by a theme button style for its
// status. Without an action it is disabled and reports nothing.
class ButtonWidget : public QWidget {
 public:
  using Style = theme::builtins::ButtonStyle (*)(const theme::Theme&, theme::builtins::ButtonStatus);
  ButtonWidget(const theme::Theme& theme, Style style, std::function<void()> pressed, QWidget* parent = nullptr);
  [[nodiscard]] theme::builtins::ButtonStatus status() const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void restyle();
  theme::Theme theme_;
  Style style_;
  std::function<void()> pressed_;
  bool hovered_ = false;
  bool down_ = false;
};

// Dims all the space it is given, takes every press on it, and centres its
// one child above the dimming.
class ModalWidget : public QWidget {
 public:
  ModalWidget(QColor backdrop, std::function<void()> dismissed, QWidget* parent = nullptr);
  void set_backdrop(QColor backdrop);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QColor backdrop_;
  std::function<void()> dismissed_;
};

}  // namespace korvel::ui::script_widgets
