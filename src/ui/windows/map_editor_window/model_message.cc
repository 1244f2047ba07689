// The window's message variant is copied by these functions, compiled here
// once for every file that passes messages on. Its default construction,
// moves and destruction are compiled beside them (model_message_moves.cc):
// all six members of a variant this large make too slow a file together.
// Together the two files hold what KORVEL_DEFINE_VARIANT_MEMBERS defines.
#include "ui/windows/map_editor_window/model.h"

namespace korvel::ui::map_editor_window {

Message::Message(const Message&) = default;
Message& Message::operator=(const Message&) = default;

}  // namespace korvel::ui::map_editor_window
