/*
 * Feeds message names and optional payload text to GmcpProducer::ingest and reads the outcome back
 * from three places: the session store, the runtime catalogue and the notices ingest returns. The
 * fixture holds one store, one catalogue and one producer, and gtest builds a new fixture for each
 * test, so state builds up between the sends of one test but not between tests. A store.get sees a
 * write at once, while the whole tree is read from head after a flush. Order matters within a
 * test: merge names, the memo, the once-only notices and the enabled state all depend on the calls
 * made before.
 */
#include "core/oob/gmcp_producer.h"

#include <gtest/gtest.h>

#include "oob_fixture.h"

namespace korvel::oob {
namespace {

using store::ProducerKey;
using store::SessionStore;

class GmcpProducerTest : public ::testing::Test {
 protected:
  // Returns the notices of this one message. A nullopt means that the name came without data,
  // which the store keeps as null.
  std::vector<std::string> send(std::string_view name, std::optional<std::string_view> data) {
    return producer.ingest(store, catalogue, name, data);
  }
  // Reads without a flush, so it shows writes of the current turn. A stored null comes back as
  // "null" and a stored string keeps its JSON quotes, so neither can be mistaken for the bare
  // "<absent>".
  std::string at(std::initializer_list<const char*> path) {
    auto v = store.get(ProducerKey::gmcp(), store::StorePath(path.begin(), path.end()));
    return v ? v->dump() : "<absent>";
  }
  std::string tree() {
    (void)store.flush();
    // The flush has to come first, so that head includes the writes sent since the last one. A
    // null head means the producer has no tree at all; a tree that was reset but is empty gives
    // "{}" instead.
    const store::Node* h = store.head(ProducerKey::gmcp());
    return h != nullptr ? h->to_json() : "<absent>";
  }

  SessionStore store;
  store::RuntimeCatalogue catalogue;
  // The flag starts out false: EnableResetsTreeAndGatesSends finds the send gate shut until
  // on_enabled has run. Ingesting does not depend on it, as most tests here send without enabling
  // first.
  GmcpProducer producer{make_gmcp_enabled()};
};

TEST_F(GmcpProducerTest, RecordedSessionBecomesTheExpectedStoreTree) {
  producer.on_enabled(store);
  // Must precede the first message, because the shapes compared below are built up from the
  // samples as they arrive.
  catalogue.set_shapes_wanted(true);
  std::vector<std::string> notices;
  for (const auto& [name, data] : test::gmcp_messages("gmcp_session.gmcp")) {
    for (auto& n : send(name, data ? std::optional<std::string_view>(*data) : std::nullopt)) notices.push_back(n);
  }
  EXPECT_EQ(tree(), test::expected_tree("gmcp_session.expected.json"));
  // The one notice of the whole recording comes from the goodbye; no other message in it may
  // produce any.
  EXPECT_EQ(notices, std::vector<std::string>{"GMCP: the server says goodbye: Come back soon!"});

  // The two nullable fields differ in meaning: a null last_payload skips that check, while a null
  // shape demands that the entry has no shape. In a rendered shape "?" marks a key that some
  // sample lacked. The last Char.Status payload is {"xp":{"now":150}}, so class, gold, level and
  // race become optional, and so does next inside xp, while now was in each xp object and stays
  // plain.
  struct Sample {
    const char* folded;
    const char* name;
    std::uint64_t count;
    const char* last_payload;
    const char* shape;
  } samples[] = {
      {"char.vitals", "Char.Vitals", 3, nullptr,
       "{ bal: string; ep: string; eq: string; hp: string; maxep: string; maxhp: string; maxmp: string; maxwp: "
       "string; mp: string; nl: string; string: string; wp: string }"},
      {"char.status", "Char.Status", 3, R"({"xp":{"now":150}})",
       "{ class?: string; gold?: string; level?: string; race?: string; xp?: { next?: number; now: number } }"},
      {"core.ping", "Core.Ping", 1, "null", "null"},
      {"char..broken", "Char..Broken", 1, R"({"x":1})", "{ x: number }"},
      {"ire.rift.change", "IRE.Rift.Change", 1, R"({name: "shard", amount: 3})", nullptr},
      {"room.removeplayer", "Room.RemovePlayer", 1, R"("Bob")", "string"},
  };
  for (const auto& s : samples) {
    // Entries are found by the lower-case name, while entry->name keeps a spelling with capitals,
    // so "char.vitals" finds "Char.Vitals".
    const store::CatalogueEntry* e = catalogue.find("gmcp", store::InteropKind::State, s.folded);
    ASSERT_NE(e, nullptr) << s.folded;
    EXPECT_EQ(*e->name, s.name);
    EXPECT_EQ(e->count, s.count) << s.folded;
    if (s.last_payload != nullptr) {
      EXPECT_EQ(e->samples.back()->payload, s.last_payload);
    }
    EXPECT_EQ(*e->samples.back()->ns, "gmcp");
    if (s.shape != nullptr) {
      EXPECT_EQ(e->shape.render(), s.shape) << s.folded;
    } else {
      // The IRE.Rift.Change payload has unquoted keys and is not strict JSON. Its text is still
      // sampled and counted, but there is no value to take a shape from.
      EXPECT_TRUE(e->shape.empty());
    }
  }
}

TEST_F(GmcpProducerTest, ReplacesMergesAndStoresNull) {
  // The steps share one store, so each row starts from what the rows above it left. Char.Vitals is
  // replaced whole: {"mp":5} drops hp. Char.Status merges object into object at each depth, so
  // {"a":{"x":1}} followed by {"a":{"y":2}} keeps both x and y. Arrays and plain values replace
  // what was there, a null member is stored as null and does not delete its key, and an object
  // sent over "flat" replaces it.
  struct Step {
    const char* name;
    const char* data;  // null: no data
    const char* path;  // dotted
    const char* stored;
  } steps[] = {
      {"Char.Vitals", R"({"hp":10})", "Char.Vitals", R"({"hp":10})"},
      {"char.vitals", R"({"mp":5})", "Char.Vitals", R"({"mp":5})"},
      {"Char.Status", R"({"a":1})", "Char.Status", R"({"a":1})"},
      {"Char.Status", R"({"b":2})", "Char.Status", R"({"a":1,"b":2})"},
      {"Char.Status", R"({"a":{"x":1}})", "Char.Status", R"({"a":{"x":1},"b":2})"},
      {"Char.Status", R"({"a":{"y":2}})", "Char.Status", R"({"a":{"x":1,"y":2},"b":2})"},
      {"Char.Status", R"({"a":[1]})", "Char.Status", R"({"a":[1],"b":2})"},
      {"Char.Status", R"({"a":[2],"b":null})", "Char.Status", R"({"a":[2],"b":null})"},
      {"Char.Status", R"("flat")", "Char.Status", R"("flat")"},
      {"Char.Status", R"({"c":3})", "Char.Status", R"({"c":3})"},
      {"Room.Info", nullptr, "Room.Info", "null"},
      {"Some.Dup", R"({"k":1,"k":2})", "Some.Dup", R"({"k":2})"},
  };
  for (const auto& s : steps) {
    (void)send(s.name, s.data ? std::optional<std::string_view>(s.data) : std::nullopt);
    // Both the parsed path and the value found are dereferenced unchecked, so a new row needs a
    // well-formed path that its message has written.
    EXPECT_EQ(store.get(ProducerKey::gmcp(), *store::parse_store_path(s.path))->dump(), s.stored) << s.name << " " << (s.data ? s.data : "");
  }
  // Merge names match without regard to ASCII case, and giving the same name twice does no harm.
  // The null stored for Room.Info above is replaced by {"a":1}, and only then is there an object
  // for {"b":1} to merge into.
  producer.add_merge_keys(std::vector<std::string>{"ROOM.INFO", "room.info"});
  (void)send("Room.Info", R"({"a":1})");
  (void)send("Room.Info", R"({"b":1})");
  EXPECT_EQ(at({"Room", "Info"}), R"({"a":1,"b":1})");
}

// A name repeated across a change of the merge names or a reset of the memo
// is handled as the change says.
TEST_F(GmcpProducerTest, RepeatedNameFollowsMergeNamesAndMemoResets) {
  (void)send("Room.Info", R"({"a":1})");
  // Room.Info has by now been handled once as a replacing name. If the producer went on using what
  // it remembered of that, {"b":1} would wipe out {"a":1}.
  producer.add_merge_keys(std::vector<std::string>{"room.info"});
  (void)send("Room.Info", R"({"b":1})");
  EXPECT_EQ(at({"Room", "Info"}), R"({"a":1,"b":1})");

  (void)send("Char.Vitals", R"({"hp":1})");
  // Clears the tree and the memo together. The next payload equals the last one, and it must still
  // be written, because the tree it was stored in is gone.
  producer.on_enabled(store);
  (void)send("Char.Vitals", R"({"hp":1})");
  EXPECT_EQ(producer.memo_size(), 1u);
  EXPECT_EQ(tree(), R"({"Char":{"Vitals":{"hp":1}}})");
  EXPECT_TRUE(producer.on_disabled());
  (void)send("Char.Vitals", R"({"hp":2})");
  (void)send("Char.Vitals", R"({"hp":2})");
  // Two sends of one name take one place in the memo.
  EXPECT_EQ(producer.memo_size(), 1u);
  EXPECT_EQ(tree(), R"({"Char":{"Vitals":{"hp":2}}})");

  // Once the memo is full, each new name is parsed on its own.
  for (int i = 0; i < 1030; ++i) (void)send("M" + std::to_string(i), "1");
  (void)send("Over.A", R"({"k":[1,2],"s":"x"})");
  (void)send("Over.B", R"({"k":[1,3],"s":"x"})");
  (void)send("Over.B", R"({"k":[1,3],"s":"y"})");
  // The payloads of Over.A and Over.B differ in one digit, and the two of Over.B only in s, so a
  // parse result reused for the wrong name or text would show up here.
  EXPECT_EQ(at({"Over"}), R"({"A":{"k":[1,2],"s":"x"},"B":{"k":[1,3],"s":"y"}})");
}

// The producer hands the catalogue the node it parsed; the shapes must be
// those the catalogue makes from the texts alone.
TEST_F(GmcpProducerTest, ShapesMatchThoseOfTheTextsAlone) {
  // 128 levels of arrays. Char.Deep sends this, then the same text wrapped to 129 levels, then a
  // plain number, so that the two catalogues must agree on both sides of that step.
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  const std::string long_text = R"({"pad":")" + std::string(5000, 'x') + R"("})";
  // The data of a case goes in order to one name, because a shape depends on all samples so far.
  // The rows repeat a text, change the type of a key, give one key in two cases or twice, and put
  // a broken text before and after a good one.
  struct Case {
    const char* name;
    std::vector<std::string> data;
  } cases[] = {
      {"Char.Vitals", {R"({"hp":1})", R"({"hp":1})", R"({"hp":"x","mp":2})", R"({"hp":"x","mp":2})"}},
      {"Char.Dup", {R"({"Hp":1,"hp":"x"})", R"({"hp":1})", R"({"k":1,"k":"s"})"}},
      {"Char.Bad", {"{oops", R"({"a":[1,{"b":null}]})", "{oops"}},
      {"Char.Deep", {deep, "[" + deep + "]", "7"}},
      {"Char.Long", {long_text, R"({"other":1})"}},
      {"Char.Status", {R"({"a":1})", R"({"b":[true]})"}},
  };
  catalogue.set_shapes_wanted(true);
  // Gets the same names and texts directly through sample_dynamic, with no producer and no parsed
  // node involved, which makes its shapes the yardstick.
  store::RuntimeCatalogue reference;
  reference.set_shapes_wanted(true);
  for (const auto& c : cases) {
    for (const auto& d : c.data) {
      (void)send(c.name, d);
      reference.sample_dynamic("gmcp", store::InteropKind::State, c.name, "gmcp", d);
    }
    const std::string folded = ascii_lower(c.name);
    const store::CatalogueEntry* got = catalogue.find("gmcp", store::InteropKind::State, folded);
    const store::CatalogueEntry* want = reference.find("gmcp", store::InteropKind::State, folded);
    ASSERT_NE(got, nullptr) << c.name;
    EXPECT_EQ(got->shape.render(), want->shape.render()) << c.name;
    // Each message counts, also the repeated ones and the "{oops" that cannot be parsed.
    EXPECT_EQ(got->count, c.data.size()) << c.name;
  }
}

TEST_F(GmcpProducerTest, NamesThatAreNoPathAreDroppedButSampled) {
  // Builds a name of 64 segments, the longest that is accepted: "a" and 63 times ".a". One more
  // ".a" makes 65, and that name is dropped.
  std::string n64 = "a";
  for (int i = 1; i < 64; ++i) n64 += ".a";
  for (const char* bad : {"Char..Vitals", ".Char", "Char.", ""}) {
    // A dropped name is not reported to the user; ingest returns no notice for it.
    EXPECT_TRUE(send(bad, R"({"x":1})").empty());
  }
  (void)send(n64 + ".a", "1");
  // Five names have been sent so far, four with an empty segment and one too long, and none of
  // them reached the store.
  EXPECT_EQ(store.journal_size(), 0u);
  (void)send(n64, "1");
  EXPECT_EQ(store.journal_size(), 1u);
  EXPECT_NE(catalogue.find("gmcp", store::InteropKind::State, "char..vitals"), nullptr);
}

TEST_F(GmcpProducerTest, GoodbyeNotices) {
  // A JSON string is shown without its quotes, and an empty one counts as no farewell text. Any
  // other JSON is shown as JSON, and text that does not parse is shown as it came.
  struct Case {
    const char* data;
    const char* notice;
  } cases[] = {
      {nullptr, "GMCP: the server says goodbye."},
      {R"("")", "GMCP: the server says goodbye."},
      {R"("Bye now")", "GMCP: the server says goodbye: Bye now"},
      {R"({"reason":"idle"})", R"(GMCP: the server says goodbye: {"reason":"idle"})"},
      {"not json", "GMCP: the server says goodbye: not json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(send("Core.Goodbye", c.data ? std::optional<std::string_view>(c.data) : std::nullopt),
              std::vector<std::string>{c.notice});
  }
  // The path is given in lower case and still finds what Core.Goodbye stored. The last message was
  // not JSON, so its raw text is kept as a string value.
  EXPECT_EQ(at({"core", "goodbye"}), R"("not json")");
}

TEST_F(GmcpProducerTest, ItemListUpdates) {
  // No list stored: the message is stored, no list is created.
  (void)send("Char.Items.Add", R"({"location":"inv","item":{"id":5}})");
  EXPECT_EQ(at({"Char", "Items", "List"}), "<absent>");

  (void)send("Char.Items.List", R"({"location":"inv","items":[],"extra":true})");
  (void)send("Char.Items.Add", R"({"location":"inv","item":{"id":5}})");
  (void)send("Char.Items.Add", R"({"location":"inv","item":{"id":5}})");
  (void)send("Char.Items.Add", R"({"location":"inv","item":"loose"})");
  (void)send("Char.Items.Add", R"({"location":"room","item":{"id":6}})");
  // Add appends without looking for duplicates, hence id 5 twice, and it accepts an item that is
  // no object. The item for "room" is left out because the stored list has location "inv". Other
  // members of the list, such as extra, survive the update.
  EXPECT_EQ(at({"Char", "Items", "List"}), R"({"location":"inv","items":[{"id":5},{"id":5},"loose"],"extra":true})");
  (void)send("Char.Items.Remove", R"({"location":"inv","item":{"id":"5"}})");
  // Ids are compared as text, so "5" matches the number 5, and Remove takes out both entries that
  // have it.
  EXPECT_EQ(at({"Char", "Items", "List", "items"}), R"(["loose"])");
  (void)send("Char.Items.Update", R"({"location":"inv","item":{"id":7,"n":1}})");
  (void)send("Char.Items.Update", R"({"location":"inv","item":{"id":"7","n":2}})");
  (void)send("Char.Items.Update", R"({"location":"inv","item":{"name":"no id"}})");
  (void)send("Char.Items.Remove", R"({"location":"inv","item":[1]})");
  // An Update whose id is not in the list appends its item, and the next one with the same id
  // replaces it, so 7 and then "7" leave a single entry. An item without a usable id changes
  // nothing, in Update as in Remove.
  EXPECT_EQ(at({"Char", "Items", "List", "items"}), R"(["loose",{"id":"7","n":2}])");
  EXPECT_EQ(at({"Char", "Items", "Remove"}), R"({"location":"inv","item":[1]})");
}

TEST_F(GmcpProducerTest, PlayerListUpdates) {
  (void)send("Room.RemovePlayer", R"("Bob")");
  EXPECT_EQ(at({"Room", "Players"}), "<absent>");
  (void)send("Room.AddPlayer", R"({"name":"Bob"})");
  (void)send("Room.AddPlayer", R"({"name":"Bob"})");
  // Unlike Char.Items.Add, Room.AddPlayer creates the list when there is none. A player already in
  // it is not added again.
  EXPECT_EQ(at({"Room", "Players"}), R"([{"name":"Bob"}])");
  (void)send("Room.AddPlayer", R"("Bob")");
  (void)send("Room.AddPlayer", R"("bob")");
  (void)send("Room.AddPlayer", R"({"name":5})");
  (void)send("Room.AddPlayer", "7");
  // A plain string and an object's name member count as the same identity, so "Bob" is a
  // duplicate. The comparison is case-sensitive, so "bob" is added. A name that is a number and a
  // bare 7 give no identity and are ignored.
  EXPECT_EQ(at({"Room", "Players"}), R"([{"name":"Bob"},"bob"])");
  (void)send("Room.Players", R"(["Bob",{"name":"Bob","x":1},"Cyd",3])");
  (void)send("Room.RemovePlayer", R"({"name":"Bob"})");
  // Room.Players replaces the list as a whole, without weeding out duplicates. The removal then
  // takes Bob out in both of his forms and leaves 3, which names nobody.
  EXPECT_EQ(at({"Room", "Players"}), R"(["Cyd",3])");
}

TEST_F(GmcpProducerTest, MemoIsBoundedAndRepeatsShareOneNode) {
  (void)send("Char.Vitals", R"({"hp":1})");
  (void)send("Char.Vitals", R"({"hp":1})");
  (void)store.flush();
  // Kept by value, so that it can still be compared after the next send and flush.
  const store::Node first = *store.head(ProducerKey::gmcp())->find(std::vector<std::string>{"Char", "Vitals"});
  (void)send("char.vitals", R"({"hp":1})");
  (void)store.flush();
  // Asks for the same payload and not just an equal one: a repeated text must reuse the parsed
  // node, even when the name comes in another case.
  EXPECT_TRUE(first.shares_payload_with(*store.head(ProducerKey::gmcp())->find(std::vector<std::string>{"Char", "Vitals"})));

  for (int i = 0; i < 1100; ++i) (void)send("N" + std::to_string(i), "1");
  // More distinct names than the limit were sent, so the memo fills up and then stops growing.
  EXPECT_EQ(producer.memo_size(), kGmcpMemoLimit);
  EXPECT_EQ(at({"N1099"}), "1") << "names beyond the memo are still stored";

  for (int i = 0; i < 1100; ++i) (void)send("Bad" + std::to_string(i), "{oops");
  // The record of names with unparsable data has a limit of its own. Past it, such data is still
  // stored as a raw string, as the last name shows.
  EXPECT_EQ(producer.invalid_name_count(), kGmcpInvalidNameLimit);
  EXPECT_EQ(at({"Bad1099"}), R"("{oops")");
}

// Watchers see the stored value's compact JSON, whatever the server's
// spelling of it, and each write of a turn keeps its own text.
TEST_F(GmcpProducerTest, WatchersSeeCompactJsonOfEachWrite) {
  (void)store.watch(ProducerKey::gmcp(), std::vector<std::string>{"char", "vitals"}, session::IsolateId::main(), 1,
                    true);
  (void)store.watch(ProducerKey::gmcp(), std::vector<std::string>{"char", "vitals"}, session::IsolateId::main(), 2,
                    false);
  // Two watches on one path differ in their last argument, so one is told of each write and the
  // other once per turn. A turn of one message thus gives two equal texts, and the turn hp 3, 4, 3
  // gives four: 3, 4, 3 for the writes and one more 3 for the final state. The keys a and A are
  // one key, with the first spelling and the last value.
  struct Case {
    std::vector<const char*> data;  // the messages of one turn
    std::vector<const char*> snapshots;
  } cases[] = {
      {{R"({"hp":"1","s":"a\"b"})"}, {R"({"hp":"1","s":"a\"b"})", R"({"hp":"1","s":"a\"b"})"}},
      {{R"({ "hp" : 2 })"}, {R"({"hp":2})", R"({"hp":2})"}},
      {{R"({"s":"\u0041\/","f":1.50,"z":-0})"}, {R"({"s":"A/","f":1.5,"z":0})", R"({"s":"A/","f":1.5,"z":0})"}},
      {{R"({"a":1,"A":2})"}, {R"({"a":2})", R"({"a":2})"}},
      {{R"({"hp":3})", R"({"hp":4})", R"({"hp":3})"},
       {R"({"hp":3})", R"({"hp":4})", R"({"hp":3})", R"({"hp":3})"}},
  };
  for (const auto& c : cases) {
    for (const char* d : c.data) (void)send("Char.Vitals", d);
    std::vector<std::string> got;
    // The flush ends the turn, so each case collects just the deliveries of its own messages.
    for (const auto& d : store.flush().deliveries) got.push_back(d.matches->back().text);
    EXPECT_EQ(got, std::vector<std::string>(c.snapshots.begin(), c.snapshots.end())) << c.data.front();
  }
}

TEST_F(GmcpProducerTest, HostileNestingIsKeptAsRawText) {
  // 131,072 nested arrays: the GMCP cap allows payloads this large.
  const std::string deep = std::string(131072, '[') + std::string(131072, ']');
  (void)send("Deep.Value", deep);
  (void)store.flush();
  const auto v = store.get(ProducerKey::gmcp(), std::vector<std::string>{"Deep", "Value"});
  ASSERT_TRUE(v && v->is_string());
  // Only the sizes are compared, so a failure prints two numbers and not 262,144 brackets.
  EXPECT_EQ(v->get_ref<const std::string&>().size(), deep.size());
  // Nesting at the limit is still structure.
  const std::string ok = std::string(store::kMaxValueDepth, '[') + std::string(store::kMaxValueDepth, ']');
  (void)send("Deep.Ok", ok);
  EXPECT_TRUE(store.get(ProducerKey::gmcp(), std::vector<std::string>{"Deep", "Ok"})->is_array());
}

TEST_F(GmcpProducerTest, BudgetRefusalsKeepStateAndNoticeOnce) {
  // Room for 100 entries and 64 bytes, so the short values fit and the long texts are refused.
  SessionStore small(100, 64);
  std::vector<std::string> all;
  for (auto data : {R"({"hp":1})", R"({"text":"far too long for the tiny budget of this store"})", R"("x")"}) {
    // Payloads that start with a quote go to A.B, the others to Char.Vitals. The refused text
    // therefore aims at a path that already holds a value, and the last payload shows that another
    // path still takes writes afterwards.
    for (auto& n : producer.ingest(small, catalogue, data[0] == '"' ? "A.B" : "Char.Vitals", data)) all.push_back(n);
  }
  (void)producer.ingest(small, catalogue, "Char.Other", R"({"text":"also far too long for the tiny budget"})");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_TRUE(all[0].starts_with("GMCP: the server's data exceeded the session store budget and is no longer being "
                                 "retained (session store budget exceeded for gmcp: the write would put its subtree at "));
  EXPECT_TRUE(all[0].ends_with("the write was rejected). Existing state is intact."));
  EXPECT_EQ(small.get(ProducerKey::gmcp(), std::vector<std::string>{"Char", "Vitals"})->dump(), R"({"hp":1})");
  EXPECT_EQ(small.get(ProducerKey::gmcp(), std::vector<std::string>{"A", "B"})->dump(), R"("x")");
}

TEST_F(GmcpProducerTest, EnableResetsTreeAndGatesSends) {
  auto [allowed, notice] = producer.send_gate();
  EXPECT_FALSE(allowed);
  EXPECT_EQ(*notice,
            "GMCP: outbound message dropped — GMCP is not enabled on this connection (gmcp.onReady() waits for it).");
  // The explanation is given with the first refused send only; later ones are refused silently.
  EXPECT_FALSE(producer.send_gate().second.has_value());

  (void)send("Char.Vitals", R"({"hp":1})");
  producer.on_enabled(store);
  EXPECT_TRUE(producer.enabled()->load());
  EXPECT_EQ(tree(), "{}");
  EXPECT_EQ(producer.memo_size(), 0u);
  EXPECT_EQ(producer.send_gate(), (std::pair<bool, std::optional<std::string>>{true, std::nullopt}));
  (void)send("Char.Vitals", R"({"hp":1})");
  EXPECT_TRUE(producer.on_disabled());
  // The result tells whether this call changed anything, so a second disable answers false.
  EXPECT_FALSE(producer.on_disabled());
  EXPECT_EQ(producer.memo_size(), 0u);
  EXPECT_EQ(tree(), R"({"Char":{"Vitals":{"hp":1}}})") << "disabling keeps the stored data";
}

TEST(GmcpHelpersTest, ItemIdentityAndStringArrays) {
  struct Case {
    const char* json;
    std::optional<std::string> id;
  } cases[] = {
      {R"({"id":42})", "42"}, {R"({"id":"42"})", "42"}, {R"({"ID":42})", std::nullopt},
      {"42", "42"},           {R"("x")", "x"},           {R"({"id":[1]})", std::nullopt},
      {"true", std::nullopt}, {R"({"id":-3})", "-3"},
  };
  // A number becomes its decimal text, so 42 and "42" are the same id. The member must be spelled
  // "id" exactly, and arrays and booleans give no id. A bare number or string is its own id.
  for (const auto& c : cases) EXPECT_EQ(item_id(*parse_json(c.json)), c.id) << c.json;

  EXPECT_EQ(json_string_array(std::vector<std::string>{"Char 1", "q\"uote"}), R"(["Char 1","q\"uote"])");
}

}  // namespace
}  // namespace korvel::oob
