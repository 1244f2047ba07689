#pragma once

// The modules behind "korvel:state/…", "korvel:events/…" and
// "korvel:procedures/…": a few lines that build consumer handles through the
// `__korvel_interop_consumer` hook, one per handle the producer declares. A
// consumer module never runs the producer's code: a package's handles are
// those its entry module declares, as the engine read them before any
// isolate started.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "script/package/interop.h"
#include "script/package/package_names.h"
#include "script/package/resolved_package.h"

namespace korvel::script::modules {

// Each producer package's declared handles, in declaration order, by its
// folded key.
using ProducerHandles = std::map<package::PackageKey, std::vector<package::InteropHandle>>;

// How a producer that is not among the known ones is had: the package
// fetched (never started) and the handles its entry module declares read.
struct ProducerFetch {
  std::function<Result<std::shared_ptr<const package::ResolvedPackage>>(const package::PackageKey&)> fetch;
  package::InteropExtractor extract;
};

// The module text for a consumer URL ("korvel-state:///host/gmcp",
// "korvel-events:///pkg/<owner>/<package>?h=<handle>", ...). A producer
// package is looked up in `producers`, else fetched with `fetch`; neither
// given: no package can be consumed here.
[[nodiscard]] Result<std::string> consumer_module_text(std::string_view url, const ProducerHandles* producers,
                                                       const ProducerFetch* fetch = nullptr);

}  // namespace korvel::script::modules
