/*
 * Turns a server's saved hotkeys into JSON text and back, and moves that text to and from disk.
 * The file handling is left to the automation_file helpers, which receive kKind to say which file
 * is meant and the parser or the written text to work with. Loading passes through parse_hotkeys
 * and read_definition; saving passes through write_hotkeys, with parse_hotkeys handed along as the
 * test of whether a text loads.
 */
#include "core/config/hotkey_file.h"

#include <fmt/format.h>

#include "core/config/automation_file.h"
#include "base/json/json_reader.h"
#include "base/json/pretty_writer.h"

namespace korvel::config {
namespace {

constexpr automation_file::Kind kKind{"hotkeys", "hotkeys.json", "Hotkeys"};

Result<HotkeyDefinition> read_definition(json::JsonReader& reader) {
  // These values index the name list below, so both must keep the same order: 2 is both kScript
  // and "script".
  enum Field { kKey, kModifiers, kScript, kPackage, kLanguage, kEnabled };
  automation_file::Fields fields{"key", "modifiers", "script", "package", "language", "enabled"};
  HotkeyDefinition def;
  auto st = automation_file::read_fields(reader, "struct HotkeyDefinition", fields, [&](std::size_t field) -> Status {
    switch (field) {
      case kKey: return automation_file::assign(reader.read_string(), def.key);
      case kModifiers: return automation_file::assign(automation_file::read_text_list(reader), def.modifiers);
      case kScript: return automation_file::assign(automation_file::read_optional_text(reader), def.script);
      case kPackage: return automation_file::assign(automation_file::read_optional_text(reader), def.package);
      case kLanguage: return automation_file::assign(read_script_lang(reader), def.language);
      case kEnabled: return automation_file::assign(reader.read_bool(), def.enabled);
    }
    return reader.skip_value();
  });
  if (!st) return std::unexpected(st.error());
  // Only `key` is required. Other absent fields keep the struct's defaults, so an entry holding
  // just a key is enabled, has no modifiers and uses Plaintext.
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
    // An unset script gets no member at all and reads back as unset; an empty but set script is
    // still written.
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

Result<HotkeyMap> load_hotkeys(const Home& home, std::string_view server_name) {
  return automation_file::load<HotkeyMap>(home, server_name, kKind, parse_hotkeys);
}

Status save_hotkeys(const Home& home, std::string_view server_name, const HotkeyMap& hotkeys) {
  // The result of write_hotkeys is passed on unopened, so a serialization error travels into
  // automation_file::write along with the other failures it handles.
  return automation_file::write(home, server_name, kKind, write_hotkeys(hotkeys),
                                [](std::string_view t) { return parse_hotkeys(t).has_value(); });
}

}  // namespace korvel::config
