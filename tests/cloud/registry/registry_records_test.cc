// The registry's listing, detail, comment, search, grant and publishing
// records, read from the "data" of an answer.

#include <gtest/gtest.h>

#include <boost/uuid/uuid_io.hpp>

#include "cloud/registry/comment_view.h"
#include "cloud/registry/package_grant_view.h"
#include "cloud/registry/package_search_result.h"
#include "cloud/registry/package_view.h"
#include "cloud/registry/publishing_records.h"
#include "cloud/wire/wire_record.h"

namespace korvel::cloud::registry {
namespace {

// Reduces a decode to one string, "ok" or the failure's message, so a single table column can hold
// either result.
template <class T>
std::string outcome(const std::string& text) {
  auto json = parse_json_keep_last(text);
  // Marks broken test input, which would otherwise look like a record's own complaint.
  if (!json) return "not JSON: " + json.error().message();
  auto r = wire::decode<T>(*json);
  return r ? std::string("ok") : r.error().message();
}

// On a failed decode it reports the text and the message and returns an empty record, so the test
// runs on and its later checks fail too. This needs a T that can be default-constructed.
template <class T>
T decoded(const std::string& text) {
  auto r = wire::decode<T>(parse_json_keep_last(text).value());
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().message());
  return r ? std::move(*r) : T{};
}

// The five keys a package cannot do without, then whatever a case adds.
std::string package(const std::string& more = "") {
  // The added text must bring its own leading comma, as in package(",\"readme\":5"). A key that is
  // already among the five may be added again: the parser keeps the last value, which is how a
  // case replaces created_at.
  return R"({"id":"5B0A6E1C-3D2F-4A1B-8C9D-0E1F2A3B4C5D","owner_id":"0b5e8a4c6f1d4e2a9c3b000000000001",)"
         R"("name":"mapper","created_at":"2024-05-01T12:00:00Z","updated_at":"2024-05-01 14:00:00+02:00")" +
         more + "}";
}

std::string text_of(wire::UtcTime t) { return format_utc_time(t); }

TEST(PackageRecords, TheFiveRequiredKeysAloneGiveEveryDefault) {
  const auto view = decoded<PackageView>(package());
  EXPECT_EQ(boost::uuids::to_string(view.id), "5b0a6e1c-3d2f-4a1b-8c9d-0e1f2a3b4c5d");
  // Given without hyphens, while id has them and is in capitals; both forms are accepted and
  // written out alike.
  EXPECT_EQ(boost::uuids::to_string(view.owner_id), "0b5e8a4c-6f1d-4e2a-9c3b-000000000001");
  EXPECT_EQ(view.name, "mapper");
  EXPECT_EQ(view.description, "");
  EXPECT_FALSE(view.is_public);
  // The nickname is optional and stays empty, whereas the description above falls back to an empty
  // string.
  EXPECT_FALSE(view.owner_nickname);
  EXPECT_EQ(view.created_at, view.updated_at) << "12:00Z and 14:00+02:00 are one instant";

  // The same text is enough for the larger record: none of the detail's own keys is required.
  const auto detail = decoded<PackageDetail>(package());
  EXPECT_EQ(detail.package.name, "mapper");
  EXPECT_FALSE(detail.latest_version);
  EXPECT_EQ(detail.version_count, 0);
  EXPECT_EQ(detail.rating_count, 0);
  EXPECT_EQ(detail.install_count, 0);
  EXPECT_TRUE(detail.aligned_hosts.empty());
  // No rating is told apart from a rating of zero: the average is absent while the count is a
  // plain 0.
  EXPECT_FALSE(detail.avg_rating);
  EXPECT_FALSE(detail.readme);
  EXPECT_FALSE(detail.viewer_can_admin);
}

TEST(PackageRecords, AFlatDetailObjectFillsBothParts) {
  // The package's keys and the detail's own keys lie side by side in one object; there is no
  // nested "package" key, although the record has such a member.
  const auto d = decoded<PackageDetail>(
      package(R"(,"description":"Maps rooms","is_public":true,"owner_nickname":"ann","latest_version":"1.2.0",)"
              R"("version_count":3,"aligned_hosts":["mud.example"],"avg_rating":4,"rating_count":2,"install_count":40,)"
              R"("readme":"# Mapper","viewer_can_admin":true,"host_agnostic":false,"category":"mud")"));
  EXPECT_EQ(d.package.description, "Maps rooms");
  EXPECT_TRUE(d.package.is_public);
  EXPECT_EQ(d.package.owner_nickname, "ann");
  EXPECT_EQ(d.latest_version, "1.2.0");
  EXPECT_EQ(d.version_count, 3);
  EXPECT_EQ(d.aligned_hosts, std::vector<std::string>{"mud.example"});
  ASSERT_TRUE(d.avg_rating);
  EXPECT_DOUBLE_EQ(*d.avg_rating, 4.0) << "an integer is a number too";
  EXPECT_EQ(d.rating_count, 2);
  EXPECT_EQ(d.install_count, 40);
  EXPECT_EQ(d.readme, "# Mapper");
  EXPECT_TRUE(d.viewer_can_admin);
}

TEST(PackageRecords, NullOnlyWhereTheRecordAllowsItAndIntegersStayIntegers) {
  struct Case {
    const char* more;
    const char* view;    // PackageView's outcome
    const char* detail;  // PackageDetail's outcome
  };
  // Where the view says "ok" and the detail fails, the key belongs to the detail alone and the
  // view ignores it whatever its type. Integers are judged by how they are written, so 12.0 is
  // refused for a count though its value is whole, while an average may be an integer.
  const Case cases[] = {
      {R"(,"owner_nickname":null,"readme":null,"latest_version":null,"avg_rating":null)", "ok", "ok"},
      {R"(,"description":null)", "invalid type: null, expected a string", "invalid type: null, expected a string"},
      {R"(,"is_public":null)", "invalid type: null, expected a boolean", "invalid type: null, expected a boolean"},
      {R"(,"version_count":null)", "ok", "invalid type: null, expected i64"},
      {R"(,"rating_count":2.5)", "ok", "invalid type: floating point `2.5`, expected i64"},
      {R"(,"install_count":12.0)", "ok", "invalid type: floating point `12.0`, expected i64"},
      {R"(,"avg_rating":"4")", "ok", "invalid type: string \"4\", expected f64"},
      {R"(,"aligned_hosts":[1])", "ok", "invalid type: integer `1`, expected a string"},
      {R"(,"created_at":"yesterday")", R"(invalid value: string "yesterday", expected an RFC 3339 date and time)",
       R"(invalid value: string "yesterday", expected an RFC 3339 date and time)"},
  };
  // Both records decode the same text, so a change to the package's keys that reaches only one of
  // them shows here.
  for (const Case& c : cases) {
    EXPECT_EQ(outcome<PackageView>(package(c.more)), c.view) << c.more;
    EXPECT_EQ(outcome<PackageDetail>(package(c.more)), c.detail) << c.more;
  }
}

TEST(PackageRecords, MissingKeysAreNamedInTableOrderAndTheDetailsOwnKeysComeFirst) {
  struct Case {
    const char* json;
    const char* view;
    const char* detail;
  };
  // In the third case the view doesn't know version_count and goes on to miss "id"; the detail
  // checks its own keys first and stops at the wrong type. An array names the record that was
  // asked for, not the package inside it.
  const Case cases[] = {
      {R"({"id":"5b0a6e1c-3d2f-4a1b-8c9d-0e1f2a3b4c5d","owner_id":"5b0a6e1c-3d2f-4a1b-8c9d-0e1f2a3b4c5d",)"
       R"("created_at":"2024-05-01T12:00:00Z","updated_at":"2024-05-01T12:00:00Z"})",
       "missing field `name`", "missing field `name`"},
      {R"({"owner_id":"5b0a6e1c-3d2f-4a1b-8c9d-0e1f2a3b4c5d","created_at":"2024-05-01T12:00:00Z",)"
       R"("updated_at":"2024-05-01T12:00:00Z"})",
       "missing field `id`", "missing field `id`"},
      // A wrong own key is reported ahead of the package's missing "id".
      {R"({"version_count":"3"})", "missing field `id`", "invalid type: string \"3\", expected i64"},
      {"[]", "invalid type: sequence, expected struct PackageView",
       "invalid type: sequence, expected struct PackageDetail"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome<PackageView>(c.json), c.view) << c.json;
    EXPECT_EQ(outcome<PackageDetail>(c.json), c.detail) << c.json;
  }
  // The first element is complete and the second has a bad readme, so the list fails even after a
  // good start.
  EXPECT_EQ(outcome<std::vector<PackageDetail>>("[" + package() + "," + package(R"(,"readme":5)") + "]"),
            "invalid type: integer `5`, expected a string")
      << "one bad element fails the list";
  EXPECT_EQ(outcome<std::vector<PackageDetail>>("[]"), "ok");
}

TEST(CommentRecords, ReadEveryKeyAndNameTheFirstMissingOne) {
  // package_id is no valid UUID, yet decoding succeeds because the comment record doesn't read
  // that key.
  const auto c = decoded<CommentView>(
      R"({"id":"5b0a6e1c-3d2f-4a1b-8c9d-0e1f2a3b4c5d","user_id":"5b0a6e1c-3d2f-4a1b-8c9d-0e1f2a3b4c5e",)"
      R"("body":"","created_at":"2024-05-01T12:00:00.250+02:00","package_id":"x"})");
  EXPECT_EQ(c.body, "");
  EXPECT_FALSE(c.user_nickname);
  // Noon at +02:00 is 10:00 in UTC, and the milliseconds are kept.
  EXPECT_EQ(text_of(c.created_at), "2024-05-01T10:00:00.250Z");

  // Without braces, so that each case can add its own keys and close the object itself.
  const std::string ids =
      R"("id":"5b0a6e1c-3d2f-4a1b-8c9d-0e1f2a3b4c5d","user_id":"5b0a6e1c-3d2f-4a1b-8c9d-0e1f2a3b4c5e")";
  struct Case {
    std::string json;
    const char* outcome;
  };
  // The body is required and may be empty but not null; the nickname may be null or left out. In
  // the fourth case several keys are missing and "id", the first of them, is the one named.
  const Case cases[] = {
      {"{" + ids + R"(,"user_nickname":null,"body":"hi","created_at":"2024-05-01T12:00:00Z"})", "ok"},
      {"{" + ids + R"(,"user_nickname":"bob","body":"hi","created_at":"2024-05-01T12:00:00Z"})", "ok"},
      {"{" + ids + R"(,"created_at":"2024-05-01T12:00:00Z"})", "missing field `body`"},
      {R"({"body":"hi"})", "missing field `id`"},
      {"{" + ids + R"(,"body":null,"created_at":"2024-05-01T12:00:00Z"})", "invalid type: null, expected a string"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome<CommentView>(c.json), c.outcome) << c.json;
  EXPECT_EQ(outcome<std::vector<CommentView>>("[]"), "ok");
}

TEST(SearchRecords, AHitReadsItsDefaultsAndRefusesANullDescription) {
  // Left open on purpose: every use adds its keys and the closing brace.
  const std::string hit = R"({"package_id":"5b0a6e1c-3d2f-4a1b-8c9d-0e1f2a3b4c5d","owner_nickname":"ann","name":"m")";
  const auto r = decoded<PackageSearchResult>(hit + R"(,"avg_rating":4,"featured":true})");
  EXPECT_EQ(r.description, "");
  EXPECT_FALSE(r.latest_version);
  EXPECT_FALSE(r.host_agnostic);
  EXPECT_TRUE(r.aligned_hosts.empty());
  // The fallback of 0 turns a missing average into a failed comparison instead of a read from an
  // empty optional.
  EXPECT_DOUBLE_EQ(r.avg_rating.value_or(0), 4.0);
  EXPECT_EQ(r.rating_count, 0);

  // An absent description gives an empty string, but an explicit null is a fault; the two keys on
  // the next line do accept null.
  EXPECT_EQ(outcome<PackageSearchResult>(hit + R"(,"description":null})"), "invalid type: null, expected a string");
  EXPECT_EQ(outcome<PackageSearchResult>(hit + R"(,"latest_version":null,"avg_rating":null})"), "ok");
  // An exponent makes the number floating point even though 1e3 is whole. The message prints the
  // parsed value, 1000.0, and not the text as written.
  EXPECT_EQ(outcome<PackageSearchResult>(hit + R"(,"install_count":1e3})"),
            "invalid type: floating point `1000.0`, expected i64");
  EXPECT_EQ(outcome<PackageSearchResult>(R"({"package_id":"5b0a6e1c-3d2f-4a1b-8c9d-0e1f2a3b4c5d","name":"m"})"),
            "missing field `owner_nickname`");
  // These words go to the registry as they stand, so renaming an enumerator must not change them.
  EXPECT_EQ(search_category_wire(SearchCategory::Both), "both");
  EXPECT_EQ(search_category_wire(SearchCategory::Mud), "mud");
  EXPECT_EQ(search_category_wire(SearchCategory::Universal), "universal");
}

TEST(GrantRecords, AnAllFriendsGrantHasNoGrantee) {
  // The grantee is given as null here and the nickname is left out; neither is a fault.
  const auto g =
      decoded<PackageGrantView>(R"({"id":"5b0a6e1c-3d2f-4a1b-8c9d-0e1f2a3b4c5d","all_friends":true,"grantee_id":null,)"
                                R"("created_at":"2024-05-01T12:00:00Z"})");
  EXPECT_TRUE(g.all_friends);
  EXPECT_FALSE(g.grantee_id);
  // all_friends is missing and reads as false, so a grant to one person needs only the grantee.
  const auto one = decoded<PackageGrantView>(
      R"({"id":"5b0a6e1c-3d2f-4a1b-8c9d-0e1f2a3b4c5d","grantee_id":"5b0a6e1c-3d2f-4a1b-8c9d-0e1f2a3b4c5e",)"
      R"("grantee_nickname":"bob","created_at":"2024-05-01T12:00:00Z"})");
  EXPECT_FALSE(one.all_friends);
  EXPECT_EQ(boost::uuids::to_string(one.grantee_id.value()), "5b0a6e1c-3d2f-4a1b-8c9d-0e1f2a3b4c5e");
  EXPECT_EQ(one.grantee_nickname, "bob");
  EXPECT_EQ(outcome<PackageGrantView>(R"({"id":"5b0a6e1c-3d2f-4a1b-8c9d-0e1f2a3b4c5d"})"),
            "missing field `created_at`");
  // An identifier that may be absent still has to be valid when present: "bob" is refused rather
  // than read as no grantee.
  EXPECT_EQ(
      outcome<PackageGrantView>(
          R"({"id":"5b0a6e1c-3d2f-4a1b-8c9d-0e1f2a3b4c5d","grantee_id":"bob","created_at":"2024-05-01T12:00:00Z"})"),
      R"(invalid value: string "bob", expected a UUID)");
}

TEST(PublishingRecords, TheBeginAnswerListsUploadsWithTheirHeaders) {
  // A missing list and an empty one mean the same, nothing to upload. A null is refused further
  // down, so a damaged answer can't pass for that.
  EXPECT_TRUE(decoded<BeginVersionResponse>("{}").uploads.empty());
  EXPECT_TRUE(decoded<BeginVersionResponse>(R"({"uploads":[]})").uploads.empty());
  const auto begun = decoded<BeginVersionResponse>(
      R"({"uploads":[{"content_hash":"ab","url":"https://s/1","headers":{"x-b":"2","x-a":"1"}},)"
      R"({"content_hash":"cd","url":"https://s/2","extra":1}]})");
  ASSERT_EQ(begun.uploads.size(), 2U);
  EXPECT_EQ(begun.uploads[0].content_hash, "ab");
  EXPECT_EQ(begun.uploads[0].url, "https://s/1");
  // Copied out in the map's own order to show that x-a comes first although the answer gave x-b
  // first. The upload sends them in this order.
  const std::vector<std::pair<std::string, std::string>> sorted(begun.uploads[0].headers.begin(),
                                                                begun.uploads[0].headers.end());
  EXPECT_EQ(sorted, (std::vector<std::pair<std::string, std::string>>{{"x-a", "1"}, {"x-b", "2"}}));
  EXPECT_TRUE(begun.uploads[1].headers.empty());

  struct Case {
    const char* json;
    const char* outcome;
  };
  // Faults are found at any depth, down to a header's value, and headers may be left out but not
  // null.
  const Case cases[] = {
      {R"({"uploads":null})", "invalid type: null, expected a sequence"},
      {R"({"uploads":[{"content_hash":"ab","url":"u","headers":{"x-a":1}}]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"uploads":[{"content_hash":"ab","url":"u","headers":null}]})", "invalid type: null, expected a map"},
      {R"({"uploads":[{"url":"u"}]})", "missing field `content_hash`"},
      {R"({"uploads":[{"content_hash":"ab"}]})", "missing field `url`"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome<BeginVersionResponse>(c.json), c.outcome) << c.json;
}

TEST(PublishingRecords, TheFinalizeAnswerKeepsTheManifestRawAndNeedsEveryModuleKey) {
  // Four of the five required keys, with the object left open; the cases add "modules" or leave it
  // out.
  const std::string head =
      R"({"id":"5b0a6e1c-3d2f-4a1b-8c9d-0e1f2a3b4c5d","package_id":"5b0a6e1c-3d2f-4a1b-8c9d-0e1f2a3b4c5e",)"
      R"("version":"1.0.0","published_at":"2024-05-01T12:00:00Z")";
  // The unknown key "x" shows that a module, too, skips what it doesn't know.
  const std::string module = R"({"subpath":"mod.ts","content_hash":"ab","media_type":"text/typescript",)"
                             R"("byte_size":12,"is_entry":true,"x":0})";
  const auto bare = decoded<PublishedVersionView>(head + R"(,"modules":[]})");
  // A manifest that is left out reads as JSON null, the same as one given as null in the cases
  // below.
  EXPECT_TRUE(bare.manifest.is_null());
  EXPECT_TRUE(bare.modules.empty());
  const auto full =
      decoded<PublishedVersionView>(head + R"(,"manifest":{"version":"1.0.0"},"modules":[)" + module + "]}");
  // The manifest comes back as the JSON it was, with no field of it interpreted.
  EXPECT_EQ(full.manifest.dump(), R"({"version":"1.0.0"})");
  ASSERT_EQ(full.modules.size(), 1U);
  EXPECT_EQ(full.modules[0].byte_size, 12);
  EXPECT_TRUE(full.modules[0].is_entry);

  struct Case {
    std::string json;
    const char* outcome;
  };
  // is_entry is required here, though a module of a resolved package takes false when it is
  // missing; the two module records must not be swapped.
  const Case cases[] = {
      {head + "}", "missing field `modules`"},
      {head + R"(,"modules":[{"subpath":"a","content_hash":"ab","media_type":"t","byte_size":12.0,"is_entry":true}]})",
       "invalid type: floating point `12.0`, expected i64"},
      {head + R"(,"modules":[{"subpath":"a","content_hash":"ab","media_type":"t","byte_size":12}]})",
       "missing field `is_entry`"},
      {head + R"(,"manifest":null,"modules":[]})", "ok"},
      {R"({"modules":[]})", "missing field `id`"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome<PublishedVersionView>(c.json), c.outcome) << c.json;
}

TEST(PublishingRecords, ThePublicationBodyKeepsItsKeyOrderAndANullReadme) {
  PublicationBody body;
  body.version = "1.0.0";
  body.manifest = Json::parse(R"({"name":"mapper","entry":"mod.ts"})");
  // 64 characters is the length of a SHA-256 hash in hex. The hash and the size 12 belong to no
  // real content, since turning a body into JSON checks neither.
  body.modules = {{"mod.ts", std::string(64, 'a'), 12, "text/typescript", true}};
  body.dependencies = {{"bob", "util", "^2", "2.3.0"}};
  // Compared as one string because the order of keys is part of the result: version, manifest,
  // modules, dependencies, readme, and inside a module byte_size ahead of media_type. Reordering
  // the writer changes the bytes sent.
  EXPECT_EQ(dump_json(to_json(body)),
            R"({"version":"1.0.0","manifest":{"name":"mapper","entry":"mod.ts"},"modules":[{"subpath":"mod.ts",)"
            R"("content_hash":")" +
                std::string(64, 'a') +
                R"(","byte_size":12,"media_type":"text/typescript","is_entry":true}],"dependencies":[)"
                R"({"owner_nickname":"bob","name":"util","range":"^2","resolved_version":"2.3.0"}],"readme":null})");
  // An empty readme is kept apart from none: set to "" it is sent as an empty string, and only an
  // unset one becomes null.
  body.readme = "";
  EXPECT_TRUE(dump_json(to_json(body)).ends_with(R"("readme":""})"));
}

}  // namespace
}  // namespace korvel::cloud::registry
