#include "script/modules/module_export_analyzer.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "script/modules/transpiler.h"

namespace korvel::script::modules {
namespace {

Result<std::vector<std::string>> names(const nlohmann::json& doc, const char* key) {
  std::vector<std::string> out;
  auto it = doc.find(key);
  if (it == doc.end() || !it->is_array()) return make_error(fmt::format("the export analysis has no {}", key));
  for (const auto& item : *it) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace

Result<std::shared_ptr<const AnalyzedModule>> KorvelModuleExportAnalyzer::parse_module(std::string_view url,
                                                                                       std::string_view text) const {
  if (!transpiler_) return make_error(fmt::format("{} cannot be analysed: this runtime has no TypeScript parser", url));
  auto answer = transpiler_->export_facts(url, text);
  if (!answer) return std::unexpected(answer.error());
  const nlohmann::json doc = nlohmann::json::parse(*answer, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return make_error(fmt::format("the export analysis of {} did not read", url));
  if (auto error = doc.find("error"); error != doc.end() && error->is_string()) return make_error(error->get<std::string>());
  auto module = std::make_shared<AnalyzedModule>();
  module->specifier = std::string(url);
  module->is_script = doc.value("is_script", false);
  auto cjs_exports = names(doc, "cjs_exports");
  auto cjs_reexports = names(doc, "cjs_reexports");
  auto es_exports = names(doc, "es_exports");
  auto es_reexports = names(doc, "es_reexports");
  for (auto* list : {&cjs_exports, &cjs_reexports, &es_exports, &es_reexports}) {
    if (!*list) return std::unexpected(list->error());
  }
  module->cjs = {std::move(*cjs_exports), std::move(*cjs_reexports)};
  module->es = {std::move(*es_exports), std::move(*es_reexports)};
  return std::shared_ptr<const AnalyzedModule>(std::move(module));
}

}  // namespace korvel::script::modules
