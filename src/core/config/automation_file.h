#pragma once

// What the per-server files of saved aliases, hotkeys and triggers share: a
// JSON object from name to definition in `<home>/<server>/<kind>/<kind>.json`;
// a missing file is an empty set, any error fails the whole file, and the
// writer replaces the whole file and never creates the kind's directory.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/config/home.h"
#include "base/json/json_reader.h"
#include "base/json/pretty_writer.h"
#include "base/json/read_values.h"

namespace korvel::config::automation_file {

struct Kind {
  std::string_view dir;        // "aliases"
  std::string_view file;       // "aliases.json"
  std::string_view dir_label;  // "Aliases", as in "Aliases directory not found ..."
};

// The file's text, or nullopt when there is none. Fails with
// "Failed to read <file> for server '<server>'" around the cause; text that
// is not UTF-8 fails here too, not in the parse.
[[nodiscard]] Result<std::optional<std::string>> read(const Home& home, std::string_view server, const Kind& kind);

// "Failed to parse <file> for server '<server>'" around `cause`.
[[nodiscard]] Error parse_failure(std::string_view server, const Kind& kind, Error cause);

// Replaces the file with `text` (written to a temporary sibling and renamed
// into place). Fails without writing when the kind's directory is missing. A
// file there that `loads` rejects is first kept aside as a .bad copy.
[[nodiscard]] Status write(const Home& home, std::string_view server, const Kind& kind,
                           const Result<std::string>& text, const std::function<bool(std::string_view)>& loads);

// The members of one definition object, for duplicate and missing checks.
class Fields {
 public:
  Fields(std::initializer_list<std::string_view> names) : names_(names), seen_(names.size(), false) {}
  // Index of a known member, or nullopt for one to ignore. A known member
  // given twice is "duplicate field `<name>`".
  [[nodiscard]] Result<std::optional<std::size_t>> take(json::JsonReader& reader, std::string_view key);
  bool seen(std::size_t index) const { return seen_[index]; }

 private:
  std::vector<std::string_view> names_;
  std::vector<bool> seen_;
};

// Walks one definition object (`what` names it in type errors, "struct
// AliasDefinition"): a member named in `fields` goes to `read_field` with its
// index; any other member is skipped.
[[nodiscard]] Status read_fields(json::JsonReader& reader, std::string_view what, Fields& fields,
                                 const std::function<Status(std::size_t)>& read_field);

// Read as every JSON record reads them.
using json::assign;
using json::read_optional_text;
using json::read_text_list;

// Parses the top-level object: each value read by `read_definition`; a name
// given twice keeps its later definition; only white space may follow.
template <class Def>
[[nodiscard]] Result<std::map<std::string, Def>> parse_map(
    std::string_view text, const std::function<Result<Def>(json::JsonReader&)>& read_definition) {
  json::JsonReader reader(text);
  std::map<std::string, Def> out;
  if (auto st = reader.begin_object("a map"); !st) return std::unexpected(st.error());
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    auto def = read_definition(reader);
    if (!def) return std::unexpected(def.error());
    out.insert_or_assign(std::move(**key), std::move(*def));
  }
  if (auto st = reader.finish(); !st) return std::unexpected(st.error());
  return out;
}

// The definitions saved for `server`: none when the file is missing; a file
// that does not parse fails with "Failed to parse <file> for server '<server>'".
template <class Map>
[[nodiscard]] Result<Map> load(const Home& home, std::string_view server, const Kind& kind,
                               Result<Map> (*parse)(std::string_view)) {
  auto text = read(home, server, kind);
  if (!text) return std::unexpected(text.error());
  if (!*text) return Map{};
  auto map = parse(**text);
  if (!map) return std::unexpected(parse_failure(server, kind, std::move(map.error())));
  return map;
}

void write_optional_text(json::PrettyWriter& w, std::string_view key, const std::optional<std::string>& text);

}  // namespace korvel::config::automation_file
