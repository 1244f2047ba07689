#pragma once

// The key model of hotkeys: a stored key text becomes a logical or physical
// key, a stored modifier list a modifier set, and a recorded combination is
// written back into a definition. Pure functions; no platform events here
// (mapping a toolkit's key events onto these names belongs to the widgets).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/keys/key_names.h"

namespace korvel::config {
struct HotkeyDefinition;
}

namespace korvel::keys {

// What a key means under the current layout.
struct LogicalKey {
  struct Character {
    std::string text;  // compared byte for byte
    friend bool operator==(const Character&, const Character&) = default;
  };
  struct Unidentified {
    friend bool operator==(const Unidentified&, const Unidentified&) = default;
  };
  std::variant<Unidentified, NamedKey, Character> value;

  friend bool operator==(const LogicalKey&, const LogicalKey&) = default;
};

// A platform's scan code for a key without a key code.
struct NativeKeyCode {
  enum class Platform { Unidentified, Android, MacOS, Windows, Xkb };
  Platform platform = Platform::Unidentified;
  // 32-bit on Android and X keyboard, 16-bit on macOS and Windows, unused
  // for Unidentified.
  std::uint32_t code = 0;

  friend bool operator==(const NativeKeyCode&, const NativeKeyCode&) = default;
  // "Unidentified", or the platform with the code in decimal: "MacOS(179)".
  std::string text() const;
};

// Where a key sits on the keyboard, whatever the layout.
struct PhysicalKey {
  std::variant<KeyCode, NativeKeyCode> value;
  friend bool operator==(const PhysicalKey&, const PhysicalKey&) = default;
};

// The key of a hotkey. A logical key never equals a physical one: a hotkey
// stored with a key code matches by position, one stored with a named key or
// character by meaning.
struct MaybePhysicalKey {
  std::variant<LogicalKey, PhysicalKey> value;

  static MaybePhysicalKey unidentified() { return {LogicalKey{LogicalKey::Unidentified{}}}; }
  static MaybePhysicalKey named(NamedKey key) { return {LogicalKey{key}}; }
  static MaybePhysicalKey character(std::string text) { return {LogicalKey{LogicalKey::Character{std::move(text)}}}; }
  static MaybePhysicalKey code(KeyCode code) { return {PhysicalKey{code}}; }
  static MaybePhysicalKey native(NativeKeyCode native) { return {PhysicalKey{native}}; }

  friend bool operator==(const MaybePhysicalKey&, const MaybePhysicalKey&) = default;
  std::size_t hash() const;
};

// Shift, control, alt (Option) and logo (Command); compared as a whole.
struct ModifierSet {
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool logo = false;
  friend bool operator==(const ModifierSet&, const ModifierSet&) = default;
};

// A registered hotkey, parsed.
struct HotkeyKeys {
  MaybePhysicalKey key;
  ModifierSet modifiers;
  friend bool operator==(const HotkeyKeys&, const HotkeyKeys&) = default;
};

// The named key with exactly this name, else the unidentified logical key.
LogicalKey named_key_from_str(std::string_view text);

// Reads a stored key text: "Code(<key code>)", a named key, "Character(<text>)";
// anything else (including "UNIDENTIFIED" and "PhysicalUnidentified(...)") is
// the unidentified logical key. Never fails, never trims.
MaybePhysicalKey hotkey_to_maybe_physical_key(std::string_view text);

// "CTRL", "SHIFT", "ALT" and "SUPER" set their flag; other names are ignored.
ModifierSet modifiers_from_names(const std::vector<std::string>& names);

// A script's description of a key in the stored forms: a text the stored
// forms already read as a key stays as it is, a single character becomes
// "Character(<c>)", a named key's name in any case its exact name; nothing
// for any other text (a binding on the unidentified key would fire on keys
// the script never named).
std::optional<std::string> script_key_text(std::string_view key);

// Both fields of a definition, parsed.
HotkeyKeys hotkey_keys(const config::HotkeyDefinition& def);

// The text the recorder stores for one key: a named key's name,
// "Character(<text>)", "Code(<name>)", "PhysicalUnidentified(<native>)" or
// "UNIDENTIFIED".
std::string key_text(const MaybePhysicalKey& key);

// Writes a recorded combination into `def`: the logical modifier keys
// (Alt, Control, Shift, Super) become the modifier list in the order met, the
// first other key becomes `key` ("UNIDENTIFIED" when there is none). Other
// fields are left alone.
void set_key_and_modifiers_from_maybe_physical(config::HotkeyDefinition& def,
                                               const std::vector<MaybePhysicalKey>& keys);

}  // namespace korvel::keys

template <>
struct std::hash<korvel::keys::MaybePhysicalKey> {
  std::size_t operator()(const korvel::keys::MaybePhysicalKey& k) const noexcept { return k.hash(); }
};
