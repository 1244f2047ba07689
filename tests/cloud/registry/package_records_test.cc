/*
 * Feeds JSON text through the registry's record decoders and compares what comes out: a filled
 * record with its defaults, or the exact text of the first failure. The text is parsed first and
 * the parsed value is then decoded into the record type a test asks for. One template turns a
 * failure into a string and the other unwraps a success, so good and bad input take the same two
 * steps. The last test goes below the records and calls the time parser directly, where a refusal
 * shows as an empty result.
 */
#include <gtest/gtest.h>

#include <boost/uuid/uuid_io.hpp>

#include "cloud/registry/resolved_package.h"
#include "cloud/registry/version_list_item.h"
#include "cloud/wire/wire_record.h"

namespace korvel::cloud::registry {
namespace {

// Gives "ok" when decoding succeeds, so bad input that is wrongly accepted shows up as a plain
// text mismatch in the case table.
template <class T>
std::string failure(const std::string& text) {
  auto json = parse_json_keep_last(text);
  // The prefix keeps a slip in a test's own JSON from being taken for a decoder's message.
  if (!json) return "not JSON: " + json.error().message();
  auto r = wire::decode<T>(*json);
  return r ? std::string("ok") : r.error().message();
}

// Neither value() is checked beforehand, so this is for text that must decode; bad input goes
// through failure().
template <class T>
T decoded(const std::string& text) {
  return wire::decode<T>(parse_json_keep_last(text).value()).value();
}

// Holds just the five required keys. with() relies on the closing brace being the very last
// character.
constexpr const char* kMinimal =
    R"({"package_id":"5B0A6E1C-3D2F-4A1B-8C9D-0E1F2A3B4C5D","owner_nickname":"ann","name":"mapper",)"
    R"("version":"1.0.0","modules":[]})";

TEST(ResolvedPackageWire, AMinimalRecordTakesEveryDefault) {
  const auto p = decoded<ResolvedPackageWire>(kMinimal);
  // The identifier was given in capitals; it is compared as parsed bytes written out again, hence
  // in lower case.
  EXPECT_EQ(boost::uuids::to_string(p.package_id), "5b0a6e1c-3d2f-4a1b-8c9d-0e1f2a3b4c5d");
  EXPECT_EQ(p.owner_nickname, "ann");
  EXPECT_EQ(p.name, "mapper");
  EXPECT_EQ(p.version, "1.0.0");
  // An absent manifest is a JSON null, not an empty object.
  EXPECT_TRUE(p.manifest.is_null());
  EXPECT_FALSE(p.is_public);
  EXPECT_FALSE(p.readme);
  EXPECT_TRUE(p.aligned_hosts.empty());
  EXPECT_TRUE(p.modules.empty());
  EXPECT_TRUE(p.dependencies.empty());
}

TEST(ResolvedPackageWire, AFullRecordReadsEveryKeyAndIgnoresUnknownOnesAtEveryLevel) {
  // The identifier comes without hyphens this time, and keys the records don't know sit at the
  // top, in a module and in a dependency.
  const auto p = decoded<ResolvedPackageWire>(R"({
    "package_id": "5b0a6e1c3d2f4a1b8c9d0e1f2a3b4c5d", "owner_nickname": "ann", "name": "first",
    "name": "mapper", "version": "", "manifest": {"name": "mapper", "extra": [1, {"a": null}]},
    "is_public": true, "aligned_hosts": ["mud.example", "b.example"], "readme": "# Mapper",
    "unknown": {"deep": [1, 2]},
    "modules": [
      {"subpath": "mod.ts", "content_hash": "sha256-ab", "media_type": "application/typescript",
       "byte_size": 9007199254740993, "is_entry": true, "content_url": "https://cdn/x", "future": 1},
      {"subpath": "b.ts", "content_hash": "no-prefix", "content_url": "https://cdn/y", "byte_size": -4}
    ],
    "dependencies": [{"owner_nickname": "bob", "name": "util", "resolved_version": "2.1.0", "why": "x"},
                     {"owner_nickname": "bob", "name": "ui", "range": "^1", "resolved_version": "1.4.0"}]
  })");
  EXPECT_EQ(p.name, "mapper") << "a key given twice keeps its last value";
  EXPECT_EQ(p.version, "") << "meaning is not checked here";
  EXPECT_EQ(p.manifest["extra"][1]["a"], nullptr);
  EXPECT_TRUE(p.is_public);
  EXPECT_EQ(p.aligned_hosts, (std::vector<std::string>{"mud.example", "b.example"}));
  EXPECT_EQ(p.readme, "# Mapper");
  ASSERT_EQ(p.modules.size(), 2U);
  EXPECT_EQ(p.modules[0].media_type, "application/typescript");
  // This is 2^53 + 1, which a double cannot hold: a detour through floating point would give
  // 9007199254740992.
  EXPECT_EQ(p.modules[0].byte_size, 9007199254740993);
  EXPECT_TRUE(p.modules[0].is_entry);
  // The second module leaves out media_type and is_entry, so these two lines read the defaults.
  EXPECT_EQ(p.modules[1].media_type, "text/plain");
  EXPECT_FALSE(p.modules[1].is_entry);
  // Decoding checks that a size is an integer, not that it makes sense as a size.
  EXPECT_EQ(p.modules[1].byte_size, -4);
  EXPECT_EQ(p.modules[1].content_hash, "no-prefix");
  ASSERT_EQ(p.dependencies.size(), 2U);
  // A dependency without a range reads as an empty string and is no failure, unlike one without
  // resolved_version.
  EXPECT_EQ(p.dependencies[0].range, "");
  EXPECT_EQ(p.dependencies[1].range, "^1");
  EXPECT_EQ(p.dependencies[1].resolved_version, "1.4.0");
}

struct FailureCase {
  std::string json;
  std::string message;
  const char* why;
};

// Puts the extra key before the closing brace: with("\"readme\":5") ends in
// "modules":[],"readme":5}. An extra "modules" therefore appears twice in the text, and the
// parser's last-value rule lets it replace the empty list.
std::string with(const std::string& extra) {
  std::string s = kMinimal;
  s.insert(s.size() - 1, "," + extra);
  return s;
}

TEST(ResolvedPackageWire, TheFirstFaultFailsTheWholeRecord) {
  // Messages are compared whole, so the wording, the quoted value and the named type are all fixed
  // here. The value 9223372036854775808 is one above the largest signed 64-bit integer.
  const std::vector<FailureCase> cases = {
      {R"({"package_id":"5b0a6e1c-3d2f-4a1b-8c9d-0e1f2a3b4c5d","owner_nickname":"a","name":"n","version":"1"})",
       "missing field `modules`", "modules is required"},
      {R"({"owner_nickname":"a","name":"n","version":"1"})", "missing field `package_id`",
       "the first required key of the table is named"},
      {with(R"("readme":5)"), "invalid type: integer `5`, expected a string", "readme is a string or null"},
      {with(R"("is_public":null)"), "invalid type: null, expected a boolean", "null only where the record allows it"},
      {with(R"("aligned_hosts":["a",1])"), "invalid type: integer `1`, expected a string",
       "a list fails by its element"},
      {R"({"package_id":"not-a-uuid","owner_nickname":"a","name":"n","version":"1","modules":[]})",
       R"(invalid value: string "not-a-uuid", expected a UUID)", "a malformed identifier"},
      {with(R"("modules":[{"subpath":"a","content_hash":"h","content_url":"u","byte_size":10.0}])"),
       "invalid type: floating point `10.0`, expected i64", "an integer with a fraction"},
      {with(R"("modules":[{"subpath":"a","content_hash":"h","content_url":"u","byte_size":9223372036854775808}])"),
       "invalid value: integer `9223372036854775808`, expected i64", "an integer past 64 bits"},
      {with(R"("modules":[{"subpath":"a","content_url":"u"}])"), "missing field `content_hash`",
       "a module without its hash"},
      {with(R"("dependencies":[{"owner_nickname":"b","name":"u"}])"), "missing field `resolved_version`",
       "a dependency without its locked version"},
      {R"("text")", R"(invalid type: string "text", expected struct ResolvedPackageWire)", "a string"},
      {"7", "invalid type: integer `7`, expected struct ResolvedPackageWire", "a number"},
      {"null", "invalid type: null, expected struct ResolvedPackageWire", "null"},
      {R"(["5b0a6e1c-3d2f-4a1b-8c9d-0e1f2a3b4c5d","a","n","1",null,false,[],null,[],[]])",
       "invalid type: sequence, expected struct ResolvedPackageWire", "records come as objects only"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure<ResolvedPackageWire>(c.json), c.message) << c.why;
}

TEST(VersionListItem, ReadsInTheRegistrysOrderWithFlagsDefaultingToFalse) {
  // The second time, 05:04:05.25 at +02:00, is 03:04:05.25 in UTC and so a quarter of a second
  // after the first.
  const auto list = decoded<std::vector<VersionListItem>>(R"([
    {"version": "1.0.0", "published_at": "2026-01-02T03:04:05Z"},
    {"version": "1.1.0", "yanked": true, "deleted": false, "published_at": "2026-01-02T05:04:05.25+02:00"}
  ])");
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(list[0].version, "1.0.0");
  EXPECT_FALSE(list[0].yanked);
  EXPECT_FALSE(list[0].deleted);
  EXPECT_TRUE(list[1].yanked);
  // Held in UTC: the offset is taken off.
  EXPECT_EQ(list[1].published_at - list[0].published_at, std::chrono::milliseconds(250));

  // The first element is complete; the second alone fails the list, and the message doesn't say
  // which element it was.
  EXPECT_EQ(failure<std::vector<VersionListItem>>(R"([{"version":"1.0.0","published_at":"2026-01-02T03:04:05Z"},
    {"version":"1.1.0"}])"),
            "missing field `published_at`");
  EXPECT_EQ(failure<std::vector<VersionListItem>>(R"({"version":"1.0.0"})"), "invalid type: map, expected a sequence");
}

TEST(WireTimes, ReadRfc3339InAnyOffsetAndRefuseTheRest) {
  using namespace std::chrono;
  const auto base = sys_days(year(2026) / 1 / 2) + hours(3) + minutes(4) + seconds(5);
  struct Case {
    const char* text;
    // Empty means the text must be refused.
    std::optional<wire::UtcTime> expected;
  };
  // Worked offsets: 04:34:05+01:30 less an hour and a half is 03:04:05, and 23:04:05-04:00 plus
  // four hours is 03:04:05 on the next day. A tenth fraction digit is accepted but adds nothing.
  // Signed 64-bit nanoseconds from 1970 run out late on 2262-04-11, so midnight of that day still
  // fits.
  const std::vector<Case> cases = {
      {"2026-01-02T03:04:05Z", base},
      {"2026-01-02t03:04:05z", base},
      {"2026-01-02 03:04:05Z", base},
      {"2026-01-02T04:34:05+01:30", base},
      {"2026-01-01T23:04:05-04:00", base},
      {"2026-01-02T03:04:05.123456789Z", base + nanoseconds(123456789)},
      {"2026-01-02T03:04:05.1234567891Z", base + nanoseconds(123456789)},
      {"2026-01-02T03:04:05", std::nullopt},
      {"2026-02-30T03:04:05Z", std::nullopt},
      {"2026-01-02T24:04:05Z", std::nullopt},
      {"2026-01-02T03:04:05.Z", std::nullopt},
      {"2026-01-02T03:04:05+0100", std::nullopt},
      {"26-01-02T03:04:05Z", std::nullopt},
      {"2026-01-02T03:04:05Z ", std::nullopt},
      {"2026-01-02T03:04:05UTC", std::nullopt},
      // Outside the nanosecond span: refused, never wrapped into it.
      {"2300-01-01T00:00:00Z", std::nullopt},
      {"1600-01-01T00:00:00Z", std::nullopt},
      {"2262-04-11T00:00:00Z", wire::UtcTime(sys_days(year(2262) / 4 / 11))},
  };
  for (const auto& c : cases) {
    auto r = wire::parse_rfc3339(c.text);
    if (c.expected) {
      // Stops the test here on a refusal, because the next line reads the value.
      ASSERT_TRUE(r) << c.text << ": " << r.error().message();
      EXPECT_EQ(*r, *c.expected) << c.text;
    } else {
      EXPECT_FALSE(r) << c.text;
    }
  }
}

}  // namespace
}  // namespace korvel::cloud::registry
