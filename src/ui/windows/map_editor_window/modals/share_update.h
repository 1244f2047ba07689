#pragma once

// Opening the area share dialog and applying its messages to the window.

#include "ui/windows/map_editor_window/model.h"

namespace korvel::ui::map_editor_window::modals {

// For the shown area, by its owner or a recipient who may re-share it; a
// map of this device or of this session alone is refused with a notice,
// and nothing about it is sent.
[[nodiscard]] Update open_share_dialog(Model& m);
[[nodiscard]] window_kit::Task<Message> fetch_tree(const Model& m, const map::AreaId& area, std::uint64_t generation);
[[nodiscard]] Update update_share(Model& m, ShareMessage message);
// What a preview answer shows: counts of what came, and the linked areas
// by name or as hidden.
[[nodiscard]] PreviewSummary summarize_preview(std::string audience, const map::AreaWithDetails& area);

}  // namespace korvel::ui::map_editor_window::modals
