#pragma once

// Opening the transfer dialog and applying its messages to the window.

#include "ui/windows/map_editor_window/model.h"

namespace korvel::ui::map_editor_window::modals {

// Only a map or folder the service holds can change owner: for one on this
// device or of this session alone the window says so and sends nothing.
[[nodiscard]] Update open_transfer_dialog(Model& m, TransferSubject subject);
[[nodiscard]] Update open_transfer_area(Model& m, const map::AreaId& area);
[[nodiscard]] Update open_transfer_atlas(Model& m, const map::AtlasId& atlas);
[[nodiscard]] Update update_transfer(Model& m, TransferMessage message);

// How long the confirmation of a sent offer stays.
inline constexpr std::chrono::milliseconds kTransferAutoClose{1600};

}  // namespace korvel::ui::map_editor_window::modals
