// The plain rules of the installed package scene: how fetched bytes become
// a preview (size limit, NUL, invalid UTF-8, hidden characters), how a size
// reads, what the source box draws of control characters, what a loaded
// resolution means against the recorded consent, and a switch's toast.

#include "ui/windows/automations_window/installed/installed_logic.h"

#include <gtest/gtest.h>

namespace korvel::ui::automations_window::installed {
namespace {

namespace preview = records::preview;
using script::package::PackagePermissions;

TEST(InstalledLogic, ClassifiesModuleBytes) {
  struct Case {
    const char* why;
    std::string bytes;
    records::FilePreview expected;
  };
  // The parentheses matter: with braces this would be a list of two characters and not
  // kPreviewLimit times 'a'.
  const std::string at_limit(kPreviewLimit, 'a');
  // The bool in Text is the hidden-character flag; Binary and TooLarge carry the byte count. C0 AF
  // would decode to 2F, a slash in two bytes, and ED A0 80 to U+D800. E2 80 8B is U+200B and
  // flagged, while its neighbour U+200A is not. The NUL case passes its length, or the string
  // would end after "a". The space in "\x8B b" keeps b, a hex digit, out of the escape.
  const std::vector<Case> cases = {
      {"plain text", "export {};\n", {preview::Text{"export {};\n", false}}},
      {"exactly the limit is shown", at_limit, {preview::Text{at_limit, false}}},
      {"one byte more is too large", at_limit + "a", {preview::TooLarge{kPreviewLimit + 1}}},
      {"one NUL makes it binary although it is UTF-8", std::string("a\0b", 3), {preview::Binary{3}}},
      {"a stray continuation byte is not UTF-8", "a\x80", {preview::Binary{2}}},
      {"an overlong slash is not UTF-8", "\xC0\xAF", {preview::Binary{2}}},
      {"an encoded surrogate is not UTF-8", "\xED\xA0\x80", {preview::Binary{3}}},
      {"a cut-off sequence is not UTF-8", "ok\xE2\x80", {preview::Binary{4}}},
      {"a right-to-left override is flagged", "let a = \"\xE2\x80\xAE\";", {preview::Text{"let a = \"\xE2\x80\xAE\";", true}}},
      {"a zero-width space is flagged", "a\xE2\x80\x8B b", {preview::Text{"a\xE2\x80\x8B b", true}}},
      {"a hair space is not", "a\xE2\x80\x8A b", {preview::Text{"a\xE2\x80\x8A b", false}}},
      {"a byte-order mark is flagged", "\xEF\xBB\xBFx", {preview::Text{"\xEF\xBB\xBFx", true}}},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_module_bytes(c.bytes), c.expected) << c.why;
}

TEST(InstalledLogic, SizesReadWithOneTruncatedDecimal) {
  // The decimal is cut, not rounded: 1535 / 1024 is 1.499 and reads 1.4. So 1048575 bytes, just
  // under 1024 KB, read 1023.9 KB and can't turn into "1024.0 KB" before the unit changes at
  // 1048576.
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "0 B"},          {1023, "1023 B"},          {1024, "1.0 KB"},   {1535, "1.4 KB"},
      {2047, "1.9 KB"},    {1048575, "1023.9 KB"},    {1048576, "1.0 MB"}, {5 * 1048576 + 1048575, "5.9 MB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(human_size(bytes), text) << bytes;
}

TEST(InstalledLogic, SourceTextDrawsNoControlOrHiddenCharacterRaw) {
  // Newline and tab pass through, other control and hidden characters become <U+XXXX>, and a byte
  // that is not UTF-8 becomes the replacement character EF BF BD. C2 9B is one character, U+009B,
  // so the text has to be decoded before it is checked.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"line one\n\tline two", "line one\n\tline two"},
      {"escape \x1b[2J clears", "escape <U+001B>[2J clears"},
      {"carriage\rreturn", "carriage<U+000D>return"},
      {"bell\x07", "bell<U+0007>"},
      {"admin\xE2\x80\xAE\xE2\x81\xA6 // user", "admin<U+202E><U+2066> // user"},
      {"c1 \xC2\x9B control", "c1 <U+009B> control"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      {"ünïcödé stays", "ünïcödé stays"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(visible_source_text(in), out) << in;
}

PackagePermissions net(std::vector<std::string> hosts) {
  PackagePermissions p;
  p.net = std::move(hosts);
  return p;
}

TEST(InstalledLogic, AnUpdateIsMeasuredAgainstTheRecordedConsent) {
  // An empty optional in added means that no permission notice is expected, while an engaged but
  // empty PackagePermissions means a notice that adds nothing. The refusal row for an untrusted
  // package needs the second, so it can't use {} there.
  struct Case {
    const char* why;
    std::optional<PackagePermissions> consent;
    bool trusted;
    PackagePermissions asked;
    std::optional<std::string> refusal;
    std::optional<PackagePermissions> added;  // none: no permission notice
    bool refused;
    std::optional<PackagePermissions> narrowed;
  };
  // net({}) is a recorded consent to no hosts, which differs from std::nullopt, no consent at all.
  // In the narrowing row, a.org and old.org were granted and only a.org is asked, so narrow_to is
  // a.org and there is no delta.
  const std::vector<Case> cases = {
      {"what was granted covers it", net({"a.org"}), false, net({"a.org"}), {}, {}, false, {}},
      {"a new host is held back", net({"a.org"}), false, net({"a.org", "b.org"}), {}, net({"b.org"}), false, {}},
      {"no consent recorded: everything it asks is new", std::nullopt, false, net({"a.org"}), {}, net({"a.org"}), false,
       {}},
      {"a consent wider than the union is narrowed to it", net({"a.org", "old.org"}), false, net({"a.org"}), {}, {},
       false, net({"a.org"})},
      {"a trusted package gets no permission notice", net({}), true, net({"a.org"}), {}, {}, false, {}},
      {"a trusted package still gets the refusal", net({}), true, net({"a.org"}), "needs korvel 9.0.0", {}, true, {}},
      {"a refusal is not measured against the consent", net({"a.org"}), false, net({"b.org"}), "needs korvel 9.0.0",
       PackagePermissions{}, true, {}},
  };
  for (const auto& c : cases) {
    package_plan::LockedPackage entry;
    entry.specifier = "korvel://o/pack";
    entry.consented_permissions = c.consent;
    entry.trusted = c.trusted;
    entry.last_resolved_version = "1.0.0";
    const auto check = check_update(entry, "2.0.0", c.asked, c.refusal);
    EXPECT_EQ(check.narrow_to, c.narrowed) << c.why;
    // No delta is expected here, and the checks below dereference it, so the row ends. narrow_to
    // was compared before this point and so is checked for every row.
    if (!c.added && !c.refused) {
      EXPECT_FALSE(check.delta) << c.why;
      continue;
    }
    ASSERT_TRUE(check.delta) << c.why;
    EXPECT_EQ(check.delta->refusal.has_value(), c.refused) << c.why;
    if (c.added) {
      EXPECT_EQ(check.delta->added, *c.added) << c.why;
    }
    // For a consent to a.org and a request for a.org and b.org, added is b.org alone, but
    // permissions holds both hosts.
    EXPECT_EQ(check.delta->permissions, c.asked) << c.why << ": grant records the whole union";
    EXPECT_EQ(check.delta->name, "pack");
    EXPECT_EQ(check.delta->current, "1.0.0");
  }
}

TEST(InstalledLogic, ASwitchToastNamesWhatCameOrWent) {
  model::PackageGraph g;
  g.installed = {"korvel://o/app", "korvel://o/lib"};
  g.requirements["korvel://o/app"] = {{"korvel://o/lib", "^1"}};
  g.enabled = {{"korvel://o/app", false}, {"korvel://o/lib", false}};
  // auto takes a copy, so before still describes the state with both off once g is changed below.
  const auto before = effective_set(g);
  g.enabled["korvel://o/app"] = true;
  const auto after = effective_set(g);
  EXPECT_EQ(switch_toast("korvel://o/app", true, before, after), "Enabled app + lib (dependencies).");
  // The same two sets in reverse order stand for switching app off again; g itself is not touched.
  EXPECT_EQ(switch_toast("korvel://o/app", false, after, before), "Disabled app + lib (no longer required).");
  g.enabled["korvel://o/lib"] = true;
  const auto lib_on = effective_set(g);
  // lib now has its own switch on, so the set goes from app and lib to lib alone. Only app is
  // gone, and the toast names no dependency.
  g.enabled["korvel://o/app"] = false;
  EXPECT_EQ(switch_toast("korvel://o/app", false, lib_on, effective_set(g)), "Disabled app.")
      << "a dependency switched on by itself stays";
}

}  // namespace
}  // namespace korvel::ui::automations_window::installed
