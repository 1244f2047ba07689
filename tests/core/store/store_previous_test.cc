/*
 * Checks what a session store returns as a producer's previous generation. Each test writes with
 * set, publishes with flush, then reads back through the previous_* calls. The answer depends on
 * the reader: an isolate with unflushed writes gets the published head, while other isolates get
 * the generation before it.
 */
#include <gtest/gtest.h>

#include "base/json/json_strict.h"
#include "core/store/session_store.h"

namespace korvel::store {
namespace {

// The parse result is dereferenced unchecked, so the text must be valid JSON.
Json J(std::string_view text) { return *parse_json(text); }
StorePath P(std::initializer_list<const char*> segs) { return {segs.begin(), segs.end()}; }

const IsolateId kMain = IsolateId::main();
const IsolateId kOwner = IsolateId::package("acme", "tools", "1.0.0");
const IsolateId kOther = IsolateId::package("other", "reader", "1.0.0");
// The key carries no version, unlike the isolates, so 1.0.0 and 1.0.1 of the package address the
// same data.
const ProducerKey kProducer = ProducerKey::package("acme", "tools");

std::string prev(const SessionStore& s, const IsolateId& reader, std::initializer_list<const char*> path = {}) {
  // The marker is not valid JSON, so a missing value can't be mistaken for a stored null, which
  // reads as "null".
  return s.previous_get_json(kProducer, P(path), reader).value_or("<absent>");
}

TEST(StorePreviousTest, GenerationsAsEachReaderSeesThem) {
  SessionStore store;
  EXPECT_EQ(prev(store, kOwner), "<absent>");
  EXPECT_FALSE(store.previous_keys(kProducer, {}, kOwner));
  EXPECT_FALSE(store.previous_get_tagged(kProducer, {}, kOwner));

  ASSERT_TRUE(store.set(kProducer, P({"hp"}), J("1"), kOwner, 0));
  (void)store.flush();
  EXPECT_EQ(prev(store, kOther), "<absent>") << "published once: no previous generation";

  ASSERT_TRUE(store.set(kProducer, P({"hp"}), J("2"), kOwner, 0));
  EXPECT_EQ(prev(store, kOwner), R"({"hp":1})") << "with pending writes the writer's previous is the head";
  EXPECT_EQ(prev(store, kOther), "<absent>");
  (void)store.flush();
  EXPECT_EQ(prev(store, kOther), R"({"hp":1})");
  EXPECT_EQ(prev(store, kOwner), R"({"hp":1})");

  // The head is now {"hp":2} and the generation before it {"hp":1}; this pending 3 moves only the
  // writer's view, from 1 to 2.
  ASSERT_TRUE(store.set(kProducer, P({"hp"}), J("3"), kOwner, 0));
  EXPECT_EQ(prev(store, kOwner), R"({"hp":2})");
  EXPECT_EQ(prev(store, kOther), R"({"hp":1})");
  // Another version of the package is another isolate.
  EXPECT_EQ(prev(store, IsolateId::package("acme", "tools", "1.0.1")), R"({"hp":1})");
}

TEST(StorePreviousTest, PathsKeysAndTaggedReads) {
  SessionStore store;
  ASSERT_TRUE(store.set(kProducer, {}, J(R"({"Zeta":{"B":1,"a":2},"list":[1,{"x":1}],"s":"t","n":null})"), kMain, 0));
  (void)store.flush();
  // Replacing the root with an empty object pushes the full one into the previous generation, so
  // the reads below can't be answered from the head.
  ASSERT_TRUE(store.set(kProducer, {}, J("{}"), kMain, 0));
  (void)store.flush();

  // Keys keep their written order and case: sorting would put "n" before "s".
  EXPECT_EQ(*store.previous_keys(kProducer, {}, kMain), (std::vector<std::string>{"Zeta", "list", "s", "n"}));
  EXPECT_EQ(*store.previous_keys(kProducer, P({"zeta"}), kMain), (std::vector<std::string>{"B", "a"}));
  EXPECT_FALSE(store.previous_keys(kProducer, P({"s"}), kMain)) << "a non-object has no keys";
  // Path segments match whatever their case.
  EXPECT_EQ(prev(store, kMain, {"ZETA", "b"}), "1");
  // A path doesn't descend into array elements, though one of them holds "x", nor into scalars.
  for (auto path : {P({"list", "x"}), P({"s", "x"}), P({"Zeta", "B", "c"}), P({"missing"})}) {
    EXPECT_FALSE(store.previous_get_json(kProducer, path, kMain)) << path_text(path);
  }

  struct Case {
    StorePath path;
    TaggedKind kind;
    // Stays empty for an object, which is reported by kind alone.
    const char* json;
  } cases[] = {
      {P({"zeta"}), TaggedKind::Object, ""},
      {P({"list"}), TaggedKind::Array, R"([1,{"x":1}])"},
      {P({"s"}), TaggedKind::Value, R"("t")"},
      {P({"n"}), TaggedKind::Value, "null"},
  };
  for (const auto& c : cases) {
    const auto t = store.previous_get_tagged(kProducer, c.path, kMain);
    ASSERT_TRUE(t) << path_text(c.path);
    EXPECT_EQ(t->kind, c.kind);
    EXPECT_EQ(t->json, c.json);
  }
}

}  // namespace
}  // namespace korvel::store
