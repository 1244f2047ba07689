/*
 * Parses a package module's text and passes the parsed facts to the functions that read interop
 * handles, name them or blank their exports. The two functions with an optional result treat a
 * parse failure as no change, while extraction hands the error on. Only serve_text also reports
 * what it did, through the provider and the log.
 */
#include "script/modules/package_text.h"

#include <fmt/format.h>

#include "base/log.h"

namespace korvel::script::modules {

Result<package::InteropExtraction> extract_interop_handles(Transpiler& parser, std::string_view url,
                                                           std::string_view text) {
  auto facts = parser.parse_module(url, text);
  if (!facts) return std::unexpected(facts.error());
  return package::extract_handles(*facts, text);
}

std::optional<std::string> inject_inferred_handle_names(Transpiler& parser, std::string_view url,
                                                        std::string_view text) {
  if (!package::may_declare_handles(text)) return std::nullopt;
  auto facts = parser.parse_module(url, text);
  if (!facts) return std::nullopt;
  return package::inject_handle_names(*facts, text);
}

std::optional<std::string> serve_text(PackageProvider& provider, Transpiler& parser, const package::PackageKey& key,
                       std::string_view url, std::string_view text, bool is_entry) {
  // The cheap tests come first, so just a non-home entry module that may declare handles is
  // parsed. A parse failure is left to surface when the stored text is transpiled or run.
  if (!is_entry || provider.is_home_load(key) || !package::may_declare_handles(text)) return std::nullopt;
  auto facts = parser.parse_module(url, text);
  if (!facts) return std::nullopt;
  auto scrubbed = package::scrub_handle_exports(*facts, text);
  if (!scrubbed) return std::nullopt;
  provider.note_scrubbed(key);
  auto log = logger("korvel::script::modules");
  if (log->should_log(spdlog::level::warn)) {
    std::string names;
    for (const auto& name : scrubbed->removed) names += (names.empty() ? "" : ", ") + name;
    log->warn(
        "korvel: removed interop handle exports ({}) from the code-imported (non-home) copy of korvel://{}/{} — "
        "consume them via korvel:state/{}/{} (or korvel:events/…, korvel:procedures/…)",
        names, key.owner, key.package, key.owner, key.package);
  }
  return std::move(scrubbed->text);
}

}  // namespace korvel::script::modules
