#pragma once

// What a session's script engine will run for a game server, decided before
// any isolate exists: the user's own modules for the main isolate, the
// enabled packages split into trusted (unsandboxed) and sandboxed ones, and
// what the editor workspace must know about every installed package. As a
// side effect the plan refreshes the mirror of installed packages' entry and
// declaration files under <server>/.korvel/packages. Building a plan never
// fails: problems are logged and leave their piece empty.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "core/package_plan/package_cache.h"
#include "core/package_plan/plan_services.h"
#include "script/package/interop.h"
#include "script/package/manifest.h"
#include "script/package/parameter.h"
#include "script/package/package_names.h"

namespace korvel::package_plan {

// The typings record of one installed package for the editor workspace.
struct InstalledPackageTypes {
  std::string owner;
  std::string name;
  std::string types_subpath;  // relative to the package root
  std::vector<script::package::InteropHandle> handles;
  bool local = false;

  friend bool operator==(const InstalledPackageTypes&, const InstalledPackageTypes&) = default;
};

struct IsolatePlan {
  std::vector<std::string> main_modules;  // file: URLs, in listing order
  // Why a script file of the modules folder was left out (a symbolic link):
  // one line each, for the session to show.
  std::vector<std::string> skipped_modules;
  std::vector<std::string> trusted_specifiers;
  std::vector<std::string> sandboxed_specifiers;
  std::vector<InstalledPackageTypes> package_types;
  // Folded key -> runs sandboxed; the later of two entries that fold alike wins.
  std::map<PackageKey, bool> sandboxed_by_key;
};

struct LocalModule {
  std::string subpath;
  std::string contents;
};

// A package the user writes on this machine, in <server>/packages/<name>/.
struct LocalPackage {
  std::string name;
  std::filesystem::path folder;
  script::package::PackageManifest manifest;
  std::optional<std::string> readme;
  std::vector<LocalModule> modules;  // sorted by subpath
};

struct PlanRequest {
  std::filesystem::path home;
  std::string server;                   // the server's folder name under the home
  std::optional<std::string> nickname;  // of the signed-in account, when known
};

IsolatePlan build_isolate_plan(const PlanRequest& request, const PlanServices& services = {});

// The entry's module: the entry itself when it is listed and not a
// declaration, else the first listed of index.ts, index.tsx, index.js,
// index.jsx, mod.ts; nothing for a non-declaration entry and no modules.
std::optional<std::string> entry_source_subpath(std::string_view entry, const std::vector<std::string>& subpaths);
// "src/main.ts" -> "src/main.d.ts".
std::string entry_dts_subpath(std::string_view entry);
// "a.d.ts", "types/x.D.TS"; not "x.ts", "d.ts" or ".d.ts".
bool is_dts_subpath(std::string_view subpath);

// The handles the entry module declares; problems are logged, never returned.
std::vector<script::package::InteropHandle> extract_entry_handles(const script::package::InteropExtractor& extractor,
                                                         std::string_view owner, std::string_view name,
                                                         std::string_view subpath, std::string_view text);

// The packages that must not load because a required parameter is unset,
// each announced through `notice`. `missing_required_params` gives the unset
// required keys of one package, in declaration order.
std::set<PackageKey> blocked_by_required_params(
    const std::vector<std::pair<std::string, std::vector<script::package::PackageParameter>>>& declared,
    const std::function<std::vector<std::string>(
        std::string_view specifier, const std::vector<script::package::PackageParameter>&)>& missing_required_params,
    const std::function<void(std::string)>& notice);

}  // namespace korvel::package_plan
