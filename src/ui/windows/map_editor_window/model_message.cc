// The window's message variant is copied, moved and destroyed by these
// functions, compiled here once for every file that passes messages on.
#include "ui/windows/map_editor_window/model.h"

namespace korvel::ui::map_editor_window {

KORVEL_DEFINE_VARIANT_MEMBERS(Message)

}  // namespace korvel::ui::map_editor_window
