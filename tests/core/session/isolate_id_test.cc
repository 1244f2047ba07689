/*
 * Checks that the values naming an isolate, an origin or a creator compare and hash by their
 * fields, print in fixed debug forms and can be read back from text. Widget tokens are assembled
 * by a small helper, then parsed into an isolate and an instance number, and the writing side is
 * held to the same layout. Creator descriptors are parsed from JSON, with failures compared down
 * to the reported column. The larger tests walk tables of cases and trace the input, so a failure
 * names the row it came from. The tests share no mutable state and can run in any order.
 */
#include "core/session/isolate_id.h"

#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

namespace korvel::session {
namespace {

// This is the count-and-character constructor: one 0x1f byte, the separator between the fields of
// a widget token.
const std::string kSep(1, '\x1f');

std::string token(std::initializer_list<std::string_view> fields) {
  std::string out;
  for (const auto f : fields) {
    // The comparison with the first field covers an empty instance: for "", "pkg" the output is
    // still empty at the second field, but "pkg" differs from "", so the separator is written and
    // the token starts with it.
    if (!out.empty() || f != *fields.begin()) out += kSep;
    out += f;
  }
  return out;
}

TEST(IsolateIdTest, EqualityAndHashingAreExactOverEveryField) {
  const IsolateId main = IsolateId::main();
  const IsolateId pkg = IsolateId::package("acme", "tools", "1.0.0");
  EXPECT_EQ(main, IsolateId());
  EXPECT_EQ(pkg, IsolateId::package("acme", "tools", "1.0.0"));
  EXPECT_NE(main, pkg);
  // Case and version both make a different isolate.
  EXPECT_NE(pkg, IsolateId::package("Acme", "tools", "1.0.0"));
  EXPECT_NE(pkg, IsolateId::package("acme", "tools", "1.0.1"));
  // Fields are not concatenated for hashing or comparison.
  EXPECT_NE(IsolateId::package("ab", "c", "1"), IsolateId::package("a", "bc", "1"));

  // Four values go in and three stay: the second acme/tools/1.0.0 equals pkg, while Acme counts as
  // another owner.
  std::unordered_set<IsolateId> set{main, pkg, IsolateId::package("acme", "tools", "1.0.0"),
                                    IsolateId::package("Acme", "tools", "1.0.0")};
  EXPECT_EQ(set.size(), 3U);
  // The two packages are built separately, so their hashes agree only if the hash depends on the
  // texts and not on where they are stored.
  EXPECT_EQ(std::hash<IsolateId>{}(pkg), std::hash<IsolateId>{}(IsolateId::package("acme", "tools", "1.0.0")));
}

TEST(IsolateIdTest, CopiesShareTheirTexts) {
  const IsolateId a = IsolateId::package("acme", "tools", "1.0.0");
  const IsolateId b = a;
  // The pointers are compared, not the texts: a copy that duplicated its strings would still be
  // equal but would fail here.
  EXPECT_EQ(a.as_package()->shared_owner().get(), b.as_package()->shared_owner().get());
  EXPECT_EQ(a.as_package()->shared_version().get(), b.as_package()->shared_version().get());
}

TEST(IsolateIdTest, DebugForms) {
  EXPECT_EQ(IsolateId::main().debug(), "Main");
  EXPECT_EQ(fmt::format("{}", IsolateId::main()), "Main");
  EXPECT_EQ(fmt::format("{:#}", IsolateId::main()), "Main");
  // The quotes in the name and the newline in the version make the debug form show its escaping;
  // the raw literal below expects a backslash followed by n, not a line break.
  const IsolateId pkg = IsolateId::package("ann", "kit \"x\"", "1.2.0\n");
  EXPECT_EQ(pkg.debug(), R"(Package { owner: "ann", name: "kit \"x\"", version: "1.2.0\n" })");
  EXPECT_EQ(fmt::format("{}", pkg), pkg.debug());
  // The # form puts each field on its own line, indented by four spaces and ended by a comma, the
  // last one too. Main has no fields, so both of its forms are the same.
  EXPECT_EQ(fmt::format("{:#}", pkg),
            "Package {\n    owner: \"ann\",\n    name: \"kit \\\"x\\\"\",\n    version: \"1.2.0\\n\",\n}");
}

TEST(IsolateIdTest, WidgetTokens) {
  struct Case {
    std::string token;
    IsolateId id;
    std::uint64_t instance;
  };
  // Instance and identity are read independently, so a bad number does not spoil the package. The
  // limit is the unsigned 64-bit range: 18446744073709551615 is kept, and one more gives 0. A
  // leading plus is accepted, a leading blank or minus is not, and fields after the version are
  // ignored.
  const Case cases[] = {
      {token({"7", "main"}), IsolateId::main(), 7},
      {token({"42", "pkg", "ann", "kit", "1.2.0"}), IsolateId::package("ann", "kit", "1.2.0"), 42},
      {token({"12", "pkg", "acme", "tools", "1.0.0", "extra"}), IsolateId::package("acme", "tools", "1.0.0"), 12},
      // Empty owner, name and version are still a package.
      {token({"1", "pkg", "", "", ""}), IsolateId::package("", "", ""), 1},
      // Too few fields, or "pkg" in the wrong case, is the main isolate.
      {token({"12", "pkg", "acme", "tools"}), IsolateId::main(), 12},
      {token({"3", "PKG", "a", "b", "c"}), IsolateId::main(), 3},
      {token({"+5", "main"}), IsolateId::main(), 5},
      {token({"18446744073709551615", "main"}), IsolateId::main(), 18446744073709551615ULL},
      // An unreadable instance is 0; the identity is still read.
      {token({"18446744073709551616", "pkg", "a", "b", "c"}), IsolateId::package("a", "b", "c"), 0},
      {token({"-1", "main"}), IsolateId::main(), 0},
      {token({"", "pkg", "a", "b", "c"}), IsolateId::package("a", "b", "c"), 0},
      {token({"x", "main"}), IsolateId::main(), 0},
      {token({" 7", "main"}), IsolateId::main(), 0},
      {token({"+", "main"}), IsolateId::main(), 0},
      // Without a separator the whole text is the identity part.
      {"pkg", IsolateId::main(), 0},
      {"42", IsolateId::main(), 0},
      {"", IsolateId::main(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    const auto [id, instance] = IsolateId::from_widget_token(c.token);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(instance, c.instance);
  }
}

TEST(IsolateIdTest, WidgetTokenRoundTrip) {
  for (const IsolateId& id : {IsolateId::main(), IsolateId::package("ann", "kit", "1.2.0")}) {
    const std::string t = id.widget_token(99);
    EXPECT_EQ(IsolateId::from_widget_token(t), std::make_pair(id, std::uint64_t{99}));
  }
  // A round trip alone would still pass if writer and reader changed their layout together, so the
  // exact text is pinned as well. Instance 0 is written out as "0", not left empty.
  EXPECT_EQ(IsolateId::main().widget_token(7), token({"7", "main"}));
  EXPECT_EQ(IsolateId::package("a", "b", "c").widget_token(0), token({"0", "pkg", "a", "b", "c"}));
}

TEST(OriginTest, EqualityHashingAndDebugForms) {
  const Origin user = Origin::user();
  const Origin module = Origin::module("./lib/util.ts");
  const Origin pkg = Origin::package("acme", "tools", "1.0.0");
  EXPECT_EQ(user, Origin());
  EXPECT_NE(user, module);
  EXPECT_NE(module, Origin::module("./lib/Util.ts"));
  EXPECT_NE(pkg, Origin::package("ACME", "tools", "1.0.0"));
  EXPECT_NE(pkg, Origin::package("acme", "tools", "1.0.1"));
  EXPECT_EQ(pkg, Origin::package("acme", "tools", "1.0.0"));
  // Five values collapse to three, since the package and the user origin are each given twice.
  std::unordered_set<Origin> set{user, module, pkg, Origin::package("acme", "tools", "1.0.0"), Origin::user()};
  EXPECT_EQ(set.size(), 3U);

  EXPECT_EQ(fmt::format("{}", user), "User");
  EXPECT_EQ(fmt::format("{}", module), R"(Module("./lib/util.ts"))");
  EXPECT_EQ(fmt::format("{}", pkg), R"(Package { owner: "acme", name: "tools", version: "1.0.0" })");
}

TEST(CreatorTest, ReadsTheThreeKinds) {
  struct Case {
    std::string_view json;
    Creator expected;
  };
  // The order of members is free: kind may come last, after the members whose meaning depends on
  // it.
  const Case cases[] = {
      {R"({"kind": "user"})", Creator(Creator::User{})},
      // Members the variant does not use are ignored, whatever their type.
      {R"({"referrer": "x", "kind": "user", "owner": 5})", Creator(Creator::User{})},
      {R"({"kind": "module", "referrer": "./a.js"})", Creator(Creator::Module{"./a.js"})},
      {R"({"referrer": "./a.js", "kind": "module", "extra": {"deep": [1, 2]}})", Creator(Creator::Module{"./a.js"})},
      {R"({"version": "1.0.0", "name": "kit", "owner": "ann", "kind": "package"})",
       Creator(Creator::Package{"ann", "kit", "1.0.0"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto parsed = Creator::parse(c.json);
    // The assertion must come before the dereference below, as a failed parse holds an error and
    // no creator; it ends the whole test, so later rows are not tried.
    ASSERT_TRUE(parsed) << parsed.error().full();
    EXPECT_EQ(*parsed, c.expected);
  }
  // A creator's module prints with a named referrer field, unlike an origin's module, which prints
  // its text in parentheses.
  EXPECT_EQ(fmt::format("{}", Creator(Creator::Module{"./a.js"})), R"(Module { referrer: "./a.js" })");
  EXPECT_EQ(fmt::format("{}", Creator(Creator::Package{"ann", "kit", "1"})),
            R"(Package { owner: "ann", name: "kit", version: "1" })");
  EXPECT_EQ(fmt::format("{}", Creator(Creator::User{})), "User");
}

TEST(CreatorTest, RejectsMalformedDescriptors) {
  struct Case {
    std::string_view json;
    std::string_view error;
  };
  // The column depends on the kind of error. A missing or duplicate field and an unknown variant
  // are reported at the closing brace, as in column 46 for the package without a version. A value
  // of the wrong type is reported at its own last character: the 5 at column 32, the null ending
  // at column 35.
  const Case cases[] = {
      {R"({"kind": "package", "owner": "a", "name": "b"})", "missing field `version` at line 1 column 46"},
      {R"({"owner": "a"})", "missing field `kind` at line 1 column 14"},
      {R"({"kind": "User"})", "unknown variant `User`, expected one of `user`, `module`, `package` at line 1 column 16"},
      {R"({"kind": "Module", "referrer": "x"})",
       "unknown variant `Module`, expected one of `user`, `module`, `package` at line 1 column 35"},
      {R"({"kind": "user", "kind": "user"})", "duplicate field `kind` at line 1 column 32"},
      {R"({"kind": "module", "referrer": "a", "referrer": "b"})", "duplicate field `referrer` at line 1 column 52"},
      {R"({"kind": "module", "referrer": 5})", "invalid type: integer `5`, expected a string at line 1 column 32"},
      {R"({"kind": "module", "referrer": null})", "invalid type: null, expected a string at line 1 column 35"},
      {R"({"kind": 1})", "invalid type: integer `1`, expected variant identifier at line 1 column 10"},
      {R"(["user"])", "invalid type: sequence, expected internally tagged enum Creator at line 1 column 0"},
      {R"({"kind": "user"} x)", "trailing characters at line 1 column 18"},
      {R"({"kind": "user")", "EOF while parsing an object at line 1 column 15"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto parsed = Creator::parse(c.json);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().full(), c.error);
  }
}

TEST(CreatorTest, DeepNestingInAnIgnoredMemberIsRefused) {
  // The 100000 brackets are never closed and sit in a member that a user creator ignores. Skipped
  // values must therefore count towards the depth limit too, and the parser has to give up on
  // depth before it reaches the end of the text.
  std::string deep = R"({"kind": "user", "x": )" + std::string(100000, '[');
  auto parsed = Creator::parse(deep);
  ASSERT_FALSE(parsed);
  // Just part of the message is checked, which leaves the depth and the column where parsing stops
  // open.
  EXPECT_NE(parsed.error().message().find("recursion limit exceeded"), std::string::npos);
}

}  // namespace
}  // namespace korvel::session
