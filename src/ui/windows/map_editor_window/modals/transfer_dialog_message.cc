// The transfer dialog's message variant is copied, moved and destroyed by these
// functions, compiled here once.
#include "ui/windows/map_editor_window/modals/transfer_dialog.h"

namespace korvel::ui::map_editor_window::modals {

KORVEL_DEFINE_VARIANT_MEMBERS(TransferMessage)

}  // namespace korvel::ui::map_editor_window::modals
