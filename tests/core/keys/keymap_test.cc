/*
 * Checks the conversion between the key text kept in a hotkey definition and the key value held in
 * memory, in both directions. The name tables are walked first, then texts are parsed, modifier
 * names become flags, and recorded key lists are written into a definition. A bare name such as
 * Enter is a logical key, while Code(Enter) is a position on the keyboard, and the two must never
 * be mixed up. Text that fits no form parses to the unidentified key, so that value is an expected
 * result here.
 */
#include "core/keys/keymap.h"

#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

#include "core/config/hotkey_file.h"

namespace korvel::keys {
namespace {

using K = MaybePhysicalKey;

TEST(KeyNamesTest, EveryNameParsesAndWritesBackToItself) {
  std::unordered_set<std::string> seen;
  // The cast from index to enumerator relies on the named keys being numbered from 0 without gaps
  // up to the count.
  for (std::size_t i = 0; i < kNamedKeyCount; ++i) {
    const auto key = static_cast<NamedKey>(i);
    const std::string name(named_key_name(key));
    SCOPED_TRACE(name);
    // Only named keys go into the set. Key code names stay out because the two lists share names,
    // such as Enter, Fn and F35; the Code() wrapper is what keeps their texts apart.
    EXPECT_TRUE(seen.insert(name).second);
    EXPECT_EQ(find_named_key(name), key);
    EXPECT_EQ(named_key_from_str(name), LogicalKey{key});
    EXPECT_EQ(hotkey_to_maybe_physical_key(name), K::named(key));
    EXPECT_EQ(key_text(K::named(key)), name);
  }
  for (std::size_t i = 0; i < kKeyCodeCount; ++i) {
    const auto code = static_cast<KeyCode>(i);
    const std::string text = "Code(" + std::string(key_code_name(code)) + ")";
    SCOPED_TRACE(text);
    EXPECT_EQ(find_key_code(key_code_name(code)), code);
    EXPECT_EQ(hotkey_to_maybe_physical_key(text), K::code(code));
    EXPECT_EQ(key_text(K::code(code)), text);
  }
  // The enumerations keep the listed order: stored files depend on the names only,
  // but the modifier keys' positions are fixed.
  EXPECT_EQ(named_key_name(NamedKey::Alt), "Alt");
  // Positions count from 0 in list order, so a name added or removed ahead of Super fails here
  // even though each name still round-trips.
  EXPECT_EQ(static_cast<int>(NamedKey::Control), 3);
  EXPECT_EQ(static_cast<int>(NamedKey::Shift), 8);
  EXPECT_EQ(static_cast<int>(NamedKey::Super), 13);
  // Both lists end in F35. A count one too small would make the loops above skip that entry
  // without a failure; here it shows.
  EXPECT_EQ(named_key_name(static_cast<NamedKey>(kNamedKeyCount - 1)), "F35");
  EXPECT_EQ(key_code_name(static_cast<KeyCode>(0)), "Backquote");
  EXPECT_EQ(key_code_name(static_cast<KeyCode>(kKeyCodeCount - 1)), "F35");
}

TEST(KeymapTest, ParsesKeyTexts) {
  struct Case {
    std::string_view text;
    K key;
  };
  // The prefix and the last byte are dropped and the rest is taken as it stands. Character(ab
  // gives a, because b stands where the bracket belongs. Character() leaves an empty string, which
  // is a character key of its own, while Character( has no byte left to drop and is unidentified.
  // Names must match exactly, without trimming, case folding or short forms such as Esc.
  const Case cases[] = {
      {"Code(KeyA)", K::code(KeyCode::KeyA)},
      {"Code(KeyA]", K::code(KeyCode::KeyA)},  // the last character is not checked
      {"code(KeyA)", K::unidentified()},
      {"Code( KeyA)", K::unidentified()},
      {"Code(Alt)", K::unidentified()},  // Alt is no key code, and Code(Alt) no named key
      {"Code(Fn)", K::code(KeyCode::Fn)},
      {"Fn", K::named(NamedKey::Fn)},
      {"Code()", K::unidentified()},
      {"Code(", K::unidentified()},
      {"Code(Enter)", K::code(KeyCode::Enter)},
      {"Enter", K::named(NamedKey::Enter)},
      {"ArrowUp", K::named(NamedKey::ArrowUp)},
      {"arrowup", K::unidentified()},
      {"Up", K::unidentified()},
      {"Esc", K::unidentified()},
      {"Return", K::unidentified()},
      {" ArrowUp", K::unidentified()},
      {"Shift", K::named(NamedKey::Shift)},
      {"Character(a)", K::character("a")},
      {"Character(ab", K::character("a")},
      {"Character()", K::character("")},
      {"Character(", K::unidentified()},
      {"Character(\xc3\xb6)", K::character("\xc3\xb6")},
      {"Character()))", K::character("))")},
      // A text ending inside a multi-byte character has no single last byte
      // to drop: neither form applies.
      {"Character(\xc3\xb6", K::unidentified()},
      {"Code(KeyA\xc3\xb6", K::unidentified()},
      {"UNIDENTIFIED", K::unidentified()},
      {"PhysicalUnidentified(MacOS(12))", K::unidentified()},
      {"", K::unidentified()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hotkey_to_maybe_physical_key(c.text), c.key);
  }
}

TEST(KeymapTest, LogicalAndPhysicalKeysNeverMeet) {
  EXPECT_NE(K::named(NamedKey::Enter), K::code(KeyCode::Enter));
  EXPECT_NE(K::character("a"), K::code(KeyCode::KeyA));
  EXPECT_NE(K::character("a"), K::character("A"));
  // Seven entries with one repeated leave six. Both native keys hold code 7, so the platform has
  // to count in equality.
  std::unordered_set<K> set{K::named(NamedKey::Enter), K::code(KeyCode::Enter), K::character("a"),
                            K::character("a"), K::unidentified(),
                            K::native({NativeKeyCode::Platform::Xkb, 7}),
                            K::native({NativeKeyCode::Platform::Android, 7})};
  EXPECT_EQ(set.size(), 6U);
}

TEST(KeymapTest, ModifierNames) {
  struct Case {
    std::vector<std::string> names;
    ModifierSet set;
  };
  // Only exact upper-case names set a flag: ctrl and META are ignored, and a repeated SUPER,
  // stored as the logo flag, changes nothing.
  const Case cases[] = {
      {{}, {}},
      {{"CTRL", "ctrl", "SUPER", "SUPER"}, {.control = true, .logo = true}},
      {{"SHIFT", "ALT"}, {.shift = true, .alt = true}},
      {{"Ctrl", "cmd", "META", "Shift", ""}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(modifiers_from_names(c.names), c.set);
  }
  // An unknown modifier is dropped on its own; the key and the ALT flag survive it.
  config::HotkeyDefinition def;
  def.key = "Code(KeyQ)";
  def.modifiers = {"ALT", "bogus"};
  EXPECT_EQ(hotkey_keys(def), (HotkeyKeys{K::code(KeyCode::KeyQ), {.alt = true}}));
}

TEST(KeymapTest, WritesRecordedCombinations) {
  using P = NativeKeyCode::Platform;
  struct Case {
    std::vector<K> recorded;
    std::string key;
    std::vector<std::string> modifiers;
  };
  // Logical Control, Shift, Alt and Super keys add their names in recorded order, repeats
  // included. The first other key becomes the key text, so of KeyA and KeyB only KeyA is written.
  // An unidentified key takes that place too, and a KeyA after it is not used.
  const Case cases[] = {
      {{K::named(NamedKey::Control), K::named(NamedKey::Shift), K::code(KeyCode::KeyA)},
       "Code(KeyA)",
       {"CTRL", "SHIFT"}},
      {{K::named(NamedKey::Shift)}, "UNIDENTIFIED", {"SHIFT"}},
      {{}, "UNIDENTIFIED", {}},
      {{K::code(KeyCode::KeyA), K::code(KeyCode::KeyB)}, "Code(KeyA)", {}},
      {{K::named(NamedKey::Super), K::named(NamedKey::Alt), K::named(NamedKey::Super), K::named(NamedKey::F5)},
       "F5",
       {"SUPER", "ALT", "SUPER"}},
      {{K::character("q")}, "Character(q)", {}},
      {{K::native({P::MacOS, 179})}, "PhysicalUnidentified(MacOS(179))", {}},
      {{K::native({P::Xkb, 4294967295U})}, "PhysicalUnidentified(Xkb(4294967295))", {}},
      {{K::native({P::Unidentified, 0})}, "PhysicalUnidentified(Unidentified)", {}},
      {{K::unidentified(), K::code(KeyCode::KeyA)}, "UNIDENTIFIED", {}},
      // AltGraph and Meta are keys, not modifiers.
      {{K::named(NamedKey::AltGraph), K::named(NamedKey::Meta)}, "AltGraph", {}},
      // A physical modifier key is a key.
      {{K::code(KeyCode::ShiftLeft)}, "Code(ShiftLeft)", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The definition starts with other values so that leftovers show: adding to the old ALT
    // instead of replacing the list would fail.
    config::HotkeyDefinition def;
    def.key = "old";
    def.modifiers = {"ALT"};
    def.script = "kept";
    def.enabled = false;
    set_key_and_modifiers_from_maybe_physical(def, c.recorded);
    EXPECT_EQ(def.key, c.key);
    EXPECT_EQ(def.modifiers, c.modifiers);
    EXPECT_EQ(def.script, "kept");
    EXPECT_FALSE(def.enabled);
  }
}

TEST(KeymapTest, RecordedKeysReadBackAsThemselves) {
  // The empty character is written as Character(), and dropping the bracket on reading leaves the
  // empty string again.
  const K keys[] = {K::named(NamedKey::ArrowUp), K::character("ä"), K::character(""), K::code(KeyCode::Numpad5)};
  for (const K& key : keys) {
    EXPECT_EQ(hotkey_to_maybe_physical_key(key_text(key)), key) << key_text(key);
  }
  // Keys without a key code cannot match by position once saved.
  EXPECT_EQ(hotkey_to_maybe_physical_key(key_text(K::native({NativeKeyCode::Platform::Windows, 3}))),
            K::unidentified());
}

}  // namespace
}  // namespace korvel::keys
