#pragma once

// What a session's command line is told by its view: typing, submitting,
// hotkeys and history keys. Apart from the command line's state
// (session_input.h), so that the messages that carry these stay light.

#include <cstdint>
#include <string>
#include <variant>

namespace korvel::ui::session_input {

using HotkeyId = std::uint64_t;

struct InputChanged {
  std::string text;
};
struct Submit {};
struct HotkeyPressed {
  HotkeyId id = 0;
};
struct HistoryUp {};
struct HistoryDown {};
struct Complete {};
struct Blurred {};
using Message = std::variant<InputChanged, Submit, HotkeyPressed, HistoryUp, HistoryDown, Complete, Blurred>;

}  // namespace korvel::ui::session_input
