#pragma once

// TypeScript declarations (.d.ts) of a package's modules, made by the
// compiler the program carries, with no file system and no network: the
// compiler and its standard library run in a script runtime of their own.
//
// Blocking: run it on a worker thread that drives no event loop. The first
// call on a thread loads the compiler into a runtime kept for that thread,
// with the library files parsed once; later calls on the thread reuse it.

#include <map>
#include <string>
#include <vector>

#include "base/error.h"

namespace korvel::script::dts {

using FileTexts = std::map<std::string, std::string>;  // file name -> text

struct GeneratedDeclarations {
  FileTexts files;  // emitted name without the leading "/" ("index.d.ts") -> text
  std::vector<std::string> diagnostics;  // before emit, then of emit; each flattened to one text

  friend bool operator==(const GeneratedDeclarations&, const GeneratedDeclarations&) = default;
};

// Compiles `sources` and then `overrides` (an entry of the second replaces
// one of the first with the same name). Type errors come back as
// diagnostics; the error's outer text names the stage that failed ("construct
// dts generator runtime", "load typescript.js", "run dts driver", ...).
[[nodiscard]] Result<GeneratedDeclarations> generate_declarations(const FileTexts& sources,
                                                                  const FileTexts& overrides);

}  // namespace korvel::script::dts
