// The window's message variant's default construction, moves and
// destruction, compiled here once (its copies: model_message.cc).
#include "ui/windows/map_editor_window/model.h"

namespace korvel::ui::map_editor_window {

Message::Message() = default;
Message::Message(Message&&) noexcept = default;
Message& Message::operator=(Message&&) noexcept = default;
Message::~Message() = default;

}  // namespace korvel::ui::map_editor_window
