#pragma once

// What a session's plan of isolates reads of the rest of the program; the
// records it names are in `core/package_plan/isolate_plan.h`.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "script/package/interop.h"

namespace korvel::package_plan {

struct LocalPackage;
struct InstalledPackageTypes;

// What the plan reads of the rest of the program. Each service may be left
// empty: no local packages, no workspace to write, no handles.
struct PlanServices {
  // The local package of that name: nothing when there is none.
  std::function<Result<std::optional<LocalPackage>>(std::string_view name)> load_local_package;
  // Writes the editor's TypeScript workspace of a server folder.
  std::function<Status(const std::filesystem::path& server_dir, const std::vector<InstalledPackageTypes>&)>
      ensure_script_tsconfig_in;
  script::package::InteropExtractor extract_interop_handles;
};

}  // namespace korvel::package_plan
