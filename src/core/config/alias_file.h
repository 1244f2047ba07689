#pragma once

// A server's saved aliases: `<home>/<server>/aliases/aliases.json`.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/config/home.h"
#include "core/config/script_lang.h"

namespace korvel::config {

// One saved alias; members in the order they are written.
struct AliasDefinition {
  // Regular expression matched against each command the user sends.
  std::string pattern;
  std::optional<std::string> script;
  // Folder path ("a/b") under which the automations window shows the alias.
  std::optional<std::string> package;
  bool enabled = true;
  ScriptLang language = ScriptLang::Plaintext;

  friend bool operator==(const AliasDefinition&, const AliasDefinition&) = default;
};

// Alias name to definition, iterated (and written) in byte order of the names.
using AliasMap = std::map<std::string, AliasDefinition>;

// A missing file is an empty set.
[[nodiscard]] Result<AliasMap> load_aliases(const Home& home, std::string_view server_name);
// Replaces the whole file; fails without writing when `aliases/` is missing.
[[nodiscard]] Status save_aliases(const Home& home, std::string_view server_name, const AliasMap& aliases);

// The file's text form, both ways (the reader's errors carry line and column).
[[nodiscard]] Result<AliasMap> parse_aliases(std::string_view text);
[[nodiscard]] Result<std::string> write_aliases(const AliasMap& aliases);

}  // namespace korvel::config
