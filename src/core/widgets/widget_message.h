#pragma once

// What script widget elements report: a press or link click that calls a
// script function in the isolate that built the element, an edit of a
// script text editor, a gesture on a script map view, or nothing.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/session/isolate_id.h"
#include "core/session/runtime_action.h"

namespace korvel::widgets {

struct WidgetMessage {
  struct Callback {
    std::string token;
    std::vector<std::string> args;
    session::ScriptFunctionHandle function;
  };
  struct Ignored {};
  // An action on a script text editor. The editor's buffer has taken it
  // already; `edit` says whether it changed the text.
  struct EditorAction {
    std::string key;
    std::string token;
    bool edit = false;
    session::ScriptFunctionHandle on_change;  // null: no onChange
  };
  // Script map views apply their gestures to their own view state on the
  // interface side; the alternative keeps its place.
  struct Map {
    std::uint64_t widget = 0;
  };
  std::variant<Callback, Ignored, EditorAction, Map> value;
};

// The call a callback message asks of the runtime, for the isolate and
// instance its token names.
[[nodiscard]] session::RuntimeAction callback_action(const std::string& token, session::ScriptFunctionHandle function,
                                                     std::vector<std::string> args);

}  // namespace korvel::widgets
