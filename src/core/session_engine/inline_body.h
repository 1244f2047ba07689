#pragma once

// The source an inline trigger or alias body is compiled from. Free names in
// a body resolve against the user API object first, then the globals. The
// plain form says so with `with (api) { body }`, which makes every name in
// the body a dynamic lookup. When the API's members are fixed (the object is
// frozen on a binding that cannot change) and the body only reads the
// members it names, the same resolution is a block that binds each named
// member as a constant and runs the body in an inner block: names then
// resolve statically, and the body's completion value is the script's as
// before. Either way the body starts on the second line.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::session_engine {

enum class ApiMember { None, Data, Other };

// How the API object holds a name: not at all, as an own data property, or
// otherwise (an accessor, through its prototype).
using ApiMemberLookup = std::function<ApiMember(std::string_view name)>;

// The names a body could use as free names, each once: identifiers not
// after a `.`; nothing when the body resolves names in a way that a scan
// cannot see (`eval`, `with`, escaped identifiers).
struct BodyNames {
  bool scannable = true;
  std::vector<std::string> read;     // names used only as reads
  std::vector<std::string> written;  // names assigned, declared or deleted
};
[[nodiscard]] BodyNames body_names(std::string_view body);

// Whether a body could see its fire's `matches`, directly or through code
// it calls. False only for a body the bound form compiles (`lookup` not
// empty) whose every free name is a literal, a statement keyword, or a call
// of `send` or `echo` held by the API as data: the program's own operations,
// which read no script's globals. Strings and comments are skipped; anything
// else (a property access, a template literal, a regular expression, an
// object or a block, any other name) counts as a reader.
[[nodiscard]] bool body_reads_matches(std::string_view body, const ApiMemberLookup& lookup);

// `lookup` empty: the API's members may change, so the plain form.
[[nodiscard]] std::string inline_body_source(std::string_view body, const ApiMemberLookup& lookup);

}  // namespace korvel::session_engine
