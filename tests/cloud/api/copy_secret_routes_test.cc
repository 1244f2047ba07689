/*
 * Exercises the copy and secrets calls of the client from two accounts: ada owns the maps and bob
 * has limited shares of them. The first test sends real calls through check_routes, comparing
 * method, path, body and outcome, and then looks into the stored maps for the effects. The second
 * plants ready-made answers to see how each reply type is read, the third makes calls without a
 * credential, and the last runs operations after their client copy is gone. The service, the maps
 * and both accounts come from the TwoAccounts fixture.
 */
#include <gtest/gtest.h>

#include "cloud/api/two_accounts.h"
#include "support/cloud_replies.h"

namespace korvel::cloud::api::test {
namespace {

using korvel::test::HttpReply;

class CopySecretRoutesTest : public TwoAccounts {};

// Prints the six counts in a fixed order: rooms, exits, labels, shapes, room properties, area
// properties. Thus "1 0 0 0 1 0" means one room and one room property changed.
std::string counts(const CloudResult<SecretMarksResult>& r) {
  if (!r) return r.error().display();
  return fmt::format("{} {} {} {} {} {}", r->rooms, r->exits, r->labels, r->shapes, r->room_properties,
                     r->area_properties);
}

TEST_F(CopySecretRoutesTest, EveryCopyAndSecretsRouteSendsItsRequestAndReadsItsAnswer) {
  // Both areas lie in this atlas, but bob's rights to them differ, so a single atlas copy shows
  // one area copied and one skipped.
  const map::AtlasId north = own_atlas(ada, "North");
  const map::AreaId hall = own_area(ada, "Hall", north);
  const map::AreaId cellar = own_area(ada, "Cellar", north);
  // Belongs to bob, so that he has an atlas of his own to name as the target of a copy.
  const map::AtlasId mine = own_atlas(bob, "Mine");
  CloudApiClient& a = *ada.client;
  CloudApiClient& b = *bob.client;
  // Bob reads hall (may copy it, no secrets) and cellar (may not copy).
  ASSERT_TRUE(run_awaitable(a.create_share({.grantee_id = bob.id, .scope = hall, .can_copy = true})));
  ASSERT_TRUE(run_awaitable(a.create_share({.grantee_id = bob.id, .scope = cellar})));
  const std::string hall_path = "/areas/" + hall.to_string();
  // Taken before any row runs; the last check of the test measures from here how many requests
  // changed the area.
  const std::int64_t seeded = maps->area(hall)->area.rev;
  // Both are filled by lambdas inside the table while check_routes runs them, and are read only
  // after that. The rows capture by reference, so these locals must outlive the run.
  std::optional<map::AreaId> copy;
  std::optional<AtlasCopyReport> report;
  // The order of the rows matters: bob's first copy and the listing of secrets rely on marks that
  // later rows change.
  const std::vector<RouteRow> rows = {
      {"copy with neither value: {}",
       [&] {
         auto made = run_awaitable(b.copy_area(hall));
         if (made) copy = made->id;
         // A copy belongs to the one who made it and remembers its source. A wrong member returns
         // a text other than "ok", so the row fails although the request itself succeeded.
         if (made && (made->user_id != bob.id || made->name != "Hall (copy)" || made->copied_from_area_id != hall)) {
           return std::string("wrong copy");
         }
         return outcome(made);
       },
       "POST", [&] { return hall_path + "/copy"; }, "{}", "ok"},
      {"copy with a name and an atlas: name first",
       [&] { return outcome(run_awaitable(b.copy_area(hall, {.name = "Mine too", .atlas_id = mine}))); }, "POST",
       [&] { return hall_path + "/copy"; }, R"({"name":"Mine too","atlas_id":")" + mine.to_string() + R"("})", "ok"},
      {"copy with a name only", [&] { return outcome(run_awaitable(b.copy_area(hall, {.name = "Third"}))); }, "POST",
       [&] { return hall_path + "/copy"; }, R"({"name":"Third"})", "ok"},
      {"an area shared without copying", [&] { return outcome(run_awaitable(b.copy_area(cellar))); }, "POST",
       [&] { return "/areas/" + cellar.to_string() + "/copy"; }, "{}",
       "Permission denied: copying this area is not allowed"},
      {"copy the atlas without a name: {}",
       [&] {
         auto made = run_awaitable(b.copy_atlas(north));
         // Kept for the checks below; the row itself only sees that the call succeeded, even
         // though one area was left out.
         if (made) report = *made;
         return outcome(made);
       },
       "POST", [&] { return "/atlases/" + north.to_string() + "/copy"; }, "{}", "ok"},
      {"copy it with a name",
       [&] {
         auto made = run_awaitable(a.copy_atlas(north, "Twin"));
         // Ada owns both areas, so nothing is skipped. A size of exactly 2 also shows that the
         // copies bob made earlier did not land in this atlas.
         if (made && (made->name != "Twin" || made->copied.size() != 2 || !made->skipped.empty())) {
           return std::string("wrong report");
         }
         return outcome(made);
       },
       "POST", [&] { return "/atlases/" + north.to_string() + "/copy"; }, R"({"name":"Twin"})", "ok"},
      {"the owner lists the secrets",
       [&] {
         auto listed = run_awaitable(a.area_secrets(hall));
         if (!listed) return outcome(listed);
         std::string out;
         for (const SecretEntity& e : *listed) {
           // An absent room number prints as -1 and an absent name as "-". The area property
           // therefore reads "area_property:-1:vault code", as it belongs to no room.
           out += fmt::format("{}:{}:{} ", wire_name(e.kind), e.room_number.value_or(-1), e.name.value_or("-"));
         }
         return out;
       },
       "GET", [&] { return hall_path + "/secrets"; }, std::nullopt,
       "room_property:1:trap room:2:Vault area_property:-1:vault code "},
      {"a reader without secrets does not", [&] { return outcome(run_awaitable(b.area_secrets(hall))); }, "GET",
       [&] { return hall_path + "/secrets"; }, std::nullopt, "Permission denied: secrets were not shared with you"},
      {"unmark one area property: all seven members",
       [&] {
         // Only two members are set, yet the expected body has all seven: empty lists are written
         // out, not dropped.
         return counts(run_awaitable(a.secret_marks(hall, {.secret = false, .area_properties = {"vault code"}})));
       },
       "POST", [&] { return hall_path + "/secret-marks"; },
       R"({"secret":false,"rooms":[],"exits":[],"labels":[],"shapes":[],"room_properties":[],"area_properties":["vault code"]})",
       "0 0 0 0 0 1"},
      {"mark a room and a room property; one already is",
       [&] {
         // Room 2 and the property "trap" are secret already, so of the four entries only room 1
         // and "note" change. The answer counts changes, not entries, hence "1 0 0 0 1 0".
         return counts(run_awaitable(
             a.secret_marks(hall, {.secret = true, .rooms = {1, 2}, .room_properties = {{1, "note"}, {1, "trap"}}})));
       },
       "POST", [&] { return hall_path + "/secret-marks"; },
       R"({"secret":true,"rooms":[1,2],"exits":[],"labels":[],"shapes":[],"room_properties":[{"room_number":1,"name":"note"},{"room_number":1,"name":"trap"}],"area_properties":[]})",
       "1 0 0 0 1 0"},
      {"a request with every list empty is still sent", [&] { return counts(run_awaitable(a.secret_marks(hall, {}))); },
       "POST", [&] { return hall_path + "/secret-marks"; },
       R"({"secret":true,"rooms":[],"exits":[],"labels":[],"shapes":[],"room_properties":[],"area_properties":[]})",
       "0 0 0 0 0 0"},
  };
  // Nothing has been sent by the table until this call, which runs the rows and compares each
  // recorded request.
  check_routes(service, rows);

  // The copy is what bob saw: no secret room, no secret property.
  const auto copied = maps->area(*copy);
  ASSERT_TRUE(copied);
  // Hall has a second room, the secret "Vault", which must not reach the copy. This copy was made
  // in the first row, before ada changed any marks.
  ASSERT_EQ(copied->rooms.size(), 1U);
  // "trap" was secret when bob copied, so just one property of the room came along.
  EXPECT_EQ(copied->rooms.front().properties.size(), 1U);
  // The area property "vault code" was still marked at that time and is missing from the copy in
  // the same way.
  EXPECT_EQ(copied->properties.size(), 1U);
  // Bob's atlas copy: the area he may copy made anew, the other skipped.
  ASSERT_TRUE(report);
  // Bob gave no name, so the service made one from the name of the source.
  EXPECT_EQ(report->name, "North (copy)");
  ASSERT_EQ(report->copied.size(), 1U);
  EXPECT_EQ(maps->area(report->copied.front())->area.copied_from_area_id, hall);
  // The new area has to lie in the new atlas, not in the one it was copied from.
  EXPECT_EQ(maps->area(report->copied.front())->area.atlas_id, report->atlas_id);
  EXPECT_EQ(report->skipped, std::vector<map::AreaId>{cellar});
  // The revision rises once per request that changes something, not once per entry: the second
  // marking changed a room and a property and still added 1. Being copied does not raise it
  // either.
  EXPECT_EQ(maps->area(hall)->area.rev, seeded + 2) << "two marks that changed something, one that did not";
}

TEST_F(CopySecretRoutesTest, AnswersThatDoNotReadFailWhole) {
  const map::AreaId hall = own_area(ada, "Hall");
  CloudApiClient& a = *ada.client;
  // The closing brace of this object is left off; the row that uses it appends "}}" to end both
  // the area and the envelope.
  const std::string area =
      R"({"id":"c1000000-0000-0000-0000-0000000000aa","name":"X","created_at":"2026-01-02T03:04:05Z","rev":1)";
  // Holds only members, with no braces around them, so that rows can add or omit the lists before
  // closing the object.
  const std::string report = R"("atlas_id":"a7000000-0000-0000-0000-0000000000aa","name":"X")";
  struct Row {
    const char* what;
    const char* method;
    // Despite its name this is the whole response body, envelope included.
    std::string data;
    std::function<std::string()> call;
    std::string outcome;
  };
  const auto copy = [&] { return outcome(run_awaitable(a.copy_area(hall))); };
  const auto atlas = [&] { return outcome(run_awaitable(a.copy_atlas({}))); };
  // Prints whether each optional member is present rather than its value, so a null id and a
  // missing one both read "id:false". An empty list gives an empty text, which no error does.
  const auto secrets = [&] {
    auto listed = run_awaitable(a.area_secrets(hall));
    if (!listed) return listed.error().display();
    std::string out;
    for (const SecretEntity& e : *listed) {
      out += fmt::format("{} id:{} room:{} name:{};", wire_name(e.kind), e.id.has_value(), e.room_number.has_value(),
                         e.name.value_or("-"));
    }
    return out;
  };
  const auto marks = [&] { return counts(run_awaitable(a.secret_marks(hall, {}))); };
  // Each type is read strictly: 2147483648 is one more than a signed 32-bit number can hold, and a
  // count written 1.0 or 1e1 is refused although its value is whole. Unknown keys are skipped, but
  // a missing required one or a bad list element fails the entire answer, with no partial result.
  const std::vector<Row> rows = {
      {"a copy that is not an area", "POST", R"({"data":{"id":"c1000000-0000-0000-0000-0000000000aa"}})", copy,
       "Serialization error: missing field `name`"},
      {"a whole area", "POST", R"({"data":)" + area + "}}", copy, "ok"},
      {"a report with empty lists and an extra key", "POST",
       "{\"data\":{" + report + R"(,"copied":[],"skipped":[],"note":1}})", atlas, "ok"},
      {"a report without skipped", "POST", "{\"data\":{" + report + R"(,"copied":[]}})", atlas,
       "Serialization error: missing field `skipped`"},
      {"a report whose copied holds a number", "POST", "{\"data\":{" + report + R"(,"copied":[1],"skipped":[]}})",
       atlas, "Serialization error: invalid type: integer `1`, expected a UUID"},
      {"an empty secrets list", "GET", R"({"data":[]})", secrets, ""},
      {"an area property without id or room; a null id", "GET",
       R"({"data":[{"kind":"area_property","name":"code"},{"kind":"exit","id":null,"room_number":3,"x":1}]})", secrets,
       "area_property id:false room:false name:code;exit id:false room:true name:-;"},
      {"an unknown kind", "GET", R"({"data":[{"kind":"door"}]})", secrets,
       "Serialization error: unknown variant `door`, expected one of `room`, `exit`, `label`, `shape`, "
       "`room_property`, `area_property`"},
      {"a missing kind", "GET", R"({"data":[{"name":"x"}]})", secrets, "Serialization error: missing field `kind`"},
      {"a room number beyond 32 bits", "GET", R"({"data":[{"kind":"room","room_number":2147483648}]})", secrets,
       "Serialization error: invalid value: integer `2147483648`, expected i32"},
      {"a seventh count is ignored", "POST",
       R"({"data":{"rooms":1,"exits":2,"labels":3,"shapes":4,"room_properties":5,"area_properties":6,"doors":7}})",
       marks, "1 2 3 4 5 6"},
      {"a count missing", "POST",
       R"({"data":{"exits":2,"labels":3,"shapes":4,"room_properties":5,"area_properties":6}})", marks,
       "Serialization error: missing field `rooms`"},
      {"a negative count", "POST",
       R"({"data":{"rooms":-1,"exits":2,"labels":3,"shapes":4,"room_properties":5,"area_properties":6}})", marks,
       "Serialization error: invalid value: integer `-1`, expected u64"},
      {"a count written 1.0", "POST",
       R"({"data":{"rooms":1.0,"exits":2,"labels":3,"shapes":4,"room_properties":5,"area_properties":6}})", marks,
       "Serialization error: invalid type: floating point `1.0`, expected u64"},
      {"a count with an exponent", "POST",
       R"({"data":{"rooms":1e1,"exits":2,"labels":3,"shapes":4,"room_properties":5,"area_properties":6}})", marks,
       "Serialization error: invalid type: floating point `10.0`, expected u64"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Despite its name, fail() plants the given reply, here with status 200, so any error must
    // come from reading the body. Each row plants one answer and makes one call, which keeps the
    // rows apart.
    service.fail(row.method, "/", HttpReply::json(200, row.data), 1);
    EXPECT_EQ(row.call(), row.outcome);
  }
  // A refusal keeps the service's words unless it names the unverified email.
  service.fail("POST", "/", HttpReply::json(403, R"({"error":"not yours"})"), 1);
  EXPECT_EQ(marks(), "Permission denied: not yours");
  service.fail("POST", "/", HttpReply::json(403, R"({"error":"email_not_verified"})"), 1);
  EXPECT_EQ(marks(), "Verify your email to use cloud features");
}

// Without a credential no route of sharing, preview, transfer, copy or
// secrets sends anything.
TEST_F(CopySecretRoutesTest, NoRouteSendsAnythingSignedOut) {
  // Points at the same running service as the other tests, so a request that did slip out would be
  // recorded and counted.
  CloudApiClient out(service.base_url(), CredentialSource{});
  // The later count is compared with this one instead of zero, so whatever the fixture sent while
  // setting up does not matter.
  const std::size_t before = service.requests().size();
  const boost::uuids::uuid some{};
  // The arguments are default values throughout: the credential is checked first, so they must not
  // lead to an error of their own.
  const std::vector<std::pair<const char*, std::function<std::string()>>> calls = {
      {"shares", [&] { return outcome(run_awaitable(out.shares(ShareDirection::Given))); }},
      {"area_shares", [&] { return outcome(run_awaitable(out.area_shares({}))); }},
      {"create_share", [&] { return outcome(run_awaitable(out.create_share({}))); }},
      {"update_share", [&] { return outcome(run_awaitable(out.update_share(some, {}))); }},
      {"revoke_share", [&] { return outcome(run_awaitable(out.revoke_share(some))); }},
      {"preview", [&] { return outcome(run_awaitable(out.preview({}, {}))); }},
      {"transfers", [&] { return outcome(run_awaitable(out.transfers(TransferDirection::Received))); }},
      {"offer_area_transfer", [&] { return outcome(run_awaitable(out.offer_area_transfer({}, some))); }},
      {"offer_atlas_transfer", [&] { return outcome(run_awaitable(out.offer_atlas_transfer({}, some))); }},
      {"accept_transfer", [&] { return outcome(run_awaitable(out.accept_transfer(some))); }},
      {"decline_transfer", [&] { return outcome(run_awaitable(out.decline_transfer(some))); }},
      {"cancel_transfer", [&] { return outcome(run_awaitable(out.cancel_transfer(some))); }},
      {"copy_area", [&] { return outcome(run_awaitable(out.copy_area({}))); }},
      {"copy_atlas", [&] { return outcome(run_awaitable(out.copy_atlas({}))); }},
      {"area_secrets", [&] { return outcome(run_awaitable(out.area_secrets({}))); }},
      {"secret_marks", [&] { return outcome(run_awaitable(out.secret_marks({}, {}))); }},
  };
  for (const auto& [what, call] : calls) {
    SCOPED_TRACE(what);
    // All sixteen calls must give the same sentence, which also rules out a route that checks its
    // arguments before the credential.
    EXPECT_EQ(call(), "Not signed in: no credential configured");
  }
  // The sentence alone would not show that nothing was sent; the unchanged count does.
  EXPECT_EQ(service.requests().size(), before);
}

}  // namespace
}  // namespace korvel::cloud::api::test

namespace korvel::cloud::api::test {
namespace {

// An operation started from a copy of the client runs after that copy is
// gone, as a task that moved it in and dropped it does.
TEST_F(CopySecretRoutesTest, OperationsOutliveTheClientTheyWereStartedFrom) {
  const map::AreaId hall = own_area(ada, "Hall");
  // The three operations are declared outside the block so that they live on when the client copy
  // inside it ends.
  std::optional<boost::asio::awaitable<CloudResult<std::optional<map::AreaWithDetails>>>> preview;
  std::optional<boost::asio::awaitable<CloudResult<map::Area>>> copy;
  std::optional<boost::asio::awaitable<CloudResult<std::vector<SecretEntity>>>> secrets;
  {
    // Ada's own client stays alive throughout; what goes away with the block is just the object
    // that the operations were called on.
    const CloudApiClient started = *ada.client;
    // An asio awaitable does not start until it is awaited, so this only creates the operation.
    // The `{}` is a temporary that ends with this statement, which means the operation must carry
    // its arguments as well as its client state.
    preview.emplace(started.preview(hall, {}));
    copy.emplace(started.copy_area(hall));
    secrets.emplace(started.area_secrets(hall));
  }
  // Here the body runs for the first time. An awaitable can be awaited once, so it is moved out of
  // the optional and not used again.
  auto seen = run_awaitable(std::move(*preview));
  ASSERT_TRUE(seen) << seen.error().display();
  // A preview can succeed and still hold no area, so the inner optional needs a check of its own.
  EXPECT_TRUE(seen->has_value());
  EXPECT_EQ(outcome(run_awaitable(std::move(*copy))), "ok");
  EXPECT_EQ(outcome(run_awaitable(std::move(*secrets))), "ok");
}

}  // namespace
}  // namespace korvel::cloud::api::test
