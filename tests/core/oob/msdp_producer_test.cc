/*
 * Checks MSDP from bytes to stored tree: first the decoder on its own, then MsdpProducer writing
 * each decoded variable to the session store and the catalogue. Payloads are written in the
 * readable token notation that test::msdp_payload turns into control bytes. The producer tests
 * share one store, catalogue and producer per test, and what they check depends on the order of
 * calls, as enabling empties the tree and a budget notice is given once.
 */
#include "core/oob/msdp_producer.h"

#include <gtest/gtest.h>

#include "oob_fixture.h"

namespace korvel::oob {
namespace {

using store::ProducerKey;

// Joins the variables in decoding order as name=json;, so one string comparison covers their
// number, order and values.
std::string vars(std::string_view payload) {
  std::string out;
  for (const auto& var : decode_msdp_variables(payload)) out += var.name + "=" + var.value.to_json() + ";";
  return out;
}

TEST(MsdpDecodeTest, TopLevelGrammar) {
  using test::msdp_payload;
  // A variable without VAL is null, while a VAL with nothing after it is an empty string. Several
  // VALs for one variable become an array, as with B=["a","b"]. Text before the first VAR is
  // skipped, and a stray AC at the top level ends the decoding, so the B after it is lost.
  struct Case {
    const char* tokens;
    const char* decoded;
  } cases[] = {
      {R"(VAR "ROOM_VNUM" VAL "1234")", R"(ROOM_VNUM="1234";)"},
      {R"("junk" VAR "A" VAL "1")", R"(A="1";)"},
      {R"(VAR "A" VAR "B" VAL "a" VAL "b")", R"(A=null;B=["a","b"];)"},
      {R"(VAR "A" VAL "1" "trailing" VAR "B" VAL "2")", R"(A="1trailing";B="2";)"},
      {R"(VAR "A" VAL "1" AC VAR "B" VAL "2")", R"(A="1";)"},
      {R"(VAR "E" VAL TO VAR "n" VAL "1" VAR "s" VAL "2" TC)", R"(E={"n":"1","s":"2"};)"},
      {R"(VAR "A" VAL)", R"(A="";)"},
      {R"("no var at all")", ""},
      {R"(VAR "E" VAL TO VAR "k" VAL "1" VAR "k" VAL TO TC VAR "l" TC)", R"(E={"k":{},"l":null};)"},
      {R"(VAR "E" VAL AO VAL "1" VAL TO VAR "k" VAL "2" TC AC)", R"(E=["1",{"k":"2"}];)"},
  };
  for (const auto& c : cases) EXPECT_EQ(vars(msdp_payload(c.tokens)), c.decoded) << c.tokens;

  // A table key in two ASCII cases is one store key: first spelling, last
  // value, and the variable says so (the store then warns once).
  const auto folded = decode_msdp_variables(msdp_payload(R"(VAR "E" VAL TO VAR "hp" VAL "1" VAR "HP" VAL "2" TC VAR "F" VAL "x")"));
  ASSERT_EQ(folded.size(), 2u);
  EXPECT_EQ(folded[0].value.to_json(), R"({"hp":"2"})");
  EXPECT_TRUE(folded[0].collided);
  EXPECT_FALSE(folded[1].collided);
}

class MsdpProducerTest : public ::testing::Test {
 protected:
  store::SessionStore store;
  store::RuntimeCatalogue catalogue;
  MsdpProducer producer;
};

TEST_F(MsdpProducerTest, RecordedSessionBecomesTheExpectedStoreTree) {
  producer.on_enabled(store);
  catalogue.set_shapes_wanted(true);
  for (const std::string& payload : test::msdp_payloads("msdp_session.msdp")) {
    // No payload of the recording may cause a notice.
    EXPECT_TRUE(producer.ingest(store, catalogue, payload).empty());
  }
  (void)store.flush();
  EXPECT_EQ(store.head(ProducerKey::msdp())->to_json(), test::expected_tree("msdp_session.expected.json"));
  // Keys are found without regard to ASCII case. Values stay strings even when they look like
  // numbers, as MSDP text has no number type.
  EXPECT_EQ(store.get(ProducerKey::msdp(), std::vector<std::string>{"room_vnum"})->dump(), R"("6008")");

  const auto* health = catalogue.find("msdp", store::InteropKind::State, "health");
  ASSERT_NE(health, nullptr);
  EXPECT_EQ(*health->name, "HEALTH");
  EXPECT_EQ(health->count, 2u);
  EXPECT_EQ(health->samples.back()->payload, R"("405")");
  const auto* room = catalogue.find("msdp", store::InteropKind::State, "room");
  EXPECT_EQ(room->shape.render(),
            "{ AREA: string; COORDS: { X: string; Y: string; Z: string }; EXITS: { n: string; s: string }; NAME: "
            "string; TERRAIN: string; VNUM: string }");
  EXPECT_EQ(catalogue.find("msdp", store::InteropKind::State, "affects")->samples.back()->payload, "null");
  EXPECT_EQ(catalogue.find("msdp", store::InteropKind::State, ""), nullptr) << "empty names are skipped";
}

TEST_F(MsdpProducerTest, EnableResetsAndDisableKeeps) {
  (void)producer.ingest(store, catalogue, test::msdp_payload(R"(VAR "A" VAL "1")"));
  producer.on_enabled(store);
  // Enabling twice in a row is allowed and leaves an empty tree, not an absent one.
  producer.on_enabled(store);
  (void)store.flush();
  EXPECT_EQ(store.head(ProducerKey::msdp())->to_json(), "{}");
  (void)producer.ingest(store, catalogue, test::msdp_payload(R"(VAR "A" VAL "1")"));
  EXPECT_TRUE(producer.on_disabled());
  EXPECT_FALSE(producer.on_disabled());
  EXPECT_EQ(store.get(ProducerKey::msdp(), std::vector<std::string>{"a"})->dump(), R"("1")");
}

TEST_F(MsdpProducerTest, RefusalOfOneVariableLetsTheNextThroughAndNoticesOnce) {
  // Limits of 100 entries and 40 bytes: the entry count is far from full, so only the bytes can
  // cause the refusal.
  store::SessionStore small(100, 40);
  const std::string payload = test::msdp_payload(R"(VAR "BIG" VAL "this text is far too long for the budget" VAR "S" VAL "1")");
  auto notices = producer.ingest(small, catalogue, payload);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0],
            "MSDP: the server's data exceeded the session store budget and is no longer being retained (session store "
            "budget exceeded for msdp: the write would put its subtree at 2 entries / 52 bytes (limit 100 entries / "
            "40 bytes); the write was rejected). Existing state is intact.");
  // Each variable is its own write, so S is stored although BIG, which came before it in the same
  // payload, was refused.
  EXPECT_EQ(small.get(ProducerKey::msdp(), std::vector<std::string>{"S"})->dump(), R"("1")");
  EXPECT_FALSE(small.get(ProducerKey::msdp(), std::vector<std::string>{"BIG"}));
  // BIG is refused again here, but the user has already been told.
  EXPECT_TRUE(producer.ingest(small, catalogue, payload).empty());
}

TEST_F(MsdpProducerTest, DeepTablesCannotExhaustTheStack) {
  // The literals are split because a hex escape takes in all hex digits that follow it: in one
  // piece, the D and E of DEEP would become part of \x01.
  std::string payload = "\x01" "DEEP" "\x02";
  // Opens 100,000 tables, each as the value of the key k in the one before, and closes none of
  // them.
  for (int i = 0; i < 100000; ++i) payload += "\x03\x01k\x02";
  (void)producer.ingest(store, catalogue, payload);
  (void)store.flush();
  const store::Node* deep = store.head(ProducerKey::msdp())->find(std::vector<std::string>{"DEEP"});
  ASSERT_NE(deep, nullptr);
  std::size_t depth = 0;
  // Follows the first member downwards in a loop, since a recursive walk would put the depth under
  // test on this test's own stack.
  for (const store::Node* n = deep; n->is_object(); n = &n->as_object().entries().front().value) ++depth;
  EXPECT_LE(depth, store::kMaxValueDepth);
}

}  // namespace
}  // namespace korvel::oob
