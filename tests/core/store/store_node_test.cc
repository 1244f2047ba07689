/*
 * Checks the Node JSON tree mostly by comparison: what an edit, a merge or the direct reader
 * parse_node produces is held against a node or text reached by a plainer route, usually through
 * to_json, usage and the collision flag. The local parse helper goes through parse_json and
 * from_value, so it gives a reference that does not depend on parse_node. The later parse tests
 * chain calls: the node from one parse becomes the earlier value of the next, with a ParseTrail
 * passed along, and the result must equal a parse made with neither. Payload identity is checked
 * separately, to show what a copy, merge or parse shares with its source. Two tests add a second
 * thread, one swapping nodes under a reader and one building trees that outlive it.
 */
#include "core/store/store_node.h"

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json/json_strict.h"
#include "core/store/store_bindings.h"

namespace korvel::store {
namespace {

// Builds the reference node in two steps, text to Json and Json to Node. It drops the collision
// flag, so tests that need the flag call from_value or parse_node themselves.
Node parse(std::string_view text) {
  auto v = parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  return from_value(std::move(*v));
}

// Turns literals into the vector of owned strings that find, set_at and extract take as a path,
// one element per object level. P({"a", "b"}) means key b inside the object under a.
std::vector<std::string> P(std::initializer_list<const char*> segs) { return {segs.begin(), segs.end()}; }

TEST(StoreNodeUsage, CountsEntriesAndApproximateBytes) {
  // The expected bytes follow simple sums. A string costs its length plus 2, an array 2 plus one
  // more for each element, an object 2 plus key length and 5 for each member. So [1,[2,3]] is 2 +
  // (1+1) + (6+1) = 11 with an inner array of 2 + 2 + 2 = 6, and {"k":1} is 2 + 1 + 5 + 1 = 9.
  // true is charged 5, the same as false.
  struct Case {
    const char* json;
    std::uint64_t entries;
    std::uint64_t bytes;
  } cases[] = {
      {"null", 1, 4},       {"true", 1, 5},      {"false", 1, 5},     {"-12", 1, 3},
      {"100", 1, 3},        {"0", 1, 1},         {"\"ab\"", 1, 4},    {"[]", 1, 2},
      {"[1]", 2, 4},        {"{}", 1, 2},        {"{\"k\":1}", 2, 9}, {"1.5", 1, 3},
      {"[1,[2,3]]", 5, 11}, {"{\"a\":{\"b\":null}}", 3, 2 + 1 + 5 + (2 + 1 + 5 + 4)},
      {"-9223372036854775808", 1, 20},
  };
  for (const auto& c : cases) {
    // Entries count the container itself as well as its contents: [1,[2,3]] gives 5, for two
    // arrays and three numbers.
    const Usage u = parse(c.json).usage();
    EXPECT_EQ(u.entries, c.entries) << c.json;
    EXPECT_EQ(u.bytes, c.bytes) << c.json;
  }
  // Non-finite floats count and print as null.
  const Node inf = Node::float_number(std::numeric_limits<double>::infinity());
  // An infinity has no JSON form, so its cost must be the 4 bytes of the null it prints as;
  // otherwise usage would change when the node is written out and read back.
  EXPECT_EQ(inf.usage(), (Usage{1, 4}));
  EXPECT_EQ(inf.to_json(), "null");
}

TEST(StoreNodeUsage, SaturatesAtBothEnds) {
  Usage u{1, 2};
  // Taking away more than is there must stop at zero. A wrapped unsigned result would turn a tiny
  // tree into one of nearly 2^64 bytes.
  u.sub(Usage{5, 5});
  EXPECT_EQ(u, (Usage{0, 0}));
  Usage big{UINT64_MAX - 1, UINT64_MAX};
  // Both fields would pass the maximum here, entries by 9 and bytes by 1, and each must clamp by
  // itself.
  big.add(Usage{10, 1});
  EXPECT_EQ(big, (Usage{UINT64_MAX, UINT64_MAX}));
}

TEST(StoreNodeKeys, CaseVariantsNameOneEntryWithFirstSpelling) {
  Node root = Node::empty_object();
  // The first write fixes both the place and the spelling of the entry; the two later writes
  // replace the value alone, so Hp ends with 3.
  root.set_at(P({"Hp"}), Node::unsigned_number(1));
  root.set_at(P({"HP"}), Node::unsigned_number(2));
  root.set_at(P({"hp"}), Node::unsigned_number(3));
  EXPECT_EQ(root.to_json(), "{\"Hp\":3}");
  ASSERT_NE(root.find(P({"hP"})), nullptr);
  // Non-ASCII letters stay case-sensitive.
  root.set_at(P({"\xc3\x84"}), Node::unsigned_number(4));  // Ä
  // Folding touches ASCII letters and nothing else, so these two UTF-8 keys stay apart. With Hp
  // that makes the 3 entries expected below.
  root.set_at(P({"\xc3\xa4"}), Node::unsigned_number(5));  // ä
  EXPECT_EQ(root.as_object().size(), 3u);
}

// Keys are folded and compared a word at a time; every byte value, length
// and position of a difference must give what the byte-wise rules give.
TEST(StoreNodeKeys, FoldingAndComparisonAgreeWithByteRules) {
  // Holds all 256 byte values in order, so each window cut from it has neighbouring values around
  // the edges of the A to Z range.
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  for (std::size_t start = 0; start < all.size(); ++start) {
    // The lengths cover less than an eight-byte word (1, 3, 7), exactly one (8), and one with a
    // remainder (13), so the full-word and the tail handling are both reached.
    for (std::size_t len : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{8}, std::size_t{13}}) {
      // Windows that would run past the last byte are skipped, since substr would shorten them and
      // repeat lengths already covered.
      if (start + len > all.size()) continue;
      const std::string s = all.substr(start, len);
      EXPECT_EQ(Fold(s).folded(), ascii_lower(std::string_view(s))) << start << "+" << len;
      // folds_to takes the already folded text first and the raw text second; it folds only the
      // second while comparing.
      EXPECT_TRUE(folds_to(ascii_lower(std::string_view(s)), s)) << start << "+" << len;
    }
  }
  EXPECT_EQ(Fold(all).folded(), ascii_lower(std::string_view(all)));
  for (std::size_t len = 0; len <= 40; ++len) {
    const std::string a(len, 'k');
    // substr(0) yields a separate string with equal contents, so equality has to come from the
    // bytes and not from a shared pointer.
    EXPECT_TRUE(same_bytes(a, a.substr(0)));
    EXPECT_FALSE(same_bytes(a, a + "k"));
    EXPECT_TRUE(folds_to(a, std::string(len, 'K')));
    EXPECT_FALSE(folds_to(a, a + "k"));
    // Moves one differing byte through each position, so a difference in the first word, a middle
    // word or the tail is each seen.
    for (std::size_t at = 0; at < len; ++at) {
      std::string b = a;
      b[at] = 'K';
      // same_bytes is exact: a change of case counts as a difference here, while folds_to would
      // accept the same pair.
      EXPECT_FALSE(same_bytes(a, b)) << len << "@" << at;
      b[at] = 'j';
      EXPECT_FALSE(folds_to(a, b)) << len << "@" << at;
      // 'k' is 107, so this is 107 - 32 + 128 = 203. Folding several bytes at once must not let
      // the high bit drop out, or 203 would pass for 75, which is 'K', and match.
      b[at] = static_cast<char>('k' - 32 + 128);  // 'K' with the high bit: not a capital
      EXPECT_FALSE(folds_to(a, b)) << len << "@" << at;
    }
  }
}

TEST(StoreNodeKeys, LargeObjectsLookUpThroughTheIndex) {
  Node root = Node::empty_object();
  // A hundred members are inserted one at a time, so the lookup structure has to stay right while
  // the object grows, not just after a bulk build.
  for (int i = 0; i < 100; ++i) root.set_at(std::vector<std::string>{"Key" + std::to_string(i)}, Node::unsigned_number(i));
  for (int i = 0; i < 100; ++i) {
    const Node* n = root.find(std::vector<std::string>{"KEY" + std::to_string(i)});
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->to_json(), std::to_string(i));
  }
  // A copy keeps a working index after further appends.
  Node copy = root;
  // The copy starts out sharing with root, so this append must leave root alone; the two lookups
  // below check that the old keys still resolve in the copy and that the new one is absent from
  // root.
  copy.set_at(P({"extra"}), Node());
  EXPECT_NE(copy.find(P({"KEY99"})), nullptr);
  EXPECT_EQ(root.find(P({"extra"})), nullptr);
  // A key of 100 bytes spans many words, so folding and hashing must cover its full length in both
  // the insert and the lookup.
  const std::string long_key(100, 'Q');
  copy.set_at(std::vector<std::string>{long_key}, Node::boolean(true));
  EXPECT_NE(copy.find(std::vector<std::string>{std::string(100, 'q')}), nullptr);
}

TEST(StoreNodeConvert, FoldedDuplicatesKeepFirstSpellingAndSetFlag) {
  bool collided = false;
  // Name and name fold to one entry. It keeps the first spelling and the first place, in front of
  // b, but takes the last value, 3.
  Node n = from_value(*parse_json(R"({"Name": 1, "b": 2, "name": 3})"), collided);
  EXPECT_TRUE(collided);
  EXPECT_EQ(n.to_json(), R"({"Name":3,"b":2})");
  // The value 1 was counted before 3 replaced it, so usage must have the dropped value taken out
  // again and equal that of the two-member object.
  EXPECT_EQ(n.usage(), parse(R"({"Name":3,"b":2})").usage());

  // Starts as true and is given input with no collision. Conversion must leave it true, so that
  // one flag can gather the result of several calls.
  bool flag = true;
  (void)from_value(*parse_json(R"({"a": 1})"), flag);
  EXPECT_TRUE(flag) << "the flag is only ever set";
  // The key b sits in a nested object and d in an object inside an array. Different keys at
  // different levels are not duplicates, so the flag stays false.
  bool clean = false;
  (void)from_value(*parse_json(R"({"a": {"b": 1}, "c": [{"d": 1}]})"), clean);
  EXPECT_FALSE(clean);
}

TEST(StoreNodeConvert, RoundTripsThroughJsonTextAndValue) {
  const char* texts[] = {
      R"({"z":1,"a":[true,false,null,"s\"\\\n\u0001"],"m":-5,"f":0.5,"big":18446744073709551615})",
      R"([])", R"("x")", R"(1.0)",
  };
  for (const char* t : texts) {
    Node n = parse(t);
    // Text and value are compared separately: the dump covers escapes and number formatting, and
    // the to_value check on the next line covers the way back to Json.
    EXPECT_EQ(n.to_json(), parse_json(t)->dump()) << t;
    EXPECT_EQ(n.to_value(), *parse_json(t)) << t;
  }
}

TEST(StoreNodeConvert, CutsOffNestingBeyondTheLimit) {
  Json deep = Json::array();
  Json* cur = &deep;
  // Each array receives a single element, so pushing into the innermost one leaves the outer
  // arrays unmoved and cur stays valid.
  for (std::size_t i = 0; i < kMaxValueDepth + 10; ++i) {
    cur->push_back(Json::array());
    cur = &cur->back();
  }
  // The outermost array counts as level 1, and the loop adds kMaxValueDepth + 10 more.
  EXPECT_EQ(json_depth(deep), kMaxValueDepth + 11);
  Node n = from_value(std::move(deep));
  std::size_t depth = 0;
  const Node* at = &n;
  // Counts steps down until something other than a filled array turns up. The conversion keeps
  // kMaxValueDepth nested arrays and puts a null where the next one would have been, so the walk
  // ends on that null after exactly kMaxValueDepth steps.
  while (at->is_array() && !at->as_array().items().empty()) {
    at = &at->as_array().items().front();
    ++depth;
  }
  EXPECT_EQ(depth, kMaxValueDepth);
  EXPECT_TRUE(at->is_null());
}

TEST(StoreNodeMerge, MergesObjectsKeyByKeyAndLeavesTheTargetAlone) {
  struct Case {
    const char* target;
    const char* patch;
    const char* merged;
    // Set when a patch key meets a target key of different spelling, as HP does with Hp. Meeting
    // under the same spelling, as a does with a, is an ordinary overwrite and leaves it false.
    bool collided;
  } cases[] = {
      {R"({"a":{"x":1},"b":[1],"c":1})", R"({"a":{"y":2},"b":[2],"c":{"z":1},"d":4})",
       R"({"a":{"x":1,"y":2},"b":[2],"c":{"z":1},"d":4})", false},
      // Keys fold as everywhere in the store: the target's spelling stays.
      {R"({"Hp":1,"Stats":{"Str":1}})", R"({"HP":2,"stats":{"dex":2}})", R"({"Hp":2,"Stats":{"Str":1,"dex":2}})",
       true},
      {R"({"a":{"x":1}})", R"({"a":null})", R"({"a":null})", false},
      {R"({"a":1})", R"("flat")", R"("flat")", false},
      {R"("flat")", R"({"a":1})", R"({"a":1})", false},
      {R"({})", R"({})", R"({})", false},
  };
  // The rows fix what merging means: only two objects merge member by member, an array replaces an
  // array whole, a null in the patch is stored as null and does not delete the key, and a
  // non-object on either side gives the patch.
  for (const auto& c : cases) {
    const Node target = parse(c.target);
    const std::string before = target.to_json();
    bool collided = false;
    const Node merged = deep_merge(target, parse(c.patch), collided);
    EXPECT_EQ(merged.to_json(), c.merged) << c.target << " + " << c.patch;
    EXPECT_EQ(collided, c.collided) << c.target << " + " << c.patch;
    // A merge works out its usage from parts of both inputs, so it is checked against the usage of
    // the expected text parsed from scratch.
    EXPECT_EQ(merged.usage(), parse(c.merged).usage()) << c.merged;
    EXPECT_EQ(target.to_json(), before) << "the target is shared and never changed";
  }
}

TEST(StoreNodeMerge, LargeObjectsMergeThroughTheIndexAndShareUnchangedValues) {
  Json big = Json::object(), patch = Json::object();
  for (int i = 0; i < 40; ++i) big[fmt::format("k{}", i)] = Json{{"v", i}};
  // new2 is added ahead of new1 on purpose: new keys must be appended in patch order, and an
  // alphabetical order would show up in the comparison.
  patch["new2"] = 2;
  patch["K5"] = Json{{"y", 2}};
  patch["k7"] = "seven";
  patch["new1"] = 1;
  // Built by the same edits in the order the merge should emit them. k5 and k7 keep their places,
  // k5 gains y after v, and the two new keys go last.
  Json expected = big;
  expected["k5"]["y"] = 2;
  expected["k7"] = "seven";
  expected["new2"] = 2;
  expected["new1"] = 1;
  // Converts a copy because big is read again further down, to build the expected result of the
  // reverse merge.
  const Node target = from_value(Json(big));
  bool collided = false;
  const Node merged = deep_merge(target, from_value(std::move(patch)), collided);
  EXPECT_EQ(merged.to_json(), expected.dump());
  EXPECT_TRUE(collided);
  EXPECT_EQ(merged.usage(), from_value(Json(expected)).usage());
  // New keys are found through the merged object's index as well.
  EXPECT_EQ(merged.find(P({"NEW1"}))->to_json(), "1");
  EXPECT_EQ(merged.find(P({"k39", "v"}))->to_json(), "39");
  // The patch does not mention k39, so the merged object must hold the very node of the target and
  // not a rebuilt equal one.
  EXPECT_TRUE(merged.find(P({"k39"}))->shares_payload_with(*target.find(P({"k39"}))));

  // The other way round, a small object taking a large patch: its own keys
  // first, then the patch's new ones in order.
  const Node small = parse(R"({"K3":{"w":0},"z":1})");
  collided = false;
  const Node grown = deep_merge(small, target, collided);
  Json grown_expected = Json::object();
  // K3 exists on both sides. The small object supplies the spelling and its w comes first, then v
  // from the patch is appended.
  grown_expected["K3"] = Json{{"w", 0}, {"v", 3}};
  grown_expected["z"] = 1;
  for (auto& [key, value] : big.items()) {
    // k3 has already been folded into K3 above. Adding it again would make the expected text hold
    // two members where the merge has one.
    if (key != "k3") grown_expected[key] = value;
  }
  EXPECT_EQ(grown.to_json(), grown_expected.dump());
  EXPECT_TRUE(collided);
  EXPECT_EQ(grown.usage(), from_value(Json(grown_expected)).usage());
  EXPECT_EQ(grown.find(P({"k3", "v"}))->to_json(), "3");
  EXPECT_EQ(grown.find(P({"K20", "v"}))->to_json(), "20");
  // The large object runs from k0 to k39, so this is the first key past its end and must not be
  // found.
  EXPECT_EQ(grown.find(P({"k40"})), nullptr);
  EXPECT_EQ(small.to_json(), R"({"K3":{"w":0},"z":1})");
}

TEST(StoreNodeSetAt, ReplacesNonObjectsAndCreatesChains) {
  // A value that is not an object cannot take a key, so set_at throws it away and starts a new
  // object; the old content must vanish from usage too.
  for (const char* start : {"\"text\"", "[1,2]", "5", "null"}) {
    Node root = parse(start);
    root.set_at(P({"x", "y"}), Node::unsigned_number(7));
    EXPECT_EQ(root.to_json(), R"({"x":{"y":7}})") << start;
    EXPECT_EQ(root.usage(), parse(R"({"x":{"y":7}})").usage()) << start;
  }
  Node root = parse(R"({"a":1})");
  // An empty path names the root itself, so the value replaces the whole tree.
  root.set_at({}, parse("[1]"));
  EXPECT_EQ(root.to_json(), "[1]");
}

TEST(StoreNodeSetAt, KeepsUsageExactAlongDeepPaths) {
  Node root = parse(R"({"Char":{"Vitals":{"hp":10,"mp":5},"Name":"Bob"},"Room":{}})");
  // Replaces a leaf with a longer one. The three bytes added (10 to 12345) have to reach the
  // totals of Vitals, Char and the root.
  root.set_at(P({"char", "VITALS", "hp"}), parse("12345"));
  // None of status, level and now exists yet, so this creates three objects under Char, and the
  // two existing levels above must count all of them.
  root.set_at(P({"char", "status", "level", "now"}), parse(R"({"v":[1,2]})"));
  root.set_at(P({"Room", "Info"}), parse("\"x\""));
  // Swaps a string for an empty object, so the old value's cost has to be subtracted before the
  // new one is added.
  root.set_at(P({"Char", "Name"}), parse("{}"));
  const std::string expect =
      R"({"Char":{"Vitals":{"hp":12345,"mp":5},"Name":{},"status":{"level":{"now":{"v":[1,2]}}}},"Room":{"Info":"x"}})";
  EXPECT_EQ(root.to_json(), expect);
  EXPECT_EQ(root.usage(), parse(expect).usage());
}

TEST(StoreNodeSetAt, KnownPositionsOnlyStandInForTheirOwnKeys) {
  // Positions a walk found are used where they hold the segment's key; a
  // stale, foreign or missing one falls back to the lookup.
  struct Case {
    const char* name;
    // One entry index for each path segment, counted within the object at that level. In the text
    // below Char is 1 in the root, Vitals is 1 in Char and hp is 0 in Vitals, which makes {1, 1,
    // 0} right.
    std::vector<std::uint32_t> positions;
  };
  const std::string before = R"({"Room":{"num":1},"Char":{"Status":1,"Vitals":{"hp":1}}})";
  const std::string after = R"({"Room":{"num":1},"Char":{"Status":1,"Vitals":{"hp":2}}})";
  // In the another-key row, index 0 names Room in the root and Status in Char. Trusting either
  // without comparing keys would write into the wrong branch.
  for (const Case& c : {Case{"none", {}}, Case{"right", {1, 1, 0}}, Case{"leading only", {1}},
                        Case{"another key's", {0, 0, 0}}, Case{"out of range", {7, 9, 9}},
                        Case{"more than the path", {1, 1, 0, 4, 4}}}) {
    SCOPED_TRACE(c.name);
    Node root = parse(before);
    root.set_at(P({"char", "VITALS", "Hp"}), Node::unsigned_number(2), c.positions);
    EXPECT_EQ(root.to_json(), after);
    EXPECT_EQ(root.usage(), parse(after).usage());
  }
  // A missing last key is appended with its spelling even when a position
  // names another entry.
  Node root = parse(before);
  // The last index, 0, is the place of hp while the path asks for mp. The key check must reject
  // it, or hp would be overwritten instead of mp being added.
  const std::vector<std::uint32_t> positions{1, 1, 0};
  root.set_at(P({"Char", "Vitals", "mp"}), Node::unsigned_number(3), positions);
  const std::string added = R"({"Room":{"num":1},"Char":{"Status":1,"Vitals":{"hp":1,"mp":3}}})";
  EXPECT_EQ(root.to_json(), added);
  EXPECT_EQ(root.usage(), parse(added).usage());
}

TEST(StoreNodeSetAt, OtherHoldersNeverSeeTheChange) {
  Node head = parse(R"({"a":{"b":1,"c":{"d":2}},"e":[1]})");
  Node staged = head;
  // Only the objects along the path, the root and a, may be copied. Writing in place would change
  // head, which holds the same nodes.
  staged.set_at(P({"a", "b"}), Node::unsigned_number(9));
  EXPECT_EQ(head.to_json(), R"({"a":{"b":1,"c":{"d":2}},"e":[1]})");
  EXPECT_EQ(staged.to_json(), R"({"a":{"b":9,"c":{"d":2}},"e":[1]})");
  // Siblings off the path stay shared.
  EXPECT_TRUE(head.find(P({"a", "c"}))->shares_payload_with(*staged.find(P({"a", "c"}))));
  EXPECT_TRUE(head.find(P({"e"}))->shares_payload_with(*staged.find(P({"e"}))));
  // a lies on the changed path, so it needs a payload of its own in staged, unlike c below it and
  // e beside it.
  EXPECT_FALSE(head.find(P({"a"}))->shares_payload_with(*staged.find(P({"a"}))));
}

TEST(StoreNodeExtract, WalksObjectsOnly) {
  Node root = parse(R"({"a":[{"b":1}],"s":"str","o":{"K":null}})");
  // The first element of the array does hold b, but a path step is an object key and does not
  // search arrays.
  EXPECT_FALSE(root.extract(P({"a", "b"})).has_value());
  EXPECT_FALSE(root.extract(P({"s", "x"})).has_value());
  EXPECT_FALSE(root.extract(P({"missing"})).has_value());
  // A stored null is a result that is present. Extract must keep it apart from a missing key,
  // which gives no value at all.
  ASSERT_TRUE(root.extract(P({"O", "k"})).has_value());
  EXPECT_TRUE(root.extract(P({"O", "k"}))->is_null());
  EXPECT_EQ(root.extract({})->to_json(), root.to_json());
}

TEST(StoreNodeCompare, SameValueIsStructural) {
  EXPECT_TRUE(same_value(parse(R"({"a":[1,"x"]})"), parse(R"({"a":[1,"x"]})")));
  EXPECT_FALSE(same_value(parse(R"({"a":[1,"x"]})"), parse(R"({"a":[1,"y"]})")));
  // Comparison uses the exact spelling, although lookups would treat a and A as one key.
  EXPECT_FALSE(same_value(parse(R"({"a":1})"), parse(R"({"A":1})")));
  // An integer and a float are different values even when numerically equal, in line with their
  // different JSON texts.
  EXPECT_FALSE(same_value(parse("1"), parse("1.0")));
}

TEST(StoreBindingCellTest, ReadersSeeWholeNodesWhileTheWriterSwaps) {
  StoreBindingCell cell;
  EXPECT_TRUE(cell.load()->is_null());
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      Node n = Node::empty_object();
      // Both members carry the same counter, so a reader that finds a and b unequal has seen parts
      // of two different nodes.
      n.set_at(P({"a"}), Node::unsigned_number(i));
      n.set_at(P({"b"}), Node::unsigned_number(i));
      cell.store(std::move(n));
    }
    done = true;
  });
  int reads = 0;
  // Asks for at least ten reads even if the writer finishes first, so the loop body runs whatever
  // the scheduling.
  while (!done || reads < 10) {
    // Both lookups must go through this one loaded value. Loading twice could return two different
    // nodes, and a and b could then differ rightly.
    auto g = cell.load();
    // The cell holds null until the writer's first store, so early reads have no members to
    // compare.
    if (g->is_object()) {
      EXPECT_EQ(g->find(P({"a"}))->to_json(), g->find(P({"b"}))->to_json());
    }
    ++reads;
  }
  writer.join();
  StoreBindings table;
  auto c = std::make_shared<StoreBindingCell>(Node::boolean(true));
  table.insert(3, c);
  EXPECT_EQ(table.find(3), c);
  EXPECT_EQ(table.find(4), nullptr);
  table.clear();
  EXPECT_EQ(table.size(), 0u);
}

TEST(StoreNodeThreads, TreesOutliveTheThreadThatBuiltThem) {
  // Nodes built on one thread are read and dropped on another; the
  // builder's free lists go with it.
  std::vector<Node> kept;
  std::thread builder([&] {
    for (int i = 0; i < 200; ++i) {
      bool collided = false;
      auto v = parse_node(fmt::format(R"({{"hp":"{}","exits":{{"n":{},"s":{}}},"list":[1,2,{{"k":"v"}}]}})", i, i, i + 1),
                          collided);
      // In the lambda a failed assertion ends only the lambda. The count of 50 checked after the
      // join then reveals the missing nodes.
      ASSERT_TRUE(v.has_value());
      // Keeps each fourth tree and lets the others die on this thread, so blocks are both freed
      // here and carried over to the other thread.
      if (i % 4 == 0) kept.push_back(std::move(*v));
    }
  });
  // The join comes before kept is touched again, because it is what orders the builder's writes
  // before the reads below; the vector has no lock.
  builder.join();
  ASSERT_EQ(kept.size(), 50u);
  for (std::size_t k = 0; k < kept.size(); ++k) {
    // The kept trees were built from 0, 4, 8 and so on, so the index times 4 gives back the number
    // in each text.
    const int i = static_cast<int>(k) * 4;
    EXPECT_EQ(kept[k].to_json(),
              fmt::format(R"({{"hp":"{}","exits":{{"n":{},"s":{}}},"list":[1,2,{{"k":"v"}}]}})", i, i, i + 1));
  }
  kept.clear();
  // Blocks freed here serve this thread's next trees.
  Node again = Node::empty_object();
  again.set_at(P({"a", "b"}), Node::string("c"));
  EXPECT_EQ(again.to_json(), R"({"a":{"b":"c"}})");
}

// The direct reader must agree with the JSON reader followed by conversion,
// value for value and error for error.
TEST(StoreNodeParse, AgreesWithTheJsonReader) {
  const char* texts[] = {
      R"({"hp":"410","maxhp":450,"f":-1.25e3,"arr":[true,false,null,[],{}]})",
      R"(  {"a" : 1 , "A" : 2}  )",
      R"({"k":1,"k":2})",
      R"("esc \" \\ \/ \b \f \n \r \t \u0041 \u00e9 \u20ac \ud83d\ude00")",
      "\"raw \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"",
      "0", "-0", "-0.0", "1.5E+2", "18446744073709551615", "18446744073709551616", "-9223372036854775808",
      "-9223372036854775809", "1e400", "123456789012345678901234567890",
      // Rejected by both.
      "", "01", "1.", ".5", "-", "+1", "1e", "[1,]", "{\"a\":1,}", "{a:1}", "'x'", "[1 2]", "tru", "nulls",
      "\"\\ud800\"", "\"\\udc00\"", "\"\\ud800\\u0041\"", "\"\\x\"", "\"\\u12g4\"", "\"tab\there\"",
      "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xe2\x82\"", "\"unterminated", "{} {}",
      "[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]",
  };
  for (const char* t : texts) {
    // Separate flags, both starting false, because a flag is only ever set and a shared one would
    // hide which reader reported the collision.
    bool c1 = false, c2 = false;
    auto fast = parse_node(t, c1);
    auto slow = parse_json_keep_last(t);
    ASSERT_EQ(fast.has_value(), slow.has_value()) << t;
    // When both readers reject the text there is no node to compare; agreeing on the rejection was
    // the check.
    if (!fast) continue;
    const Node ref = from_value(std::move(*slow), c2);
    EXPECT_EQ(fast->to_json(), ref.to_json()) << t;
    EXPECT_EQ(fast->usage(), ref.usage()) << t;
    EXPECT_EQ(c1, c2) << t;
  }
  // Strings are scanned sixteen bytes at a time, the last few bytes of the
  // text through its final sixteen: every special byte at every distance
  // from the end must be found where the byte-wise reader finds it.
  const char* specials[] = {"\"", "\\n", "\xc3\xa9", "\x01", "\\", "\xff"};
  // Lengths up to 40 pass two blocks of sixteen bytes, so the special byte falls at each offset
  // inside a block, in later blocks and in the short remainder.
  for (std::size_t len = 0; len <= 40; ++len) {
    for (const char* sp : specials) {
      for (const char* tail : {"\"", "\"]", "x\"}"}) {
        std::string t = std::string(len, 'a') + sp + tail;
        // The three openings put the string's first byte at offset 1, 2 or 6 of the text. Many
        // pairings with the tails are not valid JSON, and for those the two readers need only
        // agree on the rejection.
        for (const std::string& text : {"\"" + t, "[\"" + t, "{\"k\":\"" + t}) {
          bool c1 = false, c2 = false;
          auto fast = parse_node(text, c1);
          auto slow = parse_json_keep_last(text);
          ASSERT_EQ(fast.has_value(), slow.has_value()) << text;
          if (fast) {
            EXPECT_EQ(fast->to_json(), from_value(std::move(*slow), c2).to_json()) << text;
          }
        }
      }
    }
  }
  // Whether the text is already the node's compact JSON.
  const std::pair<const char*, bool> compact_cases[] = {
      {R"({"a":1,"b":[true,null,{}],"c":"x\"y\\z\n"})", true},
      {"\"raw \xc3\xa9 \x7f\"", true},
      {"-12", true},
      {"1.5", true},
      {"1e+100", true},
      {R"({"a": 1})", false},
      {" 1", false},
      {"[1 ]", false},
      {R"("\u0041")", false},
      {R"("\u001f")", false},
      {R"("\/")", false},
      {"-0", false},
      {"1.50", false},
      {"1E+100", false},
      {"100e0", false},
      {R"({"k":1,"k":2})", false},
      {R"({"a":1,"A":2})", false},
      {"18446744073709551616", false},
      {"{oops", false},
  };
  for (const auto& [text, expected] : compact_cases) {
    // Starts as the opposite of the expected answer, so the parser has to write the flag each
    // time, even for {oops, where no node comes back.
    bool c = false, compact = !expected;
    auto node = parse_node(text, c, kMaxValueDepth, nullptr, &compact);
    EXPECT_EQ(compact, expected) << text;
    // Only a true answer promises that the text equals to_json, so only then is it compared. A
    // false answer makes no claim that the two differ.
    if (compact) {
      EXPECT_EQ(node->to_json(), text);
    }
  }
  bool c = false;
  // The limit counts containers and not the scalar inside them: [[1]] is two levels deep, so it
  // fails at 1 and passes at 2.
  EXPECT_EQ(parse_node("[[1]]", c, 1).error().message(), "recursion limit exceeded");
  EXPECT_TRUE(parse_node("[[1]]", c, 2).has_value());
  // Tests both sides of the default limit, where a reader that counts levels differently by one
  // would disagree.
  for (const std::size_t depth : {kMaxValueDepth, kMaxValueDepth + 1}) {
    const std::string nested = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_EQ(parse_node(nested, c).has_value(), parse_json_keep_last(nested).has_value()) << depth;
  }
  EXPECT_TRUE(parse_node(std::string(kMaxValueDepth, '[') + std::string(kMaxValueDepth, ']'), c).has_value());
  // Far more levels than the limit allows, and not one of them closed. The parse has to come back
  // with an error.
  const std::string hostile(200000, '[');
  EXPECT_FALSE(parse_node(hostile, c).has_value());
}

TEST(StoreNodeParse, EarlierValueSharesUnchangedLeaves) {
  bool c = false;
  const Node before = *parse_node(R"({"hp":"410","name":"a long name past sso","list":["x","y"],"o":{"k":"v"}})", c);
  // Relative to the earlier text, hp and the second list element change and NAME is new, colliding
  // with name. Sharing must still work for the members that follow the extra key.
  const char* next = R"({"hp":"400","NAME":"a long name past sso","name":"a long name past sso","list":["x","z"],"o":{"k":"v"}})";
  const Node after = *parse_node(next, c, kMaxValueDepth, &before);
  bool c2 = false;
  const Node plain = *parse_node(next, c2);
  EXPECT_EQ(after.to_json(), plain.to_json());
  EXPECT_EQ(after.usage(), plain.usage());
  EXPECT_TRUE(c2);
  const auto at = [](const Node& n, std::initializer_list<const char*> p) {
    return n.find(std::vector<std::string>(p.begin(), p.end()));
  };
  // The lookup lands on the single entry that NAME and name fold to, whose last value repeats the
  // old text and so reuses the old payload.
  EXPECT_TRUE(at(after, {"name"})->shares_payload_with(*at(before, {"name"})));
  EXPECT_FALSE(at(after, {"hp"})->shares_payload_with(*at(before, {"hp"})));
  EXPECT_TRUE(at(after, {"o", "k"})->shares_payload_with(*at(before, {"o", "k"})));
  // The list as a whole differs, from x,y to x,z, but its first element repeats and is still taken
  // from the earlier node.
  EXPECT_TRUE(after.as_object().find("list")->as_array().items()[0].shares_payload_with(
      before.as_object().find("list")->as_array().items()[0]));
}

// Objects that repeat the earlier value whole are that value's own node;
// anything that differs anywhere (a value, a spelling, an entry more or
// less, the sign of a zero) yields a node of its own with the parsed value.
TEST(StoreNodeParse, EarlierValueSharesUnchangedObjects) {
  struct Case {
    const char* before;
    const char* next;
    bool root_shared;
    bool inner_shared;  // the object under "o"
  };
  // Sharing needs a match in value, spelling, order and member count, all the way down. Some rows
  // with equal values still expect false: an empty object or array is not reused, and the object
  // around it then is not either; a key written twice also gives a new node.
  const Case cases[] = {
      {R"({"a":1,"o":{"k":"v","n":[1]}})", R"({"a":1,"o":{"k":"v","n":[1]}})", true, true},
      {R"({"a":1,"o":{"k":"v"}})", R"({"a":2,"o":{"k":"v"}})", false, true},
      {R"({"a":1,"o":{"k":"v"}})", R"({"a":1,"o":{"k":"w"}})", false, false},
      {R"({"a":1,"o":{"k":"v"}})", R"({"a":1,"o":{"K":"v"}})", false, false},
      {R"({"a":1,"o":{"k":"v","x":0}})", R"({"a":1,"o":{"k":"v"}})", false, false},
      {R"({"a":1,"o":{"k":"v"}})", R"({"a":1,"o":{"k":"v","x":0}})", false, false},
      {R"({"a":1,"o":{"k":"v","x":0}})", R"({"a":1,"o":{"x":0,"k":"v"}})", false, false},
      {R"({"a":1,"o":{"k":0.0}})", R"({"a":1,"o":{"k":-0.0}})", false, false},
      {R"({"a":1,"o":{"k":1.5}})", R"({"a":1,"o":{"k":1.5}})", true, true},
      {R"({"a":1,"o":{"k":"v"}})", R"({"a":1,"o":{"k":"v","k":"v"}})", false, false},
      {R"({"a":1,"o":{"k":"v"}})", R"({"a":1,"o":{"k":"v","K":"w"}})", false, false},
      {R"({"a":1,"o":{}})", R"({"a":1,"o":{}})", false, false},
      {R"({"a":1,"o":{"n":[1,2]}})", R"({"a":1,"o":{"n":[1]}})", false, false},
      {R"({"a":1,"o":{"n":[1]}})", R"({"a":1,"o":{"n":[1,2]}})", false, false},
      {R"({"a":1,"o":{"n":[1,{"m":[]}]}})", R"({"a":1,"o":{"n":[1,{"m":[]}]}})", false, false},
      {R"({"a":1,"o":{"n":[1,{"m":"x"}]}})", R"({"a":1,"o":{"n":[1,{"m":"x"}]}})", true, true},
      {R"({"a":1,"o":[1]})", R"({"a":1,"o":{"k":1}})", false, false},
  };
  for (const Case& t : cases) {
    bool c = false;
    const Node before = *parse_node(t.before, c);
    bool c1 = false, c2 = false, compact1 = false, compact2 = false;
    // Reusing nodes must not be visible apart from payload identity, so the collision and compact
    // flags are compared with those of the plain parse as well.
    const Node after = *parse_node(t.next, c1, kMaxValueDepth, &before, &compact1);
    const Node plain = *parse_node(t.next, c2, kMaxValueDepth, nullptr, &compact2);
    EXPECT_EQ(after.to_json(), plain.to_json()) << t.next;
    EXPECT_EQ(after.usage(), plain.usage()) << t.next;
    EXPECT_EQ(c1, c2) << t.next;
    EXPECT_EQ(compact1, compact2) << t.next;
    EXPECT_EQ(after.shares_payload_with(before), t.root_shared) << t.next;
    const Node* o_after = after.as_object().find("o");
    const Node* o_before = before.as_object().find("o");
    EXPECT_EQ(o_after->shares_payload_with(*o_before), t.inner_shared) << t.next;
  }
}

// Once a value differs, the new object starts from a copy of the earlier
// one: whatever follows (repeats, more or fewer entries, keys moved, renamed
// or repeated) must still give exactly the parsed object, with its usage,
// and a working index for objects large enough to keep one.
TEST(StoreNodeParse, ObjectsRebuiltFromTheEarlierOneMatchAFreshParse) {
  // Joins member(0) to member(n - 1) with commas into one object text, so that each large case
  // differs only in the function passed in.
  const auto object_text = [](int n, const std::function<std::string(int)>& member) {
    std::string out = "{";
    for (int i = 0; i < n; ++i) out += (i ? "," : "") + member(i);
    return out + "}";
  };
  const auto keyed = [](int i, std::string_view value) { return fmt::format(R"("Key{}":{})", i, value); };
  const auto plain_member = [&](int i) { return keyed(i, std::to_string(i)); };
  struct Case {
    std::string before;
    std::string next;
  };
  std::vector<Case> cases = {
      {R"({"a":1,"b":2,"c":3})", R"({"a":9,"b":2})"},
      {R"({"a":1,"b":2,"c":3})", R"({"a":9,"b":2,"c":3,"d":4})"},
      {R"({"a":1,"b":2,"c":3})", R"({"a":9,"c":3,"b":2})"},
      {R"({"a":1,"b":2,"c":3})", R"({"a":9,"B":2,"c":3})"},
      {R"({"a":1,"b":2,"c":3})", R"({"a":9,"b":2,"a":8})"},
      {R"({"a":1,"b":2,"c":3})", R"({"a":9,"b":2,"c":3,"A":7})"},
      {R"({"a":1,"b":2,"c":3})", R"({"a":9})"},
      {R"({"a":1,"b":{"x":[1]},"c":3})", R"({"a":1,"b":{"x":[2]},"c":"three"})"},
      {R"({"a":"short","b":"a long text past the in-place room"})", R"({"a":"tiny","b":"a long text past the in-place room"})"},
  };
  // With 20 members dropped or added, the next object ranges from 20 to 100 members, so an object
  // copied from the earlier one must both shrink and grow with its index kept right.
  for (const int n : {40, 80}) {
    const std::string large = object_text(n, plain_member);
    // Changes the very first member, so the rebuilt object starts early and nearly everything
    // after it is a repeat carried over.
    const auto changed_first = [&](int i) { return i == 0 ? keyed(0, "\"x\"") : plain_member(i); };
    cases.push_back({large, object_text(n, changed_first)});
    cases.push_back({large, object_text(n - 20, changed_first)});
    cases.push_back({large, object_text(n + 20, changed_first)});
    // Renames Key5 to Key99, a key neither size contains. The copied index must lose the old key
    // as well as gain the new one.
    cases.push_back({large, object_text(n, [&](int i) { return i == 0 ? keyed(0, "0.5") : i == 5 ? keyed(99, "5") : plain_member(i); })});
  }
  for (const Case& t : cases) {
    // Runs each case without and with a trail. The trail is filled by the first parse and used by
    // the second, and the result may not depend on it.
    for (const bool with_trail : {false, true}) {
      ParseTrail kept;
      ParseTrail* trail = with_trail ? &kept : nullptr;
      bool c0 = false;
      const Node before = *parse_node(t.before, c0, kMaxValueDepth, nullptr, nullptr, trail);
      bool c1 = false, c2 = false;
      const Node after = *parse_node(t.next, c1, kMaxValueDepth, &before, nullptr, trail);
      const Node plain = *parse_node(t.next, c2);
      EXPECT_EQ(after.to_json(), plain.to_json()) << t.next;
      EXPECT_EQ(after.usage(), plain.usage()) << t.next;
      EXPECT_EQ(c1, c2) << t.next;
      // Every key is found, in any case, where the fresh parse finds it.
      for (const ObjectEntry& e : plain.as_object().entries()) {
        const std::string key = ascii_lower(e.spelling.view());
        const Node* found = after.as_object().find(key);
        ASSERT_NE(found, nullptr) << t.next << " " << key;
        EXPECT_TRUE(same_value(*found, *plain.as_object().find(key))) << t.next << " " << key;
      }
      // The earlier object is untouched.
      bool c3 = false;
      // The second parse started from a copy of this node; the earlier object must still print as
      // a new parse of its own text does.
      EXPECT_EQ(before.to_json(), parse_node(t.before, c3)->to_json()) << t.before;
    }
  }
  // Entries repeated after a differing one are the earlier ones.
  bool c = false;
  const Node before = *parse_node(R"({"hp":"1","name":"a long name past the inline room"})", c);
  const Node after = *parse_node(R"({"hp":"2","name":"a long name past the inline room"})", c, kMaxValueDepth, &before);
  EXPECT_TRUE(after.as_object().find("name")->shares_payload_with(*before.as_object().find("name")));
}

// A stream of related objects, each parsed against the one before with the
// trail, must read exactly as each parsed on its own: values changed,
// members dropped, added, moved, respelled or repeated, at every size.
TEST(StoreNodeParse, StreamsOfEditedObjectsMatchFreshParses) {
  // A fixed seed lets a failing stream be run again with the same edits by the same build.
  std::mt19937 rng(20261218);
  // Gives 0 to n - 1. n must be above zero, since it is the divisor, and for that reason the edit
  // step below handles an empty list separately.
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // The small ranges are deliberate: new values often equal old ones, so the streams contain many
  // accidental repeats. The cases cover numbers, short and long texts, objects, arrays and
  // literals.
  const auto value_text = [&]() -> std::string {
    switch (pick(6)) {
      case 0: return std::to_string(pick(1000));
      case 1: return fmt::format(R"("{}")", pick(50));
      case 2: return fmt::format(R"("a text long enough to leave the in-place room {}")", pick(3));
      case 3: return fmt::format(R"({{"k":{},"l":[{}]}})", pick(3), pick(3));
      case 4: return pick(2) ? "true" : "null";
      default: return fmt::format("[{},\"{}\"]", pick(3), pick(3));
    }
  };
  struct Member {
    std::string key;
    std::string value;
  };
  const auto text_of = [](const std::vector<Member>& ms) {
    std::string out = "{";
    for (std::size_t i = 0; i < ms.size(); ++i) out += (i ? "," : "") + fmt::format(R"("{}":{})", ms[i].key, ms[i].value);
    return out + "}";
  };
  for (int stream = 0; stream < 60; ++stream) {
    std::vector<Member> members;
    // About one stream in three starts with 30 to 49 members; the others start with 0 to 11, which
    // includes the empty object.
    const int size = pick(3) == 0 ? 30 + pick(20) : pick(12);
    for (int i = 0; i < size; ++i) members.push_back({fmt::format("key{}", i), value_text()});
    ParseTrail trail;
    std::optional<Node> previous;
    for (int step = 0; step < 25; ++step) {
      const std::string text = text_of(members);
      bool c1 = false, c2 = false, compact1 = false, compact2 = false;
      // The first step has no previous node and passes null, while the trail is handed over from
      // the start, so it is first filled without an earlier value.
      const auto after = parse_node(text, c1, kMaxValueDepth, previous ? &*previous : nullptr, &compact1, &trail);
      const auto plain = parse_node(text, c2, kMaxValueDepth, nullptr, &compact2);
      ASSERT_TRUE(after.has_value() && plain.has_value()) << text;
      ASSERT_EQ(after->to_json(), plain->to_json()) << text;
      EXPECT_EQ(after->usage(), plain->usage()) << text;
      EXPECT_EQ(c1, c2) << text;
      EXPECT_EQ(compact1, compact2) << text;
      for (const Member& m : members) {
        const Node* found = after->as_object().find(m.key);
        ASSERT_NE(found, nullptr) << text << " " << m.key;
        // Compares with the plain parse and not with m.value, because a key repeated later in the
        // list takes the later value.
        EXPECT_TRUE(same_value(*found, *plain->as_object().find(m.key))) << text << " " << m.key;
      }
      // Must be the node this trail was last filled by; the next round passes the two together.
      previous = *after;
      // The next message: a few edits of this one.
      for (int edits = pick(4); edits > 0; --edits) {
        const int n = static_cast<int>(members.size());
        // An empty list permits insertion alone, since the other edits pick an existing member.
        // Replacing a value has two of the seven cases, so it comes up twice as often.
        switch (n == 0 ? 2 : pick(7)) {
          case 0:
          case 1: members[pick(n)].value = value_text(); break;
          // Picks among just five names, so an inserted key may already be present and produce a
          // repeated member.
          case 2: members.insert(members.begin() + (n == 0 ? 0 : pick(n + 1)), {fmt::format("new{}", pick(5)), value_text()}); break;
          case 3: members.erase(members.begin() + pick(n)); break;
          case 4: std::swap(members[pick(n)], members[pick(n)]); break;
          // Respells the key in place. On a key starting with k this changes only its case, which
          // can make it collide with an unchanged copy elsewhere.
          case 5: members[pick(n)].key[0] = 'K'; break;
          default: members.push_back(members[pick(n)]); break;
        }
      }
    }
  }
}

// Texts of every length around the in-place limit keep their bytes through
// copies, moves, JSON and key lookups in any case.
TEST(StoreNodeText, EveryLengthKeepsItsBytesAndKeys) {
  for (std::size_t len = 0; len <= 40; ++len) {
    std::string s;
    for (std::size_t i = 0; i < len; ++i) s.push_back(static_cast<char>('a' + i % 26));
    const Node n = Node::string(s);
    Node copy = n;
    Node moved = std::move(copy);
    // Assigns back into the node that was just moved from, which must be a legal target at each
    // length, stored in place or not.
    copy = moved;
    EXPECT_EQ(moved.as_string(), s) << len;
    EXPECT_EQ(copy.as_string(), s) << len;
    EXPECT_TRUE(same_value(copy, n)) << len;
    // Built apart (from a longer buffer, and from parsed text), equal texts
    // compare equal; one changed byte, anywhere, makes them differ.
    const std::string padded = s + "#tail bytes that are not part of the text";
    EXPECT_TRUE(same_value(Node::string(std::string_view(padded).substr(0, len)), n)) << len;
    bool collided = false;
    EXPECT_TRUE(same_value(*parse_node("\"" + s + "\"", collided), n)) << len;
    for (std::size_t at = 0; at < len; ++at) {
      std::string changed = s;
      // The texts consist of a to z, so # differs at whichever position it is put.
      changed[at] = '#';
      EXPECT_FALSE(same_value(Node::string(changed), n)) << len << " at " << at;
    }
    EXPECT_FALSE(same_value(Node::string(s + "z"), n)) << len;
    EXPECT_EQ(n.to_json(), "\"" + s + "\"") << len;
    EXPECT_EQ(n.usage(), (Usage{1, len + 2})) << len;
    // The key checks below change the last character of the key, so they need at least one.
    if (len == 0) continue;
    Node root = Node::empty_object();
    root.set_at(std::vector<std::string>{s}, Node::unsigned_number(len));
    std::string upper = s;
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    const Node* found = root.find(std::vector<std::string>{upper});
    ASSERT_NE(found, nullptr) << len;
    EXPECT_EQ(found->to_json(), std::to_string(len));
    // Only the last byte is now wrong. The lookup must miss, which shows that it compares the key
    // to its end.
    upper.back() = '!';
    EXPECT_EQ(root.find(std::vector<std::string>{upper}), nullptr) << len;
    bool c = false;
    const Node parsed = *parse_node(root.to_json(), c);
    EXPECT_TRUE(same_value(parsed, root)) << len;
  }
}

// A parse that takes unchanged members over from the last text must give
// exactly what a fresh parse gives, whatever changed between the texts.
TEST(StoreNodeParse, TrailTakesOverOnlyWhatIsByteForByteTheSame) {
  struct Case {
    const char* before;
    const char* next;
  };
  const Case cases[] = {
      {R"({"hp":12,"mp":"5"})", R"({"hp":123,"mp":"5"})"},
      {R"({"hp":12,"mp":"5"})", R"({"hp":12 ,"mp":"5"})"},
      {R"({"hp":12,"mp":"5"})", R"({"hp":12,"mp":"5" })"},
      {R"({"hp":12,"mp":"5"})", R"({"hp":12.5,"mp":"5"})"},
      {R"({"hp":12,"mp":"5"})", R"({"hp":12,"mp":"5","x":1})"},
      {R"({"hp":12,"mp":"5"})", R"({"hp":12})"},
      {R"({"hp":12,"mp":"5"})", R"({"mp":"5","hp":12})"},
      {R"({"hp":12,"mp":"5"})", R"({"HP":12,"mp":"5"})"},
      {R"({"hp":12,"mp":"5"})", R"({"hp":12,"mp":"5","hp":13})"},
      {R"({"hp":12,"mp":"5"})", R"({"hp":12,"mp":"5"}x)"},
      {R"({"hp":12,"mp":"5"})", R"({"hp":12,"mp":"5)"},
      {R"({"hp":12,"mp":"5"})", R"({"hp":12,"mp":"5\n"})"},
      {R"({"hp":12,"mp":"5"})", R"({"hp":12,"mp":"5\u0041"})"},
      {R"({"hp":12,"mp":"5"})", R"([{"hp":12,"mp":"5"}])"},
      {R"({"hp":12,"mp":"5"})", R"("hp")"},
      {R"({"hp":12,"o":{"a":[1,2]}})", R"({"hp":12,"o":{"a":[1,3]}})"},
      {R"({"hp":12,"o":{"a":[1,2]}})", R"({"hp":13,"o":{"a":[1,2]}})"},
      {R"({"hp":12, "mp":"5"})", R"({"hp":12, "mp":"6"})"},
      {R"({"hp":1.50,"mp":"5"})", R"({"hp":1.50,"mp":"6"})"},
      {R"({"hp":12,"hp":13})", R"({"hp":12,"hp":14})"},
      {R"({"a\"b":1,"c":2})", R"({"a\"b":1,"c":3})"},
      {R"({"hp":12,"mp":"5"})", R"({"hp":12,"mp":"5"})"},
  };
  // The rows look for members taken over too early. After 12 comes 123 or 12.5, so the old bytes
  // are only the start of a longer number; others add a space, cut the string short or put text
  // after the closing brace.
  for (const Case& t : cases) {
    ParseTrail trail;
    bool c0 = false;
    const Node before = *parse_node(t.before, c0, kMaxValueDepth, nullptr, nullptr, &trail);
    bool c1 = false, c2 = false, compact1 = false, compact2 = false;
    const auto after = parse_node(t.next, c1, kMaxValueDepth, &before, &compact1, &trail);
    const auto plain = parse_node(t.next, c2, kMaxValueDepth, nullptr, &compact2);
    ASSERT_EQ(after.has_value(), plain.has_value()) << t.next;
    // A text that the plain parse rejects was rejected by the trail parse too, as just asserted,
    // and leaves nothing further to compare.
    if (!plain) continue;
    EXPECT_EQ(after->to_json(), plain->to_json()) << t.next;
    EXPECT_EQ(after->usage(), plain->usage()) << t.next;
    EXPECT_EQ(c1, c2) << t.next;
    // Skipping over a repeated member must not skip its effect on this flag: 1.50 is carried over
    // unchanged, yet the text is still not compact.
    EXPECT_EQ(compact1, compact2) << t.next;
    // The trail now speaks for this parse: a third text parses as fresh.
    const char* third = R"({"hp":12,"mp":"7"})";
    bool c3 = false, c4 = false;
    // Passes the node the trail was last filled from. Had the trail kept the first text instead,
    // members could be matched to the wrong values here.
    const auto again = parse_node(third, c3, kMaxValueDepth, &*after, nullptr, &trail);
    EXPECT_EQ(again->to_json(), parse_node(third, c4)->to_json()) << t.next;
  }
}

TEST(StoreNodeParse, TrailSharesUnchangedMembersAndIgnoresOtherValues) {
  ParseTrail trail;
  bool c = false;
  const Node before = *parse_node(R"({"hp":"410","name":"a long name past the inline room"})", c, kMaxValueDepth,
                                  nullptr, nullptr, &trail);
  const Node after =
      *parse_node(R"({"hp":"400","name":"a long name past the inline room"})", c, kMaxValueDepth, &before, nullptr, &trail);
  EXPECT_TRUE(after.as_object().find("name")->shares_payload_with(*before.as_object().find("name")));
  // A previous value the trail was not made from (another writer's node)
  // is parsed against without the trail's text.
  const Node other = *parse_node(R"({"hp":"1","name":"x"})", c);
  // The trail's text matches this input in full, but the earlier value is a different node.
  // Combining the two would yield hp 1 and name x, so the trail must be set aside.
  const Node third =
      *parse_node(R"({"hp":"400","name":"a long name past the inline room"})", c, kMaxValueDepth, &other, nullptr, &trail);
  EXPECT_EQ(third.to_json(), R"({"hp":"400","name":"a long name past the inline room"})");
  // Large texts are not kept.
  const std::string large = R"({"a":")" + std::string(ParseTrail::kTextLimit, 'x') + R"("})";
  ASSERT_TRUE(parse_node(large, c, kMaxValueDepth, nullptr, nullptr, &trail).has_value());
  // The value goes together with the text, so the trail no longer claims a node it cannot
  // describe, and its buffer stays within the limit.
  EXPECT_FALSE(trail.value.has_value());
  EXPECT_LE(trail.text.capacity(), ParseTrail::kTextLimit);
}

// A lookup that remembers the spelling it found answers from the remembered
// position only when the very same spelling sits there.
TEST(StoreNodeKeys, RememberedSpellingsMatchOnlyTheirOwnKey) {
  bool c = false;
  const Node obj = *parse_node(R"({"":0,"Hp":1,"mp":2,"a long key past the inline room":3})", c);
  const ObjectNode& o = obj.as_object();
  struct Lookup {
    std::string_view folded;
    const char* want;
  };
  const Lookup lookups[] = {{"mp", "2"}, {"hp", "1"}, {"", "0"}, {"a long key past the inline room", "3"}};
  for (const Lookup& l : lookups) {
    std::uint32_t position = 0;
    Text seen;
    // The first round starts with nothing remembered and has to search, as mp sits at position 2
    // and not 0. The second starts from what the first stored, and both must give the same value.
    for (int round = 0; round < 2; ++round) {
      const Node* n = o.find_folded(l.folded, position, seen);
      ASSERT_NE(n, nullptr) << l.folded;
      EXPECT_EQ(n->to_json(), l.want) << l.folded << " round " << round;
    }
  }
  // The same position in another object holding another key.
  std::uint32_t position = 0;
  Text seen;
  ASSERT_NE(o.find_folded("hp", position, seen), nullptr);
  const Node moved = *parse_node(R"({"mp":5,"HP":6})", c);
  // Hp was found at position 1, and this object has HP there. The remembered spelling does not
  // match exactly, so the answer has to come from the ordinary folded lookup, which still finds 6.
  EXPECT_EQ(moved.as_object().find_folded("hp", position, seen)->to_json(), "6");
  std::uint32_t other_position = 0;
  Text other_seen;
  // A key that is absent must give null and not whatever entry sits at the starting position.
  EXPECT_EQ(moved.as_object().find_folded("zz", other_position, other_seen), nullptr);
}

}  // namespace
}  // namespace korvel::store
