#pragma once

// The foot of the own package scene: the publish row and its note, the
// published versions with yank and delete, the sharing card with the
// friends, and the delete row (their rules: own_publish_rules.h).

#include <string>
#include <string_view>

#include "ui/windows/automations_window/view/scenes.h"

class QWidget;

namespace korvel::ui::automations_window::own_package {

// Everything the sections show, for rebuilding them only when it changes.
std::string sections_key(const State& window, std::string_view version_text);
// The five sections, in a column of the scene's spacing.
QWidget* publishing_sections(const State& window, std::string_view version_text, const view::Sink& sink);

}  // namespace korvel::ui::automations_window::own_package
