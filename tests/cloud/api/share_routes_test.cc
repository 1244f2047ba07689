/*
 * Runs the sharing calls of two accounts, ada and bob, and checks both the request each one sends
 * and what its answer is read as. The first test is one continuous story: its rows share a
 * captured grant id and the state the service keeps, so they must run from top to bottom. The
 * second test swaps in canned answers for single GET requests, to fix which malformed data fails a
 * call and with what message. Results are reduced to one string, by outcome or seen, so that a row
 * needs only one expected text.
 */
#include <gtest/gtest.h>

#include "cloud/api/two_accounts.h"
#include "support/cloud_replies.h"

namespace korvel::cloud::api::test {
namespace {

using korvel::test::HttpReply;

class ShareRoutesTest : public TwoAccounts {};

// Gives the exact body of a create_share whose rights are all false except, if asked for,
// include_secrets. The scope is inserted as raw JSON, so it must be a whole object, and hints
// lands just before the closing brace, so it must be empty or begin with its own comma. Doubled
// braces are literal ones to fmt: the tail {}}} is the slot for hints followed by one closing
// brace.
std::string grant_body(const std::string& grantee, const std::string& scope, bool secrets, const char* hints) {
  return fmt::format(R"({{"grantee_id":"{}","scope":{},"can_edit":false,"can_reshare":false,"can_copy":false,)"
                     R"("include_secrets":{},"can_admin":false{}}})",
                     grantee, scope, secrets ? "true" : "false", hints);
}

// Room numbers and property names of a preview, to see what it holds.
std::string seen(const CloudResult<std::optional<map::AreaWithDetails>>& preview) {
  // A failed call, a success without an area and an area each give a different text. The two
  // checks come first because the loops below need both the result and the optional inside it to
  // hold a value.
  if (!preview) return preview.error().display();
  if (!*preview) return "nothing";
  std::string out;
  for (const auto& room : (*preview)->rooms) out += fmt::format("room {} ", room.room_number);
  // Names end in a semicolon because they may contain blanks: "region;vault code;" is two
  // properties, not three.
  for (const auto& p : (*preview)->properties) out += p.name + ";";
  return out;
}

TEST_F(ShareRoutesTest, EveryShareRouteSendsItsRequestAndReadsItsAnswer) {
  const map::AreaId hall = own_area(ada, "Hall");
  const map::AtlasId north = own_atlas(ada, "North");
  const std::string area_path = "/areas/" + hall.to_string();
  // Holds the id of the first grant once the first row has run. Later rows capture it by reference
  // and build their targets in lambdas, since the table is complete before any row has run and a
  // plain string would keep the empty id.
  std::string grant;
  CloudApiClient& a = *ada.client;
  CloudApiClient& b = *bob.client;
  // The rights and host_hints are left at their defaults, which is why the first row expects a
  // body with every right false and no host_hints key.
  const auto view_of_bob = [&] { return CreateShareRequest{.grantee_id = bob.id, .scope = hall}; };
  const std::vector<RouteRow> rows = {
      {"share an area to read, without hints: seven members",
       [&] {
         auto made = run_awaitable(a.create_share(view_of_bob()));
         // The id is stored before the grant is checked, so a wrong field in this answer does not
         // also leave the later rows with an empty id.
         if (made) grant = text(made->id);
         // The scope comes back as two optional ids, and only the one that was shared may be set.
         if (made && (made->area_id != hall || made->atlas_id || made->grantee_id != bob.id || made->can_admin ||
                      made->host_hints || made->grantor_nickname != "ada")) {
           return std::string("wrong grant");
         }
         return outcome(made);
       },
       "POST", [] { return "/shares"; },
       grant_body(text(bob.id), R"({"area_id":")" + hall.to_string() + R"("})", false, ""), "ok"},
      {"share an atlas with an empty hint list: the key is written",
       [&] {
         // The optional is set but its list is empty, unlike the unset one in the row above. The
         // difference has to survive both ways: [] goes out and an empty list, not an absent one,
         // comes back.
         auto made = run_awaitable(
             a.create_share({.grantee_id = bob.id, .scope = north, .host_hints = std::vector<std::string>{}}));
         if (made && (made->atlas_id != north || made->area_id || made->host_hints != std::vector<std::string>{})) {
           return std::string("wrong grant");
         }
         return outcome(made);
       },
       "POST", [] { return "/shares"; },
       grant_body(text(bob.id), R"({"atlas_id":")" + north.to_string() + R"("})", false, R"(,"host_hints":[])"), "ok"},
      {"sharing with oneself is refused",
       [&] { return outcome(run_awaitable(a.create_share({.grantee_id = ada.id, .scope = hall}))); }, "POST",
       [] { return "/shares"; }, grant_body(text(ada.id), R"({"area_id":")" + hall.to_string() + R"("})", false, ""),
       "Network error: HTTP 422: cannot share with yourself"},
      {"a reader cannot share on",
       [&] {
         // Bob does hold a grant on this area, but one with can_reshare false. The full body is
         // still expected, because the client sends the request and the service does the refusing.
         return outcome(run_awaitable(b.create_share(
             {.grantee_id = ada.id, .scope = hall, .host_hints = std::vector<std::string>{"mud.example:4000"}})));
       },
       "POST", [] { return "/shares"; },
       grant_body(text(ada.id), R"({"area_id":")" + hall.to_string() + R"("})", false,
                  R"(,"host_hints":["mud.example:4000"])"),
       "Permission denied: you may not share this area"},
      {"the grants ada gave, flat rows with their depth",
       [&] {
         auto rows = run_awaitable(a.shares(ShareDirection::Given));
         // The two rows are the area grant and the atlas grant, so the refused attempts have left
         // nothing behind. The area grant, made first, is expected at the front.
         if (rows && (rows->size() != 2 || rows->front().depth != 0 || text(rows->front().grant.id) != grant)) {
           return std::string("wrong rows");
         }
         return outcome(rows);
       },
       "GET", [] { return "/shares?direction=given"; }, std::nullopt, "ok"},
      {"the grants bob received",
       [&] {
         auto rows = run_awaitable(b.shares(ShareDirection::Received));
         return rows && rows->size() != 2 ? std::string("wrong rows") : outcome(rows);
       },
       "GET", [] { return "/shares?direction=received"; }, std::nullopt, "ok"},
      {"the area's tree names the grantee",
       [&] {
         auto nodes = run_awaitable(a.area_shares(hall));
         // The atlas grant does not cover an area outside the atlas.
         if (nodes && (nodes->size() != 1 || nodes->front().grantee_nickname != "bob")) {
           return fmt::format("{} nodes", nodes->size());
         }
         return outcome(nodes);
       },
       "GET", [&] { return area_path + "/shares"; }, std::nullopt, "ok"},
      {"a reader does not see the tree", [&] { return outcome(run_awaitable(b.area_shares(hall))); }, "GET",
       [&] { return area_path + "/shares"; }, std::nullopt,
       "Permission denied: only the owner and admins see the grants"},
      {"the preview without a grant shows no secret", [&] { return seen(run_awaitable(a.preview(hall, {}))); }, "GET",
       [&] { return area_path + "/preview"; }, std::nullopt, "room 1 region;"},
      {"a reader cannot preview", [&] { return seen(run_awaitable(b.preview(hall, {}))); }, "GET",
       [&] { return area_path + "/preview"; }, std::nullopt, "Permission denied: only the owner and admins preview"},
      {"a patch writes only the flags it holds",
       [&] {
         // Only the flag set here may appear in the body, and can_edit must still be false in the
         // answer. The previews that follow depend on this change: they list room 2 and "vault
         // code", which the preview without a grant left out.
         SharePatch patch;
         patch.include_secrets = true;
         auto changed = run_awaitable(a.update_share(map::parse_uuid_text(grant).value(), patch));
         if (changed && (!changed->include_secrets || changed->can_edit)) return std::string("wrong grant");
         return outcome(changed);
       },
       "PATCH", [&] { return "/shares/" + grant; }, R"({"include_secrets":true})", "ok"},
      {"the preview as the grant sees it, secrets now included",
       [&] { return seen(run_awaitable(a.preview(hall, {PreviewAs::Share{map::parse_uuid_text(grant).value()}}))); },
       "GET", [&] { return area_path + "/preview?share_id=" + grant; }, std::nullopt,
       "room 1 room 2 region;vault code;"},
      {"the preview as a user", [&] { return seen(run_awaitable(a.preview(hall, {PreviewAs::User{bob.id}}))); }, "GET",
       [&] { return area_path + "/preview?as_user=" + text(bob.id); }, std::nullopt,
       "room 1 room 2 region;vault code;"},
      {"the preview as someone who would see nothing is no area",
       [&] {
         // The call itself succeeds and holds no area, which seen turns into "nothing"; a caller
         // without the right to preview gets an error instead.
         return seen(run_awaitable(
             a.preview(hall, {PreviewAs::User{map::parse_uuid_text("0a0a0a0a-0000-4000-8000-00000000abcd").value()}})));
       },
       "GET", [&] { return area_path + "/preview?as_user=0a0a0a0a-0000-4000-8000-00000000abcd"; }, std::nullopt,
       "nothing"},
      {"a patch of an unknown grant",
       [&] {
         SharePatch patch;
         // False is a value to send, not the same as unset, so the body holds can_admin.
         patch.can_admin = false;
         // The area's id is a well-formed UUID that names no grant, so the request goes out
         // normally and the service finds nothing under it.
         return outcome(run_awaitable(a.update_share(hall.value, patch)));
       },
       "PATCH", [&] { return "/shares/" + hall.to_string(); }, R"({"can_admin":false})", "Not found or no access"},
      {"revoke the grant", [&] { return outcome(run_awaitable(a.revoke_share(map::parse_uuid_text(grant).value()))); },
       "DELETE", [&] { return "/shares/" + grant; }, std::nullopt, "ok"},
      {"revoke it again", [&] { return outcome(run_awaitable(a.revoke_share(map::parse_uuid_text(grant).value()))); },
       "DELETE", [&] { return "/shares/" + grant; }, std::nullopt, "Not found or no access"},
  };
  // The table only holds lambdas, so none of the rows' calls has run before this point.
  check_routes(service, rows);
}

// What the service answers that a list or a preview cannot hold fails the
// whole call; a null preview is an answer.
TEST_F(ShareRoutesTest, AnswersThatDoNotReadFailWhole) {
  const map::AreaId hall = own_area(ada, "Hall");
  CloudApiClient& a = *ada.client;
  // The object is left open on purpose: each row adds its own keys, such as "depth":1, and then
  // closes it. It has no can_admin and no scope, and the rows that expect "ok" show that both may
  // be missing.
  const char* grant =
      R"({"id":"6b0a0a0a-0000-4000-8000-000000000001","owner_id":"6b0a0a0a-0000-4000-8000-000000000002",)"
      R"("grantor_id":"6b0a0a0a-0000-4000-8000-000000000002","grantee_id":"6b0a0a0a-0000-4000-8000-000000000003",)"
      R"("can_edit":true,"can_reshare":false,"can_copy":false,"include_secrets":false,)"
      R"("created_at":"2026-01-02T03:04:05Z","updated_at":"2026-01-02T03:04:05Z")";
  struct Row {
    const char* what;
    const char* route;
    std::string data;  // the envelope's text
    std::function<std::string()> call;
    const char* outcome;
  };
  const auto shares = [&] { return outcome(run_awaitable(a.shares(ShareDirection::Given))); };
  const auto tree = [&] { return outcome(run_awaitable(a.area_shares(hall))); };
  const auto preview = [&] { return seen(run_awaitable(a.preview(hall, {}))); };
  // The depth 4294967296 is 2 to the power of 32, which would become 0 if it were cut to 32 bits;
  // it has to be refused instead.
  const std::vector<Row> rows = {
      {"a null list is not an empty one", "/shares", R"({"data":null})", shares,
       "Serialization error: invalid type: null, expected a sequence"},
      {"a row without its depth fails the list", "/shares", fmt::format(R"({{"data":[{}}}]}})", grant), shares,
       "Serialization error: missing field `depth`"},
      {"a row with its depth reads", "/shares", fmt::format(R"({{"data":[{},"depth":1}}]}})", grant), shares, "ok"},
      {"a depth beyond 32 bits", "/shares", fmt::format(R"({{"data":[{},"depth":4294967296}}]}})", grant), shares,
       "Serialization error: invalid value: integer `4294967296`, expected i32"},
      {"a tree node with a null nickname reads", "/areas/",
       fmt::format(R"({{"data":[{},"depth":0,"grantee_nickname":null}}]}})", grant), tree, "ok"},
      {"a tree node with a numeric nickname fails", "/areas/",
       fmt::format(R"({{"data":[{},"depth":0,"grantee_nickname":7}}]}})", grant), tree,
       "Serialization error: invalid type: integer `7`, expected a string"},
      {"no data member", "/areas/", R"({"rows":[]})", tree,
       "Serialization error: missing data field in response envelope"},
      {"a null preview is no area", "/areas/", R"({"data":null})", preview, "nothing"},
      {"a preview given as a list fails", "/areas/", R"({"data":[]})", preview,
       "Serialization error: invalid type: sequence, expected struct AreaWithDetails"},
      {"a preview without data", "/areas/", R"({})", preview,
       "Serialization error: missing data field in response envelope"},
      {"a body that is not JSON", "/shares", "<html>", shares, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The status is 200, so an error can only come from reading the body. The answer must be set
    // up before the row's call, which uses it.
    service.fail("GET", row.route, HttpReply::json(200, row.data), 1);
    const std::string got = row.call();
    // No row here expects an empty text, so an empty outcome can mark the body that is not JSON,
    // where only the start of the message is fixed.
    if (*row.outcome == '\0') {
      EXPECT_TRUE(got.starts_with("Network error: ")) << got;
    } else {
      EXPECT_EQ(got, row.outcome);
    }
  }
}

}  // namespace
}  // namespace korvel::cloud::api::test
