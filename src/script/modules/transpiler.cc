/*
 * Supplies the two optional parsing calls with defaults that ignore the module text and return an
 * error naming the URL, for implementations without a parser.
 */
#include "script/modules/transpiler.h"

#include <fmt/format.h>

namespace korvel::script::modules {

Result<package::ModuleFacts> Transpiler::parse_module(std::string_view url, std::string_view) {
  return make_error(fmt::format("no module parser to read {}", url));
}

Result<std::string> Transpiler::export_facts(std::string_view url, std::string_view) {
  return make_error(fmt::format("{} cannot be analysed: this runtime has no TypeScript parser", url));
}

}  // namespace korvel::script::modules
