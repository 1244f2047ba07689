#pragma once

// The script elements drawn with Qt's own rich widgets: the scrolling
// area, Markdown documents and text editors.

#include <array>
#include <cstdint>
#include <memory>
#include <functional>
#include <utility>
#include <optional>

#include <QTextDocument>
#include <QWidget>

#include "core/widgets/element.h"
#include "ui/script_widgets/element_view.h"

namespace korvel::ui::script_widgets {

// A Markdown document drawn from one QTextDocument that is laid out once
// per width: the toolkit's label lays rich text out again for every size
// question a layout asks, which holds the interface on a long document.
// The document is read and first laid out on a pool thread; until it
// arrives the view shows the one before, or nothing.
class MarkdownView : public QWidget {
 public:
  explicit MarkdownView(QWidget* parent = nullptr);
  void set_html(const QString& html);
  [[nodiscard]] const QString& html() const { return html_; }
  // Whether the document of the latest HTML is the one shown.
  [[nodiscard]] bool ready() const { return shown_generation_ == generation_; }
  // Called with the address of a clicked link.
  void set_on_link(std::function<void(const QString&)> on_link) { on_link_ = std::move(on_link); }
  void activate_link(const QString& address) const;

  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void lay_out(int width) const;
  void forget_layout();
  void build_document();
  void adopt(std::shared_ptr<QTextDocument> document, std::uint64_t generation);
  [[nodiscard]] QString anchor_at(QPoint point) const;

  QString html_;
  std::shared_ptr<QTextDocument> document_;
  std::uint64_t generation_ = 0;        // of the latest HTML
  std::uint64_t shown_generation_ = 0;  // of the document shown
  mutable int laid_out_width_ = -1;
  // The heights of the last widths a layout asked about.
  mutable std::array<std::pair<int, int>, 4> heights_{{{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}}};
  mutable std::size_t next_height_ = 0;
  QString pressed_;
  std::function<void(const QString&)> on_link_;
};

[[nodiscard]] QWidget* scrollable_view(const widgets::ScrollableNode& node, ViewContext& ctx);
[[nodiscard]] QWidget* markdown_view(const widgets::MarkdownNode& node, ViewContext& ctx);
// Needs ctx.editors.
[[nodiscard]] QWidget* text_editor_view(const widgets::TextEditorNode& node, ViewContext& ctx);

// The document's HTML with the sizes and colours of a base text size.
[[nodiscard]] QString styled_markdown_html(const widgets::MarkdownDocument& document, float size);

// Shared with element_view.cc: sizes on one axis, literal or bound.
void set_length(QWidget* w, Qt::Orientation axis, std::optional<widgets::Length> length, bool fallback_fill);
void bind_length(QWidget* w, Qt::Orientation axis, const std::optional<widgets::DynProp<widgets::Length>>& prop,
                 bool fallback_fill, ViewContext& ctx);

}  // namespace korvel::ui::script_widgets
