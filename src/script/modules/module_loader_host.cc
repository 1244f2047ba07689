#include "script/modules/module_loader_host.h"

namespace korvel::script::modules {
namespace {

ResolutionKind loader_kind(script::js_runtime::ResolutionKind kind) {
  switch (kind) {
    case script::js_runtime::ResolutionKind::MainModule: return ResolutionKind::MainModule;
    case script::js_runtime::ResolutionKind::StaticImport: return ResolutionKind::Import;
    case script::js_runtime::ResolutionKind::DynamicImport: return ResolutionKind::DynamicImport;
  }
  return ResolutionKind::Import;
}

}  // namespace

ModuleLoaderHost::ModuleLoaderHost(ModuleLoaderOptions options) : loader_(std::move(options)) {}

Result<std::string> ModuleLoaderHost::resolve(std::string_view specifier, std::string_view referrer,
                                              script::js_runtime::ResolutionKind kind) {
  return loader_.resolve(specifier, referrer, loader_kind(kind));
}

Result<script::js_runtime::LoadedModule> ModuleLoaderHost::load(std::string_view url, std::optional<std::string_view> referrer) {
  auto source = loader_.load(url, referrer);
  if (!source) return std::unexpected(std::move(source.error()));
  script::js_runtime::LoadedModule out;
  out.kind = source->type == ModuleType::Json ? script::js_runtime::ModuleKind::Json : script::js_runtime::ModuleKind::JavaScript;
  out.code = std::move(source->code);
  // Only modules loaded from files and the web keep a map: errors in
  // package modules name the package and version instead.
  out.source_map = loader_.get_source_map(source->url);
  out.url = std::move(source->url);
  return out;
}

std::shared_ptr<ModuleLoaderHost> make_module_loader_host(ModuleLoaderOptions options) {
  return std::make_shared<ModuleLoaderHost>(std::move(options));
}

}  // namespace korvel::script::modules
