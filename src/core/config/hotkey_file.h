#pragma once

// A server's saved hotkeys: `<home>/<server>/hotkeys/hotkeys.json`.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/config/home.h"
#include "core/config/script_lang.h"

namespace korvel::config {

// One saved hotkey; members in the order they are written. `key` and
// `modifiers` are stored as the key recorder wrote them and not checked here
// ("Code(KeyA)", "ArrowUp", "Character(a)", ...; "CTRL", "SHIFT", ...).
struct HotkeyDefinition {
  std::string key;
  std::vector<std::string> modifiers;
  std::optional<std::string> script;
  // Folder path ("a/b") under which the automations window shows the hotkey.
  std::optional<std::string> package;
  ScriptLang language = ScriptLang::Plaintext;
  bool enabled = true;

  friend bool operator==(const HotkeyDefinition&, const HotkeyDefinition&) = default;
};

// Hotkey name to definition, iterated (and written) in byte order of the names.
using HotkeyMap = std::map<std::string, HotkeyDefinition>;

// A missing file is an empty set.
[[nodiscard]] Result<HotkeyMap> load_hotkeys(const Home& home, std::string_view server_name);
// Replaces the whole file; fails without writing when `hotkeys/` is missing.
[[nodiscard]] Status save_hotkeys(const Home& home, std::string_view server_name, const HotkeyMap& hotkeys);

[[nodiscard]] Result<HotkeyMap> parse_hotkeys(std::string_view text);
[[nodiscard]] Result<std::string> write_hotkeys(const HotkeyMap& hotkeys);

}  // namespace korvel::config
