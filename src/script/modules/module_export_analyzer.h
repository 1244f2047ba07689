#pragma once

// What a file exports, for the meeting of CommonJS and ES modules: whether
// it is a script (CommonJS) rather than an ES module, the names a CommonJS
// detector finds in it (assignments to exports and module.exports, object
// literals given to module.exports, property definitions on them; getters
// that do more than read a binding are left out) with the files it passes
// on whole (module.exports = require("./x"), __exportStar and kin), and
// the names and "export *" sources of its ES export items. Parsed by the
// TypeScript parser in the shared tooling isolate.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace korvel::script::modules {

class Transpiler;

struct ExportLists {
  std::vector<std::string> exports;
  std::vector<std::string> reexports;
};

struct AnalyzedModule {
  std::string specifier;
  bool is_script = false;
  ExportLists cjs;  // sorted, without duplicates
  ExportLists es;   // in source order
};

class KorvelModuleExportAnalyzer {
 public:
  explicit KorvelModuleExportAnalyzer(std::shared_ptr<Transpiler> transpiler) : transpiler_(std::move(transpiler)) {}
  // The media type comes from the URL's extension; a leading byte order
  // mark is dropped. A text analysed before (in any runtime of the
  // process) is answered from memory. A file that does not parse (a .cjs file is parsed as a
  // script, so an import declaration in it does not) answers the parser's
  // diagnostic with its position.
  [[nodiscard]] Result<std::shared_ptr<const AnalyzedModule>> parse_module(std::string_view url,
                                                                           std::string_view text) const;

 private:
  Result<std::shared_ptr<const AnalyzedModule>> analyse(std::string_view url, std::string_view text) const;

  std::shared_ptr<Transpiler> transpiler_;
};

}  // namespace korvel::script::modules
