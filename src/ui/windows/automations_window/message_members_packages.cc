// The package scenes' message groups (own, installed, discovered and the
// install's), copied, moved and destroyed by these functions (as in
// message_members.cc).
#include "ui/windows/automations_window/message.h"

namespace korvel::ui::automations_window::group {

KORVEL_DEFINE_VARIANT_MEMBERS(OwnPackage)
KORVEL_DEFINE_VARIANT_MEMBERS(Installed)
KORVEL_DEFINE_VARIANT_MEMBERS(Discover)
KORVEL_DEFINE_VARIANT_MEMBERS(Install)

}  // namespace korvel::ui::automations_window::group
