#include "ui/terminal/paragraph.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>

namespace korvel::ui {

namespace {

QColor to_qcolor(const theme::Color& c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }

// UTF-8 length of a run of UTF-16 code units.
std::uint64_t utf8_length(const QChar* s, int n) {
  std::uint64_t bytes = 0;
  for (int i = 0; i < n; ++i) {
    const char16_t c = s[i].unicode();
    if (c < 0x80) {
      bytes += 1;
    } else if (c < 0x800) {
      bytes += 2;
    } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1].unicode())) {
      bytes += 4;
      ++i;
    } else {
      bytes += 3;
    }
  }
  return bytes;
}

// The character format of a run in `color`. A pane lays out a screenful
// of new lines every frame of a flood, in the few colours a game uses: the
// formats are made once and shared (the layout also hashes a shared format
// only once). The user-interface thread's alone.
const QTextCharFormat& format_for(const theme::Color& color) {
  struct Made {
    theme::Color color;
    QTextCharFormat format;
  };
  // More colours than this start the list over.
  constexpr std::size_t kMostColours = 256;
  static std::vector<Made> made;
  for (const Made& m : made) {
    if (std::memcmp(&m.color, &color, sizeof color) == 0) return m.format;
  }
  if (made.size() >= kMostColours) made.clear();
  QTextCharFormat format;
  format.setForeground(to_qcolor(color));
  made.push_back(Made{color, std::move(format)});
  return made.back().format;
}

}  // namespace

// Lines shorter than this are always laid out whole.
constexpr int kLongText = 8192;

Paragraph::Paragraph(const DisplaySpans& spans, const QFont& font, float line_height, double wrap_width,
                     int shown_rows) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout_.setTextOption(option);
  layout_.setCacheEnabled(true);
  assign(spans, font, line_height, wrap_width, shown_rows);
}

void Paragraph::assign(const DisplaySpans& spans, const QFont& font, float line_height, double wrap_width,
                       int shown_rows) {
  shown_rows_ = shown_rows;
  line_height_ = line_height;
  text_.clear();
  whole_ranges_.clear();
  formats_.clear();
  ranges_.clear();
  narrowest_ = 1;
  whole_ranges_.reserve(spans.size());
  std::uint64_t bytes = 0;
  for (const DisplaySpan& span : spans) {
    const int start = static_cast<int>(text_.size());
    text_ += QString::fromUtf8(span.text.data(), static_cast<qsizetype>(span.text.size()));
    const int end = static_cast<int>(text_.size());
    whole_ranges_.push_back(Range{start, end, bytes, bytes + span.text.size()});
    bytes += span.text.size();
    formats_.append(QTextLayout::FormatRange{start, end - start, format_for(span.color)});
  }
  if (shown_rows_ > 0 && text_.size() > kLongText) {
    const QFontMetricsF metrics(font);
    for (const QChar c : {QLatin1Char(' '), QLatin1Char('i'), QLatin1Char('.'), QLatin1Char('0')}) {
      const double advance = metrics.horizontalAdvance(c);
      if (advance > 0 && (narrowest_ == 1 || advance < narrowest_)) narrowest_ = advance;
    }
  }
  layout_.setFont(font);
  // Drops the formats of the line before and with them the layout's own
  // collection of every format it was given, which would otherwise grow
  // with each colour any line laid out in it had.
  layout_.clearFormats();
  wrap_width_ = wrap_width;
  // Whatever text the layout held before is replaced.
  if (shown_rows_ <= 0 || text_.size() <= kLongText) set_text_from(0);
  choose_text();
}

void Paragraph::set_text_from(int offset) {
  offset_ = offset;
  ranges_.clear();
  ranges_.reserve(whole_ranges_.size());
  if (offset == 0 && (whole_ranges_.empty() || whole_ranges_.front().u16_end > 0)) {
    // The whole line, not starting with empty spans (which are left out
    // below): its ranges and formats as they are.
    ranges_ = whole_ranges_;
    layout_.setText(text_);
    layout_.setFormats(formats_);
    return;
  }
  QList<QTextLayout::FormatRange> formats;
  for (std::size_t i = 0; i < whole_ranges_.size(); ++i) {
    const Range& r = whole_ranges_[i];
    if (r.u16_end <= offset) {
      // Left out: an empty range that no position falls in.
      ranges_.push_back(Range{0, 0, r.byte_end, r.byte_end});
      continue;
    }
    const int start = std::max(r.u16_start, offset);
    const std::uint64_t byte_start =
        r.byte_start + utf8_length(text_.constData() + r.u16_start, start - r.u16_start);
    ranges_.push_back(Range{start - offset, r.u16_end - offset, byte_start, r.byte_end});
    QTextLayout::FormatRange format = formats_[static_cast<qsizetype>(i)];
    format.start = start - offset;
    format.length = r.u16_end - start;
    formats.append(format);
  }
  layout_.setText(offset == 0 ? text_ : text_.mid(offset));
  layout_.setFormats(formats);
}

void Paragraph::choose_text() {
  if (shown_rows_ <= 0 || text_.size() <= kLongText) {
    if (ranges_.size() != whole_ranges_.size()) set_text_from(0);
    wrap_rows();
    return;
  }
  // A quarter more characters than the rows hold if every one were of the
  // narrowest kind; should they still make too few rows (marks of no
  // width), twice as many again, until enough rows or the whole line.
  const double per_row = std::max(1.0, std::floor(std::max(wrap_width_, 1.0) / narrowest_));
  double wanted = 1.25 * static_cast<double>(shown_rows_ + 1) * per_row;
  while (true) {
    int offset = wanted >= static_cast<double>(text_.size()) ? 0 : static_cast<int>(text_.size() - wanted);
    if (offset > 0 && text_[offset].isLowSurrogate()) --offset;
    set_text_from(offset);
    wrap_rows();
    if (offset == 0 || rows_ > shown_rows_) return;
    wanted *= 2;
  }
}

void Paragraph::rewrap(double wrap_width) {
  wrap_width_ = wrap_width;
  choose_text();
}

bool Paragraph::shows(int shown_rows) const { return !cut() || rows_ > shown_rows; }

void Paragraph::wrap_rows() {
  const double wrap_width = wrap_width_;
  text_width_ = 0;
  extent_ = 0;
  rows_ = 0;
  layout_.beginLayout();
  while (true) {
    QTextLine line = layout_.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(std::max(wrap_width, 1.0));
    // Rows are line_height apart; the glyphs sit in the middle of their row.
    line.setPosition(QPointF(0, rows_ * line_height_ + (line_height_ - line.height()) / 2));
    text_width_ = std::max(text_width_, line.naturalTextWidth());
    extent_ = std::max({extent_, line.naturalTextWidth(), line.cursorToX(line.textStart() + line.textLength())});
    ++rows_;
  }
  layout_.endLayout();
  rows_ = std::max(rows_, 1);
}

std::uint64_t Paragraph::byte_of(int u16_pos) const {
  const QString& text = layout_.text();
  for (const Range& r : ranges_) {
    if (u16_pos < r.u16_end) {
      const int into = std::max(u16_pos - r.u16_start, 0);
      return r.byte_start + utf8_length(text.constData() + r.u16_start, into);
    }
  }
  return ranges_.empty() ? 0 : ranges_.back().byte_end;
}

std::vector<QRectF> Paragraph::span_rects(std::size_t span) const {
  std::vector<QRectF> rects;
  if (span >= ranges_.size()) return rects;
  const Range& r = ranges_[span];
  for (int i = 0; i < layout_.lineCount(); ++i) {
    const QTextLine line = layout_.lineAt(i);
    const int a = std::max(r.u16_start, line.textStart());
    const int b = std::min(r.u16_end, line.textStart() + line.textLength());
    if (a >= b) continue;
    const double x1 = line.cursorToX(a);
    const double x2 = line.cursorToX(b);
    rects.emplace_back(std::min(x1, x2), i * line_height_, std::fabs(x2 - x1), line_height_);
  }
  return rects;
}

std::optional<std::uint64_t> Paragraph::byte_at(QPointF point) const {
  if (point.y() < 0 || point.x() < 0) return std::nullopt;
  const int row = static_cast<int>(point.y() / line_height_);
  if (row >= layout_.lineCount()) return std::nullopt;
  const QTextLine line = layout_.lineAt(row);
  if (point.x() >= line.naturalTextWidth()) return std::nullopt;
  return byte_of(line.xToCursor(point.x(), QTextLine::CursorOnCharacter));
}

std::optional<std::uint64_t> Paragraph::row_end_byte(double y) const {
  std::optional<std::uint64_t> best;
  double best_x = -1;
  for (std::size_t i = 0; i < ranges_.size(); ++i) {
    for (const QRectF& rect : span_rects(i)) {
      if (y < rect.top() || y >= rect.bottom()) continue;
      if (rect.right() >= best_x) {  // on equal x the later span wins
        best_x = rect.right();
        best = ranges_[i].byte_end;
      }
    }
  }
  return best;
}

void Paragraph::draw(QPainter& painter, QPointF origin) const { layout_.draw(&painter, origin); }

}  // namespace korvel::ui
