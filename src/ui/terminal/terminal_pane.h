#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QFont>
#include <QImage>
#include <QWidget>

#include "ui/prefs/terminal_prefs.h"
#include "ui/terminal/pane_selection.h"
#include "ui/terminal/paragraph.h"
#include "ui/terminal/spans.h"
#include "ui/terminal/terminal_buffer.h"

class QPainter;

namespace korvel::ui {

// Follows a link: the action and the shift, control and alt flags.
using LinkHandler = std::function<void(const lines::LinkAction&, bool shift, bool ctrl, bool alt)>;

// The QFont of the terminal preferences; falls back to the system's fixed
// font when the named family is not installed.
[[nodiscard]] QFont terminal_font(const prefs::TerminalPrefs& prefs);

// One laid-out line of the last layout.
struct ParagraphCache {
  LineSelection selection;
  Spans spans;
  std::unique_ptr<Paragraph> paragraph;
  std::uint64_t prefs_version = 0;
  double width = 0;
  // The line as drawn, kept so that a frame only paints lines that changed;
  // dropped whenever the paragraph is wrapped again.
  QImage image;
  // The line was painted once already. Its first paint goes straight onto
  // the pane; the image is made when a later frame paints it again.
  bool painted = false;
};

// Shows a TerminalBuffer's newest lines (or those up to `anchor`) bottom-up
// as wrapped paragraphs; selects with the mouse, follows links on click and
// copies the selection. The buffer and selection belong to the pane's
// owner, which must keep the buffer alive while it is set here.
class TerminalPane : public QWidget {
 public:
  // The inner margin on every side, in logical pixels: text never touches
  // the pane's edge. The margin shows the palette's background too.
  static constexpr int kPadding = 4;

  explicit TerminalPane(QWidget* parent = nullptr);

  void set_buffer(const TerminalBuffer* buffer);
  void set_selection_cell(std::shared_ptr<PaneSelection> selection);
  void set_on_link(LinkHandler handler);
  // The newest line to show; none follows the buffer's newest line.
  void set_anchor(std::optional<std::uint64_t> anchor);
  // Called after this pane changed the shared selection.
  void set_on_selection_changed(std::function<void()> callback) { on_selection_changed_ = std::move(callback); }

  // Lays the visible lines out for the current size (reusing what it can)
  // and schedules a repaint.
  void relayout();
  [[nodiscard]] std::optional<BufferPosition> hit_test(QPointF point) const;
  // Extends a dragged selection to the point (relative to this pane), if
  // it hits a line here.
  bool extend_drag(QPointF point);

  [[nodiscard]] const std::vector<ParagraphCache>& cache() const { return cache_; }
  [[nodiscard]] std::uint64_t newest_visible() const { return newest_visible_; }
  // The height the laid-out lines leave empty above the oldest line, once
  // they ran out before the top.
  [[nodiscard]] double spare_height() const { return spare_height_; }
  // Draws the lines from the top edge down when they leave room: the view
  // of the very first lines.
  void set_top_aligned(bool top_aligned);
  [[nodiscard]] bool pane_focused() const { return focused_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  [[nodiscard]] double wrap_width(const prefs::TerminalPrefs& prefs, double offered);
  [[nodiscard]] LineSelection line_selection(std::uint64_t number) const;
  [[nodiscard]] bool links_possible() const;
  void update_cursor(QPointF point);
  // The size in device pixels of a line's image.
  [[nodiscard]] static QSize line_image_size(const Paragraph& paragraph, qreal dpr);
  static void paint_line_image(ParagraphCache& entry, const prefs::TerminalPrefs& prefs, qreal dpr);
  // Draws the line with its top left at the painter's origin, over the
  // palette's background.
  static void paint_line(QPainter& painter, const ParagraphCache& entry, const prefs::TerminalPrefs& prefs);
  void selection_changed();
  [[nodiscard]] double lines_bottom() const;

  const TerminalBuffer* buffer_ = nullptr;
  std::shared_ptr<PaneSelection> selection_;
  LinkHandler on_link_;
  std::optional<std::uint64_t> anchor_;
  double spare_height_ = 0;
  bool top_aligned_ = false;
  std::function<void()> on_selection_changed_;

  struct CharWidth {
    bool valid = false;
    std::uint64_t version = 0;
    double width = 0;
  } char_width_;
  std::optional<BufferPosition> press_;
  std::vector<ParagraphCache> cache_;  // newest line first
  // Paragraphs of lines the last layout dropped, laid out again for new
  // lines: under a flood every frame drops a screenful and makes one.
  std::vector<std::unique_ptr<Paragraph>> spare_paragraphs_;
  std::uint64_t newest_visible_ = 0;
  bool focused_ = false;
  bool layout_dirty_ = true;
};

}  // namespace korvel::ui
