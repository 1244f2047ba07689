// The interop identity table on its own: which creators an isolate may
// name, how ids are handed out and shared, how event names fold, and the
// cap on distinct entries.

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/ops/interop_identities.h"

namespace korvel::ops {
namespace {

using session::IsolateId;

// An empty table of homes, for the tests whose outcome does not turn on where a package is at
// home.
const store::Homes kNoHomes;

// Doubled braces give the literal ones of the JSON object. The parts are inserted without
// escaping, so they must hold no quote or backslash.
std::string package_creator(std::string_view owner, std::string_view name, std::string_view version) {
  return fmt::format(R"({{"kind":"package","owner":"{}","name":"{}","version":"{}"}})", owner, name, version);
}

std::string module_creator(std::string_view referrer) {
  return fmt::format(R"({{"kind":"module","referrer":"{}"}})", referrer);
}

std::string error_of(const OpResult<std::uint32_t>& result) { return result ? "ok" : result.error().message; }
// The id, or a message that can equal no id.
std::string id_of(const OpResult<std::uint32_t>& result) {
  // Two failures with the same message compare equal here, so a test that compares two ids first
  // asserts that one of them succeeded.
  return result ? std::to_string(*result) : "error: " + result.error().message;
}

TEST(InteropIdentities, APackageIsolateNamesOnlyItsOwnPackageAndItsOwnModules) {
  const IsolateId tracker = IsolateId::package("alice", "tracker", "1.2.0");
  // The gap is filled with the creator as the error prints it. `fmt::runtime` is needed below
  // because this string is not known at compile time.
  const std::string refused = "korvel: interop creator {} is not this package's own: a package's scripts create and "
                              "publish only as their own package";
  struct Case {
    const char* what;
    IsolateId isolate;
    std::string descriptor;
    std::string outcome;  // "ok" or the message
  } cases[] = {
      {"its own package", tracker, package_creator("alice", "tracker", "1.2.0"), "ok"},
      {"its own package, spelt in capitals", tracker, package_creator("Alice", "TRACKER", "1.2.0"), "ok"},
      {"a module of its own package", tracker, module_creator("korvel-pkg:///alice/tracker/1.2.0/lib/a.ts"), "ok"},
      {"the user", tracker, R"({"kind":"user"})", fmt::format(fmt::runtime(refused), "User")},
      {"another package", tracker, package_creator("bob", "mapper", "1.0.0"),
       fmt::format(fmt::runtime(refused), R"(Package { owner: "bob", name: "mapper", version: "1.0.0" })")},
      {"another version of itself", tracker, package_creator("alice", "tracker", "1.3.0"),
       fmt::format(fmt::runtime(refused), R"(Package { owner: "alice", name: "tracker", version: "1.3.0" })")},
      {"one of the user's modules", tracker, module_creator("file:///home/u/srv/modules/a.ts"),
       fmt::format(fmt::runtime(refused), R"(Module { referrer: "file:///home/u/srv/modules/a.ts" })")},
      {"a module of another package", tracker, module_creator("korvel-pkg:///bob/mapper/1.0.0/index.ts"),
       fmt::format(fmt::runtime(refused), R"(Module { referrer: "korvel-pkg:///bob/mapper/1.0.0/index.ts" })")},
      // The main isolate runs the user's code and trusted packages.
      {"the main isolate, any package", IsolateId::main(), package_creator("bob", "mapper", "1.0.0"), "ok"},
      {"the main isolate, the user", IsolateId::main(), R"({"kind":"user"})", "ok"},
  };
  // A new table for each row lets the size tell the outcome: 1 after an accepted creator, 0 after
  // a refused one. Folding covers owner and name, so TRACKER passes, while version 1.3.0 is
  // refused in an isolate of 1.2.0.
  for (const auto& c : cases) {
    InteropIdentities table;
    EXPECT_EQ(error_of(table.resolve_creator(c.descriptor, kNoHomes, c.isolate)), c.outcome) << c.what;
    // A refusal interns nothing.
    EXPECT_EQ(table.size(), c.outcome == "ok" ? 1u : 0u) << c.what;
  }
}

TEST(InteropIdentities, OneOriginIsOneSeatAndEventIdsCarryTheTopBit) {
  InteropIdentities table;
  const auto user = table.resolve_creator(R"({"kind":"user"})", kNoHomes, IsolateId::main());
  ASSERT_TRUE(user);
  EXPECT_EQ(id_of(table.resolve_creator(" {\"kind\" : \"user\"}\n\t ", kNoHomes, IsolateId::main())), id_of(user));
  // Two referrers with one part after the last "/modules/" are one module.
  const auto a = table.resolve_creator(module_creator("file:///x/modules/old/modules/a.ts"), kNoHomes, IsolateId::main());
  // The first referrer holds "/modules/" twice. Cutting after the last gives a.ts for both;
  // cutting after the first would give old/modules/a.ts and a second identity.
  const auto b = table.resolve_creator(module_creator("file:///y/modules/a.ts"), kNoHomes, IsolateId::main());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_NE(*a, *user);
  // Only the fixed prefix of 35 characters is compared, since what follows is the detail of the
  // parse error. The text after the closing brace is what makes this descriptor malformed.
  EXPECT_EQ(error_of(table.resolve_creator(R"({"kind":"user"} x)", kNoHomes, IsolateId::main())).substr(0, 35),
            "korvel: malformed interop creator: ");

  // These roots take ids 2 to 6, after the user at 0 and the module at 1. The first event still
  // gets 2147483648, which is 2^31 + 0, so events are numbered apart from roots.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(table.resolve_producer_root(*user, fmt::format("p{}", i)));
  const auto first = table.resolve_event(*user, "vitals");
  const auto second = table.resolve_event(*user, "prompt");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, 2147483648u);
  EXPECT_EQ(*second, 2147483649u);
  EXPECT_EQ(id_of(table.resolve_event(*user, "vitals")), id_of(first));

  // The gmcp root is the eighth and so gets id 7, which its message quotes. That number also shows
  // that the refused creator and the failed lookups before it used up no id.
  const struct {
    OpResult<std::uint32_t> result;
    const char* message;
  } refusals[] = {
      {table.resolve_event(*first, "x"), "korvel: interop id 2147483648 names an event, not a root"},
      {table.resolve_event(99, "x"), "korvel: unknown interop root id 99"},
      {table.resolve_event(*table.resolve_consumer_root("gmcp", ""), "x"),
       "korvel: interop id 7 does not name a creator-seated root"},
      {table.resolve_consumer_root("sys", ""),
       R"(korvel: unknown store producer "sys" (expected "user", "gmcp", or "korvel://owner/name"))"},
  };
  for (const auto& r : refusals) EXPECT_EQ(error_of(r.result), r.message);
  EXPECT_EQ(table.event(*user).error().message, "korvel: interop id 0 names a root, not an event");
  // Two events were handed out, so 2147483650 is the first id not in use. The refused resolutions
  // above created no third.
  EXPECT_EQ(table.event(2147483650u).error().message, "korvel: unknown interop event id 2147483650");
}

TEST(InteropIdentities, EventNamesKeepTheirSpellingAndFoldToOneCanonicalName) {
  auto homes = std::make_shared<store::Homes>();
  (*homes)[{"alice", "tracker"}] = store::HomeIsolate::Package;
  const IsolateId tracker = IsolateId::package("alice", "tracker", "1.2.0");
  InteropIdentities table;
  const auto seat = table.resolve_creator(package_creator("Alice", "Tracker", "1.2.0"), *homes, tracker);
  ASSERT_TRUE(seat);
  const auto upper = table.resolve_event(*seat, "HpLow");
  const auto lower = table.resolve_event(*seat, "hplow");
  ASSERT_TRUE(upper && lower);
  // Ids are given per spelling, so each event can keep its own stamp. The shared canonical name is
  // what makes the two the same event for matching.
  EXPECT_NE(*upper, *lower);
  // Both references are taken once the two events exist, and nothing is added to this table while
  // they are in use.
  const InteropEvent& first = **table.event(*upper);
  const InteropEvent& second = **table.event(*lower);
  EXPECT_EQ(first.stamp, "korvel://alice/tracker#HpLow");
  EXPECT_EQ(first.name, "HpLow");
  EXPECT_EQ(first.folded_name, "hplow");
  EXPECT_EQ(second.stamp, "korvel://alice/tracker#hplow");
  EXPECT_EQ(first.canonical, second.canonical);
  EXPECT_EQ(first.canonical, "korvel://alice/tracker#hplow");
  EXPECT_TRUE(first.home);

  // The same package seen from the main isolate is a copy, not its home.
  InteropIdentities copy;
  const auto elsewhere = copy.resolve_creator(package_creator("alice", "tracker", "1.2.0"), *homes, IsolateId::main());
  ASSERT_TRUE(elsewhere);
  // The creator is accepted in the main isolate, but the event is marked as not at home, because
  // the table of homes puts this package in its package isolate.
  EXPECT_FALSE((*copy.event(*copy.resolve_event(*elsewhere, "HpLow")))->home);
}

TEST(InteropIdentities, TheTableHoldsSixteenThousandThreeHundredEightyFourEntries) {
  InteropIdentities table;
  const auto user = *table.resolve_creator(R"({"kind":"user"})", kNoHomes, IsolateId::main());
  const auto event = *table.resolve_event(user, "e");
  // The table already holds the user and one event, so the first name is p2, with root id 1. The
  // size grows with each new entry, so no name repeats, and the loop leaves exactly one place
  // free.
  while (table.size() < kInteropTableLimit - 1) {
    ASSERT_TRUE(table.resolve_producer_root(user, fmt::format("p{}", table.size())));
  }
  // The last free entry, then nothing new of any kind.
  ASSERT_TRUE(table.resolve_previous_root(user));
  // The limit is written out as 16384, so a change of the constant alone would make this text
  // differ and fail the test.
  const std::string full = fmt::format(
      "korvel: this isolate's interop identity table is full ({} distinct handles/roots) — handle identities intern "
      "once per distinct (creator, name/path) and repeated construction reuses the entry, so reaching the cap means "
      "handle names or paths are being minted dynamically without bound; reuse a fixed set of handles",
      16384);
  EXPECT_EQ(error_of(table.resolve_producer_root(user, "one.more")), full);
  // Events count towards the same limit as roots, although their ids are numbered separately.
  EXPECT_EQ(error_of(table.resolve_event(user, "other")), full);
  EXPECT_EQ(error_of(table.resolve_consumer_root("gmcp", "")), full);
  EXPECT_EQ(table.size(), kInteropTableLimit);
  // What is already there still resolves.
  EXPECT_EQ(id_of(table.resolve_producer_root(user, "p5")), "4");
  // Lookup of an existing entry comes before the check for room, so a script that reuses its
  // handles keeps working with a full table. The root p5 above has id 4, because p2 had id 1.
  EXPECT_EQ(id_of(table.resolve_event(user, "e")), std::to_string(event));
  EXPECT_TRUE(table.resolve_previous_root(user));
  EXPECT_TRUE(table.resolve_creator(R"({"kind":"user"})", kNoHomes, IsolateId::main()));
}

}  // namespace
}  // namespace korvel::ops
