/*
 * Follows a write through a SessionStore and the key and path parsers in front of it. A write is
 * checked against the depth limits and the producer's budget, then waits in a journal where only
 * the isolate that wrote it sees it, until flush moves it into the head that every isolate reads.
 * A refused write leaves no trace in any of these. Keys are matched without regard to letter case
 * throughout, while the first spelling is kept for output.
 */
#include "base/json/json_strict.h"
#include "core/store/session_store.h"

#include <gtest/gtest.h>

namespace korvel::store {
namespace {

// The text must be valid JSON, as the parse result is dereferenced unchecked.
Json J(std::string_view text) { return *parse_json(text); }
StorePath P(std::initializer_list<const char*> segs) { return {segs.begin(), segs.end()}; }

const IsolateId kMain = IsolateId::main();
const IsolateId kPkgA = IsolateId::package("acme", "tools", "1.0.0");
const IsolateId kPkgB = IsolateId::package("other", "thing", "2.0.0");

TEST(ProducerKeyTest, ParsesNamesAndPackages) {
  struct Case {
    const char* text;
    const char* expect;  // text form, or null when absent
  } cases[] = {
      {"user", "user"},
      {"USER", "user"},
      {"  Gmcp\t", "gmcp"},
      {"\xe3\x80\x80msdp\xc2\xa0", "msdp"},  // ideographic space, no-break space
      {"korvel://Acme/Tools", "korvel://acme/tools"},
      {"acme/TOOLS", "korvel://acme/tools"},
      {"sys", nullptr},
      {"map", nullptr},
      {"nothing", nullptr},
      {"/name", nullptr},
      {"owner/", nullptr},
      {"a/b/c", nullptr},
      {"KORVEL://acme/tools", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto k = ProducerKey::parse(c.text);
    if (c.expect == nullptr) {
      EXPECT_FALSE(k.has_value()) << c.text;
    } else {
      ASSERT_TRUE(k.has_value()) << c.text;
      EXPECT_EQ(k->text(), c.expect) << c.text;
    }
  }
  // The long and the short form give equal keys whatever their letter case.
  EXPECT_EQ(*ProducerKey::parse("korvel://ACME/tools"), *ProducerKey::parse("acme/Tools"));
  EXPECT_FALSE(ProducerKey::gmcp() == ProducerKey::msdp());
}

// An empty or blank text is valid and means the root. Surrounding blanks are trimmed before
// parsing, so byte offsets in messages count from the trimmed text: "  a..b " fails at byte 2, not
// 4.
TEST(StorePathTest, GrammarAcceptsAndRejectsWithExactMessages) {
  struct Case {
    const char* text;
    std::vector<std::string> path;
    const char* error;
  } cases[] = {
      {"", {}, nullptr},
      {"  char.vitals.hp ", {"char", "vitals", "hp"}, nullptr},
      {"room[\"exits list\"].n", {"room", "exits list", "n"}, nullptr},
      {"['a.b'][\"c\"]", {"a.b", "c"}, nullptr},
      {"$x._y1", {"$x", "_y1"}, nullptr},
      {"a.", {}, "invalid store path: trailing '.' in \"a.\""},
      {"a[ \"b\"]", {}, "invalid store path: brackets take a quoted key (e.g. [\"key\"]) in \"a[ \\\"b\\\"]\""},
      {"a[\"b", {}, "invalid store path: unterminated quoted key in \"a[\\\"b\""},
      {"a[\"b\"x", {}, "invalid store path: expected ']' after the quoted key in \"a[\\\"b\\\"x\""},
      {"a[\"\"]", {}, "invalid store path: empty key in \"a[\\\"\\\"]\""},
      {"a-b", {}, "invalid store path: expected '.' or '[' after a segment, found '-' in \"a-b\""},
      {"1a", {}, "invalid store path: expected an identifier segment at byte 0 in \"1a\""},
      {"a..b", {}, "invalid store path: expected an identifier segment at byte 2 in \"a..b\""},
      {" \t ", {}, nullptr},
      // Bracket keys keep any byte but their own quote: no escapes.
      {"a['say \"hi\"'].b", {"a", "say \"hi\"", "b"}, nullptr},
      {"a[\"it's\"][\"x\\y\"]", {"a", "it's", "x\\y"}, nullptr},
      {"a.[\"b\"]", {"a", "b"}, nullptr},  // a dot before a bracket changes nothing
      {"[\"a b\"]", {"a b"}, nullptr},
      {".a", {}, "invalid store path: expected an identifier segment at byte 0 in \".a\""},
      {"a.1", {}, "invalid store path: expected an identifier segment at byte 2 in \"a.1\""},
      {"  a..b ", {}, "invalid store path: expected an identifier segment at byte 2 in \"a..b\""},
      {"a[", {}, "invalid store path: brackets take a quoted key (e.g. [\"key\"]) in \"a[\""},
      {"a[b]", {}, "invalid store path: brackets take a quoted key (e.g. [\"key\"]) in \"a[b]\""},
      {"a['b", {}, "invalid store path: unterminated quoted key in \"a['b\""},
      {"a['']", {}, "invalid store path: empty key in \"a['']\""},
      {"a\"", {}, "invalid store path: expected '.' or '[' after a segment, found '\"' in \"a\\\"\""},
      {"a'", {}, "invalid store path: expected '.' or '[' after a segment, found '\\'' in \"a'\""},
      {"a\x01", {}, "invalid store path: expected '.' or '[' after a segment, found '\\u{1}' in \"a\\u{1}\""},
      // A byte at or above 128 is shown as the code point of its value.
      {"a\xc3\xa9", {}, "invalid store path: expected '.' or '[' after a segment, found '\xc3\x83' in \"a\xc3\xa9\""},
  };
  for (const auto& c : cases) {
    auto r = parse_store_path(c.text);
    if (c.error == nullptr) {
      ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().message();
      EXPECT_EQ(*r, c.path) << c.text;
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
  std::string p64 = "a";
  // One "a" and 63 times ".a" make exactly 64 segments.
  for (int i = 1; i < 64; ++i) p64 += ".a";
  EXPECT_EQ(parse_store_path(p64)->size(), 64u);
  const auto r65 = parse_store_path(p64 + ".a");
  ASSERT_FALSE(r65.has_value());
  EXPECT_EQ(r65.error().message(),
            "invalid store path: path exceeds the 64-segment depth limit in \"" + p64 + ".a\"");
  // The limit holds for bracket segments, and whatever follows the 64th.
  EXPECT_EQ(parse_store_path(p64 + "['a']").error().message(),
            "invalid store path: path exceeds the 64-segment depth limit in \"" + p64 + "['a']\"");
  // The dash would be an error of its own, but the depth limit is reported first.
  EXPECT_EQ(parse_store_path(p64 + "-").error().message(),
            "invalid store path: path exceeds the 64-segment depth limit in \"" + p64 + "-\"");
  std::string b64;
  // Alternates the two quote styles, so both count towards the limit.
  for (int i = 0; i < 64; ++i) b64 += i % 2 == 0 ? "['k']" : "[\"k\"]";
  EXPECT_EQ(parse_store_path(b64)->size(), 64u);
}

TEST(StorePathTest, RootPrefixAndSubpathTogetherHoldAtMostSixtyFourSegments) {
  const StorePath prefix(60, "p");
  // 60 prefix segments and 4 of the subpath reach the limit of 64 exactly; a fifth makes 65.
  EXPECT_EQ(resolve_root_path(prefix, "a.b.c.d")->size(), 64u);
  const auto five = resolve_root_path(prefix, "a.b.c.d.e");
  ASSERT_FALSE(five.has_value());
  // One "invalid store path: " and no "korvel: ": the ops add their own.
  std::string dotted = "p";
  for (int i = 1; i < 60; ++i) dotted += ".p";
  EXPECT_EQ(five.error().message(),
            "invalid store path: path exceeds the 64-segment depth limit in " + dotted + ".a.b.c.d.e");
  // The subpath is trimmed as in parse_store_path, and an empty one gives the prefix itself.
  EXPECT_EQ(*resolve_root_path(P({"stats"}), " hp "), P({"stats", "hp"}));
  EXPECT_EQ(*resolve_root_path(P({"stats"}), ""), P({"stats"}));
  EXPECT_EQ(*resolve_root_path(P({}), "['x y']"), P({"x y"}));
  // A syntax error quotes the subpath alone, whereas the depth error above shows the joined path.
  EXPECT_EQ(resolve_root_path(P({"stats"}), "a.").error().message(), "invalid store path: trailing '.' in \"a.\"");
  EXPECT_EQ(path_text(P({"hp", "max hp", "x"})), "hp[\"max hp\"].x");
}

TEST(StorePathTest, TextFormAndPrefix) {
  EXPECT_EQ(path_text(P({})), "");
  EXPECT_EQ(path_text(P({"char", "vitals"})), "char.vitals");
  // A segment that is not an identifier is written in brackets, the empty one included; "1x" below
  // needs them because it starts with a digit.
  EXPECT_EQ(path_text(P({"room", "exits list", "", "n"})), "room[\"exits list\"][\"\"].n");
  EXPECT_EQ(path_text(P({"1x"})), "[\"1x\"]");
  // Prefixes are compared segment by segment, ignoring case: "char" is no prefix of "chars", and a
  // path is no prefix of a shorter one.
  EXPECT_TRUE(is_prefix(P({"room"}), P({"ROOM", "Exits"})));
  EXPECT_TRUE(is_prefix(P({}), P({"a"})));
  EXPECT_TRUE(is_prefix(P({"a", "b"}), P({"A", "B"})));
  EXPECT_FALSE(is_prefix(P({"room", "x"}), P({"room"})));
  EXPECT_FALSE(is_prefix(P({"char"}), P({"chars"})));
}

TEST(SessionStoreBudget, CountsAndRefusesAtTheLimits) {
  SessionStore store;
  ASSERT_TRUE(store.set(ProducerKey::user(), P({"x"}), J(R"({"a":1})"), kMain, 0));
  // The root, x and a are the 3 entries. In bytes, {"a":1} takes 2 for the braces, 1 for the key,
  // 5 for the field and 1 for the value, 9 in all; the root around it adds 2 + 1 + 5, which makes
  // 17.
  EXPECT_EQ(*store.staged_usage(ProducerKey::user()), (Usage{3, 17}));

  // Root object 1 entry; an array of n numbers takes n + 1 more.
  struct Case {
    std::uint64_t items;
    bool accepted;
  } cases[] = {{99'997, true}, {99'998, true}, {99'999, false}};
  // The root and the array take one entry each, so 99,998 items come to exactly 100,000 and are
  // accepted, while 99,999 make 100,001. Each 0 takes 2 bytes: 199,998 for the items, 2 for the
  // array and 8 for the root give the 200,008 in the message.
  for (const auto& c : cases) {
    SessionStore s;
    Json arr = Json::array();
    for (std::uint64_t i = 0; i < c.items; ++i) arr.push_back(0);
    // root(1) + key object(1) + array(1) + items
    auto r = s.set(ProducerKey::gmcp(), P({"k"}), std::move(arr), kMain, 0);
    EXPECT_EQ(r.has_value(), c.accepted) << c.items;
    if (!r) {
      ASSERT_TRUE(r.error().is_budget());
      EXPECT_EQ(r.error().message(),
                "session store budget exceeded for gmcp: the write would put its subtree at 100001 entries / "
                "200008 bytes (limit 100000 entries / 16777216 bytes); the write was rejected");
      // A refusal happens before anything is recorded: no journal entry, no staged usage, nothing
      // to deliver and no head.
      EXPECT_EQ(s.journal_size(), 0u);
      EXPECT_FALSE(s.staged_usage(ProducerKey::gmcp()).has_value());
      EXPECT_TRUE(s.flush().deliveries.empty());
      EXPECT_EQ(s.head(ProducerKey::gmcp()), nullptr);
    }
  }

  // The limits are 100 entries and 40 bytes, low enough for one string to exceed the second.
  SessionStore small(100, 40);
  ASSERT_TRUE(small.set(ProducerKey::package("a", "b"), P({"s"}), Json(std::string(28, 'x')), kMain, 0));
  // {"s":"xxx..."}: 2 + 1 + 5 + 30 = 38 bytes; one more byte overflows.
  auto r = small.set(ProducerKey::package("a", "b"), P({"s"}), Json(std::string(31, 'x')), kMain, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().budget()->producer, "korvel://a/b");
  // 31 characters and two quotes take 33 bytes, and the object around them 8, which makes 41. The
  // value being replaced is not counted on top of that.
  EXPECT_EQ(r.error().budget()->bytes, 41u);
  // The earlier value survives the refused overwrite.
  EXPECT_EQ(small.get(ProducerKey::package("A", "B"), P({"S"}))->get<std::string>(), std::string(28, 'x'));
}

// The writes replace values of other sizes and kinds: a string takes the place of the object at
// a.b, an object then takes the place of that string, and a write at the root drops the whole
// tree. After each one the staged count must equal the usage of the projected tree.
TEST(SessionStoreBudget, StagedUsageMatchesTheTreeAfterMixedWrites) {
  SessionStore store;
  const ProducerKey k = ProducerKey::user();
  const struct {
    std::vector<std::string> path;
    const char* value;
  } writes[] = {
      {{"a", "b", "c"}, "1"},   {{"a", "B"}, "\"str\""}, {{"a", "b", "x", "y"}, "[1,2]"},
      {{}, R"({"z":{"q":1}})"}, {{"z", "Q", "r"}, "null"}, {{"n"}, "-15"},
      {{"z"}, "true"},
  };
  for (const auto& w : writes) {
    ASSERT_TRUE(store.set(k, w.path, J(w.value), kMain, 0));
    const auto root = store.projected(k, {}, kMain);
    ASSERT_TRUE(root);
    EXPECT_EQ(*store.staged_usage(k), root->usage()) << path_text(w.path);
  }
  (void)store.flush();
  // After the flush the same figure must hold for the head.
  EXPECT_EQ(store.head_usage(k), store.head(k)->usage());
  EXPECT_EQ(store.head(k)->to_json(), R"({"z":true,"n":-15})");
}

TEST(SessionStoreBudget, RefusesValuesAndPathsTooDeepToKeep) {
  SessionStore store;
  Json deep = Json::array();
  Json* cur = &deep;
  // The outer array and kMaxValueDepth more inside it make 129 levels, one too many. cur stays
  // valid because nothing is added to a level once cur has moved below it.
  for (std::size_t i = 0; i < kMaxValueDepth; ++i) {
    cur->push_back(Json::array());
    cur = &cur->back();
  }
  auto r = store.set(ProducerKey::user(), P({"d"}), deep, kMain, 0);
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().is_budget());
  EXPECT_EQ(r.error().message(), "session store refused a write to user::d: the value nests deeper than 128 levels");
  // A path of 65 segments handed over directly, without the parser, is refused by the store too.
  StorePath long_path(65, "a");
  EXPECT_FALSE(store.set(ProducerKey::user(), long_path, Json(1), kMain, 0));
  EXPECT_EQ(store.journal_size(), 0u);
}

TEST(SessionStoreVisibility, WritersSeePendingWritesOthersAfterFlush) {
  SessionStore store;
  const ProducerKey k = ProducerKey::user();
  ASSERT_TRUE(store.set(k, P({"p", "x"}), Json(1), kPkgA, 0));
  EXPECT_EQ(store.projected(k, P({"p", "x"}), kPkgA)->to_json(), "1");
  EXPECT_FALSE(store.projected(k, P({"p", "x"}), kPkgB));
  // Another version of the same package is another isolate and does not see the pending write.
  EXPECT_FALSE(store.projected(k, P({"p", "x"}), IsolateId::package("acme", "tools", "1.0.1")));
  // get reads as the main isolate, so a package's pending write is hidden from it until the flush.
  EXPECT_FALSE(store.get(k, P({"p", "x"})));
  (void)store.flush();
  EXPECT_EQ(store.projected(k, P({"P", "X"}), kPkgB)->to_json(), "1");
  EXPECT_EQ(store.get(k, P({"p"}))->dump(), R"({"x":1})");

  // Protocol writes are the main isolate's: visible to main at once.
  ASSERT_TRUE(store.set(ProducerKey::gmcp(), P({"Char", "Vitals"}), J(R"({"hp":1})"), kMain, 0));
  EXPECT_EQ(store.get(ProducerKey::gmcp(), P({"char", "vitals", "HP"}))->dump(), "1");
  EXPECT_FALSE(store.projected(ProducerKey::gmcp(), P({"char"}), kPkgA));
}

TEST(SessionStoreVisibility, ProjectionReadsThroughAndAroundPendingWrites) {
  SessionStore store;
  const ProducerKey k = ProducerKey::user();
  ASSERT_TRUE(store.set(k, {}, J(R"({"p":{"x":{"old":1},"keep":2},"s":"text"})"), kMain, 0));
  (void)store.flush();

  ASSERT_TRUE(store.set(k, P({"p"}), J(R"({"x":{"y":5}})"), kPkgA, 0));
  // The pending value at p answers for everything below it, so y is found inside that write.
  EXPECT_EQ(store.projected(k, P({"p", "x", "y"}), kPkgA)->to_json(), "5");
  EXPECT_FALSE(store.projected(k, P({"p", "keep"}), kPkgA)) << "the write at p replaced keep";

  ASSERT_TRUE(store.set(k, P({"p", "x", "z"}), Json(7), kMain, 0));
  // Main sees its own z merged with the flushed tree, and nothing of the write to p that the
  // package still has pending.
  EXPECT_EQ(store.projected(k, P({"p"}), kMain)->to_json(), R"({"x":{"old":1,"z":7},"keep":2})");
  // A pending write below a string reads as an object built on nothing.
  ASSERT_TRUE(store.set(k, P({"s", "t"}), Json(1), kMain, 0));
  EXPECT_EQ(store.projected(k, P({"s"}), kMain)->to_json(), R"({"t":1})");

  // The view lists keys that pending writes create below the path.
  const StoreView v = store.view(k, P({"p"}), kMain);
  ASSERT_TRUE(std::holds_alternative<MergedView>(v));
  EXPECT_EQ(std::get<MergedView>(v).pending_keys, std::vector<std::string>{"x"});
  EXPECT_EQ(std::get<MergedView>(v).base->to_json(), R"({"x":{"old":1},"keep":2})");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(store.view(k, P({"nothing"}), kMain)));
  EXPECT_TRUE(std::holds_alternative<Node>(store.view(k, P({"p"}), kPkgB)));
  // The package's pending write covers all of p, so x resolves to a plain Node taken from within
  // that write, without a merge.
  const StoreView resolved = store.view(k, P({"p", "x"}), kPkgA);
  ASSERT_TRUE(std::holds_alternative<Node>(resolved));
  EXPECT_EQ(std::get<Node>(resolved).to_json(), R"({"y":5})");
}

TEST(SessionStoreWrite, CaseCollisionIsReportedOncePerProducer) {
  SessionStore store;
  // "K" and "k" fold to one key, and the true in the result reports the collision. One report is
  // made per producer, so the second colliding write for user returns false, while gmcp's first
  // returns true.
  auto first = store.set(ProducerKey::user(), P({"a"}), J(R"({"K":1,"k":2})"), kMain, 0);
  ASSERT_TRUE(first);
  EXPECT_TRUE(*first);
  EXPECT_FALSE(*store.set(ProducerKey::user(), P({"b"}), J(R"({"K":1,"k":2})"), kMain, 0));
  EXPECT_TRUE(*store.set(ProducerKey::gmcp(), P({"b"}), J(R"({"K":1,"k":2})"), kMain, 0));
  EXPECT_FALSE(*store.set(ProducerKey::gmcp(), P({"c"}), J(R"({"K":1})"), kMain, 0));
  // The merged key keeps the first spelling and the last value.
  EXPECT_EQ(store.get(ProducerKey::user(), P({"a"}))->dump(), R"({"K":2})");
}

// The user producer is at home in the main isolate, and gmcp is not at home even there. A package
// follows its entry in homes, and one without an entry is not at home in main.
TEST(SessionStoreHome, DecidesWhoseHomeAProducerIs) {
  Homes homes{{{"acme", "tools"}, HomeIsolate::Package}, {{"local", "lib"}, HomeIsolate::Main}};
  EXPECT_TRUE(is_home(homes, ProducerKey::user(), kMain));
  EXPECT_FALSE(is_home(homes, ProducerKey::user(), kPkgA));
  EXPECT_FALSE(is_home(homes, ProducerKey::gmcp(), kMain));
  EXPECT_TRUE(is_home(homes, ProducerKey::package("acme", "tools"), kPkgA));
  // The isolate is matched by owner and name, ignoring the owner's letter case and the version.
  EXPECT_TRUE(is_home(homes, ProducerKey::package("acme", "tools"), IsolateId::package("ACME", "tools", "9")));
  EXPECT_FALSE(is_home(homes, ProducerKey::package("acme", "tools"), kMain));
  EXPECT_TRUE(is_home(homes, ProducerKey::package("local", "lib"), kMain));
  EXPECT_FALSE(is_home(homes, ProducerKey::package("unknown", "x"), kMain));
}

}  // namespace
}  // namespace korvel::store
