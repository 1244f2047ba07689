#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/oob/gmcp_producer.h"
#include "core/store/runtime_catalogue.h"
#include "core/store/session_store.h"

namespace korvel::store {
namespace {

Json J(std::string_view text) { return *parse_json(text); }
StorePath P(std::initializer_list<const char*> segs) { return {segs.begin(), segs.end()}; }

const IsolateId kMain = IsolateId::main();
const IsolateId kPkgA = IsolateId::package("acme", "tools", "1.0.0");

// A delivery flattened for comparison: function, depth and "name=text" captures.
std::string describe(const WatchDelivery& d) {
  std::string out = "f" + std::to_string(d.function) + "@" + std::to_string(d.depth);
  for (const auto& c : *d.matches) out += " " + c.name.value_or("?") + "=" + std::string(c.text);
  return out;
}

std::vector<std::string> describe(const FlushOutcome& o) {
  std::vector<std::string> out;
  for (const auto& d : o.deliveries) out.push_back(describe(d));
  return out;
}

TEST(StoreFlushTest, EmptyJournalDoesNothing) {
  SessionStore store;
  (void)store.watch(ProducerKey::user(), {}, kMain, 1, false);
  const FlushOutcome o = store.flush();
  EXPECT_TRUE(o.deliveries.empty());
  EXPECT_FALSE(o.published);
  EXPECT_FALSE(o.wake_bindings);
}

TEST(StoreFlushTest, PerWriteAndPerFlushDeliveriesWithDepths) {
  SessionStore store;
  const ProducerKey k = ProducerKey::gmcp();
  (void)store.watch(k, P({"char"}), kMain, 1, true);
  (void)store.watch(k, P({"char"}), kPkgA, 2, false);
  (void)store.watch(k, P({"room"}), kMain, 3, true);
  (void)store.watch(ProducerKey::user(), P({"char"}), kMain, 4, true);
  ASSERT_TRUE(store.set(k, P({"Char", "Vitals"}), J(R"({"hp":1})"), kMain, 5));
  ASSERT_TRUE(store.set(k, P({"CHAR", "vitals", "hp"}), J("2"), kMain, 0));
  ASSERT_TRUE(store.set(k, P({"chars"}), J("0"), kMain, 0));
  const FlushOutcome o = store.flush();
  EXPECT_TRUE(o.published);
  EXPECT_EQ(describe(o), (std::vector<std::string>{
                             "f1@6 path=Char.Vitals snapshot={\"hp\":1}",
                             "f1@1 path=CHAR.vitals.hp snapshot=2",
                             "f2@1 snapshot={\"Vitals\":{\"hp\":2}}",
                         }));
  EXPECT_EQ(o.deliveries[2].isolate, kPkgA);
  EXPECT_EQ(store.journal_size(), 0u);
  EXPECT_TRUE(store.flush().deliveries.empty());
}

TEST(StoreFlushTest, OverlapRulesForWatchedPaths) {
  struct Case {
    std::vector<std::string> write;
    bool wakes;
  } cases[] = {
      {{"char"}, true},           {{"CHAR", "vitals", "hp"}, true}, {{}, true},
      {{"room"}, false},          {{"chars"}, false},               {{"Char", "x"}, true},
  };
  for (const auto& c : cases) {
    SessionStore store;
    (void)store.watch(ProducerKey::gmcp(), P({"char"}), kMain, 9, false);
    ASSERT_TRUE(store.set(ProducerKey::gmcp(), c.write, Json(1), kMain, 0));
    EXPECT_EQ(store.flush().deliveries.size(), c.wakes ? 1u : 0u) << path_text(c.write);
  }
}

// Watchers are found by path, but deliveries still come in ascending watcher
// id whatever the depth at which each watcher is filed.
TEST(StoreFlushTest, DeliveriesFollowWatcherIdsAcrossPathDepths) {
  SessionStore store;
  const ProducerKey k = ProducerKey::gmcp();
  (void)store.watch(k, P({"a", "b", "c"}), kMain, 0, true);
  (void)store.watch(k, P({"A", "B"}), kMain, 1, false);
  (void)store.watch(k, {}, kMain, 2, true);
  (void)store.watch(k, P({"a"}), kMain, 3, false);
  (void)store.watch(k, P({"a", "x"}), kMain, 4, true);
  const auto gone = store.watch(k, P({"a"}), kMain, 5, true);
  (void)store.watch(k, P({"a", "B"}), kMain, 6, true);
  store.unwatch(gone, kMain);
  ASSERT_TRUE(store.set(k, P({"a", "b"}), J(R"({"c":1})"), kMain, 7));
  ASSERT_TRUE(store.set(k, P({"a"}), J(R"({"b":{"c":2}})"), kMain, 2));
  EXPECT_EQ(describe(store.flush()), (std::vector<std::string>{
                                         "f0@8 path=a.b snapshot={\"c\":1}",
                                         "f2@8 path=a.b snapshot={\"c\":1}",
                                         "f6@8 path=a.b snapshot={\"c\":1}",
                                         "f0@3 path=a snapshot={\"b\":{\"c\":2}}",
                                         "f2@3 path=a snapshot={\"b\":{\"c\":2}}",
                                         "f4@3 path=a snapshot={\"b\":{\"c\":2}}",
                                         "f6@3 path=a snapshot={\"b\":{\"c\":2}}",
                                         "f1@3 snapshot={\"c\":2}",
                                         "f3@3 snapshot={\"b\":{\"c\":2}}",
                                     }));
}

// A writer may hand over the value's compact JSON; deliveries carry it, and
// a per-flush snapshot uses it only when the written node is what the
// watcher's path now holds.
TEST(StoreFlushTest, DeliveriesReuseTheWrittenText) {
  SessionStore store;
  const ProducerKey k = ProducerKey::gmcp();
  (void)store.watch(k, P({"v"}), kMain, 1, true);
  (void)store.watch(k, P({"v"}), kMain, 2, false);
  (void)store.watch(k, P({"v", "a"}), kMain, 3, false);
  bool collided = false;
  Node node = *parse_node(R"({"a":1})", collided);
  ASSERT_TRUE(store.set_node(k, P({"V"}), node, false, kMain, 0, make_text(R"({"a":1})")));
  EXPECT_EQ(describe(store.flush()), (std::vector<std::string>{
                                         "f1@1 path=V snapshot={\"a\":1}",
                                         "f2@1 snapshot={\"a\":1}",
                                         "f3@1 snapshot=1",
                                     }));
  // A later write below the node: the per-flush snapshot is written afresh.
  ASSERT_TRUE(store.set_node(k, P({"v"}), node, false, kMain, 0, make_text(R"({"a":1})")));
  ASSERT_TRUE(store.set(k, P({"v", "b"}), Json(2), kMain, 0));
  EXPECT_EQ(describe(store.flush()), (std::vector<std::string>{
                                         "f1@1 path=v snapshot={\"a\":1}",
                                         "f1@1 path=v.b snapshot=2",
                                         "f2@1 snapshot={\"a\":1,\"b\":2}",
                                         "f3@1 snapshot=1",
                                     }));
}

// A stream of writes mostly repeats its paths, and the flush reuses what it
// worked out for the last one. Every turn must still carry the spelling just
// written, reach the watchers as they are now (per producer), and find the
// value a per-flush watcher's path now holds, wherever its keys moved.
TEST(StoreFlushTest, RepeatedPathsFollowSpellingsWatchersAndValues) {
  SessionStore store;
  const ProducerKey u = ProducerKey::user(), g = ProducerKey::gmcp();
  struct Write {
    ProducerKey producer;
    StorePath path;
    const char* json;
  };
  struct Step {
    std::function<void()> before;
    std::vector<Write> writes;
    std::vector<std::string> expected;
  };
  std::uint32_t dropped = 0;
  const Step steps[] = {
      {[&] { (void)store.watch(u, P({"a", "b"}), kMain, 1, true); }, {{u, P({"A", "b"}), "1"}},
       {"f1@1 path=A.b snapshot=1"}},
      {nullptr, {{u, P({"a", "B"}), "2"}}, {"f1@1 path=a.B snapshot=2"}},
      {[&] { (void)store.watch(u, P({"a"}), kMain, 2, false); }, {{u, P({"a", "B"}), "3"}},
       {"f1@1 path=a.B snapshot=3", "f2@1 snapshot={\"b\":3}"}},
      {[&] { (void)store.watch(g, P({"a", "b"}), kMain, 3, true); }, {{g, P({"a", "b"}), "4"}, {u, P({"a", "b"}), "5"}},
       {"f3@1 path=a.b snapshot=4", "f1@1 path=a.b snapshot=5", "f2@1 snapshot={\"b\":5}"}},
      // After a reload the path reaches only the watchers made since.
      {[&] {
         store.reset_for_reload();
         (void)store.watch(u, P({"z"}), kMain, 4, true);
         dropped = store.watch(u, P({"a", "b"}), kMain, 5, true);
       },
       {{u, P({"a", "b"}), "6"}},
       {"f5@1 path=a.b snapshot=6"}},
      {[&] { store.unwatch(dropped, kMain); }, {{u, P({"a", "b"}), "7"}}, {}},
      // A per-flush watcher below the written path: its key moves, vanishes
      // under a scalar and comes back elsewhere.
      {[&] { (void)store.watch(u, P({"a", "B", "c"}), kMain, 6, false); }, {{u, P({"a"}), R"({"b":{"c":8}})"}},
       {"f6@1 snapshot=8"}},
      {nullptr, {{u, P({"a"}), R"({"x":0,"y":1,"B":{"c":9}})"}}, {"f6@1 snapshot=9"}},
      {nullptr, {{u, P({"a"}), "10"}}, {"f6@1 snapshot=null"}},
      {nullptr, {{u, P({"a"}), R"({"b":{"d":1,"C":11}})"}}, {"f6@1 snapshot=11"}},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    if (step.before) step.before();
    for (const Write& w : step.writes) ASSERT_TRUE(store.set(w.producer, w.path, J(w.json), kMain, 0)) << i;
    EXPECT_EQ(describe(store.flush()), step.expected) << "step " << i;
  }
}

// A per-flush watcher's snapshot is looked up along its path, however deep,
// with keys matched regardless of ASCII case.
TEST(StoreFlushTest, PerFlushSnapshotsAlongDeepPaths) {
  for (const std::size_t depth : {1u, 2u, 16u, 17u, 40u}) {
    SessionStore store;
    StorePath watched;
    std::string json = std::to_string(depth);
    for (std::size_t i = depth; i-- > 0;) {
      watched.insert(watched.begin(), fmt::format("k{}", i));
      json = fmt::format(R"({{"x":0,"K{}":{}}})", i, json);
    }
    (void)store.watch(ProducerKey::user(), watched, kMain, 1, false);
    ASSERT_TRUE(store.set(ProducerKey::user(), {}, J(json), kMain, 0)) << depth;
    EXPECT_EQ(describe(store.flush()), std::vector<std::string>{"f1@1 snapshot=" + std::to_string(depth)}) << depth;
    // The same write with the innermost object gone.
    watched.push_back("deeper");
    (void)store.watch(ProducerKey::user(), watched, kMain, 2, false);
    ASSERT_TRUE(store.set(ProducerKey::user(), {}, J(json), kMain, 0)) << depth;
    EXPECT_EQ(describe(store.flush()), (std::vector<std::string>{"f1@1 snapshot=" + std::to_string(depth),
                                                                 "f2@1 snapshot=null"}))
        << depth;
  }
}

// A per-flush watcher runs once, one deeper than the least depth among the
// flush's writes that reach it, wherever that write stands in the journal,
// and sees the value the flush left.
TEST(StoreFlushTest, PerFlushTakesLeastDepthAndFinalValue) {
  struct Write {
    StorePath path;
    const char* json;
    std::uint32_t depth;
  };
  struct Case {
    const char* name;
    std::vector<Write> writes;
    std::vector<std::string> expected;
  } cases[] = {
      {"least last", {{P({"a"}), "1", 40}, {P({"a"}), "2", 0}}, {"f1@1 snapshot=2"}},
      {"least first", {{P({"a"}), "1", 0}, {P({"a"}), "2", 40}}, {"f1@1 snapshot=2"}},
      {"least between writes below and above",
       {{P({"a", "b"}), "1", 9}, {{}, R"({"a":{"b":2}})", 3}, {P({"A", "c"}), "3", 7}},
       {R"(f1@4 snapshot={"b":2,"c":3})"}},
      {"least under the limit, the other at it", {{P({"a"}), "1", 10}, {P({"a"}), "2", kWatchDepthLimit}},
       {"f1@11 snapshot=2"}},
      {"a write elsewhere does not count", {{P({"b"}), "1", 0}, {P({"a"}), "2", 6}}, {"f1@7 snapshot=2"}},
      {"the path removed reads null", {{P({"a"}), "1", 5}, {{}, "{}", 3}}, {"f1@4 snapshot=null"}},
  };
  for (const Case& c : cases) {
    SessionStore store;
    (void)store.watch(ProducerKey::user(), P({"a"}), kMain, 1, false);
    for (const Write& w : c.writes) ASSERT_TRUE(store.set(ProducerKey::user(), w.path, J(w.json), kMain, w.depth)) << c.name;
    EXPECT_EQ(describe(store.flush()), c.expected) << c.name;
  }
}

// Writers that repeat paths share their holders, as the store ops do: each
// distinct path is matched once, yet per-write watchers still get every
// write in journal order and per-flush ones the least depth and final value,
// whether the writes share a holder, only the spelling, or neither.
TEST(StoreFlushTest, InterleavedRepeatedPathsKeepJournalOrderAndLeastDepth) {
  SessionStore store;
  const ProducerKey u = ProducerKey::user();
  (void)store.watch(u, P({"a"}), kMain, 1, true);
  (void)store.watch(u, P({"a"}), kMain, 2, false);
  (void)store.watch(u, P({"a", "y"}), kMain, 3, false);
  const SharedPath x = std::make_shared<const StorePath>(P({"a", "x"}));
  const SharedPath y = std::make_shared<const StorePath>(P({"a", "y"}));
  const auto write = [&](SharedPath path, std::string_view json, std::uint32_t depth) {
    ASSERT_TRUE(store.set_node(u, std::move(path), from_value(J(json)), false, kMain, depth));
  };
  write(x, "1", 9);
  write(y, "2", 12);
  write(x, "3", 7);
  write(std::make_shared<const StorePath>(P({"a", "x"})), "4", 20);  // the same path in a holder of its own
  write(y, "5", 30);
  EXPECT_EQ(describe(store.flush()), (std::vector<std::string>{
                                         "f1@10 path=a.x snapshot=1",
                                         "f1@13 path=a.y snapshot=2",
                                         "f1@8 path=a.x snapshot=3",
                                         "f1@21 path=a.x snapshot=4",
                                         "f1@31 path=a.y snapshot=5",
                                         R"(f2@8 snapshot={"x":4,"y":5})",
                                         "f3@13 snapshot=5",
                                     }));
}

TEST(StoreFlushTest, WatchRecursionStopsAtDepth64) {
  SessionStore store;
  (void)store.watch(ProducerKey::user(), P({"loop"}), kMain, 1, true);
  (void)store.watch(ProducerKey::user(), P({"loop"}), kMain, 2, false);
  // A callback that writes its own path again at the depth it was run with.
  std::uint32_t depth = 0;
  std::vector<std::uint32_t> seen;
  for (int round = 0; round < 80; ++round) {
    if (!store.set(ProducerKey::user(), P({"loop"}), Json(round), kMain, depth)) break;
    const FlushOutcome o = store.flush();
    if (o.deliveries.empty()) break;
    ASSERT_EQ(o.deliveries.size(), 2u);
    EXPECT_EQ(o.deliveries[0].depth, o.deliveries[1].depth);
    seen.push_back(o.deliveries[0].depth);
    depth = o.deliveries[0].depth;
  }
  ASSERT_EQ(seen.size(), 64u);
  EXPECT_EQ(seen.front(), 1u);
  EXPECT_EQ(seen.back(), 64u);
}

TEST(StoreFlushTest, UnwatchOnlyByTheOwningIsolate) {
  SessionStore store;
  const auto id = store.watch(ProducerKey::user(), {}, kPkgA, 1, true);
  store.unwatch(id, kMain);
  store.unwatch(id, IsolateId::package("acme", "tools", "1.0.1"));
  store.unwatch(77, kPkgA);
  ASSERT_TRUE(store.set(ProducerKey::user(), P({"x"}), Json(1), kMain, 0));
  EXPECT_EQ(store.flush().deliveries.size(), 1u);
  store.unwatch(id, kPkgA);
  EXPECT_EQ(store.watch(ProducerKey::user(), {}, kMain, 2, true), id + 1) << "slots are never reused";
  ASSERT_TRUE(store.set(ProducerKey::user(), P({"x"}), Json(2), kMain, 0));
  EXPECT_EQ(describe(store.flush()), std::vector<std::string>{"f2@1 path=x snapshot=2"});
}

TEST(StoreFlushTest, GenerationsAndRetireList) {
  SessionStore store;
  const ProducerKey k = ProducerKey::user();
  for (int i = 0; i < 70; ++i) {
    ASSERT_TRUE(store.set(k, P({"v"}), Json(i), kMain, 0));
    (void)store.flush();
  }
  // The first flush makes no previous root; 68 previous roots were displaced.
  EXPECT_EQ(store.take_retired().size(), 64u);
  EXPECT_TRUE(store.take_retired().empty());
  EXPECT_EQ(store.head(k)->to_json(), R"({"v":69})");
}

// A delivery's snapshot shares the JSON text the flush had for the node
// rather than copying it. Kept deliveries must go on reading what was
// delivered, every kind of snapshot alike, while the store writes texts of
// the same size over the same paths, flushes and lets the old trees go.
TEST(StoreFlushTest, KeptSnapshotsOutliveLaterGenerations) {
  SessionStore store;
  const ProducerKey k = ProducerKey::gmcp();
  (void)store.watch(k, P({"v"}), kMain, 1, true);        // per write: the writer's text
  (void)store.watch(k, P({"v"}), kMain, 2, false);       // per flush: the writer's text again
  (void)store.watch(k, P({"v", "list"}), kMain, 3, false);  // per flush: a node written out
  (void)store.watch(k, P({"v", "gone"}), kMain, 4, false);  // per flush: nothing there
  auto write = [&](int i) {
    const std::string text = fmt::format(R"({{"name":"value number {:04} of a long run","list":[{},{},{}]}})", i,
                                         i, i + 1, i + 2);
    bool collided = false;
    ASSERT_TRUE(store.set_node(k, P({"v"}), *parse_node(text, collided), false, kMain, 0, make_text(text)));
  };
  write(1);
  const FlushOutcome kept = store.flush();
  const std::vector<std::string> delivered = describe(kept);
  ASSERT_EQ(delivered, (std::vector<std::string>{
                           R"(f1@1 path=v snapshot={"name":"value number 0001 of a long run","list":[1,2,3]})",
                           R"(f2@1 snapshot={"name":"value number 0001 of a long run","list":[1,2,3]})",
                           "f3@1 snapshot=[1,2,3]",
                           "f4@1 snapshot=null",
                       }));
  for (int i = 2; i < 40; ++i) {
    write(i);
    (void)store.flush();
    if (i % 8 == 0) (void)store.take_retired();
  }
  (void)store.take_retired();
  EXPECT_EQ(describe(kept), delivered);
}

// The GMCP producer refills its copy of a message's text in place when
// nobody else holds it; snapshots share that text, so a delivery kept past
// later messages must still read the message it was made for.
TEST(StoreFlushTest, GmcpSnapshotsOutliveLaterMessages) {
  SessionStore store;
  store::RuntimeCatalogue catalogue;
  oob::GmcpProducer producer(oob::make_gmcp_enabled());
  producer.on_enabled(store);
  (void)store.flush();
  (void)store.watch(ProducerKey::gmcp(), P({"Char", "Vitals", "hp"}), kMain, 1, true);
  (void)store.watch(ProducerKey::gmcp(), P({"Char", "Vitals"}), kMain, 2, false);
  auto message = [](int i) { return fmt::format(R"({{"hp":"{:03}","maxhp":"450","string":"H:{:03}/450 long"}})", i, i); };
  std::vector<FlushOutcome> kept;
  for (int i = 0; i < 6; ++i) {
    (void)producer.ingest(store, catalogue, "Char.Vitals", message(100 + i));
    kept.push_back(store.flush());
    if (i % 2 == 1) (void)store.take_retired();
  }
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(describe(kept[i]), (std::vector<std::string>{
                                     "f1@1 path=Char.Vitals snapshot=" + message(100 + i),
                                     "f2@1 snapshot=" + message(100 + i),
                                 }))
        << i;
  }
}

class StoreBindingTest : public ::testing::Test {
 protected:
  std::shared_ptr<StoreBindingCell> bind(std::initializer_list<const char*> path) {
    auto r = store.bind(ProducerKey::gmcp(), P(path));
    EXPECT_TRUE(r.has_value());
    return r->second;
  }
  SessionStore store;
};

TEST_F(StoreBindingTest, CellsFollowWritesAtAboveAndBelowTheirPaths) {
  ASSERT_TRUE(store.set(ProducerKey::gmcp(), P({"Char", "Vitals"}), J(R"({"hp":1,"mp":2})"), kMain, 0));
  (void)store.flush();
  auto hp = bind({"char", "vitals", "hp"});
  auto vitals = bind({"Char", "Vitals"});
  auto room = bind({"room"});
  auto root = bind({});
  EXPECT_EQ(hp->load()->to_json(), "1");
  EXPECT_TRUE(room->load()->is_null());
  // Same producer and path in any case: the same binding and cell.
  auto again = store.bind(ProducerKey::gmcp(), P({"CHAR", "VITALS", "HP"}));
  EXPECT_EQ(again->second, hp);
  EXPECT_EQ(store.shared_bindings()->find(again->first), hp);

  const auto hp_before = hp->load();
  const auto room_before = room->load();
  ASSERT_TRUE(store.set(ProducerKey::gmcp(), P({"char", "vitals", "mp"}), J("3"), kMain, 0));
  FlushOutcome o = store.flush();
  EXPECT_TRUE(o.wake_bindings);
  EXPECT_EQ(hp->load(), hp_before) << "unchanged value: the cell keeps its node";
  EXPECT_EQ(vitals->load()->to_json(), R"({"hp":1,"mp":3})");
  EXPECT_EQ(root->load()->to_json(), R"({"Char":{"Vitals":{"hp":1,"mp":3}}})");
  EXPECT_EQ(room->load(), room_before);

  // A write above replaces the parent by a number: the leaf binding is Null.
  ASSERT_TRUE(store.set(ProducerKey::gmcp(), P({"Char"}), J("5"), kMain, 0));
  o = store.flush();
  EXPECT_TRUE(hp->load()->is_null());
  EXPECT_TRUE(vitals->load()->is_null());

  // Writes to another producer touch no gmcp binding and wake nothing.
  ASSERT_TRUE(store.set(ProducerKey::user(), P({"Char"}), J("5"), kMain, 0));
  EXPECT_FALSE(store.flush().wake_bindings);
}

// Bindings find their keys where the last object had them; objects whose
// keys move, vanish or change case must still be read right.
TEST_F(StoreBindingTest, CellsFollowKeysThatMoveOrVanish) {
  auto a = bind({"o", "a"});
  auto b = bind({"o", "B"});
  auto deep = bind({"o", "c", "d"});
  const char* writes[][4] = {
      // value of o, then what a, B and c.d read
      {R"({"a":1,"b":2,"c":{"d":3}})", "1", "2", "3"},
      {R"({"c":{"d":4},"B":5,"a":6})", "6", "5", "4"},
      {R"({"c":7,"x":0,"b":8})", "null", "8", "null"},
      {R"({"A":9})", "9", "null", "null"},
  };
  for (const auto& w : writes) {
    ASSERT_TRUE(store.set(ProducerKey::gmcp(), P({"o"}), J(w[0]), kMain, 0));
    (void)store.flush();
    EXPECT_EQ(a->load()->to_json(), w[1]) << w[0];
    EXPECT_EQ(b->load()->to_json(), w[2]) << w[0];
    EXPECT_EQ(deep->load()->to_json(), w[3]) << w[0];
  }
}

// A loaded node is what readers draw from on another thread: later writes,
// even ones that grow the object it came from, must never change it.
TEST_F(StoreBindingTest, LoadedNodesStayAsTheyWereWhileTheStoreWritesOn) {
  auto hp = bind({"Char", "Vitals", "hp"});
  auto vitals = bind({"Char", "Vitals"});
  auto big = bind({"Room", "desc"});
  ASSERT_TRUE(store.set(ProducerKey::gmcp(), P({"Char", "Vitals"}), J(R"({"hp":1,"mp":2})"), kMain, 0));
  ASSERT_TRUE(store.set(ProducerKey::gmcp(), P({"Room"}),
                        Json{{"desc", "x"}, {"long", std::string(10000, 'y')}}, kMain, 0));
  (void)store.flush();
  const auto hp_held = hp->load();
  const auto vitals_held = vitals->load();
  EXPECT_EQ(hp_held.get(), store.head(ProducerKey::gmcp())->find(P({"Char", "Vitals", "hp"})))
      << "the cell shares the tree's node";
  EXPECT_EQ(big->load()->to_json(), R"("x")");

  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(store.set(ProducerKey::gmcp(), StorePath{"char", "vitals", fmt::format("k{}", i)}, Json(i), kMain, 0));
    ASSERT_TRUE(store.set(ProducerKey::gmcp(), P({"char", "vitals", "mp"}), Json(i), kMain, 0));
    if (i % 3 == 0) (void)store.flush();
  }
  ASSERT_TRUE(store.set(ProducerKey::gmcp(), P({"room", "desc"}), J(R"("z")"), kMain, 0));
  (void)store.flush();
  (void)store.take_retired();
  EXPECT_EQ(hp->load(), hp_held) << "hp never changed";
  EXPECT_EQ(hp_held->to_json(), "1");
  EXPECT_EQ(vitals_held->to_json(), R"({"hp":1,"mp":2})");
  EXPECT_EQ(vitals->load()->as_object().size(), 42u);
  EXPECT_EQ(vitals->load()->as_object().find("mp")->to_json(), "39");
  EXPECT_EQ(big->load()->to_json(), R"("z")");

  // Dropping the whole branch leaves the held nodes intact.
  ASSERT_TRUE(store.set(ProducerKey::gmcp(), {}, J("{}"), kMain, 0));
  (void)store.flush();
  (void)store.take_retired();
  EXPECT_TRUE(hp->load()->is_null());
  EXPECT_EQ(hp_held->to_json(), "1");
}

// Paths with many siblings are found by hashing, few by scanning; either
// way each write reaches exactly the bindings and watchers on its path,
// whatever the case of the segments and the order of the writes.
TEST_F(StoreBindingTest, WritesAmongManySiblingsReachOnlyTheirOwnPath) {
  constexpr int kSiblings = 20;
  std::vector<std::shared_ptr<StoreBindingCell>> cells;
  for (int i = 0; i < kSiblings; ++i) {
    auto r = store.bind(ProducerKey::gmcp(), StorePath{"Room", i % 2 ? "EXITS" : "exits", (i % 3 ? "k" : "K") + std::to_string(i)});
    ASSERT_TRUE(r.has_value());
    cells.push_back(r->second);
  }
  for (int i = 0; i < kSiblings; ++i) {
    (void)store.watch(ProducerKey::gmcp(), StorePath{"room", "exits", fmt::format("k{}", i)}, kMain,
                      static_cast<std::uint64_t>(100 + i), true);
  }
  std::vector<std::string> want(kSiblings, "null");
  for (int i : {7, 19, 0, 7, 8, 9, 3}) {
    ASSERT_TRUE(store.set(ProducerKey::gmcp(), StorePath{"ROOM", "Exits", fmt::format("K{}", i)}, Json(i), kMain, 0));
    const FlushOutcome o = store.flush();
    ASSERT_EQ(o.deliveries.size(), 1u) << i;
    EXPECT_EQ(o.deliveries[0].function, static_cast<std::uint64_t>(100 + i));
    want[i] = std::to_string(i);
    for (int k = 0; k < kSiblings; ++k) EXPECT_EQ(cells[k]->load()->to_json(), want[k]) << "after k" << i << ", cell k" << k;
  }
  // A sibling that is not filed finds nothing.
  ASSERT_TRUE(store.set(ProducerKey::gmcp(), P({"room", "exits", "k20"}), Json(1), kMain, 0));
  EXPECT_TRUE(store.flush().deliveries.empty());
}

// Bindings made between flushes, beside bound leaves or below them, are
// refreshed from the next flush on like those made first.
TEST_F(StoreBindingTest, BindingsAddedBetweenFlushesAreRefreshed) {
  const auto write = [&](const char* vitals) {
    ASSERT_TRUE(store.set(ProducerKey::gmcp(), P({"Char", "Vitals"}), J(vitals), kMain, 0));
    (void)store.flush();
  };
  auto hp = bind({"Char", "Vitals", "hp"});
  write(R"({"hp":1,"mp":2,"o":{"x":1}})");
  EXPECT_EQ(hp->load()->to_json(), "1");

  auto mp = bind({"char", "vitals", "mp"});
  auto o = bind({"Char", "Vitals", "o"});
  write(R"({"hp":2,"mp":3,"o":{"x":2}})");
  EXPECT_EQ(hp->load()->to_json(), "2");
  EXPECT_EQ(mp->load()->to_json(), "3");
  EXPECT_EQ(o->load()->to_json(), R"({"x":2})");

  // "o" now has a binding below it as well as its own.
  auto ox = bind({"CHAR", "VITALS", "O", "X"});
  const auto hp_before = hp->load();
  write(R"({"hp":2,"mp":4,"o":{"x":3}})");
  EXPECT_EQ(hp->load(), hp_before);
  EXPECT_EQ(mp->load()->to_json(), "4");
  EXPECT_EQ(o->load()->to_json(), R"({"x":3})");
  EXPECT_EQ(ox->load()->to_json(), "3");
  write(R"({"hp":5,"mp":4,"o":{"x":6}})");
  EXPECT_EQ(hp->load()->to_json(), "5");
  EXPECT_EQ(ox->load()->to_json(), "6");

  // A new binding at the top, refreshed by a write of the whole tree after
  // such writes have already been refreshed without it.
  ASSERT_TRUE(store.set(ProducerKey::gmcp(), {}, J(R"({"Room":1,"Char":{"Vitals":{"hp":5}}})"), kMain, 0));
  (void)store.flush();
  auto room = bind({"Room"});
  ASSERT_TRUE(store.set(ProducerKey::gmcp(), {}, J(R"({"Room":7,"Char":{"Vitals":{"hp":8}}})"), kMain, 0));
  (void)store.flush();
  EXPECT_EQ(room->load()->to_json(), "7");
  EXPECT_EQ(hp->load()->to_json(), "8");
  EXPECT_TRUE(mp->load()->is_null());
}

TEST_F(StoreBindingTest, RewritingAnEqualValueStillWakesButKeepsTheCell) {
  auto hp = bind({"hp"});
  ASSERT_TRUE(store.set(ProducerKey::gmcp(), P({"hp"}), J("7"), kMain, 0));
  EXPECT_TRUE(store.flush().wake_bindings);
  const auto first = hp->load();
  ASSERT_TRUE(store.set(ProducerKey::gmcp(), P({"hp"}), J("7"), kMain, 0));
  EXPECT_TRUE(store.flush().wake_bindings);
  EXPECT_EQ(hp->load(), first);
}

TEST_F(StoreBindingTest, ReloadDropsWatchesAndBindingsButKeepsHeads) {
  auto cell = bind({"hp"});
  (void)store.watch(ProducerKey::gmcp(), {}, kMain, 1, true);
  ASSERT_TRUE(store.set(ProducerKey::gmcp(), P({"hp"}), J("7"), kMain, 0));
  (void)store.flush();
  ASSERT_TRUE(store.set(ProducerKey::gmcp(), P({"hp"}), J("8"), kMain, 0));
  store.reset_for_reload();
  EXPECT_EQ(store.journal_size(), 0u);
  EXPECT_EQ(store.shared_bindings()->size(), 0u);
  EXPECT_EQ(store.get(ProducerKey::gmcp(), P({"hp"}))->dump(), "7");
  ASSERT_TRUE(store.set(ProducerKey::gmcp(), P({"hp"}), J("9"), kMain, 0));
  const FlushOutcome o = store.flush();
  EXPECT_TRUE(o.deliveries.empty());
  EXPECT_FALSE(o.wake_bindings);
  EXPECT_EQ(cell->load()->to_json(), "7") << "a dropped binding is no longer refreshed";
  EXPECT_EQ(store.bind(ProducerKey::gmcp(), P({"hp"}))->first, 0u);
}

}  // namespace
}  // namespace korvel::store
