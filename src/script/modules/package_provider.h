#pragma once

// What the module loader needs of the session's package provider: fetching
// a package (against the local packages, the package cache and the
// registry), the versions already fetched, and the notes it keeps about how
// packages were imported. The provider lives in the core; this is its face
// towards the script runtime. Every call is made on the runtime's thread.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "script/package/resolved_package.h"
#include "script/package/package_names.h"
#include "script/js_runtime/load_report.h"

namespace korvel::script::modules {

// As a ResolvedPackageLookup it answers the version now chosen for a
// package, for the runtime's load report.
class PackageProvider : public js_runtime::ResolvedPackageLookup {
 public:

  // Fetches and records the package for `importer` (none: the user's own
  // code). Errors carry the package error's text.
  [[nodiscard]] virtual Result<std::shared_ptr<const package::ResolvedPackage>> resolve_package(
      const package::PackageKey& key, const std::optional<package::ReferrerRef>& importer) = 0;
  // Fetches a producer package for a consumer module, with no importer and
  // recording nothing: the consumer never runs it. None fetches by default.
  [[nodiscard]] virtual Result<std::shared_ptr<const package::ResolvedPackage>> resolve_package_for_stub(
      const package::PackageKey& key) {
    return make_error(fmt::format("no package source for korvel://{}/{}", key.owner, key.package));
  }
  // An already fetched version, never fetching; nullptr when there is none.
  virtual std::shared_ptr<const package::ResolvedPackage> get_cached(const package::PackageKey& key,
                                                            std::string_view version) const = 0;
  virtual void note_user_code_import(const package::PackageKey& key) = 0;
  // Whether the package's installed (home) instance runs in this isolate.
  virtual bool is_home_load(const package::PackageKey& key) const = 0;
  virtual void note_scrubbed(const package::PackageKey& key) = 0;

  // What the engine tells the user about after a load; none has a side
  // effect. Every package resolved for this runtime, once, sorted by owner
  // then name.
  virtual std::vector<package::PackageKey> loaded_packages() const = 0;
  // Packages whose interop handle exports were removed because code
  // imported them, each once.
  virtual std::vector<package::PackageKey> scrubbed_packages() const = 0;
  // Packages the user's own scripts or local modules imported by code, each
  // once.
  virtual std::vector<package::PackageKey> user_code_imports() const = 0;
};

}  // namespace korvel::script::modules
