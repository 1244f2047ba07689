#pragma once

// What an Automations window listens to, as plain values the application
// compares after each update: its keyboard listener, its session's
// automation stream for as long as it lives, and the catalogue stream only
// while the Session Store scene is open. The streams themselves are
// `SessionStream`s (session_stream.h), polled by the application.

#include <optional>
#include <variant>
#include <vector>

#include "core/keys/keymap.h"
#include "ui/windows/automations_window/state.h"

namespace korvel::ui::automations_window {

namespace source {
struct Keyboard {
  WindowId window = 0;
  friend bool operator==(const Keyboard&, const Keyboard&) = default;
};
struct AutomationStream {
  session::SessionId session = 0;
  friend bool operator==(const AutomationStream&, const AutomationStream&) = default;
};
struct CatalogueStream {
  session::SessionId session = 0;
  friend bool operator==(const CatalogueStream&, const CatalogueStream&) = default;
};
}  // namespace source

using Source = std::variant<source::Keyboard, source::AutomationStream, source::CatalogueStream>;

[[nodiscard]] std::vector<Source> subscription(const State& window);

// One key press as the application hears it.
struct KeyPress {
  keys::LogicalKey key;
  bool control = false;
  bool logo = false;
  bool captured = false;  // a widget (a text field) already took it
  WindowId window = 0;    // the window that has the keyboard focus
};

// The palette's keys, for the focused window only: a press in another
// window, Automations or not, is not this window's.
[[nodiscard]] std::optional<Message> key_message(const State& window, const KeyPress& press);

}  // namespace korvel::ui::automations_window
