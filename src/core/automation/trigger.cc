/*
 * Compiles pattern sources into records that keep source and regex together, and builds alias
 * records from them, with one bad pattern failing the whole call.
 */
#include "core/automation/trigger.h"

namespace korvel::automation {

Result<std::vector<CompiledPattern>> compile_patterns(const std::vector<std::string>& patterns) {
  std::vector<CompiledPattern> compiled;
  compiled.reserve(patterns.size());
  for (const std::string& source : patterns) {
    auto regex = compile_pattern(source);
    if (!regex) return std::unexpected(std::move(regex.error()));
    compiled.push_back(CompiledPattern{source, std::move(*regex)});
  }
  return compiled;
}

Result<Trigger> Trigger::new_alias(const std::vector<std::string>& patterns, ScriptAction action,
                                   std::optional<std::uint32_t> fire_limit) {
  auto compiled = compile_patterns(patterns);
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  // Members not set below keep their defaults: the alias is enabled, its name is empty and
  // `serial` is 0.
  Trigger alias;
  alias.action = std::move(action);
  alias.patterns = std::move(*compiled);
  alias.fire_limit = fire_limit;
  alias.is_alias = true;
  return alias;
}

}  // namespace korvel::automation
