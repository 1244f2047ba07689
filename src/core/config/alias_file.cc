/*
 * Turns a server's alias map into JSON text and back, leaving paths, file access and error context
 * to `automation_file`. Loading runs `parse_aliases`, which calls `read_definition` for each named
 * object, and the first error rejects the whole text. Saving passes the same parser along, to tell
 * whether the file about to be replaced could still be loaded.
 */
#include "core/config/alias_file.h"

#include <fmt/format.h>

#include "core/config/automation_file.h"
#include "base/json/json_reader.h"
#include "base/json/pretty_writer.h"

namespace korvel::config {
namespace {

constexpr automation_file::Kind kKind{"aliases", "aliases.json", "Aliases"};

Result<AliasDefinition> read_definition(json::JsonReader& reader) {
  // The enumerators are indexes into the name list below, so both must keep the same order:
  // "script" is found at 1, which is `kScript`.
  enum Field { kPattern, kScript, kPackage, kEnabled, kLanguage };
  automation_file::Fields fields{"pattern", "script", "package", "enabled", "language"};
  AliasDefinition def;
  auto st = automation_file::read_fields(reader, "struct AliasDefinition", fields, [&](std::size_t field) -> Status {
    switch (field) {
      case kPattern: return automation_file::assign(reader.read_string(), def.pattern);
      case kScript: return automation_file::assign(automation_file::read_optional_text(reader), def.script);
      case kPackage: return automation_file::assign(automation_file::read_optional_text(reader), def.package);
      case kEnabled: return automation_file::assign(reader.read_bool(), def.enabled);
      case kLanguage: return automation_file::assign(read_script_lang(reader), def.language);
    }
    return reader.skip_value();
  });
  if (!st) return std::unexpected(st.error());
  // Only `pattern` is required, and an empty string counts as given. An object with nothing else
  // yields an enabled plaintext alias without script or package.
  if (!fields.seen(kPattern)) return std::unexpected(reader.error("missing field `pattern`"));
  return def;
}

}  // namespace

Result<AliasMap> parse_aliases(std::string_view text) {
  return automation_file::parse_map<AliasDefinition>(text, read_definition);
}

Result<std::string> write_aliases(const AliasMap& aliases) {
  json::PrettyWriter w;
  w.begin_object();
  for (const auto& [name, def] : aliases) {
    w.key(name);
    w.begin_object();
    w.key("pattern");
    w.string(def.pattern);
    // An absent script leaves its key out, whereas an absent package is written as null.
    if (def.script) {
      w.key("script");
      w.string(*def.script);
    }
    automation_file::write_optional_text(w, "package", def.package);
    w.key("enabled");
    w.boolean(def.enabled);
    w.key("language");
    w.string(script_lang_text(def.language));
    w.end_object();
  }
  w.end_object();
  return std::move(w).finish();
}

Result<AliasMap> load_aliases(const Home& home, std::string_view server_name) {
  return automation_file::load<AliasMap>(home, server_name, kKind, parse_aliases);
}

Status save_aliases(const Home& home, std::string_view server_name, const AliasMap& aliases) {
  // The map is serialized before `write` starts; a failure travels inside the Result and is
  // reported only after the directory has been found.
  return automation_file::write(home, server_name, kKind, write_aliases(aliases),
                                [](std::string_view t) { return parse_aliases(t).has_value(); });
}

}  // namespace korvel::config
