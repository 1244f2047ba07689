#include "core/config/hotkey_file.h"

#include <fmt/format.h>

#include "core/config/automation_file.h"
#include "core/json/json_reader.h"
#include "core/json/pretty_writer.h"

namespace korvel::config {
namespace {

constexpr automation_file::Kind kKind{"hotkeys", "hotkeys.json", "Hotkeys"};

Result<HotkeyDefinition> read_definition(json::JsonReader& reader) {
  enum Field { kKey, kModifiers, kScript, kPackage, kLanguage, kEnabled };
  automation_file::Fields fields{"key", "modifiers", "script", "package", "language", "enabled"};
  HotkeyDefinition def;
  if (auto st = reader.begin_object("struct HotkeyDefinition"); !st) return std::unexpected(st.error());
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
        case kKey: {
          auto v = reader.read_string();
          if (v) def.key = std::move(*v); else st = std::unexpected(v.error());
          break;
        }
        case kModifiers: {
          auto v = automation_file::read_text_list(reader);
          if (v) def.modifiers = std::move(*v); else st = std::unexpected(v.error());
          break;
        }
        case kScript:
        case kPackage: {
          auto v = automation_file::read_optional_text(reader);
          if (v) (**field == kScript ? def.script : def.package) = std::move(*v); else st = std::unexpected(v.error());
          break;
        }
        case kLanguage: {
          auto v = read_script_lang(reader);
          if (v) def.language = *v; else st = std::unexpected(v.error());
          break;
        }
        case kEnabled: {
          auto v = reader.read_bool();
          if (v) def.enabled = *v; else st = std::unexpected(v.error());
          break;
        }
      }
    }
    if (!st) return std::unexpected(st.error());
  }
  if (!fields.seen(kKey)) return std::unexpected(reader.error("missing field `key`"));
  return def;
}

}  // namespace

Result<HotkeyMap> parse_hotkeys(std::string_view text) {
  return automation_file::parse_map<HotkeyDefinition>(text, read_definition);
}

Result<std::string> write_hotkeys(const HotkeyMap& hotkeys) {
  json::PrettyWriter w;
  w.begin_object();
  for (const auto& [name, def] : hotkeys) {
    w.key(name);
    w.begin_object();
    w.key("key");
    w.string(def.key);
    w.key("modifiers");
    w.begin_array();
    for (const auto& m : def.modifiers) w.string(m);
    w.end_array();
    if (def.script) {
      w.key("script");
      w.string(*def.script);
    }
    automation_file::write_optional_text(w, "package", def.package);
    w.key("language");
    w.string(script_lang_text(def.language));
    w.key("enabled");
    w.boolean(def.enabled);
    w.end_object();
  }
  w.end_object();
  return std::move(w).finish();
}

Result<HotkeyMap> load_hotkeys(std::string_view server_name) {
  auto text = automation_file::read(server_name, kKind);
  if (!text) return std::unexpected(text.error());
  if (!*text) return HotkeyMap{};
  auto hotkeys = parse_hotkeys(**text);
  if (!hotkeys) {
    return make_error(fmt::format("Failed to parse hotkeys.json for server '{}'", server_name), hotkeys.error());
  }
  return hotkeys;
}

Status save_hotkeys(std::string_view server_name, const HotkeyMap& hotkeys) {
  return automation_file::write(server_name, kKind, write_hotkeys(hotkeys));
}

}  // namespace korvel::config
