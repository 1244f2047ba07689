/*
 * Draws the tail of a TerminalBuffer, or the lines up to an anchor, and turns mouse input into
 * selections and link clicks. relayout() walks from the newest visible line upwards and fills
 * cache_, where entry i belongs to line newest_visible_ - i; painting and hit testing walk the
 * same list from the bottom edge, so all three must agree on order and heights. A changed
 * selection marks the layout dirty, and the next paint or left press lays it out again. The
 * selection is shared through a pointer, while the buffer is read through a plain pointer that the
 * pane does not own.
 */
#include "ui/terminal/terminal_pane.h"

#include <algorithm>
#include <cmath>

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace korvel::ui {

namespace {

// Paragraphs kept for reuse, at most, and the longest line kept in one.
constexpr std::size_t kSpareParagraphs = 64;
constexpr qsizetype kSpareTextLength = 1024;

QColor to_qcolor(const theme::Color& c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }

}  // namespace

QFont terminal_font(const prefs::TerminalPrefs& prefs) {
  // The embedded families arrive with the program's resources; until they
  // are registered the system's fixed font stands in.
  const QString fallback = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  QFont font;
  font.setFamilies({QString::fromUtf8(prefs.font.family.data(), static_cast<qsizetype>(prefs.font.family.size())),
                    fallback});
  font.setStyleHint(QFont::Monospace);
  font.setWeight(static_cast<QFont::Weight>(prefs.font.weight));
  font.setStretch(prefs.font.stretch);
  font.setItalic(prefs.font.italic);
  // Rounded to whole pixels and kept at 1 or more, because Qt does not accept a pixel size of zero
  // or less: 12.6 becomes 13.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(prefs.font_size))));
  return font;
}

TerminalPane::TerminalPane(QWidget* parent) : QWidget(parent) {
  // Moves must arrive without a button held too, so that the cursor can change over a link.
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  // Every paint fills the whole pane with the palette's background.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  setCursor(Qt::IBeamCursor);
}

void TerminalPane::set_buffer(const TerminalBuffer* buffer) {
  buffer_ = buffer;
  // Cached paragraphs belong to the lines of the former buffer and are dropped. The pane keeps
  // just the pointer, so the buffer must outlive its use here or be replaced first.
  cache_.clear();
  spare_paragraphs_.clear();
  relayout();
}

void TerminalPane::set_selection_cell(std::shared_ptr<PaneSelection> selection) {
  selection_ = std::move(selection);
  relayout();
}

void TerminalPane::set_on_link(LinkHandler handler) { on_link_ = std::move(handler); }

void TerminalPane::set_anchor(std::optional<std::uint64_t> anchor) {
  if (anchor_ == anchor) return;
  anchor_ = anchor;
  relayout();
}

double TerminalPane::wrap_width(const prefs::TerminalPrefs& prefs, double offered) {
  if (!prefs.line_length) return offered;
  if (!char_width_.valid || char_width_.version != prefs.version) {
    // The width of one character is averaged over 100 zeros, laid out in a line wide enough not to
    // wrap, and measured again when the preferences version changes.
    QTextLayout probe(QString(100, QLatin1Char('0')), terminal_font(prefs));
    probe.beginLayout();
    QTextLine line = probe.createLine();
    line.setLineWidth(1e9);
    probe.endLayout();
    char_width_ = CharWidth{true, prefs.version, line.naturalTextWidth() / 100.0};
  }
  const double wanted = *prefs.line_length * char_width_.width;
  return std::isnan(wanted) ? offered : std::min(wanted, offered);
}

LineSelection TerminalPane::line_selection(std::uint64_t number) const {
  if (!selection_) return {};
  const auto range = selection_->range();
  if (!range) return {};
  const auto& [start, end] = *range;
  if (number < start.line || number > end.line) return {};
  return LineSelection{true, number == start.line ? start.byte : 0,
                       number == end.line ? end.byte : LineSelection::kEndOfLine};
}

void TerminalPane::set_top_aligned(bool top_aligned) {
  if (top_aligned_ == top_aligned) return;
  top_aligned_ = top_aligned;
  // A repaint is enough: the rows stay the same, and lines_bottom() shifts them by the spare
  // height of the last layout.
  update();
}

// The bottom edge of the newest laid-out line.
double TerminalPane::lines_bottom() const {
  // If the lines take 120 of 300 offered pixels, spare_height_ is 180, and lifting the bottom edge
  // by that much puts the oldest laid-out line at the top padding.
  return height() - kPadding - (top_aligned_ ? spare_height_ : 0.0);
}

// Rebuilds cache_ from the newest visible line upwards until the height is used up, taking over
// paragraphs of the previous layout where line, selection and preferences are unchanged. It ends
// in update(), so callers need not ask for a repaint.
void TerminalPane::relayout() {
  layout_dirty_ = false;
  std::vector<ParagraphCache> previous = std::move(cache_);
  cache_.clear();
  if (buffer_ == nullptr) {
    update();
    return;
  }
  const auto prefs = prefs::current();
  const double offered_width = std::max(0, width() - 2 * kPadding);
  const double offered_height = std::max(0, height() - 2 * kPadding);
  const double wrap = wrap_width(*prefs, offered_width);
  newest_visible_ = anchor_.value_or(buffer_->newest_line());
  spare_height_ = offered_height;
  // An anchor older than the oldest held line leaves the pane blank rather than showing other
  // lines in its place.
  if (buffer_->size() == 0 || newest_visible_ < buffer_->oldest_line()) {
    update();
    return;
  }
  // An anchor past the newest line is pulled back to it, since hit_test() counts line numbers down
  // from newest_visible_.
  const std::uint64_t newest = std::min(newest_visible_, buffer_->newest_line());
  newest_visible_ = newest;
  // The most rows of one line the pane can show: a longer line is laid out
  // by its last rows only.
  const int shown_rows = static_cast<int>(std::ceil(offered_height / std::max(prefs->line_height, 1.0F))) + 1;
  QFont font;
  bool font_ready = false;
  std::size_t cursor = 0;
  double remaining = offered_height;
  for (std::uint64_t n = newest; n >= buffer_->oldest_line() && n > 0; --n) {
    // Tested before a line is added, so the line that crosses the top edge is still laid out and
    // shows in part.
    if (remaining < 0) break;
    const BufferLine& held = *buffer_->line(n);
    const LineSelection selection = line_selection(n);
    const SharedDisplaySpans spans = buffer_->line_spans(held);
    // Both lists run from newest to oldest, so one cursor is enough. If 10, 9, 8 were shown and 11
    // and 12 arrive, those two are built while the cursor waits, and then 10 matches. The identity
    // of the span list stands for the text and colours of the line.
    bool same = cursor < previous.size() && previous[cursor].prefs_version == prefs->version &&
                previous[cursor].selection == selection && previous[cursor].spans.base == spans;
    // A line cut for a smaller pane is made again, in its place.
    if (same && !previous[cursor].paragraph->shows(shown_rows)) {
      ++cursor;
      same = false;
    }
    if (same) {
      ParagraphCache entry = std::move(previous[cursor++]);
      // The row breaks hold while the new width lies between the text's width and the width they
      // were made for. A paragraph laid out at 600 with text 320 wide is kept at 500, but wrapped
      // again at 700 or 300. entry.width stays at 600 when nothing is wrapped, as the breaks
      // remain valid up to there.
      if (wrap > entry.width || wrap < entry.paragraph->text_width()) {
        entry.paragraph->rewrap(wrap);
        entry.width = wrap;
        // The image shows the old rows; a null image makes the next paint draw the line afresh.
        entry.image = QImage();
      }
      remaining -= entry.paragraph->height();
      cache_.push_back(std::move(entry));
      continue;
    }
    // The font is built when the first line needs a new paragraph, so a layout that reuses every
    // line does without it.
    if (!font_ready) {
      font = terminal_font(*prefs);
      font_ready = true;
    }
    ParagraphCache entry{selection, Spans::with_selection(spans, selection), nullptr, prefs->version, wrap, QImage()};
    if (spare_paragraphs_.empty()) {
      entry.paragraph =
          std::make_unique<Paragraph>(entry.spans.displayed(), font, prefs->line_height, wrap, shown_rows);
    } else {
      entry.paragraph = std::move(spare_paragraphs_.back());
      spare_paragraphs_.pop_back();
      entry.paragraph->assign(entry.spans.displayed(), font, prefs->line_height, wrap, shown_rows);
    }
    remaining -= entry.paragraph->height();
    cache_.push_back(std::move(entry));
  }
  // Negative when the oldest line reaches above the pane, in which case no space is left over.
  spare_height_ = std::max(remaining, 0.0);
  // Kept for the next layout, but for very long lines, whose text would
  // stay held.
  for (ParagraphCache& dropped : previous) {
    if (spare_paragraphs_.size() >= kSpareParagraphs) break;
    // Entries taken over above were moved from and have a null paragraph here.
    if (dropped.paragraph && dropped.paragraph->text_length() <= kSpareTextLength) {
      spare_paragraphs_.push_back(std::move(dropped.paragraph));
    }
  }
  update();
}

// Finds the line and byte under a point by walking up from the bottom edge. Beyond the end of a
// row the result is the row's end byte, so a drag can run past the text; above or below the
// laid-out lines there is none. It reads the last layout as it stands, so mousePressEvent() brings
// a dirty one up to date first.
std::optional<BufferPosition> TerminalPane::hit_test(QPointF point) const {
  double bottom = lines_bottom();
  for (std::size_t i = 0; i < cache_.size(); ++i) {
    const Paragraph& paragraph = *cache_[i].paragraph;
    const double top = bottom - paragraph.height();
    if (top <= point.y() && point.y() < bottom) {
      const std::uint64_t line = newest_visible_ - i;
      const QPointF local(point.x() - kPadding, point.y() - top);
      if (auto byte = paragraph.byte_at(local)) return BufferPosition{line, *byte};
      if (local.x() < 0) return BufferPosition{line, 0};
      if (auto byte = paragraph.row_end_byte(local.y())) return BufferPosition{line, *byte};
      return std::nullopt;
    }
    bottom = top;
  }
  return std::nullopt;
}

void TerminalPane::paintEvent(QPaintEvent* event) {
  // Several selection changes between two frames cost one layout, made here.
  if (layout_dirty_) relayout();
  const QRectF visible = QRectF(rect()).intersected(QRectF(event->rect()));
  if (visible.isEmpty()) return;
  const auto prefs = prefs::current();
  QPainter painter(this);
  painter.setClipRect(visible);
  // The palette's background behind and beside every line, and in the
  // margin: not the window's colour.
  painter.fillRect(visible, to_qcolor(prefs->palette->background.with_alpha(1.0F)));
  if (cache_.empty()) return;
  const qreal dpr = devicePixelRatioF();
  double bottom = lines_bottom();
  for (ParagraphCache& entry : cache_) {
    const double top = bottom - entry.paragraph->height();
    bottom = top;
    if (top + entry.paragraph->height() < visible.top()) break;  // every further line is above
    // The walk goes from the bottom up, so lines below the exposed area are passed over before the
    // visible ones come.
    if (top > visible.bottom()) continue;
    if (entry.image.isNull() || entry.image.devicePixelRatio() != dpr) {
      // In a flood most lines scroll away before the next frame: a line's
      // first paint draws it in place, and only a line painted again keeps
      // an image. In place it covers the pixels its image would, which
      // needs the image's corner on a whole device pixel.
      const QPointF corner(kPadding, top);
      // At a device pixel ratio of 1.5, a top of 10 falls on device pixel 15 and is aligned, while
      // 11 falls on 16.5 and is not, so that line gets an image at its first paint.
      const bool aligned = std::nearbyint(corner.x() * dpr) == corner.x() * dpr &&
                           std::nearbyint(corner.y() * dpr) == corner.y() * dpr;
      if (!entry.painted && aligned) {
        entry.painted = true;
        const QSize size = line_image_size(*entry.paragraph, dpr);
        if (size.isEmpty()) continue;
        painter.save();
        painter.translate(corner);
        // Limits the line to the box its image would have, so the later switch to the image
        // changes no pixels outside it.
        painter.setClipRect(QRectF(0, 0, size.width() / dpr, size.height() / dpr), Qt::IntersectClip);
        paint_line(painter, entry, *prefs);
        painter.restore();
        continue;
      }
      paint_line_image(entry, *prefs, dpr);
    }
    entry.painted = true;
    if (!entry.image.isNull()) painter.drawImage(QPointF(kPadding, top), entry.image);
  }
}

QSize TerminalPane::line_image_size(const Paragraph& paragraph, qreal dpr) {
  // Rounded up so that a partly covered pixel at the edge is kept: a height of 18.25 at a ratio of
  // 2 gives 37 device pixels.
  return QSize(static_cast<int>(std::ceil(paragraph.extent() * dpr)),
               static_cast<int>(std::ceil(paragraph.height() * dpr)));
}

void TerminalPane::paint_line_image(ParagraphCache& entry, const prefs::TerminalPrefs& prefs, qreal dpr) {
  const QSize size = line_image_size(*entry.paragraph, dpr);
  if (size.isEmpty()) {
    entry.image = QImage();
    return;
  }
  // Opaque on the palette's background, which is also the pane's window
  // background: drawing the line is then a copy rather than a blend, and
  // glyphs keep their subpixel antialiasing.
  entry.image = QImage(size, QImage::Format_RGB32);
  // Set before the painter opens, so that paint_line() can use the same logical coordinates for an
  // image as for the pane.
  entry.image.setDevicePixelRatio(dpr);
  entry.image.fill(to_qcolor(prefs.palette->background.with_alpha(1.0F)));
  QPainter painter(&entry.image);
  paint_line(painter, entry, prefs);
}

// Expects the painter's origin at the top left corner of the line. The order matters: highlights
// and underlines first, the selection over them, and the glyphs last so that no fill covers them.
void TerminalPane::paint_line(QPainter& painter, const ParagraphCache& entry, const prefs::TerminalPrefs& prefs) {
  const Paragraph& paragraph = *entry.paragraph;
  painter.setPen(Qt::white);  // default text colour
  const double line_height = prefs.line_height;
  const double font_size = prefs.font_size;
  const DisplaySpans& spans = entry.spans.displayed();
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const DisplaySpan& span = spans[i];
    if (!span.highlight && !span.underline) continue;
    for (const QRectF& r : paragraph.span_rects(i)) {
      if (span.highlight) painter.fillRect(r, to_qcolor(*span.highlight));
      if (span.underline) {
        // The text is taken as centred in its row, and the underline sits slightly above the
        // bottom of the font size: for a line height of 20 and a font size of 14, that is 3 + 14 -
        // 1.12 = 15.88 below the top of the row.
        const double y = r.top() + (line_height - font_size) * 0.5 + font_size - 0.08 * font_size;
        painter.fillRect(QRectF(r.left(), y, r.width(), 1.0), to_qcolor(span.color));
      }
    }
  }
  const QColor selection = to_qcolor(prefs.palette->selection);
  for (std::size_t i : entry.spans.selected) {
    for (const QRectF& r : paragraph.span_rects(i)) painter.fillRect(r, selection);
  }
  paragraph.draw(painter, QPointF(0, 0));
}

void TerminalPane::resizeEvent(QResizeEvent*) { relayout(); }

void TerminalPane::keyPressEvent(QKeyEvent* event) {
  if (focused_ && event->matches(QKeySequence::Copy)) {
    if (buffer_ != nullptr && selection_) {
      const std::string text = buffer_->selected_text(*selection_);
      // With nothing selected the clipboard keeps its content, though the key press is still
      // accepted.
      if (!text.empty()) {
        QGuiApplication::clipboard()->setText(
            QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QClipboard::Clipboard);
      }
    }
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TerminalPane::focusOutEvent(QFocusEvent* event) {
  focused_ = false;
  QWidget::focusOutEvent(event);
}

void TerminalPane::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  focused_ = true;
  setFocus(Qt::MouseFocusReason);
  if (layout_dirty_) relayout();
  if (auto hit = hit_test(event->position()); hit && selection_) {
    press_ = *hit;
    // Anchor, start and end begin at the same place, an empty selection that extend_drag() widens.
    // A press that hits no line leaves the existing selection alone.
    selection_->state = PaneSelection::Dragging{*hit, *hit, *hit};
    selection_changed();
  }
  // Not captured: the parent may act on the press as well.
  event->ignore();
}

// Returns whether the point gave the drag a position, which is true as well when the selection did
// not change; false means there is no drag or no line under the point.
bool TerminalPane::extend_drag(QPointF point) {
  if (!selection_) return false;
  auto* dragging = std::get_if<PaneSelection::Dragging>(&selection_->state);
  if (dragging == nullptr) return false;
  const auto hit = hit_test(point);
  if (!hit) return false;
  const BufferPosition start = std::min(dragging->anchor, *hit);
  const BufferPosition end = std::max(dragging->anchor, *hit);
  if (start == dragging->start && end == dragging->end) return true;
  dragging->start = start;
  dragging->end = end;
  selection_changed();
  return true;
}

void TerminalPane::mouseMoveEvent(QMouseEvent* event) {
  const QPointF point = event->position();
  // Once the mouse leaves the pressed position the press no longer counts as a click on a link,
  // even if it comes back before the release.
  if (press_ && hit_test(point) != press_) press_.reset();
  if (selection_ && selection_->dragging()) extend_drag(point);
  update_cursor(point);
  event->ignore();  // the parent follows drags beyond this pane
}

void TerminalPane::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  const auto press = std::exchange(press_, std::nullopt);
  const QPointF point = event->position();
  // links_possible() also checks that there is a buffer, which the lookup below depends on.
  if (press && on_link_ && links_possible() && rect().contains(point.toPoint()) && hit_test(point) == press) {
    if (auto action = buffer_->link_at(press->line, press->byte)) {
      const auto mods = event->modifiers();
      on_link_(*action, mods.testFlag(Qt::ShiftModifier), mods.testFlag(Qt::ControlModifier),
               mods.testFlag(Qt::AltModifier));
    }
  }
  if (selection_) {
    if (const auto* d = std::get_if<PaneSelection::Dragging>(&selection_->state)) {
      // The new state is built from `d` before the assignment replaces the Dragging it points to;
      // `d` must not be used after this.
      selection_->state = PaneSelection::Done{d->start, d->end};
      selection_changed();
    }
  }
  event->ignore();
}

// Consulted before hit testing, so mouse moves over a buffer without links skip the search for
// one.
bool TerminalPane::links_possible() const { return buffer_ != nullptr && buffer_->lines_with_links() > 0; }

void TerminalPane::update_cursor(QPointF point) {
  Qt::CursorShape shape = Qt::IBeamCursor;
  if (on_link_ && links_possible()) {
    if (auto hit = hit_test(point); hit && buffer_->link_at(hit->line, hit->byte)) shape = Qt::PointingHandCursor;
  }
  if (cursor().shape() != shape) setCursor(shape);
}

void TerminalPane::selection_changed() {
  // The layout is only marked, not redone, because a drag can change the selection many times
  // before the next paint.
  layout_dirty_ = true;
  update();
  if (on_selection_changed_) on_selection_changed_();
}

}  // namespace korvel::ui
