#pragma once

// Opening the Copy dialog and applying its messages to the window.

#include "ui/windows/map_editor_window/model.h"

namespace korvel::ui::map_editor_window::modals {

// For the shown map shared with the user with copying allowed.
[[nodiscard]] Update open_copy_to_my_maps(Model& m);
// For the shown map the user owns; one of this device or of this session
// has nothing in the cloud to copy and opens nothing.
[[nodiscard]] Update open_duplicate_area(Model& m);
[[nodiscard]] Update update_copy(Model& m, CopyMessage message);

}  // namespace korvel::ui::map_editor_window::modals
