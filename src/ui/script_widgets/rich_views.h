#pragma once

// The script elements drawn with Qt's own rich widgets: the scrolling
// area, Markdown documents and text editors.

#include <optional>

#include <QWidget>

#include "core/widgets/element.h"
#include "ui/script_widgets/element_view.h"

namespace korvel::ui::script_widgets {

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
