#include <gtest/gtest.h>

#include "cloud/api/two_accounts.h"
#include "support/cloud_replies.h"

namespace korvel::cloud::api::test {
namespace {

using korvel::test::HttpReply;

class TransferRoutesTest : public TwoAccounts {};

TEST_F(TransferRoutesTest, EveryTransferRouteSendsItsRequestAndReadsItsAnswer) {
  // Three things of ada's to offer, and one atlas of bob's that later receives the hall.
  const map::AreaId hall = own_area(ada, "Hall");
  const map::AreaId cellar = own_area(ada, "Cellar");
  const map::AtlasId north = own_atlas(ada, "North");
  const map::AtlasId mine = own_atlas(bob, "Mine");
  // Id of the latest offer that succeeded. The lambdas below capture it by reference and see its
  // value at the time their row runs.
  std::string transfer;
  CloudApiClient& a = *ada.client;
  CloudApiClient& b = *bob.client;
  // A function and not a value, because no offer exists yet while the table is being built.
  const auto id = [&] { return map::parse_uuid_text(transfer).value(); };
  // Keeps the id before checking the fields, so later rows still have a transfer to work on when a
  // field is wrong. "wrong transfer" matches no expected outcome and fails the row; a refused call
  // passes through with its error text.
  const auto offered = [&](CloudResult<TransferView> made, const char* kind) {
    if (made) transfer = text(made->id);
    if (made && (made->subject_kind != kind || made->status != "pending" || made->from_user_id != ada.id ||
                 made->to_user_id != bob.id || made->to_nickname != "bob" || made->responded_at)) {
      return std::string("wrong transfer");
    }
    return outcome(made);
  };
  // Can be built at once, since bob's id is known from the sign-in. Targets that name a transfer
  // have to be functions instead.
  const std::string to_bob = R"({"to_user_id":")" + text(bob.id) + R"("})";
  // Five offers succeed in turn: the hall is declined, the atlas withdrawn, then atlas, hall and
  // cellar are each accepted. The last row borrows the hall's area id as a transfer id that was
  // never given out.
  const std::vector<RouteRow> rows = {
      {"offer an area", [&] { return offered(run_awaitable(a.offer_area_transfer(hall, bob.id)), "area"); }, "POST",
       [&] { return "/areas/" + hall.to_string() + "/transfer"; }, to_bob, "ok"},
      {"someone who does not see the area cannot offer it",
       [&] { return outcome(run_awaitable(b.offer_area_transfer(cellar, ada.id))); }, "POST",
       [&] { return "/areas/" + cellar.to_string() + "/transfer"; }, R"({"to_user_id":")" + text(ada.id) + R"("})",
       "Not found or no access"},
      {"the transfers bob received",
       [&] {
         // Exactly one entry at this point: the refused offer of the cellar must not have left a
         // record.
         auto listed = run_awaitable(b.transfers(TransferDirection::Received));
         if (listed && (listed->size() != 1 || text(listed->front().id) != transfer)) return std::string("wrong list");
         return outcome(listed);
       },
       "GET", [] { return "/transfers?direction=received"; }, std::nullopt, "ok"},
      {"the transfers ada offered",
       [&] {
         auto listed = run_awaitable(a.transfers(TransferDirection::Offered));
         return listed && listed->size() != 1 ? std::string("wrong list") : outcome(listed);
       },
       "GET", [] { return "/transfers?direction=offered"; }, std::nullopt, "ok"},
      {"decline, without a body", [&] { return outcome(run_awaitable(b.decline_transfer(id()))); }, "POST",
       [&] { return "/transfers/" + transfer + "/decline"; }, std::nullopt, "ok"},
      {"decline it again", [&] { return outcome(run_awaitable(b.decline_transfer(id()))); }, "POST",
       [&] { return "/transfers/" + transfer + "/decline"; }, std::nullopt,
       "Name unavailable: transfer already answered"},
      {"offer an atlas", [&] { return offered(run_awaitable(a.offer_atlas_transfer(north, bob.id)), "atlas"); }, "POST",
       [&] { return "/atlases/" + north.to_string() + "/transfer"; }, to_bob, "ok"},
      {"withdraw it, without a body", [&] { return outcome(run_awaitable(a.cancel_transfer(id()))); }, "DELETE",
       [&] { return "/transfers/" + transfer; }, std::nullopt, "ok"},
      {"only the offering account withdraws", [&] { return outcome(run_awaitable(b.cancel_transfer(id()))); }, "DELETE",
       [&] { return "/transfers/" + transfer; }, std::nullopt, "Not found or no access"},
      {"offer the atlas again", [&] { return offered(run_awaitable(a.offer_atlas_transfer(north, bob.id)), "atlas"); },
       "POST", [&] { return "/atlases/" + north.to_string() + "/transfer"; }, to_bob, "ok"},
      {"accept with neither value: the body is {}",
       [&] {
         auto accepted = run_awaitable(b.accept_transfer(id()));
         // The counterpart of the check in offered(), which requires responded_at to be absent
         // while the offer is pending.
         if (accepted && (accepted->status != "accepted" || !accepted->responded_at)) return std::string("wrong");
         return outcome(accepted);
       },
       "POST", [&] { return "/transfers/" + transfer + "/accept"; }, "{}", "ok"},
      {"offer the area again", [&] { return offered(run_awaitable(a.offer_area_transfer(hall, bob.id)), "area"); },
       "POST", [&] { return "/areas/" + hall.to_string() + "/transfer"; }, to_bob, "ok"},
      {"accept with a name and an atlas: name first",
       [&] { return outcome(run_awaitable(b.accept_transfer(id(), "Great Hall", mine))); }, "POST",
       [&] { return "/transfers/" + transfer + "/accept"; },
       R"({"name":"Great Hall","atlas_id":")" + mine.to_string() + R"("})", "ok"},
      {"offer the cellar", [&] { return offered(run_awaitable(a.offer_area_transfer(cellar, bob.id)), "area"); },
       "POST", [&] { return "/areas/" + cellar.to_string() + "/transfer"; }, to_bob, "ok"},
      {"accept with a name only", [&] { return outcome(run_awaitable(b.accept_transfer(id(), "Wine Cellar"))); },
       "POST", [&] { return "/transfers/" + transfer + "/accept"; }, R"({"name":"Wine Cellar"})", "ok"},
      {"an unknown transfer", [&] { return outcome(run_awaitable(b.accept_transfer(hall.value))); }, "POST",
       [&] { return "/transfers/" + hall.to_string() + "/accept"; }, "{}", "Not found or no access"},
  };
  check_routes(service, rows);

  // What the acceptances changed: bob owns them, ada keeps admin rights.
  EXPECT_EQ(maps->area(hall)->area.user_id, bob.id);
  // Name and atlas are those sent with the acceptance, not the ones ada had.
  EXPECT_EQ(maps->area(hall)->area.name, "Great Hall");
  EXPECT_EQ(maps->area(hall)->area.atlas_id, mine);
  // Accepted with a name but no atlas, so the area belongs to none.
  EXPECT_EQ(maps->area(cellar)->area.atlas_id, std::nullopt);
  auto received = run_awaitable(a.shares(ShareDirection::Received));
  ASSERT_TRUE(received) << received.error().display();
  // One grant for each accepted transfer: atlas, hall and cellar. The declined and the withdrawn
  // offer add nothing.
  EXPECT_EQ(received->size(), 3U);
  for (const ShareGrantRow& row : *received) EXPECT_TRUE(row.grant.can_admin);
}

TEST_F(TransferRoutesTest, RecordsThatDoNotReadFailTheWholeList) {
  CloudApiClient& b = *bob.client;
  // The fields common to the records below, without braces and without a status, so that a row can
  // add, spoil or omit the status itself.
  const std::string base = R"("id":"7a0a0a0a-0000-4000-8000-000000000001","subject_kind":"area",)"
                           R"("from_user_id":"7a0a0a0a-0000-4000-8000-000000000002",)"
                           R"("to_user_id":"7a0a0a0a-0000-4000-8000-000000000003","created_at":"2026-01-02T03:04:05Z")";
  // `outcome` is the error text, or the list's length followed by one word each for the first
  // record's area and atlas, "none" where an id is absent.
  struct Row {
    const char* what;
    std::string data;
    const char* outcome;
  };
  // Ids may be missing or null with the same result, and unknown keys are passed over. The status
  // may be any text, but missing and null are both refused, with different messages.
  const std::vector<Row> rows = {
      {"an empty list", R"({"data":[]})", "0"},
      {"an object is not a list", R"({"data":{}})", "Serialization error: invalid type: map, expected a sequence"},
      {"neither area nor atlas, and unknown keys", "{\"data\":[{" + base + R"(,"status":"pending","mood":1}]})",
       "1 none none"},
      {"both null", "{\"data\":[{" + base + R"(,"status":"x","area_id":null,"atlas_id":null}]})", "1 none none"},
      {"both set",
       "{\"data\":[{" + base +
           R"(,"status":"x","area_id":"7a0a0a0a-0000-4000-8000-00000000000a","atlas_id":"7a0a0a0a-0000-4000-8000-00000000000b"}]})",
       "1 area atlas"},
      {"no status", "{\"data\":[{" + base + "}]}", "Serialization error: missing field `status`"},
      {"a null status", "{\"data\":[{" + base + R"(,"status":null}]})",
       "Serialization error: invalid type: null, expected a string"},
      {"a malformed time", "{\"data\":[{" + base + R"(,"status":"x","expires_at":"soon"}]})",
       "Serialization error: invalid value: string \"soon\", expected an RFC 3339 date and time"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Despite its name, the call serves a 200 here: the row's body replaces the service's own
    // answer to the next list request.
    service.fail("GET", "/transfers", HttpReply::json(200, row.data), 1);
    auto listed = run_awaitable(b.transfers(TransferDirection::Received));
    std::string got;
    if (!listed) {
      got = listed.error().display();
    } else {
      // For the row with both ids set this builds "1", then " area", then " atlas"; an empty list
      // stops at "0".
      got = std::to_string(listed->size());
      if (!listed->empty()) {
        got += listed->front().area_id ? " area" : " none";
        got += listed->front().atlas_id ? " atlas" : " none";
      }
    }
    EXPECT_EQ(got, row.outcome);
  }
  // Answers without a record succeed on an empty 204 without reading it.
  service.fail("POST", "/transfers/", HttpReply::text(204, ""), 1);
  service.fail("DELETE", "/transfers/", HttpReply::text(204, ""), 1);
  // No transfer was made in this test, so "ok" can come from the prepared answers alone.
  EXPECT_EQ(outcome(run_awaitable(b.decline_transfer({}))), "ok");
  EXPECT_EQ(outcome(run_awaitable(b.cancel_transfer({}))), "ok");
}

}  // namespace
}  // namespace korvel::cloud::api::test
