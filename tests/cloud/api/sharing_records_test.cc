/*
 * Checks how the sharing records are read from JSON and written to it, with literal texts and no
 * service involved. Reading goes through wire::decode and compares fields or the exact error
 * message; writing goes through to_json and dump_json and compares the whole text, so key order
 * counts too. The last test covers changed_rights, which reduces a wanted patch to the flags that
 * differ from a grant.
 */
#include <gtest/gtest.h>

#include "base/json/json_strict.h"
#include "cloud/api/copy_records.h"
#include "cloud/api/secret_records.h"
#include "cloud/api/share_records.h"
#include "cloud/map/uuid_text.h"
#include "cloud/wire/wire_record.h"

namespace korvel::cloud::api {
namespace {

// These are bare members without braces, so callers can wrap them and add keys of their own. The
// updated_at key is left out so that one row can test its absence.
constexpr const char* kGrant =
    R"("id":"6b0a0a0a-0000-4000-8000-000000000001","owner_id":"6b0a0a0a-0000-4000-8000-000000000002",)"
    R"("grantor_id":"6b0a0a0a-0000-4000-8000-000000000002","grantee_id":"6b0a0a0a-0000-4000-8000-000000000003",)"
    R"("can_edit":true,"can_reshare":false,"can_copy":false,"include_secrets":false,"created_at":"2026-01-02T03:04:05Z")";

// The extra members must be empty or begin with a comma, since they directly follow the last
// member of kGrant.
std::string read_grant(const std::string& members) {
  auto grant = wire::decode<ShareGrant>(Json::parse("{" + std::string(kGrant) + members + "}"));
  if (!grant) return grant.error().message();
  // The number 99 stands for an absent hint list, which keeps it apart from an empty one, whose
  // size is 0.
  return fmt::format("admin:{} area:{} atlas:{} hints:{}", grant->can_admin, grant->area_id.has_value(),
                     grant->atlas_id.has_value(), grant->host_hints ? grant->host_hints->size() : 99);
}

TEST(ShareRecords, GrantsReadByTheirRules) {
  const std::string at = R"(,"updated_at":"2026-01-02T03:04:05Z")";
  // Missing and null are separate cases: can_admin may be missing but not null, while a null
  // area_id simply reads as no area.
  const struct {
    const char* what;
    std::string members;
    const char* read;
  } rows[] = {
      {"no can_admin reads as false", at, "admin:false area:false atlas:false hints:99"},
      {"a null can_admin is refused", at + R"(,"can_admin":null)", "invalid type: null, expected a boolean"},
      {"a null area beside an atlas",
       at + R"(,"area_id":null,"atlas_id":"6b0a0a0a-0000-4000-8000-00000000000a","can_admin":true)",
       "admin:true area:false atlas:true hints:99"},
      {"unknown keys are ignored, hints kept", at + R"(,"colour":"red","host_hints":["a","b:23"])",
       "admin:false area:false atlas:false hints:2"},
      {"a hint that is not text", at + R"(,"host_hints":[4000])", "invalid type: integer `4000`, expected a string"},
      {"no updated_at", "", "missing field `updated_at`"},
      {"a malformed area", at + R"(,"area_id":"nope")", "invalid value: string \"nope\", expected a UUID"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(read_grant(row.members), row.read);
  }
}

TEST(ShareRecords, RowsAreFlatWithTheirOwnKeysTakenOut) {
  const std::string grant = std::string(kGrant) + R"(,"updated_at":"2026-01-02T03:04:05Z")";
  // The depth stands before the grant's keys here and after them in the tree node below, so its
  // position must not matter.
  auto row = wire::decode<ShareGrantRow>(Json::parse("{\"depth\":2," + grant + "}"));
  ASSERT_TRUE(row) << row.error().message();
  EXPECT_EQ(row->depth, 2);
  EXPECT_TRUE(row->grant.can_edit);
  auto node = wire::decode<GrantTreeNode>(Json::parse("{" + grant + R"(,"depth":1,"grantee_nickname":"bob"})"));
  ASSERT_TRUE(node) << node.error().message();
  EXPECT_EQ(node->grantee_nickname, "bob");
  // A nested grant is not the row's form.
  auto nested = wire::decode<ShareGrantRow>(Json::parse("{\"depth\":0,\"grant\":{" + grant + "}}"));
  // The depth is present, so the error comes from the grant's own members, which are looked for at
  // the top level and not under "grant".
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().message(), "missing field `id`");
}

TEST(ShareRecords, BodiesAreWrittenMemberByMemberInOrder) {
  // Identifiers go out lower-case and hyphenated whatever form they came in.
  const auto grantee = map::parse_uuid_text("{6B0A0A0A-0000-4000-8000-0000000000FF}").value();
  const map::AreaId area{map::parse_uuid_text("6B0A0A0A00004000800000000000000A").value()};
  // Rights left at false are still written here, unlike in a patch, while the unset host_hints
  // leaves no key.
  CreateShareRequest request{.grantee_id = grantee, .scope = area, .can_copy = true, .can_admin = true};
  EXPECT_EQ(
      dump_json(to_json(request)),
      R"({"grantee_id":"6b0a0a0a-0000-4000-8000-0000000000ff","scope":{"area_id":"6b0a0a0a-0000-4000-8000-00000000000a"},)"
      R"("can_edit":false,"can_reshare":false,"can_copy":true,"include_secrets":false,"can_admin":true})");

  SharePatch patch;
  EXPECT_EQ(dump_json(to_json(patch)), "{}");
  patch.can_admin = false;
  EXPECT_EQ(dump_json(to_json(patch)), R"({"can_admin":false})");
  // This flag is set after can_admin but written before it: the order belongs to the record, not
  // to the assignments.
  patch.can_edit = true;
  EXPECT_EQ(dump_json(to_json(patch)), R"({"can_edit":true,"can_admin":false})");

  EXPECT_EQ(dump_json(to_json(AreaCopyRequest{})), "{}");
  // Empty lists are written out as [], and a negative room number passes through unchanged.
  EXPECT_EQ(
      dump_json(to_json(SecretMarksRequest{.secret = false, .rooms = {-3}})),
      R"({"secret":false,"rooms":[-3],"exits":[],"labels":[],"shapes":[],"room_properties":[],"area_properties":[]})");
}

// The dialog's patch holds only what the edit changed; none left means no
// request.
TEST(ShareRecords, ChangedRightsLeaveOutWhatStaysTheSame) {
  ShareGrant grant;
  grant.can_edit = true;
  grant.include_secrets = false;
  SharePatch same;
  same.can_edit = true;
  same.include_secrets = false;
  EXPECT_TRUE(changed_rights(grant, same).empty());
  SharePatch wanted = same;
  wanted.include_secrets = true;
  // This equals what the grant already has, so it drops out just as can_edit does; only
  // include_secrets, going from false to true, is left.
  wanted.can_admin = false;
  const SharePatch patch = changed_rights(grant, wanted);
  EXPECT_FALSE(patch.empty());
  EXPECT_EQ(dump_json(to_json(patch)), R"({"include_secrets":true})");
}

}  // namespace
}  // namespace korvel::cloud::api
