#pragma once

// Which installed and local packages require which others, and whether
// each will really load: a package loads when it, or a package that
// requires it directly or through others, is switched on. A local package
// is switched on only by the lock entry that names it, as a session reads
// it. Keys are lock specifiers ("korvel://owner/name") or "local:<name>".

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/windows/automations_window/model/script_tree.h"

namespace korvel::ui::automations_window::model {

struct Requirement {
  std::string key;
  std::string range;  // empty for a local manifest's requirement
  friend bool operator==(const Requirement&, const Requirement&) = default;
};

struct PackageGraph {
  std::map<std::string, std::vector<Requirement>> requirements;
  std::set<std::string> installed;
  std::set<std::string> local;
  std::map<std::string, bool> enabled;
  std::map<std::string, std::string> versions;

  [[nodiscard]] std::vector<std::string> required_by(std::string_view key) const;
  [[nodiscard]] bool is_dep_only(std::string_view key) const;
  [[nodiscard]] bool effectively_enabled(std::string_view key) const;
  [[nodiscard]] bool eff(std::string_view key, std::set<std::string>& visited) const;
  [[nodiscard]] bool controllable(std::string_view key) const;
  // A requirement edge is drawn active when both its ends load.
  [[nodiscard]] bool dep_edge_active(std::string_view from, std::string_view to) const;
  [[nodiscard]] std::vector<std::string> enabled_dependents(std::string_view key) const;
};

// ("owner", "name") of "korvel://owner/name"; the owner may hold "/".
[[nodiscard]] std::optional<std::pair<std::string, std::string>> parse_specifier(std::string_view text);
// The package's name: the text after the last "/", or after "local:".
[[nodiscard]] std::string_view package_display_name(std::string_view key);
// The local package a "local:<name>" key stands for.
[[nodiscard]] std::optional<std::string_view> local_package_name(std::string_view key);
// Whether the sidebar marks the script: a pattern the engine rejects.
[[nodiscard]] bool script_has_error(const Script& script);

}  // namespace korvel::ui::automations_window::model
