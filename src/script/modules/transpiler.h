#pragma once

// Turns a module's text into the JavaScript the engine runs: TypeScript and
// JSX become plain JavaScript with a separate source map, everything else
// passes through unchanged.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "script/package/module_facts.h"

namespace korvel::script::modules {

struct TranspileOutput {
  std::string code;
  std::optional<std::string> source_map;  // JSON source map with the source text embedded
};

class Transpiler {
 public:
  virtual ~Transpiler() = default;
  // Synchronous; a parse or emit failure is answered with the compiler's
  // diagnostic, positions in the module's own text.
  [[nodiscard]] virtual Result<TranspileOutput> transpile(std::string_view url, std::string_view text) = 0;
  // The module's top level as interop handles need it, parsed with the media
  // type its URL gives (TypeScript when none); the parser's diagnostic when
  // it does not parse. A transpiler without a parser answers with an error.
  [[nodiscard]] virtual Result<package::ModuleFacts> parse_module(std::string_view url, std::string_view text);
  // What the module exports, as the parser's JSON answer (see
  // KorvelModuleExportAnalyzer); the media type comes from the URL.
  [[nodiscard]] virtual Result<std::string> export_facts(std::string_view url, std::string_view text);

  // TypeScript known by a name rather than a module URL (a saved
  // automation's body); diagnostics and the map name it by `name`.
  [[nodiscard]] virtual Result<TranspileOutput> transpile_typescript(std::string_view name, std::string_view text) = 0;
  // Gives back what earlier transpiles left behind, once a batch of them is
  // done (a module set loaded).
  virtual void release_garbage() {}
};

}  // namespace korvel::script::modules
