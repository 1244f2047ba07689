#include "script/package/resolved_package.h"

#include <array>

#include <fmt/format.h>

namespace korvel::script::package {

const PackageModule* ResolvedPackage::module_at(std::string_view subpath) const {
  for (const auto& module : modules) {
    if (module.subpath == subpath) return &module;
  }
  return nullptr;
}

Result<const PackageModule*> ResolvedPackage::resolve_module(const std::optional<std::string>& subpath) const {
  std::string base = subpath ? *subpath : manifest.entry.value_or("");
  while (base.starts_with('/')) base.erase(0, 1);
  while (base.ends_with('/')) base.pop_back();
  static constexpr std::array<std::string_view, 5> kExtensions = {".ts", ".js", ".tsx", ".jsx", ".json"};
  std::vector<std::string> candidates;
  if (!base.empty()) {
    candidates.push_back(base);
    for (auto ext : kExtensions) candidates.push_back(base + std::string(ext));
  }
  const std::string dir = base.empty() ? "" : base + "/";
  for (std::string_view stem : {"index", "mod"}) {
    for (auto ext : kExtensions) candidates.push_back(dir + std::string(stem) + std::string(ext));
  }
  for (const auto& candidate : candidates) {
    if (const PackageModule* module = module_at(candidate)) return module;
  }
  return make_error(fmt::format("package {} has no module for {}", package, base.empty() ? "<entry>" : base));
}

}  // namespace korvel::script::package
