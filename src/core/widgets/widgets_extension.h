#pragma once

// The `korvel_widgets` extension: the widget operations of one isolate over
// the session's registry, and its entry module, which builds the
// `korvel:widgets` surface. The session hands a factory of these to its
// script engine, which calls it once for every isolate it builds.

#include <memory>
#include <string_view>

#include "cloud/mapper/mapper.h"
#include "core/widgets/widget_root.h"
#include "script/js_runtime/extension.h"

namespace korvel::widgets {

inline constexpr std::string_view kWidgetsExtension = "korvel_widgets";
inline constexpr std::string_view kWidgetsEntry = "ext:korvel_widgets/widgets.ts";
inline constexpr std::string_view kWidgetsDeclarationsFile = "korvel-widgets.d.ts";

// `mapper`: the session's mapper, which map view elements draw; empty when
// the session has none.
script::js_runtime::Extension widgets_extension(WidgetRoot root, std::weak_ptr<const mapper::Mapper> mapper);

// The entry module's JavaScript and the declarations scripts edit against.
std::string_view widgets_module_js();
std::string_view widgets_declarations();

}  // namespace korvel::widgets
