// The message groups' variants are copied, moved and destroyed by these
// functions, compiled here once for every file that passes messages on
// (the package scenes' groups in message_members_packages.cc).
#include "ui/windows/automations_window/message.h"

namespace korvel::ui::automations_window::group {

KORVEL_DEFINE_VARIANT_MEMBERS(Frame)
KORVEL_DEFINE_VARIANT_MEMBERS(Sidebar)
KORVEL_DEFINE_VARIANT_MEMBERS(Palette)
KORVEL_DEFINE_VARIANT_MEMBERS(Editors)
KORVEL_DEFINE_VARIANT_MEMBERS(StoreInspector)

}  // namespace korvel::ui::automations_window::group
