#pragma once

#include <functional>

#include <QRectF>
#include <QWidget>

namespace korvel::ui {

// A thumb-only scroll bar, 12 pixels wide: shows where `value` lies in
// [min, max] with a thumb as long as `page`, and reports drags of the thumb.
class ScrollBar : public QWidget {
 public:
  static constexpr int kWidth = 12;

  explicit ScrollBar(QWidget* parent = nullptr);

  void set_on_scroll(std::function<void(float)> handler) { on_scroll_ = std::move(handler); }
  // Sets the range and position and lays the thumb out again.
  void set_values(float min, float max, float page, float value);

  [[nodiscard]] QRectF thumb() const { return thumb_; }
  [[nodiscard]] bool dragging() const { return dragging_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void layout_thumb();

  std::function<void(float)> on_scroll_;
  float min_ = 0, max_ = 0, page_ = 0, value_ = 0;
  bool dragging_ = false;
  float grab_offset_ = 0;
  bool hovered_ = false;
  QRectF thumb_;
};

}  // namespace korvel::ui
