#pragma once

// The script map element: the session's read-only map view, filling the
// space its parent gives it, with the clock that runs its pan and fade.

#include <cstdint>

#include <QWidget>

#include "cloud/mapper/mapper.h"
#include "ui/script_widgets/element_view.h"

namespace korvel::ui::script_widgets {

// The view of element `id` in ctx.maps, which must be set.
[[nodiscard]] QWidget* map_view_element(std::uint64_t id, const mapper::Mapper& mapper, ViewContext& ctx);

}  // namespace korvel::ui::script_widgets
