#include "core/engine/script_engine.h"

namespace korvel::engine {

std::string format_script_error(const Error& error) { return error.full(); }

}  // namespace korvel::engine
