#include "ui/windows/automations_window/installed/unset_settings.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/package_plan/param_values.h"
#include "ui/windows/automations_window/model/package_graph.h"

namespace korvel::ui::automations_window::installed {

namespace {

// How the reason begins, so that it is told from the registry's reasons.
constexpr std::string_view kUnsetPrefix = "its required setting";

// Whether sessions take the specifier for a package of the local folder,
// which runs with what it has (its settings are not asked for).
bool names_local_package(const State& w, const std::string& spec) {
  const auto parts = model::parse_specifier(spec);
  if (!parts || std::find(w.local_packages.begin(), w.local_packages.end(), parts->second) == w.local_packages.end()) {
    return false;
  }
  if (parts->first == "local") return true;
  const auto account = w.cloud.snapshot ? w.cloud.snapshot->load() : nullptr;
  return account && account->signed_in && account->nickname && *account->nickname == parts->first;
}

}  // namespace

void note_unset_settings(State& w, const std::string& spec, const std::vector<script::package::PackageParameter>& params) {
  const auto held = w.cannot_run.find(spec);
  if (held != w.cannot_run.end() && !held->second.starts_with(kUnsetPrefix)) return;
  const auto missing = names_local_package(w, spec)
                           ? std::vector<std::string>{}
                           : package_plan::missing_required_params(*w.home, w.server, spec, params);
  if (missing.empty()) {
    if (held != w.cannot_run.end()) w.cannot_run.erase(held);
    return;
  }
  const bool one = missing.size() == 1;
  w.cannot_run[spec] = fmt::format("{}{} {} {} no value — set {} under Settings", kUnsetPrefix, one ? "" : "s",
                                   fmt::join(missing, ", "), one ? "has" : "have", one ? "it" : "them");
}

}  // namespace korvel::ui::automations_window::installed
