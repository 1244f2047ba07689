#pragma once

// The module loader of one script runtime: resolves every import a script
// writes to a module URL, applies the isolate's import policy and the rule
// that a package uses only the packages its manifest declares, and loads
// the module behind a URL (the program's virtual modules, package modules,
// local files, web modules), transpiling TypeScript and keeping the source
// maps. It is the runtime's module host as it is: a runtime created with it
// resolves and loads the user's TypeScript and JavaScript graph through it,
// and maps error positions back to the TypeScript source through the maps
// the loaded modules carry. Owned by its runtime and used only on that
// runtime's thread.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "script/modules/import_provider.h"
#include "script/modules/jsr_import_provider.h"
#include "script/modules/npm_services.h"
#include "script/modules/package_provider.h"
#include "script/js_runtime/source_map.h"
#include "script/modules/consumer_module.h"
#include "script/modules/transpiler.h"
#include "script/package/interop.h"
#include "script/package/permissions.h"
#include "script/package/package_names.h"
#include "script/js_runtime/load_report.h"
#include "script/js_runtime/module_host.h"

namespace korvel::script::modules {

// The synthetic module through which a runtime imports the user's module set.
inline constexpr std::string_view kModuleSetUrl = js_runtime::kModuleSetUrl;

struct ModuleLoaderOptions {
  // Imports without a usable referrer resolve against it.
  std::filesystem::path working_dir;
  bool allow_https = true;
  package::ImportPolicy import_policy = package::ImportPolicy::Any;
  // Set for package isolates: a web module is loaded only when its URL pins
  // the body's SHA-256 ("#sha256-<64 hex digits>") and the body matches.
  bool web_imports_need_pin = false;
  std::shared_ptr<PackageProvider> package_provider;
  // Absent: TypeScript and JSX modules fail to load, saying so.
  std::shared_ptr<Transpiler> transpiler;
  // Where JSR packages come from; the registry's host is the one web host
  // the "registries" import policy admits.
  JsrSettings jsr;
  // Absent: a JsrImportProvider with `jsr`.
  std::unique_ptr<ImportProvider> import_provider;
  // What the consumer modules of each producer package export. Absent: no
  // package can be consumed.
  std::shared_ptr<const ProducerHandles> producer_handles;
  // The runtime's npm cache; empty: "npm:" imports fail, saying so.
  std::filesystem::path npm_root;
  // Empty: NPM_CONFIG_REGISTRY, else npm's public registry.
  std::string npm_registry;
};

class ScriptModuleLoader final : public js_runtime::ModuleHost {
 public:
  explicit ScriptModuleLoader(ModuleLoaderOptions options);
  static ScriptModuleLoader with_npm_and_packages(ModuleLoaderOptions options) {
    return ScriptModuleLoader(std::move(options));
  }

  // `referrer` is the importing module's URL, possibly empty or ".".
  [[nodiscard]] Result<std::string> resolve(std::string_view specifier, std::string_view referrer,
                                            js_runtime::ResolutionKind kind) override;
  [[nodiscard]] Result<std::string> resolve_kind_scheme(package::InteropKind kind, std::string_view rest,
                                                        std::string_view referrer);
  [[nodiscard]] Status enforce_import_allowed(std::string_view url) const;
  [[nodiscard]] Status enforce_declared_korvel_dep(const package::KorvelSpecifier& spec, std::string_view referrer,
                                                   bool consuming) const;

  // Registry documents and web modules come through `post` once fetched.
  void resolve_async(std::string specifier, std::string referrer, js_runtime::ResolutionKind kind,
                     js_runtime::PostToRuntime post, js_runtime::Answer<std::string> done) override;
  void load_async(std::string url, std::optional<std::string> referrer, js_runtime::PostToRuntime post,
                  js_runtime::Answer<js_runtime::LoadedModule> done) override;

  // The plain forms wait while a web module or registry document is fetched
  // (on a thread of its own) or a package is fetched by the provider. Only
  // modules loaded from files and the web carry a source map: errors in
  // package modules name the package and version instead.
  [[nodiscard]] Result<js_runtime::LoadedModule> load(std::string_view url,
                                          std::optional<std::string_view> referrer = {}) override;
  std::optional<Result<std::string>> resolve_require(std::string_view specifier, std::string_view from_file) override;
  bool installed_file(std::string_view path) const override;
  KorvelNpmServices* npm() { return npm_.get(); }

  // The source map of a module loaded from a file or the web.
  std::optional<std::string> get_source_map(std::string_view url) const;
  // A position (1-based) in the JavaScript a module was loaded as, in the
  // module's own source; nothing for a module without a map, or a position
  // the map does not cover. Maps are read once, on first use.
  std::optional<js_runtime::SourcePosition> original_position(std::string_view url, std::uint32_t line,
                                                  std::uint32_t column) const;

 private:
  Result<js_runtime::LoadedModule> load_marker(std::string_view url);
  Result<js_runtime::LoadedModule> load_canonical(std::string_view url);
  // Everything but the provider's and the web's modules, which wait for the network.
  Result<js_runtime::LoadedModule> load_now(std::string_view url, std::optional<std::string_view> referrer);
  Result<js_runtime::LoadedModule> load_file(std::string_view url);
  void load_web(std::string url, const js_runtime::PostToRuntime& post, js_runtime::Answer<js_runtime::LoadedModule> done);
  // A file's or fetched module's text as the module it is.
  Result<js_runtime::LoadedModule> from_text(std::string_view url, std::string text);
  Result<std::string> resolve_locally(std::string_view specifier, std::string_view referrer, std::string& base);
  HopCheck hop_check() const;
  // An installed npm package's file as the module it is.
  Result<js_runtime::LoadedModule> npm_module(const NpmFile& file);
  // Served as `serve_text` says (the entry module flagged), then transpiled.
  Result<js_runtime::LoadedModule> serve_package_module(const package::ResolvedPackage& package,
                                                        const package::PackageModule& module, std::string canonical);
  Result<TranspileOutput> transpile(std::string_view url, std::string_view text);

  ModuleLoaderOptions options_;
  std::unique_ptr<KorvelNpmServices> npm_;
  std::map<std::string, std::string, std::less<>> source_maps_;
  mutable std::map<std::string, std::optional<js_runtime::SourceMap>, std::less<>> parsed_maps_;
};

}  // namespace korvel::script::modules
