/*
 * Feeds payloads to a RuntimeCatalogue and to ShapeAcc, the accumulator behind its shapes, and
 * checks what they keep. Producer, kind and case-folded name lead a sample to its entry, which
 * counts it, stores it in a ring of the latest 20 and, when shapes are wanted, merges its JSON
 * type into the shape. The entry cap, the payload cut and the shape budget bound that path and are
 * tested around their limits. The tests share no state.
 */
#include "core/store/runtime_catalogue.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json/json_strict.h"

namespace korvel::store {
namespace {

// Builds a new catalogue per call, so payloads of different cases do not mix. The list must hold
// at least one payload: without a sample there is no entry, and the result of find is dereferenced
// unchecked.
std::string shape_of(std::initializer_list<const char*> payloads) {
  RuntimeCatalogue cat;
  // No receiver count is set here, so shapes are asked for explicitly.
  cat.set_shapes_wanted(true);
  for (const char* p : payloads) cat.sample_dynamic("gmcp", InteropKind::State, "X", "gmcp", p);
  // find takes the folded name, hence "x" for the samples given as "X".
  return cat.find("gmcp", InteropKind::State, "x")->shape.render();
}

// Fields are listed in byte order of their keys, and a field missing from some of the objects seen
// gets a question mark: hp is in 2 of 2 objects, mp in 1 of 2. The types of a union have a fixed
// order, whatever order they arrived in, with arrays last. All elements of an array merge into one
// element shape, and a payload that does not parse adds nothing.
TEST(ShapeAccTest, RendersTypeLikeTexts) {
  struct Case {
    std::initializer_list<const char*> payloads;
    const char* shape;
  } cases[] = {
      {{R"({"hp":10,"mp":5})", R"({"hp":11})"}, "{ hp: number; mp?: number }"},
      {{R"([1,"a"])"}, "(number | string)[]"},
      {{"[]"}, "unknown[]"},
      {{"null", "5"}, "null | number"},
      {{R"({"a b":true,"ok":null})"}, R"({ "a b": boolean; ok: null })"},
      {{R"({})"}, "{}"},
      {{R"({"z":[{"k":1},{"k":"s","j":[]}]})"}, "{ z: ({ j?: unknown[]; k: number | string })[] }"},
      {{"not json", "\"s\""}, "string"},
      {{"not json"}, "unknown"},
      {{R"(["a"])", "true", R"({"x":1})"}, "boolean | { x: number } | string[]"},
      // Keys are fields as spelled: letter case makes distinct fields, and
      // a key given twice is one field holding the later value.
      {{R"({"Hp":1,"o":{"hp":"x","HP":null}})"}, "{ Hp: number; o: { HP: null; hp: string } }"},
      {{R"({"k":1,"k":"s"})", R"({ "k" : [ ] })"}, "{ k: string | unknown[] }"},
      // Objects that keep, swap, replace or drop keys between payloads.
      {{R"({"a":1,"b":"x"})", R"({"a":2,"b":"y"})", R"({"b":2,"a":null})", R"({"a":true})"},
       "{ a: boolean | null | number; b?: number | string }"},
      {{R"({"a":1,"b":1})", R"({"a":1,"c":1})", R"({"a":1,"b":1,"c":[]})", R"({"c":"s","a":1})"},
       "{ a: number; b?: number; c?: number | string | unknown[] }"},
      {{R"([{"k":1},{"k":2,"j":1},{"j":"s"}])"}, "({ j?: number | string; k?: number })[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(shape_of(c.payloads), c.shape) << *c.payloads.begin();
  // Nesting is capped as for every outside payload: 128 levels are shaped,
  // 129 do not parse.
  std::string rendered = "unknown";
  // An empty array renders as "unknown[]", and each array around it adds one more pair of
  // brackets, so 128 levels give 128 pairs.
  for (int i = 0; i < 128; ++i) rendered += "[]";
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  const std::string deeper = "[" + deep + "]";
  EXPECT_EQ(shape_of({deep.c_str()}), rendered);
  EXPECT_EQ(shape_of({deeper.c_str()}), "unknown");
}

// Each new field takes 36 from the budget, 16 more than its 20-byte key. 227 fields take 8172 of
// 8192, and the 20 left do not pay for another, so the rest of the 600 become "...".
TEST(ShapeAccTest, BudgetRunsOutAfter227TwentyByteKeys) {
  Json obj = Json::object();
  // "key_" and 16 zero-padded digits make every key 20 bytes long, so all fields cost the same.
  for (int i = 0; i < 600; ++i) obj[fmt::format("key_{:016d}", i)] = 1;
  ShapeAcc acc;
  std::uint64_t budget = kCatalogueShapeBudget;
  acc.add(obj, budget);
  const std::string r = acc.render();
  // Neither the keys nor the type texts contain a colon, so the colons count the rendered fields.
  EXPECT_EQ(std::count(r.begin(), r.end(), ':'), 227);
  EXPECT_TRUE(r.ends_with("; ... }")) << r.substr(r.size() - 30);
  EXPECT_EQ(budget, 8192u - 227u * 36u);
  // The same object as a store node, twice: the same fields, each seen twice.
  bool collided = false;
  const store::Node node = store::from_value(Json(obj), collided);
  ShapeAcc from_nodes;
  std::uint64_t node_budget = kCatalogueShapeBudget;
  from_nodes.add(node, node_budget);
  from_nodes.add(node, node_budget);
  // Gives acc its second pass too, with the 20 left over from the first, so that both accumulators
  // have seen the object twice before they are compared.
  acc.add(obj, budget);
  EXPECT_EQ(from_nodes.render(), acc.render());
  EXPECT_EQ(node_budget, budget);
  // An array met with less than 16 bytes left is marked, not examined.
  ShapeAcc arr;
  std::uint64_t tiny = 15;
  arr.add(Json::array({1}), tiny);
  EXPECT_EQ(arr.render(), "...");
}

TEST(RuntimeCatalogueTest, AdmissionCapAndNotice) {
  RuntimeCatalogue cat;
  // The arguments are the folded name, the name to show, and whether the handle is declared. n0 to
  // n511 fill the 512 places.
  for (int i = 0; i < 512; ++i) ASSERT_NE(cat.admit("gmcp", InteropKind::State, fmt::format("n{}", i), "N", false), nullptr);
  EXPECT_EQ(cat.admit("gmcp", InteropKind::State, "n512", "n512", false), nullptr);
  // An event is refused as well: the cap counts a producer's entries of all kinds together. The
  // two refusals give a single notice.
  EXPECT_EQ(cat.admit("gmcp", InteropKind::Event, "n513", "n513", false), nullptr);
  ASSERT_EQ(cat.notices().size(), 1u);
  EXPECT_EQ(cat.notices()[0],
            "[interop] gmcp: the session catalogue is full for this producer (512 entries), so new undeclared names "
            "are no longer catalogued (declared handles are always admitted, and existing entries keep recording). "
            "Hitting the cap usually means state keys, events, or messages are being minted dynamically without "
            "bound; publish under a fixed set of names.");
  // A declared name gets in past the cap, which is why entry_count reads 513 below. The next line
  // shows that another producer has room of its own.
  EXPECT_NE(cat.admit("gmcp", InteropKind::State, "declared", "Declared", true), nullptr);
  EXPECT_NE(cat.admit("msdp", InteropKind::State, "other", "other", false), nullptr);
  // A full producer still records samples for the entries it has.
  cat.record_sample("gmcp", InteropKind::State, "N", "n3", "gmcp", "1");
  EXPECT_EQ(cat.find("gmcp", InteropKind::State, "n3")->count, 1u);
  EXPECT_EQ(cat.producers().at("gmcp").entry_count, 513u);
  EXPECT_EQ(cat.take_notices().size(), 1u);
  EXPECT_TRUE(cat.notices().empty());
}

TEST(RuntimeCatalogueTest, NamesFoldAndKindsSeparate) {
  RuntimeCatalogue cat;
  cat.sample_dynamic("gmcp", InteropKind::State, "Char.Vitals", "gmcp", "{}");
  cat.sample_dynamic("gmcp", InteropKind::State, "char.vitals", "gmcp", "{}");
  cat.sample_dynamic("gmcp", InteropKind::Event, "char.vitals", "gmcp", "{}");
  cat.sample_dynamic("gmcp", InteropKind::Procedure, "char.vitals", "gmcp", "{}");
  const CatalogueEntry* e = cat.find("gmcp", InteropKind::State, "char.vitals");
  ASSERT_NE(e, nullptr);
  // The entry keeps the spelling that came first; the second sample only raises the count.
  EXPECT_EQ(*e->name, "Char.Vitals");
  EXPECT_EQ(e->count, 2u);
  EXPECT_EQ(cat.producers().at("gmcp").entry_count, 3u);
  // Lowers the flag the samples raised, so that changed() below answers for observe_state_key
  // alone.
  cat.clear_changed();
  cat.observe_state_key("user", "Hp");
  EXPECT_TRUE(cat.changed());
  // Seeing a key creates its entry but is not a sample, so the count stays 0.
  EXPECT_EQ(cat.find("user", InteropKind::State, "hp")->count, 0u);
}

// Consecutive samples that differ in one text only (producer, kind, name or
// namespace) each land where that text says.
TEST(RuntimeCatalogueTest, RunsOfSamplesFollowEveryText) {
  RuntimeCatalogue cat;
  struct Sample {
    const char* producer;
    InteropKind kind;
    const char* name;
    const char* ns;
  } samples[] = {
      {"gmcp", InteropKind::State, "Char.Vitals", "gmcp"}, {"gmcp", InteropKind::State, "Char.Vitals", "gmcp"},
      {"gmcp", InteropKind::State, "Char.Vitals", "other"}, {"msdp", InteropKind::State, "Char.Vitals", "gmcp"},
      {"gmcp", InteropKind::State, "CHAR.vitals", "gmcp"}, {"gmcp", InteropKind::State, "Char.Status", "gmcp"},
      {"gmcp", InteropKind::Event, "Char.Status", "gmcp"}, {"gmcp", InteropKind::State, "Char.Vitals", "gmcp"},
  };
  // The first, second, third, fifth and eighth samples belong to gmcp's char.vitals state, which
  // gives the expected count of 5. The namespace is not part of an entry's identity; it is kept
  // with the sample.
  for (const auto& s : samples) cat.sample_dynamic(s.producer, s.kind, s.name, s.ns, "1");
  struct Expect {
    const char* producer;
    InteropKind kind;
    const char* folded;
    std::uint64_t count;
    const char* last_ns;
  } expects[] = {
      {"gmcp", InteropKind::State, "char.vitals", 5, "gmcp"},
      {"msdp", InteropKind::State, "char.vitals", 1, "gmcp"},
      {"gmcp", InteropKind::State, "char.status", 1, "gmcp"},
      {"gmcp", InteropKind::Event, "char.status", 1, "gmcp"},
  };
  for (const auto& x : expects) {
    const CatalogueEntry* e = cat.find(x.producer, x.kind, x.folded);
    ASSERT_NE(e, nullptr) << x.producer << " " << x.folded;
    EXPECT_EQ(e->count, x.count) << x.producer << " " << x.folded;
    EXPECT_EQ(*e->samples.back()->ns, x.last_ns) << x.producer << " " << x.folded;
  }
  const CatalogueEntry* vitals = cat.find("gmcp", InteropKind::State, "char.vitals");
  std::vector<std::string> namespaces;
  for (const auto& sample : vitals->samples) namespaces.push_back(*sample->ns);
  // "other" stands third, where it arrived, and did not stick to the samples after it.
  EXPECT_EQ(namespaces, (std::vector<std::string>{"gmcp", "gmcp", "other", "gmcp", "gmcp"}));
  // The fifth sample, spelled "CHAR.vitals", did not rename the entry.
  EXPECT_EQ(*vitals->name, "Char.Vitals");
}

// A name refused while the producer is full is sampled once it is declared.
TEST(RuntimeCatalogueTest, RefusedNameIsSampledOnceDeclared) {
  RuntimeCatalogue cat;
  for (int i = 0; i < 512; ++i) cat.sample_dynamic("gmcp", InteropKind::State, fmt::format("n{}", i), "gmcp", "1");
  cat.sample_dynamic("gmcp", InteropKind::State, "Late", "gmcp", "1");
  EXPECT_EQ(cat.find("gmcp", InteropKind::State, "late"), nullptr);
  ASSERT_NE(cat.admit("gmcp", InteropKind::State, "late", "Late", true), nullptr);
  cat.sample_dynamic("gmcp", InteropKind::State, "Late", "gmcp", "2");
  cat.sample_dynamic("gmcp", InteropKind::State, "Late", "gmcp", "3");
  // Only the samples "2" and "3" count; the "1" refused earlier is not made up for.
  EXPECT_EQ(cat.find("gmcp", InteropKind::State, "late")->count, 2u);
  // n511 was the last entry sampled before the refusal, and its count of 1 shows that no sample of
  // "Late" was credited to it.
  EXPECT_EQ(cat.find("gmcp", InteropKind::State, "n511")->count, 1u);
}

TEST(RuntimeCatalogueTest, SampleRingAndTruncation) {
  RuntimeCatalogue cat;
  // 21 samples, "0" to "20", go into a ring of 20, so "0" drops out and "1" becomes the oldest.
  for (int i = 0; i < 21; ++i) cat.sample_dynamic("msdp", InteropKind::State, "V", "msdp", std::to_string(i));
  const CatalogueEntry* e = cat.find("msdp", InteropKind::State, "v");
  ASSERT_EQ(e->samples.size(), 20u);
  EXPECT_EQ(e->samples.front()->payload, "1");
  EXPECT_EQ(e->samples.back()->payload, "20");
  EXPECT_EQ(*e->samples.back()->ns, "msdp");
  EXPECT_GT(e->samples.back()->time_ms, 0u);
  // Samples handed out in a view stay as they were while the ring moves on;
  // a dropped sample is cleared of its old truncation mark.
  const std::vector<CatalogueEntryView> views = cat.entry_views();
  // The cut sample is followed by 40 short ones, "x0" to "x39". The ring ends with "x20" to "x39",
  // so the place the cut sample held has been used again.
  cat.sample_dynamic("msdp", InteropKind::State, "V", "msdp", std::string(5000, 'b'));
  for (int i = 0; i < 40; ++i) cat.sample_dynamic("msdp", InteropKind::State, "V", "msdp", "x" + std::to_string(i));
  ASSERT_EQ(views.front().samples.size(), 20u);
  EXPECT_EQ(views.front().samples.front()->payload, "1");
  EXPECT_EQ(views.front().samples.back()->payload, "20");
  EXPECT_EQ(e->samples.front()->payload, "x20");
  for (const auto& sample : e->samples) EXPECT_FALSE(sample->truncated) << sample->payload;

  cat.sample_dynamic("msdp", InteropKind::State, "big", "msdp", std::string(5000, 'a'));
  const auto& big = cat.find("msdp", InteropKind::State, "big")->samples.back();
  EXPECT_EQ(big->payload.size(), 4096u);
  EXPECT_TRUE(big->truncated);
  // A two-byte character straddling the cut is left out whole.
  std::string straddle(4095, 'a');
  // The two bytes of this character sit at offsets 4095 and 4096. A cut at 4096 bytes would split
  // it, so the payload ends at 4095.
  straddle += "\xc3\xa9tail";
  cat.sample_dynamic("msdp", InteropKind::State, "s", "msdp", straddle);
  EXPECT_EQ(cat.find("msdp", InteropKind::State, "s")->samples.back()->payload.size(), 4095u);
  // A payload of exactly 4096 bytes fits whole and is not marked.
  cat.sample_dynamic("msdp", InteropKind::State, "exact", "msdp", std::string(4096, 'a'));
  EXPECT_FALSE(cat.find("msdp", InteropKind::State, "exact")->samples.back()->truncated);
}

TEST(RuntimeCatalogueTest, ShapesCatchUpWhenAViewerArrives) {
  RuntimeCatalogue cat;
  std::size_t receivers = 0;
  // The lambda reads receivers by reference, so setting the variable later is enough to make a
  // viewer appear.
  cat.set_receiver_count([&] { return receivers; });
  // 30 samples while nobody watches: the first ten carry a field that the
  // ring no longer holds when a viewer arrives.
  for (int i = 0; i < 30; ++i) {
    cat.sample_dynamic("gmcp", InteropKind::State, "v", "gmcp",
                       i < 10 ? R"({"old":1})" : fmt::format(R"({{"hp":{}}})", i));
  }
  const CatalogueEntry* e = cat.find("gmcp", InteropKind::State, "v");
  EXPECT_TRUE(e->shape.empty());
  EXPECT_EQ(e->shaped_count, 0u);
  receivers = 1;
  cat.sample_dynamic("gmcp", InteropKind::State, "v", "gmcp", R"({"hp":1,"mp":2})");
  // When the viewer arrives the ring holds samples 10 to 29, all with hp, so "old" is absent from
  // the shape. mp appears in the newest sample only and is optional.
  EXPECT_EQ(e->shape.render(), "{ hp: number; mp?: number }");
  EXPECT_EQ(e->count, 31u);
  // The catch-up brings shaped_count level with count, including the samples the ring had already
  // dropped.
  EXPECT_EQ(e->shaped_count, 31u);
}

}  // namespace
}  // namespace korvel::store
