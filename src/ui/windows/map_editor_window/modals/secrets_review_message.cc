// The secrets review's message variant is copied, moved and destroyed by these
// functions, compiled here once.
#include "ui/windows/map_editor_window/modals/secrets_review.h"

namespace korvel::ui::map_editor_window::modals {

KORVEL_DEFINE_VARIANT_MEMBERS(SecretsMessage)

}  // namespace korvel::ui::map_editor_window::modals
