#pragma once

// The dialog shown over a main window. Its one kind is the connect dialog,
// whose state and messages take these places.

#include <variant>

namespace korvel::ui::korvel_window {

struct Modal {};

namespace modal {
using Message = std::monostate;
}  // namespace modal

}  // namespace korvel::ui::korvel_window
