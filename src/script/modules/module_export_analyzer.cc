/*
 * Turns the transpiler's JSON answer about a module's exports into an AnalyzedModule and shares
 * the result between runtimes. parse_module asks the cache first and calls analyse on a miss;
 * analyse reads the JSON without touching the cache. The mutex guards the map but not the
 * analysis, so parsing does not hold up other threads, and two of them may analyse one text at the
 * same time.
 */
#include "script/modules/module_export_analyzer.h"

#include <mutex>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/sha256.h"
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

// Analyses by the file's kind and the SHA-256 of its text, for the whole
// process: an installed package's files are analysed once, whichever
// runtime loads them next. Emptied when it grows past its cap.
struct AnalysisCache {
  static constexpr std::size_t kCap = 8192;
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<const AnalyzedModule>> entries;
};

AnalysisCache& analysis_cache() {
  static AnalysisCache cache;
  return cache;
}

// The kind is everything from the first dot of the last path part, with query and fragment cut
// off: "/lib/a.d.ts?x=1" gives ".d.ts:" and the hash. The same text under ".ts" and ".js"
// therefore gets two entries.
std::string cache_key(std::string_view url, std::string_view text) {
  std::string_view path = url.substr(0, url.find_first_of("?#"));
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find('.');
  return std::string(dot == std::string_view::npos ? std::string_view() : name.substr(dot)) + ":" + sha256_hex(text);
}

}  // namespace

Result<std::shared_ptr<const AnalyzedModule>> KorvelModuleExportAnalyzer::parse_module(std::string_view url,
                                                                                       std::string_view text) const {
  if (!transpiler_) return make_error(fmt::format("{} cannot be analysed: this runtime has no TypeScript parser", url));
  const std::string key = cache_key(url, text);
  {
    auto& cache = analysis_cache();
    std::lock_guard lock(cache.mutex);
    if (auto found = cache.entries.find(key); found != cache.entries.end()) {
      // An entry carries the URL it was first analysed under. Shared entries must not change, so
      // another URL with the same text gets its own copy, which is not stored.
      if (found->second->specifier == url) return found->second;
      auto copy = std::make_shared<AnalyzedModule>(*found->second);
      copy->specifier = std::string(url);
      return std::shared_ptr<const AnalyzedModule>(std::move(copy));
    }
  }
  auto analysed = analyse(url, text);
  if (!analysed) return analysed;
  auto& cache = analysis_cache();
  std::lock_guard lock(cache.mutex);
  // Clearing drops the cache's references only; modules already handed out live on through their
  // shared pointers. If another thread stored the key meanwhile, emplace keeps that entry.
  if (cache.entries.size() >= AnalysisCache::kCap) cache.entries.clear();
  cache.entries.emplace(key, *analysed);
  return analysed;
}

Result<std::shared_ptr<const AnalyzedModule>> KorvelModuleExportAnalyzer::analyse(std::string_view url,
                                                                                  std::string_view text) const {
  auto answer = transpiler_->export_facts(url, text);
  if (!answer) return std::unexpected(answer.error());
  const nlohmann::json doc = nlohmann::json::parse(*answer, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return make_error(fmt::format("the export analysis of {} did not read", url));
  // Tested before the lists, since an answer that reports an error could otherwise fail on a
  // missing list and lose its message.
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
