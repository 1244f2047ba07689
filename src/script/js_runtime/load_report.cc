/*
 * Writes a module set out as one import statement per line, builds the report that lists the same
 * entries in the same order, and folds a report into a module count and package labels.
 */
#include "script/js_runtime/load_report.h"

#include <fmt/format.h>

namespace korvel::script::js_runtime {

std::string module_set_text(const ModuleSet& set) {
  std::string out;
  auto line = [&out](const std::string& specifier) {
    if (!out.empty()) out += '\n';
    out += fmt::format("import '{}';", specifier);
  };
  for (const auto& url : set.module_urls) line(url);
  for (const auto& specifier : set.package_specifiers) line(specifier);
  return out;
}

LoadReport build_load_report(const ResolvedPackageLookup* provider, const ModuleSet& set) {
  LoadReport report;
  for (const auto& url : set.module_urls) report.modules.push_back({url, std::nullopt, false});
  for (const auto& text : set.package_specifiers) {
    LoadedModuleInfo info{text, std::nullopt, true};
    // Text that does not parse, or a null provider, still gets its entry in the report, just
    // without package info.
    if (auto specifier = package::KorvelSpecifier::parse(text); specifier && provider != nullptr) {
      info.package = provider->get_resolved(specifier->package_key());
    }
    report.modules.push_back(std::move(info));
  }
  return report;
}

void fold_load_report(const std::vector<LoadedModuleInfo>& modules, std::size_t& count,
                      std::vector<std::string>& labels) {
  for (const auto& module : modules) {
    if (!module.is_package_specifier) {
      ++count;
      continue;
    }
    auto specifier = package::KorvelSpecifier::parse(module.specifier);
    std::string label = specifier ? specifier->package : module.specifier;
    labels.push_back(module.package ? fmt::format("{}@{}", label, module.package->version) : std::move(label));
  }
}

}  // namespace korvel::script::js_runtime
