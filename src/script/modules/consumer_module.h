#pragma once

// The modules behind "korvel:state/…", "korvel:events/…" and
// "korvel:procedures/…": a few lines that build consumer handles through the
// `__korvel_interop_consumer` hook, one per handle the producer declares. A
// consumer module never runs the producer's code: a package's handles are
// those its entry module declares, as the engine read them before any
// isolate started.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "script/package/interop.h"
#include "script/package/package_names.h"

namespace korvel::script::modules {

// Each producer package's declared handles, in declaration order, by its
// folded key.
using ProducerHandles = std::map<package::PackageKey, std::vector<package::InteropHandle>>;

// The module text for a consumer URL ("korvel-state:///host/gmcp",
// "korvel-events:///pkg/<owner>/<package>?h=<handle>", ...). `producers`
// null: no package can be consumed here.
[[nodiscard]] Result<std::string> consumer_module_text(std::string_view url, const ProducerHandles* producers);

}  // namespace korvel::script::modules
