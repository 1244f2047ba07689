#include "core/config/alias_file.h"

#include <fmt/format.h>

#include "core/config/automation_file.h"
#include "core/json/json_reader.h"
#include "core/json/pretty_writer.h"

namespace korvel::config {
namespace {

constexpr automation_file::Kind kKind{"aliases", "aliases.json", "Aliases"};

Result<AliasDefinition> read_definition(json::JsonReader& reader) {
  enum Field { kPattern, kScript, kPackage, kEnabled, kLanguage };
  automation_file::Fields fields{"pattern", "script", "package", "enabled", "language"};
  AliasDefinition def;
  if (auto st = reader.begin_object("struct AliasDefinition"); !st) return std::unexpected(st.error());
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    auto field = fields.take(reader, **key);
    if (!field) return std::unexpected(field.error());
    Status st;
    if (!*field) {
      st = reader.skip_value();
    } else {
      switch (**field) {
        case kPattern: {
          auto v = reader.read_string();
          if (v) def.pattern = std::move(*v); else st = std::unexpected(v.error());
          break;
        }
        case kScript:
        case kPackage: {
          auto v = automation_file::read_optional_text(reader);
          if (v) (**field == kScript ? def.script : def.package) = std::move(*v); else st = std::unexpected(v.error());
          break;
        }
        case kEnabled: {
          auto v = reader.read_bool();
          if (v) def.enabled = *v; else st = std::unexpected(v.error());
          break;
        }
        case kLanguage: {
          auto v = read_script_lang(reader);
          if (v) def.language = *v; else st = std::unexpected(v.error());
          break;
        }
      }
    }
    if (!st) return std::unexpected(st.error());
  }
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

Result<AliasMap> load_aliases(std::string_view server_name) {
  auto text = automation_file::read(server_name, kKind);
  if (!text) return std::unexpected(text.error());
  if (!*text) return AliasMap{};
  auto aliases = parse_aliases(**text);
  if (!aliases) {
    return make_error(fmt::format("Failed to parse aliases.json for server '{}'", server_name), aliases.error());
  }
  return aliases;
}

Status save_aliases(std::string_view server_name, const AliasMap& aliases) {
  return automation_file::write(server_name, kKind, write_aliases(aliases));
}

}  // namespace korvel::config
