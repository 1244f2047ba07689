#pragma once

// The module loader as a script runtime's module host: a runtime created
// with it resolves and loads the user's TypeScript and JavaScript graph
// through the loader, and maps error positions back to the TypeScript
// source through the source maps the loader keeps.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "script/modules/script_module_loader.h"
#include "script/js_runtime/module_host.h"

namespace korvel::script::modules {

class ModuleLoaderHost final : public script::js_runtime::ModuleHost {
 public:
  explicit ModuleLoaderHost(ModuleLoaderOptions options);

  Result<std::string> resolve(std::string_view specifier, std::string_view referrer,
                              script::js_runtime::ResolutionKind kind) override;
  Result<script::js_runtime::LoadedModule> load(std::string_view url, std::optional<std::string_view> referrer) override;

  ScriptModuleLoader& loader() { return loader_; }

 private:
  ScriptModuleLoader loader_;
};

// The host a runtime's options take.
std::shared_ptr<ModuleLoaderHost> make_module_loader_host(ModuleLoaderOptions options);

}  // namespace korvel::script::modules
