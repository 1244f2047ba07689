#include "core/ops/param_source.h"

#include "base/fs.h"
#include "base/json/json_strict.h"
#include "core/package_plan/param_values.h"

namespace korvel::ops {

std::shared_ptr<const ParamSource> home_param_source(config::Home home) {
  auto source = std::make_shared<ParamSource>();
  source->value = [home](std::string_view server, std::string_view specifier,
                         std::string_view key) -> std::optional<Json> {
    auto dir = home.dir();
    if (!dir || server.empty()) return std::nullopt;
    auto text = read_file_if_exists(*dir / std::string(server) / kParamsFileName);
    if (!text || !*text) return std::nullopt;
    auto json = parse_json(**text);
    if (!json || !json->is_object()) return std::nullopt;
    auto package = json->find(std::string(specifier));
    if (package == json->end() || !package->is_object()) return std::nullopt;
    auto value = package->find(std::string(key));
    if (value == package->end()) return std::nullopt;
    return *value;
  };
  source->secret = [home](std::string_view server, std::string_view specifier,
                          std::string_view key) -> std::optional<std::string> {
    return package_plan::load_secret_param(home, server, specifier, key);
  };
  return source;
}

}  // namespace korvel::ops
