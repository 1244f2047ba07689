#pragma once

// The module parser's answer (JSON with UTF-16 offsets, as the compiler
// counts) read into ModuleFacts with byte offsets of the UTF-8 text.

#include <string_view>

#include "base/error.h"
#include "script/package/module_facts.h"

namespace korvel::script::modules {

// `answer` is {"error": text} or {"imports": [...], "statements": [...]};
// an error answer is the parser's diagnostic.
[[nodiscard]] Result<package::ModuleFacts> module_facts_from_json(std::string_view answer, std::string_view text);

}  // namespace korvel::script::modules
