#pragma once

// What a permission set lets a package do, and what it does not, as the
// lines the consent prompt and the package scenes show. Every flag that
// lets a package reach beyond its sandbox has a can-line, so a package that
// may use one never reads as fully sandboxed.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/package/capabilities.h"
#include "script/package/permissions.h"

namespace korvel::package_plan {

inline constexpr std::string_view kFullySandboxed = "Runs fully sandboxed — no access to your files, network, or system.";

struct CanLine {
  std::string text;
  std::optional<std::string> detail;  // the host, path or variable the line is about
  friend bool operator==(const CanLine&, const CanLine&) = default;
};

std::vector<CanLine> permission_can_lines(const script::package::PackagePermissions& permissions);
std::vector<std::string> korvel_cannot_lines(const script::package::KorvelCapabilities& flags);
// The prompt's list under "It will NOT be able to:" (or, for a set with no
// can-line, "It also can't:").
std::vector<std::string> consent_cannot_lines(const script::package::PackagePermissions& permissions);

// False only for a data-folder path that climbs out of it with "..".
bool path_grant_enforced(std::string_view path);
// "$DATA" shown as "<data>".
std::string pretty_path(std::string_view path);

}  // namespace korvel::package_plan
