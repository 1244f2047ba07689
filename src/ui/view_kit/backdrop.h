#pragma once

// The dimmed layer a dialog is laid over: it covers its parent and follows
// its size, and a press on the layer itself (not on what it holds) is the
// user's way out.

#include <functional>

#include <QColor>
#include <QWidget>

namespace korvel::ui::view_kit {

class Backdrop : public QWidget {
 public:
  // A press of the left button (of any when `any_button`) calls `pressed`.
  Backdrop(QWidget* parent, QColor color, std::function<void()> pressed, bool any_button = false);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QColor color_;
  std::function<void()> pressed_;
  bool any_button_;
};

}  // namespace korvel::ui::view_kit
