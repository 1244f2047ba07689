#pragma once

// A list of many rows in one widget. The rows are values the owner keeps;
// the list knows only their heights and asks the owner to paint a row
// while it is on screen, so a list of 25,000 rows costs what shows, not
// what it holds. It takes its whole height and sits in a scroll area (or
// a page that scrolls); changing the rows moves no widget.

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QWidget>

class QPainter;

namespace korvel::ui::view_kit {

class RowList : public QWidget {
 public:
  struct RowState {
    bool hovered = false;
    bool pressed = false;
  };
  // Paints row `index` into `rect` (in the list's coordinates).
  using Paint = std::function<void(QPainter& painter, const QRect& rect, std::size_t index, RowState state)>;
  // A click released over the row it was pressed on; `at` is relative to
  // the row's top left corner.
  using Press = std::function<void(std::size_t index, QPoint at)>;
  // Whether a row reacts to the pointer (hover look, hand cursor, clicks).
  using Pressable = std::function<bool(std::size_t index)>;

  // A row's text, for tests and whoever reads the list without seeing it.
  using Describe = std::function<QString(std::size_t index)>;

  RowList(Paint paint, Press press, Pressable pressable, QWidget* parent = nullptr);

  void set_describe(Describe describe) { describe_ = std::move(describe); }
  [[nodiscard]] QString row_text(std::size_t index) const {
    return describe_ && index < size() ? describe_(index) : QString();
  }

  // The rows' heights in pixels, top to bottom, `spacing` apart. Repaints
  // what shows; the list's height follows.
  void set_rows(std::vector<int> heights, int spacing);
  // The rows kept their heights but not their looks: repaints what shows.
  void refresh();

  [[nodiscard]] std::size_t size() const { return tops_.empty() ? 0 : tops_.size() - 1; }
  [[nodiscard]] QRect row_rect(std::size_t index) const;
  [[nodiscard]] std::optional<std::size_t> row_at(QPoint at) const;
  // The rows that the rectangle touches, as [first, last).
  [[nodiscard]] std::pair<std::size_t, std::size_t> rows_in(const QRect& area) const;

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void set_hovered(std::optional<std::size_t> row);
  void repaint_row(std::optional<std::size_t> row);
  [[nodiscard]] int total_height() const;

  Paint paint_;
  Press press_;
  Pressable pressable_;
  Describe describe_;
  // tops_[i] is the top of row i; the last element is the bottom of the
  // last row. Empty for no rows.
  std::vector<int> tops_;
  int spacing_ = 0;
  std::optional<std::size_t> hovered_;
  std::optional<std::size_t> pressed_;
};

}  // namespace korvel::ui::view_kit
