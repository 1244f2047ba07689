#pragma once

// Interop handles a module declares (createState, createEvent,
// createProcedure). Finding them needs the TypeScript parser, which the
// script platform brings; until then callers receive the extraction as a
// function and treat its absence as "no handles".

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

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

// Module URL and source text in; the handles, or the parser's diagnostic
// when the text does not parse. Never touches files.
using InteropExtractor = std::function<Result<InteropExtraction>(std::string_view module_url, std::string_view source)>;

}  // namespace korvel::script::package
