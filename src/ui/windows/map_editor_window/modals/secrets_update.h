#pragma once

// Opening the review of the shown area's secrets and applying its
// messages: the list's load, the jump to an entity, and its unmarking,
// shown at once and put back when the service refuses.

#include "ui/windows/map_editor_window/model.h"

namespace korvel::ui::map_editor_window::modals {

// Only a cloud map the user owns keeps secrets; for one of this device or
// of this session the window says so and sends nothing.
[[nodiscard]] Update open_secrets_review(Model& m);
[[nodiscard]] Update update_secrets(Model& m, SecretsMessage message);
// The canvas goes to the entity's level and selects it; an entity the
// cache no longer holds leaves the canvas as it was.
void jump_to_secret(Model& m, const SecretEntity& entity);

}  // namespace korvel::ui::map_editor_window::modals
