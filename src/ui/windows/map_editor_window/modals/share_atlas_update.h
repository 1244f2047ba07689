#pragma once

// Opening the folder share dialog and applying its messages to the window.

#include "ui/windows/map_editor_window/model.h"

namespace korvel::ui::map_editor_window::modals {

// A folder on this device is refused with a notice, and nothing is sent.
[[nodiscard]] Update open_share_atlas_dialog(Model& m, const map::AtlasId& atlas);
// Every grant the user gave; the dialog keeps its folder's.
[[nodiscard]] window_kit::Task<Message> fetch_atlas_grants(const Model& m, std::uint64_t generation);
[[nodiscard]] Update update_share_atlas(Model& m, ShareAtlasMessage message);

}  // namespace korvel::ui::map_editor_window::modals
