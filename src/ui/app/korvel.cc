/*
 * Builds the application state and defines the special members its header only declares.
 */
#include "ui/app/korvel.h"

#include "ui/windows/map_editor_window/commands/clipboard.h"
#include "ui/windows/settings_window/settings_window.h"

namespace korvel::ui::app {

Korvel::Korvel(config::Home files, CloudAccount cloud)
    : home(std::move(files)),
      account(std::move(cloud)),
      entity_clipboard(std::make_shared<map_editor_window::commands::SharedClipboard>()) {}

// These need the complete SettingsWindow type, which the header only declares as a map's value and
// this file includes.
Korvel::~Korvel() = default;
Korvel::Korvel(Korvel&&) = default;
Korvel& Korvel::operator=(Korvel&&) = default;

KORVEL_DEFINE_VARIANT_MEMBERS(Message)

}  // namespace korvel::ui::app
