/*
 * Parses stored hotkey texts into comparable, hashable keys and writes recorded keys back as text.
 * Parsing tries the key code form, then the exact named keys, then the character form, and falls
 * back to the unidentified key rather than failing. Script input passes through the same parser
 * first and is only rewritten when that does not recognise it. No state is shared between calls.
 */
#include "core/keys/keymap.h"

#include <cctype>
#include <optional>

#include <fmt/format.h>

#include "core/config/hotkey_file.h"

namespace korvel::keys {
namespace {

constexpr std::string_view kCodePrefix = "Code(";
constexpr std::string_view kCharacterPrefix = "Character(";
constexpr std::string_view kUnidentified = "UNIDENTIFIED";

// The text between `prefix` and the last character, which is dropped
// unchecked as long as it is a single byte. Nothing when the text is no
// longer than the prefix or ends inside a multi-byte character.
std::optional<std::string_view> inner_text(std::string_view text, std::string_view prefix) {
  // A bare "Code(" gives nothing, while "Code()" gives an empty inner text, which is a result of
  // its own.
  if (!text.starts_with(prefix) || text.size() <= prefix.size()) return std::nullopt;
  // A last byte of 0x80 or more belongs to a multi-byte character, and dropping that one byte
  // would cut the character apart.
  if (static_cast<unsigned char>(text.back()) >= 0x80) return std::nullopt;
  // For "Code(KeyA)" this takes 10 - 5 - 1 = 4 bytes from offset 5: "KeyA".
  return text.substr(prefix.size(), text.size() - prefix.size() - 1);
}

// Folds one value into a running hash. The seed takes part in the sum, so the order in which parts
// are mixed matters.
std::size_t mix(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 12) + (seed >> 4));
}

}  // namespace

std::string NativeKeyCode::text() const {
  switch (platform) {
    case Platform::Unidentified: return "Unidentified";
    case Platform::Android: return fmt::format("Android({})", code);
    case Platform::MacOS: return fmt::format("MacOS({})", code);
    case Platform::Windows: return fmt::format("Windows({})", code);
    case Platform::Xkb: return fmt::format("Xkb({})", code);
  }
  // Reached only if `platform` holds a value outside its enumerators, since each of them returns
  // above.
  return "Unidentified";
}

// Mixes the variant index at each level before the content, so that a named key and a key code
// with the same number start from different seeds. Whatever is mixed here must also take part in
// operator==, or equal keys could hash differently. An unidentified logical key has no content
// beyond its index.
std::size_t MaybePhysicalKey::hash() const {
  std::size_t h = mix(0, value.index());
  if (const auto* logical = std::get_if<LogicalKey>(&value)) {
    h = mix(h, logical->value.index());
    if (const auto* named = std::get_if<NamedKey>(&logical->value)) {
      h = mix(h, static_cast<std::size_t>(*named));
    } else if (const auto* c = std::get_if<LogicalKey::Character>(&logical->value)) {
      h = mix(h, std::hash<std::string>{}(c->text));
    }
  } else {
    const auto& physical = std::get<PhysicalKey>(value);
    h = mix(h, physical.value.index());
    if (const auto* code = std::get_if<KeyCode>(&physical.value)) {
      h = mix(h, static_cast<std::size_t>(*code));
    } else {
      const auto& native = std::get<NativeKeyCode>(physical.value);
      h = mix(mix(h, static_cast<std::size_t>(native.platform)), native.code);
    }
  }
  return h;
}

LogicalKey named_key_from_str(std::string_view text) {
  if (auto key = find_named_key(text)) return LogicalKey{*key};
  return LogicalKey{LogicalKey::Unidentified{}};
}

MaybePhysicalKey hotkey_to_maybe_physical_key(std::string_view text) {
  // An unknown name inside "Code(...)" does not return here; it falls through the other forms and
  // ends as unidentified.
  if (auto inner = inner_text(text, kCodePrefix)) {
    if (auto code = find_key_code(*inner)) return MaybePhysicalKey::code(*code);
  }
  if (auto key = find_named_key(text)) return MaybePhysicalKey::named(*key);
  // Because only the last byte is dropped, the closing parenthesis itself can be a key:
  // "Character())" gives ")". "Character()" gives a character key with empty text, which differs
  // from the unidentified key.
  if (auto inner = inner_text(text, kCharacterPrefix)) return MaybePhysicalKey::character(std::string(*inner));
  return MaybePhysicalKey::unidentified();
}

ModifierSet modifiers_from_names(const std::vector<std::string>& names) {
  ModifierSet set;
  for (const auto& name : names) {
    if (name == "CTRL") set.control = true;
    else if (name == "SHIFT") set.shift = true;
    else if (name == "ALT") set.alt = true;
    else if (name == "SUPER") set.logo = true;
  }
  return set;
}

std::optional<std::string> script_key_text(std::string_view key) {
  const MaybePhysicalKey read = hotkey_to_maybe_physical_key(key);
  // This comes first so that texts already in stored form are not wrapped or matched a second
  // time.
  if (read != MaybePhysicalKey::unidentified()) return std::string(key);
  if (key.empty()) return std::nullopt;
  // One code point, whatever its length in UTF-8.
  const auto lead = static_cast<unsigned char>(key.front());
  // The lead byte alone tells the length: "é" starts with 0xC3, so 2, which equals its size. A
  // continuation byte in front gives 0, which cannot match because the empty text has returned
  // already.
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  // The character keeps its case: "A" becomes "Character(A)", not "Character(a)".
  if (length == key.size()) return fmt::format("{}{})", kCharacterPrefix, key);
  auto lower = [](std::string_view text) {
    std::string out(text);
    // std::tolower is undefined for negative values other than EOF, hence the cast through
    // unsigned char.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  const std::string wanted = lower(key);
  // The sorted index only finds exact spellings, so the names are walked one by one: "SHIFT" and
  // "shift" both give "Shift". If two names differed only in case, the earlier enumerator would
  // win.
  for (std::size_t i = 0; i < kNamedKeyCount; ++i) {
    const std::string_view name = named_key_name(static_cast<NamedKey>(i));
    if (lower(name) == wanted) return std::string(name);
  }
  return std::nullopt;
}

HotkeyKeys hotkey_keys(const config::HotkeyDefinition& def) {
  return HotkeyKeys{hotkey_to_maybe_physical_key(def.key), modifiers_from_names(def.modifiers)};
}

// Named, character and key code results read back through `hotkey_to_maybe_physical_key` as the
// same key. The native form does not: it reads back as unidentified.
std::string key_text(const MaybePhysicalKey& key) {
  if (const auto* logical = std::get_if<LogicalKey>(&key.value)) {
    if (const auto* named = std::get_if<NamedKey>(&logical->value)) return std::string(named_key_name(*named));
    if (const auto* c = std::get_if<LogicalKey::Character>(&logical->value)) {
      return fmt::format("{}{})", kCharacterPrefix, c->text);
    }
    return std::string(kUnidentified);
  }
  const auto& physical = std::get<PhysicalKey>(key.value);
  if (const auto* code = std::get_if<KeyCode>(&physical.value)) {
    return fmt::format("{}{})", kCodePrefix, key_code_name(*code));
  }
  return fmt::format("PhysicalUnidentified({})", std::get<NativeKeyCode>(physical.value).text());
}

void set_key_and_modifiers_from_maybe_physical(config::HotkeyDefinition& def,
                                               const std::vector<MaybePhysicalKey>& keys) {
  std::vector<std::string> modifiers;
  std::optional<std::string> first_key;
  for (const MaybePhysicalKey& key : keys) {
    if (const auto* logical = std::get_if<LogicalKey>(&key.value)) {
      if (const auto* named = std::get_if<NamedKey>(&logical->value)) {
        // These spellings must match the ones `modifiers_from_names` reads. Only logical keys are
        // looked at, so a modifier given as a physical key is treated like an ordinary key.
        const char* modifier = *named == NamedKey::Alt       ? "ALT"
                               : *named == NamedKey::Control ? "CTRL"
                               : *named == NamedKey::Shift   ? "SHIFT"
                               : *named == NamedKey::Super   ? "SUPER"
                                                             : nullptr;
        if (modifier != nullptr) {
          modifiers.emplace_back(modifier);
          continue;
        }
      }
    }
    // Control, "a", Shift, "b" gives the key "Character(a)" with CTRL and SHIFT; "b" is dropped. A
    // modifier met twice is listed twice.
    if (!first_key) first_key = key_text(key);
  }
  // Both fields are replaced even for an empty `keys`, which leaves "UNIDENTIFIED" and no
  // modifiers.
  def.key = first_key ? std::move(*first_key) : std::string(kUnidentified);
  def.modifiers = std::move(modifiers);
}

}  // namespace korvel::keys
