#pragma once

// Interface widgets built from script widget elements. A tree is built once
// for each registry snapshot; afterwards only its bound props are read again
// and applied where they changed, so a bound gauge moves without the tree
// being built again and without any script running.

#include <functional>
#include <vector>

#include <QWidget>

#include "core/widgets/element.h"
#include "core/widgets/widget_message.h"
#include "theme/theme.h"
#include "ui/script_widgets/editor_store.h"
#include "ui/script_widgets/map_store.h"

namespace korvel::ui::script_widgets {

struct ViewContext {
  const theme::Theme* theme = nullptr;
  // Null outside a session pane: editors show that they are unavailable.
  TextEditorStore* editors = nullptr;
  // Null outside a session pane: map views show that they are unavailable.
  MapViewStore* maps = nullptr;
  std::function<void(widgets::WidgetMessage)> report;
  // Each reads its bound props again and applies what changed; true when
  // the change needs the tree built again (a bound length that turned
  // between fill, shrink and fixed).
  std::vector<std::function<bool()>> refreshers;
};

inline constexpr char kTextEditorUnavailable[] = "text editor unavailable";
inline constexpr char kMapUnavailable[] = "map unavailable";
inline constexpr char kMapNoMapper[] = "map unavailable (no mapper)";

// A new widget for `node`, without a parent.
[[nodiscard]] QWidget* build_element(const widgets::ElementNode& node, ViewContext& ctx);

// Whether a built element takes the space offered along each axis.
[[nodiscard]] bool fills_width(const QWidget* w);
[[nodiscard]] bool fills_height(const QWidget* w);

// Marks a widget that sets its own text colours (a coloured text, a
// button, an editor); it and what it holds keep them when the layer gives
// the theme's colours to the rest.
void keep_own_colours(QWidget* w);
[[nodiscard]] bool has_own_colours(const QWidget* w);
// Whether this widget itself was marked, its parents left aside.
[[nodiscard]] bool marked_own_colours(const QWidget* w);

}  // namespace korvel::ui::script_widgets
