#pragma once

// What installing a registry package would bring: the permission union over
// the package and the code it uses (its published dependencies, which get no
// lock entry), the parameters it declares, its version floor, and the other
// packages its manifest's "requires" asks to have installed beside it, each
// with its own lock entry, consent and parameters. Resolution reads the
// registry and a copy of the lock only; nothing is written.
//
// Consent must cover everything that will load, so a dependency or a
// required package the registry cannot answer for refuses the install with
// its name instead of being left out of the union or the plan.
//
// This header holds the results, which the windows keep in their state; the
// coroutines that work them out against the registry are declared in
// install_closure.h.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script/package/parameter.h"
#include "script/package/permissions.h"
#include "script/package/semver.h"

namespace korvel::package_plan {

struct RequiresEdge {
  std::string owner;
  std::string name;
  std::optional<std::string> range;
  friend bool operator==(const RequiresEdge&, const RequiresEdge&) = default;
};

struct RequirerRange {
  std::string requirer;  // the requiring package's name, without owner
  std::optional<std::string> range;
  friend bool operator==(const RequirerRange&, const RequirerRange&) = default;
};

struct RequiredRoot {
  std::string specifier;  // "korvel://<owner>/<name>" as the registry spelled them
  std::string name;
  std::string version;
  script::package::PackagePermissions permissions;
  std::vector<script::package::PackageParameter> params;
  bool already_installed = false;  // the lock's version satisfies every requirer and is the one planned
  bool upgrade = false;            // in the lock, but another version is planned
  friend bool operator==(const RequiredRoot&, const RequiredRoot&) = default;
};

struct InstallResolution {
  std::string specifier;
  std::string owner;
  std::string name;
  std::string version;
  script::package::PackagePermissions permissions;
  std::vector<script::package::PackageParameter> params;
  std::vector<RequiredRoot> required;
  std::vector<std::string> notes;  // requires cycles met, no two equal
  std::optional<std::string> conflict;
  std::optional<std::string> refusal;
  // A dependency or required package whose permissions are unknown.
  std::optional<std::string> unresolved;
  // Why what it would load cannot run (a manifest that does not read).
  std::optional<std::string> cannot_run;

  // Whether the prompt may offer to install.
  bool installable() const { return !conflict && !refusal && !unresolved && !cannot_run; }
  friend bool operator==(const InstallResolution&, const InstallResolution&) = default;
};

// Whether `version` meets every range of `ranges` that asks for something;
// a range that does not read is met by no version.
bool satisfies_all(const script::package::Version& version, const std::vector<RequirerRange>& ranges);

// Why no version of `name` suits its requirers.
std::string conflict_text(std::string_view name, const std::vector<RequirerRange>& ranges);

}  // namespace korvel::package_plan
