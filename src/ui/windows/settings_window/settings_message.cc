// The settings window's message variant is copied, moved and destroyed by these functions,
// compiled here once for every file that passes messages on.
#include "ui/windows/settings_window/settings_window.h"

namespace korvel::ui::settings_window {

KORVEL_DEFINE_VARIANT_MEMBERS(Message)

}  // namespace korvel::ui::settings_window
