#pragma once

// What a runtime is asked to load and what it reports having loaded; the
// engine folds the reports of a session's isolates into its summary notices.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "script/package/parameter.h"
#include "script/package/permissions.h"
#include "script/package/package_names.h"

namespace korvel::script::js_runtime {

// The first message of a module set that failed before any of it ran.
inline constexpr std::string_view kModuleSetNotLoaded = "failed to load korvel module set";
// The URL of the synthetic module that imports the whole set.
inline constexpr std::string_view kModuleSetUrl = "file:///korvel-modules.js";

struct ModuleSet {
  std::vector<std::string> module_urls;         // the user's module entry files, as file: URLs
  std::vector<std::string> package_specifiers;  // "korvel://owner/name[/subpath]"
};

struct LoadedPackageInfo {
  std::string version;
  std::string integrity;
  std::vector<package::PackageParameter> params;
  std::vector<std::string> hosts;
  package::PackagePermissions permissions;

  friend bool operator==(const LoadedPackageInfo&, const LoadedPackageInfo&) = default;
};

struct LoadedModuleInfo {
  std::string specifier;
  std::optional<LoadedPackageInfo> package;
  bool is_package_specifier = false;

  friend bool operator==(const LoadedModuleInfo&, const LoadedModuleInfo&) = default;
};

// A user module left out of its set: one of its imports failed, or it names
// a package that cannot be had here (the error then carries an
// UnavailablePackage detail).
struct SkippedModule {
  std::string url;
  Error error;
};

struct LoadReport {
  std::vector<LoadedModuleInfo> modules;  // module URLs first, then package specifiers, each in order
};

// The part of the session's package provider that a report asks: the
// resolved version of a package, copied out.
class ResolvedPackageLookup {
 public:
  virtual ~ResolvedPackageLookup() = default;
  // `key` as the specifier writes it, not case-folded.
  virtual std::optional<LoadedPackageInfo> get_resolved(const package::PackageKey& key) const = 0;
};

// The text of the synthetic module that imports the whole set in order.
std::string module_set_text(const ModuleSet& set);

LoadReport build_load_report(const ResolvedPackageLookup* provider, const ModuleSet& set);

// Adds the report's user modules to `count` and a label per package
// specifier ("tools@1.2.0", or the bare name or text without package info).
void fold_load_report(const std::vector<LoadedModuleInfo>& modules, std::size_t& count,
                      std::vector<std::string>& labels);

}  // namespace korvel::script::js_runtime
