// A session's message variant is copied, moved and destroyed by these functions,
// compiled here once for every file that passes messages on.
#include "ui/sessions/session_message.h"

namespace korvel::ui::sessions {

KORVEL_DEFINE_VARIANT_MEMBERS(Message)

}  // namespace korvel::ui::sessions
