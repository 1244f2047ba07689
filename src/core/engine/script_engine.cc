#include "core/engine/script_engine.h"

#include "script/runtime/script_error.h"

namespace korvel::engine {

std::string format_script_error(const Error& error) { return script::format_script_error(error); }

}  // namespace korvel::engine
