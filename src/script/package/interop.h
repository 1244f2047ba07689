#pragma once

// Interop handles a module declares at its top level (createState,
// createDerived, createEvent, createProcedure imported from "korvel:core"),
// read from what the parser tells about the module (ModuleFacts): the
// listing with its diagnostics, the names injected before transpiling, and
// the export scrub of a package copy imported as plain code.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "script/package/module_facts.h"

namespace korvel::script::package {

enum class InteropKind { State, Event, Procedure };

struct InteropHandle {
  std::string name;
  std::string binding;
  InteropKind kind = InteropKind::State;
  bool exported = false;
  std::optional<std::string> type_text;
  std::optional<std::string> exported_type;
  std::optional<std::string> type_alias;
  std::optional<std::string> doc;

  friend bool operator==(const InteropHandle&, const InteropHandle&) = default;
};

struct InteropExtraction {
  std::vector<InteropHandle> handles;
  std::vector<std::string> duplicates;   // folded names declared twice for one kind
  std::vector<std::string> diagnostics;  // messages about declarations it could not read
};

// ASCII capitals lower-cased: how handle names are compared.
std::string fold_interop_name(std::string_view name);

// Whether the text can declare handles at all: it names "korvel:core" and
// one of the constructors. Modules that do not are never parsed.
bool may_declare_handles(std::string_view text);

// Local name -> kind, for each constructor imported from "korvel:core"
// (type-only imports skipped; a later import of a name wins).
std::vector<std::pair<std::string, InteropKind>> constructor_bindings(const ModuleFacts& facts);

// The handles of a parsed module with their export and duplicate checks.
InteropExtraction extract_handles(const ModuleFacts& facts, std::string_view text);

// The text with each unnamed top-level handle call given its binding's name
// as first argument, or nothing when no call needs one.
std::optional<std::string> inject_handle_names(const ModuleFacts& facts, std::string_view text);

struct ScrubbedText {
  std::string text;
  std::vector<std::string> removed;  // export names taken away, in source order
};
// The text with the exports of every handle binding taken away (blanked so
// lines keep their places), or nothing when no handle is exported.
std::optional<ScrubbedText> scrub_handle_exports(const ModuleFacts& facts, std::string_view text);

// Module URL and source text in; the handles, or the parser's diagnostic
// when the text does not parse. Never touches files.
using InteropExtractor = std::function<Result<InteropExtraction>(std::string_view module_url, std::string_view source)>;

}  // namespace korvel::script::package
