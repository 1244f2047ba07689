#pragma once

// A JavaScript exception as the runtime captured it, carried as the detail of
// a korvel::Error, and the text the user sees for it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace korvel::script::js_runtime {

struct JsStackFrame {
  std::optional<std::string> file_name;  // the module URL
  std::optional<std::uint32_t> line;     // 1-based, in the original source when a source map was given
  std::optional<std::uint32_t> column;   // 1-based, likewise
  std::optional<std::string> function_name;

  friend bool operator==(const JsStackFrame&, const JsStackFrame&) = default;
};

class JsException final : public ErrorDetail {
 public:
  std::optional<std::string> name;     // the error's `name`
  std::optional<std::string> message;  // the error's `message`
  // V8's message text: "Uncaught TypeError: x is not a function", or
  // "Uncaught (in promise) Error: boom" for an unhandled rejection.
  std::string exception_message;
  std::vector<JsStackFrame> frames;
  // The thrown value's `stack` (or its string form), for the log.
  std::string stack;
};

// An Error whose message is the exception's one-line display and whose
// detail is the exception.
Error make_js_error(JsException exception);

// The user-visible text of an error out of a script runtime: lines joined by
// LF, no trailing LF. An error that carries no JavaScript exception anywhere
// in its chain shows its own chain of messages.
std::string format_script_error(const Error& error);

// Where in the user's scripts an error out of a script runtime arose: the
// short name of the first script frame with its line and column ("combat.ts:3:5",
// "trigger 'hp':1:7"), or the package ("name@version") for a package's
// module. Nothing when no JavaScript exception names a script.
struct ScriptPlace {
  std::string file;   // as the frame lines show it
  std::string where;  // file with line and column when known
  bool package = false;
};
std::optional<ScriptPlace> script_error_place(const Error& error);

}  // namespace korvel::script::js_runtime
