// The message groups' variants are copied, moved and destroyed by these
// functions, compiled here once for every file that passes messages on
// (the package lists' groups and the frame's in message_members_packages.cc).
#include "ui/windows/automations_window/message.h"

namespace korvel::ui::automations_window::group {

KORVEL_DEFINE_VARIANT_MEMBERS(Loading)
KORVEL_DEFINE_VARIANT_MEMBERS(Editing)
KORVEL_DEFINE_VARIANT_MEMBERS(OwnedPackages)

}  // namespace korvel::ui::automations_window::group
