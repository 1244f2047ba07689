/*
 * Backs the editing of one server's package parameters. seed_param_config loads stored values into
 * a ParamConfig, param_config_edit changes only that object, and param_config_save checks it and
 * writes to the stores; param_config_clear_secret deletes at once, without a save. The content of
 * a stored text secret is not loaded into the object: stored_secrets just records that its key has
 * one, and its field starts blank.
 */
#include "core/package_plan/param_config.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json/json_strict.h"
#include "core/package_plan/param_persist.h"
#include "core/package_plan/param_values.h"

namespace korvel::package_plan {
namespace {

using param_values::is_secret_text;
namespace pv = param_values;

// What a secret of another kind holds: its value's JSON text.
std::optional<Json> stored_secret_value(const config::Home& home, std::string_view server, std::string_view spec,
                                        const script::package::PackageParameter& param) {
  auto text = load_secret_param(home, server, spec, param.key);
  if (!text) return std::nullopt;
  // Text that is not JSON is kept as a string: 42 loads as a number, while abc becomes "abc".
  auto parsed = parse_json(*text);
  if (parsed) return std::move(*parsed);
  return Json(*text);
}

}  // namespace

std::optional<ParamConfig> seed_param_config(const config::Home& home, std::string_view server, std::string_view spec,
                                             const std::vector<script::package::PackageParameter>& params) {
  if (params.empty()) return std::nullopt;
  ParamConfig config;
  config.spec = std::string(spec);
  config.params = params;
  for (const auto& param : params) {
    if (is_secret_text(param)) {
      if (load_secret_param(home, server, spec, param.key)) config.stored_secrets.insert(param.key);
      config.values.emplace(param.key, pv::state::Text{});
      continue;
    }
    const auto stored = param.secret ? stored_secret_value(home, server, spec, param)
                                     : get_param_value(home, server, spec, param.key);
    config.values.emplace(param.key, pv::seed(param, stored));
  }
  return config;
}

void param_config_edit(ParamConfig& config, std::string_view key, const pv::ParamValueEdit& change) {
  const auto param =
      std::find_if(config.params.begin(), config.params.end(), [&](const auto& p) { return p.key == key; });
  // An unknown key changes nothing, not even the error or the saved flag.
  if (param == config.params.end()) return;
  if (auto state = config.values.find(param->key); state != config.values.end()) {
    pv::apply(param->fields, state->second, change);
  }
  config.edited.insert(param->key);
  config.error.reset();
  config.saved = false;
}

ConfigOutcome param_config_save(ParamConfig& config, const config::Home& home, std::string_view server, bool enabled) {
  auto fail = [&](std::string text) {
    config.error = std::move(text);
    config.saved = false;
    return ConfigOutcome{};
  };
  // A secret's removal: both places, since either may hold it.
  struct ClearSecret {};
  using Write = std::variant<Persist, ClearSecret>;
  // Writes are collected first and carried out only when all parameters have passed, so a
  // validation failure leaves the stores untouched.
  std::vector<std::pair<std::string, Write>> writes;
  for (const auto& param : config.params) {
    const auto found = config.values.find(param.key);
    const pv::ParamValueState* state = found == config.values.end() ? nullptr : &found->second;
    if (is_secret_text(param)) {
      // A blank field means that the stored secret stays as it is; only a required one with
      // nothing stored is an error.
      std::string text = secret_text(state);
      if (!text.empty()) {
        writes.emplace_back(param.key, Persist{persist::Secret{std::move(text)}});
      } else if (param.required && !config.stored_secrets.contains(param.key)) {
        return fail(fmt::format("'{}' is required.", param.key));
      }
      continue;
    }
    pv::Converted converted = state ? pv::to_json(param, *state) : pv::Converted{};
    // Conversion errors count for unedited parameters too, so one bad value stops the save even if
    // the user did not touch it.
    if (const auto* error = converted.error()) return fail(fmt::format("'{}': {}", param.key, *error));
    // Required parameters are written at each save, optional ones only after an edit.
    const bool considered = param.required || config.edited.contains(param.key);
    if (!considered) continue;
    if (const auto* value = converted.value()) {
      writes.emplace_back(param.key, param.secret ? Persist{persist::Secret{secret_text_of(*value)}}
                                                  : Persist{persist::Value{*value}});
    } else if (param.required) {
      return fail(fmt::format("'{}' is required.", param.key));
    } else if (param.secret) {
      writes.emplace_back(param.key, ClearSecret{});
    } else {
      writes.emplace_back(param.key, Persist{persist::Remove{}});
    }
  }
  ConfigOutcome out;
  for (const auto& [key, write] : writes) {
    std::optional<std::string> failure;
    if (const auto* persist = std::get_if<Persist>(&write)) {
      auto written = persist_write(home, server, config.spec, key, *persist);
      if (!written) {
        failure = written.error().message();
      } else if (written->notice) {
        out.notices.push_back(std::move(*written->notice));
      }
    } else if (auto st = clear_secret_param(home, server, config.spec, key); !st) {
      failure = st.error().message();
    }
    // Writes before the failed one stay in place. edited is kept, so the next save tries the whole
    // set again.
    if (failure) {
      config.error = fmt::format("Failed to save '{}': {}", key, *failure);
      config.saved = false;
      out.toast.reset();
      return out;
    }
  }
  // Reached only after all writes succeeded: text secrets are now stored, so their typed text is
  // blanked. param is always found, as the keys in writes come from config.params.
  for (const auto& [key, write] : writes) {
    const auto* persist = std::get_if<Persist>(&write);
    const auto param =
        std::find_if(config.params.begin(), config.params.end(), [&](const auto& p) { return p.key == key; });
    if (persist && std::holds_alternative<persist::Secret>(*persist) && is_secret_text(*param)) {
      config.stored_secrets.insert(key);
      config.values[key] = pv::state::Text{};
    }
  }
  config.edited.clear();
  config.error.reset();
  config.saved = true;
  out.toast = "Saved settings.";
  // A save with enabled false reports no package change, even if values were written.
  out.packages_changed = enabled;
  return out;
}

ConfigOutcome param_config_clear_secret(ParamConfig& config, const config::Home& home, std::string_view server,
                                        std::string_view key, bool enabled) {
  // The store goes first: if it fails, stored_secrets still lists the key and the typed text is
  // kept.
  if (auto st = clear_secret_param(home, server, config.spec, key); !st) {
    config.error = fmt::format("Failed to clear '{}': {}", key, st.error().message());
    config.saved = false;
    return {};
  }
  // From here on a required text secret makes param_config_save fail until new text is entered.
  config.stored_secrets.erase(std::string(key));
  config.values[std::string(key)] = pv::state::Text{};
  config.error.reset();
  config.saved = false;
  return {"Cleared secret.", {}, enabled};
}

}  // namespace korvel::package_plan
