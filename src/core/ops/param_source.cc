#include "core/ops/param_source.h"

#include "core/package_plan/param_values.h"

namespace korvel::ops {

std::shared_ptr<const ParamSource> home_param_source(config::Home home) {
  auto source = std::make_shared<ParamSource>();
  source->value = [home](std::string_view server, std::string_view specifier,
                         std::string_view key) -> std::optional<Json> {
    if (server.empty()) return std::nullopt;
    return package_plan::get_param_value(home, server, specifier, key);
  };
  source->secret = [home](std::string_view server, std::string_view specifier,
                          std::string_view key) -> std::optional<std::string> {
    return package_plan::load_secret_param(home, server, specifier, key);
  };
  return source;
}

}  // namespace korvel::ops
