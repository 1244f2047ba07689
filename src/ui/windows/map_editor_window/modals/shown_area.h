#pragma once

// The map on the canvas, for the dialogs that only cloud maps open.

#include <string_view>

#include <fmt/format.h>

#include "cloud/mapper/atlas_cache.h"
#include "ui/windows/map_editor_window/model.h"

namespace korvel::ui::map_editor_window::modals {

// The shown area when it is a cloud map. A map of this device or of this
// session carries no access record: it gets none, and the window a notice
// that it must be in the cloud first, as only cloud maps `only_cloud_maps`.
inline mapper::AreaPtr shown_cloud_area(Model& m, std::string_view only_cloud_maps) {
  if (!m.editor.area) return nullptr;
  mapper::AreaPtr area = m.mapper.get_current_atlas()->get_area(*m.editor.area);
  if (!area || area->meta().access) return area;
  m.notices.push_back(
      fmt::format("“{}” must be in the cloud first: only cloud maps {}.", area->name(), only_cloud_maps));
  return nullptr;
}

}  // namespace korvel::ui::map_editor_window::modals
