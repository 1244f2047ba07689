#pragma once

// The dialog shown over a main window. Its one kind is the connect dialog.

#include <variant>

#include "ui/components/connect/connect.h"

namespace korvel::ui::korvel_window {

struct Modal {
  connect::State connect;
};

namespace modal {
struct Connect {
  connect::Message message;
};
using Message = std::variant<Connect>;
}  // namespace modal

}  // namespace korvel::ui::korvel_window
