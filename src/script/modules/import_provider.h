#pragma once

// A second opinion the module loader asks after its own resolution: the
// place where registry specifiers ("jsr:") become the URLs of real files,
// and where a provider may serve a URL's module itself.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "script/js_runtime/module_host.h"

namespace korvel::script::modules {

class ImportProvider {
 public:
  virtual ~ImportProvider() = default;
  // Nothing: not handled, the loader's own answer stands.
  virtual std::optional<Result<std::string>> resolve(std::string_view url, std::string_view referrer,
                                                     js_runtime::ResolutionKind kind) = 0;
  virtual std::optional<Result<js_runtime::LoadedModule>> load(std::string_view url) {
    (void)url;
    return std::nullopt;
  }
};

// Until the JSR client exists: "jsr:" URLs pass resolution (the import
// policy has already judged them) and fail when loaded, saying so.
class PendingJsrImportProvider final : public ImportProvider {
 public:
  std::optional<Result<std::string>> resolve(std::string_view url, std::string_view referrer,
                                             js_runtime::ResolutionKind kind) override;
  std::optional<Result<js_runtime::LoadedModule>> load(std::string_view url) override;
};

}  // namespace korvel::script::modules
