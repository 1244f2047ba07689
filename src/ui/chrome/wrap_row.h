#pragma once

#include <vector>

#include <QLayout>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

// A row that lays its children out left to right and starts a new line
// when the next child would overflow the width.
namespace korvel::ui::chrome {

struct WrapPlacement {
  std::vector<QPointF> positions;  // one per child, in order
  QSizeF size;                     // the row's own size
};

// Places children of the given sizes within `max_width`. The first child of
// a line stays on it even when it alone is wider; gaps go only between
// neighbours.
[[nodiscard]] WrapPlacement place_wrap_row(const std::vector<QSizeF>& sizes, qreal max_width, qreal spacing,
                                           qreal line_spacing);

// The layout behind WrapRow; usable on any widget.
class WrapRowLayout : public QLayout {
 public:
  WrapRowLayout(qreal spacing, qreal line_spacing, QWidget* parent = nullptr);
  ~WrapRowLayout() override;

  void addItem(QLayoutItem* item) override;
  [[nodiscard]] int count() const override { return static_cast<int>(items_.size()); }
  [[nodiscard]] QLayoutItem* itemAt(int index) const override;
  [[nodiscard]] QLayoutItem* takeAt(int index) override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSize() const override;
  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] Qt::Orientations expandingDirections() const override { return {}; }
  void setGeometry(const QRect& rect) override;

 private:
  [[nodiscard]] WrapPlacement place(qreal width) const;

  std::vector<QLayoutItem*> items_;
  qreal spacing_;
  qreal line_spacing_;
};

// A container widget over WrapRowLayout that shrinks to its content.
class WrapRow : public QWidget {
 public:
  WrapRow(qreal spacing, qreal line_spacing, QWidget* parent = nullptr);
  void add(QWidget* child);

 private:
  WrapRowLayout* layout_;
};

}  // namespace korvel::ui::chrome
