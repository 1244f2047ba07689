// The installed and discovered packages' message groups and the frame's,
// copied, moved and destroyed by these functions (as in message_members.cc).
#include "ui/windows/automations_window/message.h"

namespace korvel::ui::automations_window::group {

KORVEL_DEFINE_VARIANT_MEMBERS(InstalledPackages)
KORVEL_DEFINE_VARIANT_MEMBERS(DiscoverPackages)
KORVEL_DEFINE_VARIANT_MEMBERS(Frame)

}  // namespace korvel::ui::automations_window::group
