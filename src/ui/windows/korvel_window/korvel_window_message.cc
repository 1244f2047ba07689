// The main window's message variant is copied, moved and destroyed by these
// functions, compiled here once for every file that passes its messages on.
#include "ui/windows/korvel_window/korvel_window.h"

namespace korvel::ui::korvel_window {

KORVEL_DEFINE_VARIANT_MEMBERS(Message)

}  // namespace korvel::ui::korvel_window
