#pragma once

// The settings section of an open package: one editing state per declared
// parameter, saved through the one writer of parameter values. A secret text
// is never shown: its field holds only what the user types, and a stored one
// is kept by leaving the field empty.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/config/home.h"
#include "core/package_plan/param_value_state.h"

namespace korvel::package_plan {

struct ParamConfig {
  std::string spec;
  std::vector<script::package::PackageParameter> params;
  std::optional<std::string> error;
  std::map<std::string, param_values::ParamValueState> values;
  std::set<std::string> stored_secrets;  // secret texts that have a stored value
  std::set<std::string> edited;          // since seeding or the last good save
  bool saved = false;                    // shows "Saved."
};

// What the window shows after a save or a clear.
struct ConfigOutcome {
  std::optional<std::string> toast;
  std::vector<std::string> notices;  // secrets kept in the fallback file
  bool packages_changed = false;
};

// Nothing for a package that declares no parameter.
std::optional<ParamConfig> seed_param_config(const config::Home& home, std::string_view server, std::string_view spec,
                                             const std::vector<script::package::PackageParameter>& params);
void param_config_edit(ParamConfig& config, std::string_view key, const param_values::ParamValueEdit& change);
// `enabled`: whether the package effectively loads, so its sessions reload.
ConfigOutcome param_config_save(ParamConfig& config, const config::Home& home, std::string_view server, bool enabled);
ConfigOutcome param_config_clear_secret(ParamConfig& config, const config::Home& home, std::string_view server,
                                        std::string_view key, bool enabled);

}  // namespace korvel::package_plan
