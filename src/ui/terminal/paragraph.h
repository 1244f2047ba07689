#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QFont>
#include <QRectF>
#include <QTextLayout>

#include "ui/terminal/terminal_buffer.h"

class QPainter;

namespace korvel::ui {

// One line laid out as a wrapped rich-text paragraph with a fixed row
// height. Spans keep their UTF-8 byte ranges next to the UTF-16 ranges that
// the layout uses, so positions convert exactly both ways.
//
// A pane shows a line taller than itself by its last rows only. Given the
// most rows it can show, a long line is laid out from a point near its end
// that still leaves at least that many rows, so its cost follows what is
// shown, not the line's length; the rows above are never shaped.
class Paragraph {
 public:
  // `shown_rows` 0: every row is laid out.
  Paragraph(const DisplaySpans& spans, const QFont& font, float line_height, double wrap_width,
            int shown_rows = 0);
  Paragraph(const Paragraph&) = delete;
  Paragraph& operator=(const Paragraph&) = delete;

  // Lays another line out in this paragraph, as a new one made with these
  // arguments would be, reusing what it holds.
  void assign(const DisplaySpans& spans, const QFont& font, float line_height, double wrap_width,
              int shown_rows = 0);
  // Wraps again at a new width.
  void rewrap(double wrap_width);
  // Whether the rows laid out are all a pane of `shown_rows` rows can show
  // of this line (false: it must be made again to show that many).
  [[nodiscard]] bool shows(int shown_rows) const;
  // Whether the line's first rows were left out.
  [[nodiscard]] bool cut() const { return offset_ > 0; }

  [[nodiscard]] double height() const { return static_cast<double>(rows_) * line_height_; }
  // Width of the widest row's text.
  [[nodiscard]] double text_width() const { return text_width_; }
  [[nodiscard]] double wrap_width() const { return wrap_width_; }
  // Width of everything drawn: text, trailing blanks and span rectangles.
  [[nodiscard]] double extent() const { return extent_; }
  [[nodiscard]] int rows() const { return rows_; }
  // The whole line's length in UTF-16 code units.
  [[nodiscard]] qsizetype text_length() const { return text_.size(); }

  // The span's rectangle on every row it covers, relative to the paragraph.
  [[nodiscard]] std::vector<QRectF> span_rects(std::size_t span) const;
  // The byte offset of the character under the point, if the point is on
  // one.
  [[nodiscard]] std::optional<std::uint64_t> byte_at(QPointF point) const;
  // The end byte of the rightmost span on the row at height y, if any.
  [[nodiscard]] std::optional<std::uint64_t> row_end_byte(double y) const;
  void draw(QPainter& painter, QPointF origin) const;

 private:
  struct Range {
    int u16_start;
    int u16_end;
    std::uint64_t byte_start;
    std::uint64_t byte_end;
  };

  [[nodiscard]] std::uint64_t byte_of(int u16_pos) const;
  // Sets the layout's text to the whole line, or to its end from a point
  // that leaves about `shown_rows_` rows and more at the current width.
  void choose_text();
  void set_text_from(int offset);
  void wrap_rows();

  QTextLayout layout_;
  // The whole line and its spans' ranges and formats in it; the layout
  // holds the text from `offset_` on, `ranges_` are relative to that.
  QString text_;
  std::vector<Range> whole_ranges_;
  QList<QTextLayout::FormatRange> formats_;
  int offset_ = 0;
  int shown_rows_ = 0;
  double narrowest_ = 1;  // the narrowest advance of common characters
  std::vector<Range> ranges_;
  float line_height_ = 0.0F;
  double wrap_width_ = 0;
  double text_width_ = 0;
  double extent_ = 0;
  int rows_ = 1;
};

}  // namespace korvel::ui
