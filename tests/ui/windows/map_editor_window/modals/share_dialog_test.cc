// The area share dialog over the window's update: who may open it and give
// what, the requests a submit makes, the access tree's names, edits and
// revokes, late results, and the whole round through the loopback cloud
// service with two friends, one of whom is gone.

#include <gtest/gtest.h>

#include "cloud/api/cloud_api_client.h"
#include "cloud/api/two_accounts.h"
#include "ui/windows/map_editor_window/modals/share_update.h"
#include "ui/windows/map_editor_window/window_fixture.h"

namespace korvel::ui::map_editor_window {
namespace {

using cloud::api::CloudError;
using cloud::api::CloudStatus;
using cloud::api::GrantTreeNode;
using mapper::area_id;
using modals::GrantFlag;
using modals::ShareDialog;
namespace sh = modals::share;

// Ids for the access tree. The owner is written into each node; the admin appears as the giver of
// grants but is not in the friend list.
const boost::uuids::uuid kOwner = mapper::uuid_of(200);
const boost::uuids::uuid kAdmin = mapper::uuid_of(201);
const boost::uuids::uuid kBob = mapper::uuid_of(202);
const boost::uuids::uuid kCarol = mapper::uuid_of(203);
const map::AtlasId kNorth{mapper::uuid_of(50)};

modals::FriendView friend_of(const boost::uuids::uuid& id, std::optional<std::string> nickname) {
  modals::FriendView f;
  f.user_id = id;
  f.nickname = std::move(nickname);
  return f;
}

// Builds a grant without a parent, which is a top-level one. Tests set parent_grant_id themselves
// to hang it under another. The grantor may differ from the owner, which is what the attribution
// and the rights to manage depend on.
GrantTreeNode node(std::uint8_t id, const boost::uuids::uuid& grantor, const boost::uuids::uuid& grantee,
                   std::optional<std::string> nickname = std::nullopt) {
  GrantTreeNode n;
  n.grant.id = mapper::uuid_of(id);
  n.grant.owner_id = kOwner;
  n.grant.grantor_id = grantor;
  n.grant.grantee_id = grantee;
  n.grantee_nickname = std::move(nickname);
  return n;
}

// As long as a test uses apply(), the returned tasks are looked at and not run, and results are
// fed in as messages. The tests with a cloud service use send(), after which the results are
// already in the dialog.
class ShareDialogTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    model->cloud.client = std::make_shared<cloud::api::CloudApiClient>("http://127.0.0.1:9", credentials);
    // The trailing space and the capitals check that the host is cleaned up before it is offered:
    // "AardMUD.org " has to appear as "aardmud.org".
    model->server_hosts = [] { return std::vector<modals::ServerHost>{{"Aardwolf", "AardMUD.org "}}; };
    (void)model->scopes.set_atlas_entry(kNorth, "Aardwolf", true);
  }
  Update apply(Message m) { return update(*model, std::move(m)); }
  Update apply(modals::ShareMessage m) { return apply(message::Share{std::move(m)}); }
  // Null when no modal is open or when it is of another kind. The pointer leads into the model, so
  // fetch it again after a message that may replace or close the dialog.
  ShareDialog* dialog() { return model->modal ? std::get_if<ShareDialog>(&*model->modal) : nullptr; }
  // A cloud map in folder North, seen with these rights, shown and shared.
  void open(map::AreaAccess access) {
    auto doc = mapper::area_doc(3, {mapper::room(1, "Hall")});
    doc.area.name = "Keep";
    doc.area.access = access;
    doc.area.atlas_id = kNorth;
    // The name shown for the owner when the viewer is someone else, as in "shared by olga".
    doc.area.owner_nickname = "olga";
    // The order matters: the document goes into the backend, load() brings it into the model, and
    // then the area can be chosen. OpenShare acts on the area that is chosen at that moment.
    backend->put_area(doc);
    load();
    model->editor.set_area(area_id(3));
    (void)apply(message::OpenShare{});
    ASSERT_NE(dialog(), nullptr);
    (void)apply(sh::FriendsLoaded{dialog()->generation, std::vector<modals::FriendView>{
                                                             friend_of(kBob, "bob"), friend_of(kCarol, "carol")}});
  }
  // Needs an open dialog, since the pointer is not checked. It gives the current dialog's
  // generation, so keep the value to play a late result of an older one.
  std::uint64_t gen() { return dialog()->generation; }

  cloud::api::CredentialSource credentials;
};

TEST_F(ShareDialogTest, OpensForOwnersAndResharersOfCloudMapsOnly) {
  model->editor.set_area(area_id(1));
  EXPECT_TRUE(apply(message::OpenShare{}).task.empty());
  EXPECT_FALSE(model->modal.has_value());
  EXPECT_EQ(model->notices, std::vector<std::string>{"“Area 1” must be in the cloud first: only cloud maps can be shared."})
      << "a map of this device has no access record; nothing about it is sent";

  struct Case {
    const char* what;
    map::AreaAccess access;
    bool opens;
    bool owner;
    std::size_t loads;  // friends, tree, and the secrets (owner) or the viewer (recipient)
  };
  // The re-share right alone opens the dialog. The edit right alone does not: changing a map is no
  // licence to pass it on.
  const Case cases[] = {
      {"the owner", {.is_owner = true}, true, true, 3},
      {"a recipient who may re-share", {.can_reshare = true}, true, false, 3},
      {"a recipient who may not", {.can_edit = true}, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The last case expects no dialog. Without this reset it would find the one left open by the
    // case before and fail.
    model->modal.reset();
    auto doc = mapper::area_doc(3, {mapper::room(1, "Hall")});
    doc.area.name = "Keep";
    doc.area.access = c.access;
    doc.area.atlas_id = kNorth;
    backend->put_area(doc);
    load();
    model->editor.set_area(area_id(3));
    const Update u = apply(message::OpenShare{});
    ASSERT_EQ(dialog() != nullptr, c.opens);
    if (!c.opens) continue;
    EXPECT_EQ(u.task.effects().size(), c.loads);
    EXPECT_EQ(dialog()->is_owner, c.owner);
    // All the cases put the area in folder North, so an empty atlas_id for the recipient comes
    // from the missing ownership and not from a missing folder. The folder's servers are still
    // offered to both.
    EXPECT_EQ(dialog()->atlas_id.has_value(), c.owner) << "the folder scope is the owner's";
    EXPECT_EQ(dialog()->host_hints, (std::vector<modals::HostHintChoice>{{"aardmud.org", false}}))
        << "the folder's servers, unticked";
  }
}

TEST_F(ShareDialogTest, SecretsFollowOneRuleForFolderWideSharesAndOnlyTheOwnerGivesThem) {
  open({.is_owner = true});
  (void)apply(sh::FlagChanged{GrantFlag::Secrets, true});
  (void)apply(sh::ScopeChanged{true});
  // Secrets was ticked for the single area just before the scope changed. The switch takes, but it
  // clears that tick, so wider sharing of secrets needs a second decision.
  EXPECT_TRUE(dialog()->atlas_scope);
  EXPECT_FALSE(dialog()->flags.include_secrets) << "an area's tick never rides along to the whole folder";
  (void)apply(sh::FlagChanged{GrantFlag::Secrets, true});
  EXPECT_TRUE(dialog()->flags.include_secrets) << "the owner's explicit box for the folder";
  (void)apply(sh::RecipientToggled{kBob, true});
  (void)apply(sh::HostHintToggled{"aardmud.org", true});
  EXPECT_EQ(apply(sh::Submit{}).task.effects().size(), 1U);
  EXPECT_TRUE(dialog()->sharing);

  // Opens the same map again as a recipient who may re-share. The new dialog replaces the one that
  // is still sharing.
  open({.can_reshare = true});
  for (GrantFlag f : {GrantFlag::Secrets, GrantFlag::Admin, GrantFlag::Copy}) (void)apply(sh::FlagChanged{f, true});
  (void)apply(sh::ScopeChanged{true});
  // For a recipient the dialog holds no folder id, so the scope message changes nothing.
  EXPECT_FALSE(dialog()->atlas_scope) << "no folder to choose";
  // Secrets, Admin and Copy were all sent, and Copy alone was taken. The other two are the owner's
  // to give.
  EXPECT_EQ(dialog()->flags, (modals::GrantFlags{false, false, true, false, false}));
  EXPECT_TRUE(apply(sh::Submit{}).task.empty()) << "nobody ticked";
  EXPECT_TRUE(apply(sh::PreviewRequested{}).task.empty()) << "the preview is the owner's";
}

TEST_F(ShareDialogTest, TheAccessTreeNamesWhoGaveEachGrantAndWhatItCarries) {
  open({.can_reshare = true});
  // A recipient's dialog has to learn who is looking at it. With Bob as the viewer, grants whose
  // grantor is Bob can be shown as "shared by you" and managed by him.
  cloud::api::UserProfile me;
  me.id = kBob;
  (void)apply(sh::ViewerLoaded{gen(), me});
  GrantTreeNode to_bob = node(1, kOwner, kBob, "bob");
  to_bob.grant.can_reshare = true;
  // Passed on by Bob under the grant he received. It is the one grant in this tree that he gave
  // himself.
  GrantTreeNode from_bob = node(2, kBob, kCarol, "carol");
  from_bob.grant.parent_grant_id = to_bob.grant.id;
  from_bob.depth = 1;
  // Given by an admin on the owner's behalf. It carries the grantor's nickname, which is why Ada
  // is named here and not the owner.
  GrantTreeNode by_admin = node(3, kAdmin, kCarol);
  by_admin.grant.grantor_nickname = "ada";
  by_admin.grant.include_secrets = true;
  by_admin.grant.can_admin = true;
  // Its parent, id 99, is not in the list, and it carries no grantor nickname. The attribution
  // still has to come out as a readable line, and it names the owner.
  GrantTreeNode orphan = node(4, kCarol, kBob);
  orphan.grant.parent_grant_id = mapper::uuid_of(99);
  (void)apply(sh::GrantsLoaded{gen(), std::vector<GrantTreeNode>{to_bob, from_bob, by_admin, orphan}});
  // The cases refer to the nodes above without copying them, so the nodes have to outlive the
  // array.
  struct Case {
    const GrantTreeNode& n;
    const char* attribution;
    const char* rights;
    bool manage;
  };
  const Case cases[] = {
      {to_bob, "shared by olga", "re-share", false},
      {from_bob, "shared by you", "view", true},
      {by_admin, "shared by ada", "secrets · admin", false},
      {orphan, "shared by olga", "view", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribution);
    EXPECT_EQ(modals::grant_attribution(*dialog(), c.n), c.attribution);
    EXPECT_EQ(modals::grant_rights_text(c.n.grant), c.rights);
    // Receiving a grant gives no say over it: Bob may manage the one he gave, but not to_bob,
    // which is his own access.
    EXPECT_EQ(modals::may_manage_grant(*dialog(), c.n), c.manage);
  }
  EXPECT_TRUE(apply(sh::EditGrant{by_admin.grant.id}).task.empty());
  EXPECT_FALSE(dialog()->edit) << "not theirs to edit";
  (void)apply(sh::AskRevoke{to_bob.grant.id});
  // The refusal is in the update itself and not just in which buttons are drawn, so a message that
  // arrives anyway changes nothing.
  EXPECT_FALSE(dialog()->confirm_revoke) << "not theirs to revoke";

  // The same tree seen by the owner. No ViewerLoaded is sent this time: the owner's dialog works
  // out "you" without it.
  open({.is_owner = true});
  (void)apply(sh::GrantsLoaded{gen(), std::vector<GrantTreeNode>{to_bob, from_bob, by_admin}});
  EXPECT_EQ(modals::grant_attribution(*dialog(), to_bob), "shared by you");
  // Bob's grant to Carol hangs under the one he received, so the owner is told through whom it
  // went.
  EXPECT_EQ(modals::grant_attribution(*dialog(), from_bob), "via bob");
  EXPECT_EQ(modals::grant_attribution(*dialog(), by_admin), "shared by ada") << "an admin's grant is not the owner's";
}

TEST_F(ShareDialogTest, EditsSendOnlyChangedFlagsWithinTheirRightsAndReloadsPruneWhatIsGone) {
  open({.is_owner = true});
  GrantTreeNode root = node(1, kOwner, kBob, "bob");
  // Starts with re-share on, so that switching it off later is a real change and makes a request.
  root.grant.can_reshare = true;
  GrantTreeNode passed = node(2, kBob, kCarol, "carol");
  passed.grant.parent_grant_id = root.grant.id;
  GrantTreeNode by_admin = node(3, kAdmin, kCarol);
  (void)apply(sh::GrantsLoaded{gen(), std::vector<GrantTreeNode>{root, passed, by_admin}});
  struct Case {
    const GrantTreeNode& n;
    bool secrets;
    bool admin;
  };
  // What the owner may add depends on where a grant comes from. The grant the owner gave takes
  // both secrets and admin, the one Bob passed on takes neither, and the admin's takes secrets but
  // not admin.
  for (const Case& c : {Case{root, true, true}, Case{passed, false, false}, Case{by_admin, true, false}}) {
    (void)apply(sh::EditGrant{c.n.grant.id});
    ASSERT_TRUE(dialog()->edit);
    (void)apply(sh::EditFlagChanged{GrantFlag::Secrets, true});
    (void)apply(sh::EditFlagChanged{GrantFlag::Admin, true});
    EXPECT_EQ(dialog()->edit->flags.include_secrets, c.secrets);
    EXPECT_EQ(dialog()->edit->flags.can_admin, c.admin);
  }
  (void)apply(sh::EditGrant{root.grant.id});
  // The loop ticked Secrets and Admin on this grant without saving. Opening the edit again starts
  // from the stored flags, so those ticks are gone and there is no difference to send.
  EXPECT_TRUE(apply(sh::SaveEdit{}).task.empty()) << "nothing changed: no request";
  EXPECT_FALSE(dialog()->edit);
  (void)apply(sh::EditGrant{root.grant.id});
  (void)apply(sh::EditFlagChanged{GrantFlag::Reshare, false});
  // The one flag that differs from the stored grant, re-share going from on to off, is enough for
  // a request.
  EXPECT_EQ(apply(sh::SaveEdit{}).task.effects().size(), 1U);
  EXPECT_TRUE(apply(sh::SaveEdit{}).task.empty()) << "one save at a time";
  (void)apply(sh::GrantUpdated{gen(), CloudError(CloudError::NotFoundOrNoAccess{}), root.grant.id});
  EXPECT_EQ(dialog()->edit->error, "Couldn't update — the grant may be gone, or the change isn't allowed.");
  // A failed save leaves the edit open with its reason and lifts the saving mark, so the user can
  // try again. A success, checked next, closes it.
  EXPECT_FALSE(dialog()->edit->saving);
  EXPECT_EQ(apply(sh::GrantUpdated{gen(), cloud::api::ShareGrant{}, root.grant.id}).task.effects().size(), 1U)
      << "a saved edit reloads the tree";
  EXPECT_FALSE(dialog()->edit);

  (void)apply(sh::GrantSelected{passed.grant.id});
  (void)apply(sh::AskRevoke{by_admin.grant.id});
  (void)apply(sh::GrantsLoaded{gen(), std::vector<GrantTreeNode>{root}});
  // The passed-on grant was selected and the admin's was waiting for confirmation. The reload
  // brings the root alone, so both ids would point at rows that no longer exist.
  EXPECT_FALSE(dialog()->selected_grant);
  EXPECT_FALSE(dialog()->confirm_revoke);
  (void)apply(sh::AskRevoke{root.grant.id});
  EXPECT_EQ(apply(sh::ConfirmRevoke{}).task.effects().size(), 1U);
  (void)apply(sh::Revoked{gen(), root.grant.id, CloudStatus(CloudError(CloudError::NotFoundOrNoAccess{}))});
  EXPECT_EQ(dialog()->error, modals::kRevokeGone);
}

TEST_F(ShareDialogTest, ResultsOfAnotherDialogAreDroppedAndOnlyAFullSuccessClosesIt) {
  open({.is_owner = true});
  // Kept before the second open() so that results of the first dialog can be played against the
  // second, which has a generation of its own.
  const std::uint64_t old = gen();
  open({.is_owner = true});
  (void)apply(sh::GrantsLoaded{old, CloudError(CloudError::Network{"late"})});
  // The late failure would have put an error in place of the list. The new dialog goes on waiting
  // for its own load.
  EXPECT_TRUE(std::holds_alternative<modals::GrantsLoading>(dialog()->grants));
  (void)apply(sh::PreviewLoaded{old, std::optional<modals::PreviewSummary>{}});
  EXPECT_TRUE(std::holds_alternative<modals::preview::Idle>(dialog()->preview));
  (void)apply(sh::PreviewRequested{});
  (void)apply(sh::PreviewLoaded{gen(), std::optional<modals::PreviewSummary>{}});
  // An empty optional is an answer and not a failure: the audience has no access to the area. It
  // is told in words, because a summary full of zeros would look like an empty map.
  EXPECT_EQ(std::get<modals::preview::Unavailable>(dialog()->preview).text, "This audience can't see this area at all.");

  Update u = apply(sh::SharesCreated{gen(), {{"bob", CloudStatus{}},
                                             {"carol", CloudStatus(CloudError(CloudError::NotFoundOrNoAccess{}))}}});
  // One refusal out of two keeps the dialog open so its results can be read. The next message
  // reports a full success and brings a second effect, the delayed close, beside the reload.
  EXPECT_FALSE(dialog()->done);
  EXPECT_EQ(u.task.effects().size(), 1U) << "the tree reloads after every submit";
  u = apply(sh::SharesCreated{gen(), {{"bob", CloudStatus{}}}});
  ASSERT_EQ(u.task.effects().size(), 2U);
  (void)apply(sh::AutoClose{old});
  EXPECT_NE(dialog(), nullptr) << "an older dialog's auto-close";
  (void)apply(sh::AutoClose{gen()});
  // The close with the current generation takes the modal away altogether, so dialog() must not be
  // dereferenced after this.
  EXPECT_FALSE(model->modal.has_value());
}

TEST(SharePreviewTest, CountsWhatCameAndNamesOnlyVisibleLinks) {
  map::AreaWithDetails area;
  area.area.name = "Keep";
  area.rooms = {mapper::room(1, "Hall"), mapper::room(2, "Yard")};
  // Exits are counted over all rooms: two in the Hall and one in the Yard make the three expected
  // below.
  area.rooms[0].exits.resize(2);
  area.rooms[1].exits.resize(1);
  area.labels.resize(1);
  // Three kinds of link: visible with a name, visible without one, and hidden. The last has a name
  // on purpose, to show that "Vault" is not listed and just adds to the hidden count.
  area.linked_areas = {{std::nullopt, "Town", std::nullopt, true},
                       {std::nullopt, std::nullopt, std::nullopt, true},
                       {std::nullopt, "Vault", std::nullopt, false}};
  const modals::PreviewSummary s = modals::summarize_preview("bob", area);
  EXPECT_EQ(s.rooms, 2U);
  EXPECT_EQ(s.exits, 3U);
  EXPECT_EQ(s.labels, 1U);
  EXPECT_EQ(s.linked_areas, (std::vector<std::string>{"Town", "(unnamed area)"}));
  EXPECT_EQ(s.hidden_links, 1U);
}

// With TestBody defined the account fixture can be created as an ordinary local object, and its
// service lives as long as the test that holds it.
struct Cloud : cloud::api::test::TwoAccounts {
  void TestBody() override {}
};

TEST_F(ShareDialogTest, AnAreaSharedWithTwoFriendsEditedAndRevokedThroughTheService) {
  Cloud cloud;
  cloud::api::test::Account carol;
  cloud.sign_in(carol, "carol@example.com", "carol");
  using cloud::api::test::run_awaitable;
  for (const cloud::api::test::Account* other : {&cloud.bob, &carol}) {
    ASSERT_TRUE(run_awaitable(cloud.ada.client->send_friend_request(other->id)));
    ASSERT_TRUE(run_awaitable(other->client->accept_friend_request(cloud.ada.id)));
  }
  const map::AreaId keep = cloud.own_area(cloud.ada, "Keep");
  // The local document is built under id 9 and then given the id the service assigned. Without
  // that the dialog would ask about an area the service does not know.
  auto doc = mapper::area_doc(9, {mapper::room(1, "Hall")});
  doc.area.id = keep;
  doc.area.name = "Keep";
  // Ownership is set in the local copy, because the dialog reads it from there to decide whether
  // it may open and which rights it offers.
  doc.area.access = map::AreaAccess{.is_owner = true, .can_edit = true};
  backend->put_area(doc);
  load();
  model->editor.set_area(keep);
  (void)model->scopes.set_area_entry(keep, "Aardwolf", true);
  // The dialog acts as Ada from here on. The client has to be in place before OpenShare, which
  // starts the loads.
  model->cloud.client = std::make_shared<cloud::api::CloudApiClient>(*cloud.ada.client);

  send(message::OpenShare{});
  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(dialog()->secret_counts, (modals::SecretCounts{1, 0, 2})) << "the vault, a room and an area property";
  // Carol's account goes after the list came: the service answers 404.
  cloud.service.with_state([&](korvel::test::StandInState& s) {
    // The friend list in the dialog was loaded before this and is not refreshed, so Carol can
    // still be ticked and her share fails at the service.
    std::erase_if(s.accounts, [&](const korvel::test::StandInAccount& a) { return a.id == map::uuid_text(carol.id); });
  });
  send(message::Share{sh::RecipientToggled{cloud.bob.id, true}});
  send(message::Share{sh::RecipientToggled{carol.id, true}});
  send(message::Share{sh::FlagChanged{GrantFlag::Reshare, true}});
  send(message::Share{sh::HostHintToggled{"aardmud.org", true}});
  send(message::Share{sh::Submit{}});
  std::vector<std::string> lines;
  for (const auto& o : dialog()->results) lines.push_back(modals::outcome_line(o));
  EXPECT_EQ(lines, (std::vector<std::string>{"Shared with bob.", "Couldn't share with carol — are you still friends?"}));
  const auto& nodes = std::get<std::vector<GrantTreeNode>>(dialog()->grants);
  ASSERT_EQ(nodes.size(), 1U) << "the tree was loaded again";
  // Copied out because the edit and the revoke below each load the tree again, which replaces the
  // nodes this reference leads to.
  const boost::uuids::uuid grant = nodes.front().grant.id;
  // Asked with Bob's own client, so this checks what the recipient really gets and not what Ada's
  // dialog believes it sent.
  auto received = run_awaitable(cloud.bob.client->shares(cloud::api::ShareDirection::Received));
  ASSERT_TRUE(received);
  ASSERT_EQ(received->size(), 1U);
  EXPECT_EQ(received->front().grant.host_hints, std::vector<std::string>{"aardmud.org"}) << "ticked, so disclosed";

  send(message::Share{sh::EditGrant{grant}});
  send(message::Share{sh::EditFlagChanged{GrantFlag::Copy, true}});
  send(message::Share{sh::SaveEdit{}});
  EXPECT_FALSE(dialog()->edit);
  // Collects the bodies of the grant updates the service has recorded so far. The lambda runs at
  // once, so later requests are not in it.
  const auto patches = [&] {
    std::vector<std::string> bodies;
    for (const auto& r : cloud.service.requests()) {
      if (r.method == "PATCH" && r.target.starts_with("/shares/")) bodies.push_back(r.body);
    }
    return bodies;
  }();
  EXPECT_EQ(patches, std::vector<std::string>{R"({"can_copy":true})"}) << "only the changed flag";
  // Re-share was not in the request and is still there, so leaving a flag out keeps its stored
  // value.
  EXPECT_EQ(modals::grant_rights_text(std::get<std::vector<GrantTreeNode>>(dialog()->grants).front().grant),
            "re-share · copy");

  send(message::Share{sh::AskRevoke{grant}});
  send(message::Share{sh::ConfirmRevoke{}});
  // std::get fetches the list anew here, and it also proves that the reload ended in a list and
  // not in an error.
  EXPECT_TRUE(std::get<std::vector<GrantTreeNode>>(dialog()->grants).empty());
  EXPECT_FALSE(dialog()->error);
}

// An edit and a revoke whose answers were lost: the service made each
// change, and the dialog reads its grants again, so it shows what was
// stored, and a second save of the same edit has nothing left to send.
TEST_F(ShareDialogTest, AfterALostChangeTheTreeIsReadAgainAndShowsWhatTheServiceStored) {
  Cloud cloud;
  using cloud::api::test::run_awaitable;
  ASSERT_TRUE(run_awaitable(cloud.ada.client->send_friend_request(cloud.bob.id)));
  ASSERT_TRUE(run_awaitable(cloud.bob.client->accept_friend_request(cloud.ada.id)));
  const map::AreaId keep = cloud.own_area(cloud.ada, "Keep");
  auto doc = mapper::area_doc(9, {mapper::room(1, "Hall")});
  doc.area.id = keep;
  doc.area.name = "Keep";
  doc.area.access = map::AreaAccess{.is_owner = true, .can_edit = true};
  backend->put_area(doc);
  load();
  model->editor.set_area(keep);
  model->cloud.client = std::make_shared<cloud::api::CloudApiClient>(*cloud.ada.client);
  send(message::OpenShare{});
  ASSERT_NE(dialog(), nullptr);
  send(message::Share{sh::RecipientToggled{cloud.bob.id, true}});
  send(message::Share{sh::Submit{}});
  // Gives a copy of the current tree on each call, so it can be used across the reloads below
  // without holding on to old nodes.
  const auto tree = [&] { return std::get<std::vector<GrantTreeNode>>(dialog()->grants); };
  ASSERT_EQ(tree().size(), 1U);
  const boost::uuids::uuid grant = tree().front().grant.id;
  // The starting point for the lost edit: no flags at all, so a later "copy" can have come from
  // that edit alone.
  EXPECT_EQ(modals::grant_rights_text(tree().front().grant), "view");

  // The service carries out the change, but the client does not get the reply. The dialog cannot
  // tell this from a change that was not made, so it has to ask the service what it holds.
  cloud.service.lose_answer("PATCH", "/shares/");
  send(message::Share{sh::EditGrant{grant}});
  send(message::Share{sh::EditFlagChanged{GrantFlag::Copy, true}});
  send(message::Share{sh::SaveEdit{}});
  // The edit stays open, since the dialog had no confirmation that it was saved. The reload
  // happens all the same and leaves the edit and its message in place.
  ASSERT_TRUE(dialog()->edit);
  ASSERT_TRUE(dialog()->edit->error);
  EXPECT_NE(dialog()->edit->error->find("may have done it"), std::string::npos) << *dialog()->edit->error;
  EXPECT_EQ(modals::grant_rights_text(tree().front().grant), "copy") << "the tree shows what was stored";
  // Counted after the lost save, so that one is included and the comparison below shows whether
  // another went out.
  const std::size_t patches = cloud.service.count("PATCH", "/shares/");
  // The save compares the ticked flags with the reloaded grant. Copy is now on in both, so no
  // request is made and the edit closes as an unchanged one does.
  EXPECT_TRUE(apply(sh::SaveEdit{}).task.empty()) << "the stored grant already has it";
  EXPECT_FALSE(dialog()->edit);
  EXPECT_EQ(cloud.service.count("PATCH", "/shares/"), patches);

  // The same loss for a revoke. This time the reload finds the grant gone, while the error line
  // tells the user why no plain success was reported.
  cloud.service.lose_answer("DELETE", "/shares/");
  send(message::Share{sh::AskRevoke{grant}});
  send(message::Share{sh::ConfirmRevoke{}});
  EXPECT_TRUE(tree().empty()) << "read again: the service revoked it";
  ASSERT_TRUE(dialog()->error);
  EXPECT_NE(dialog()->error->find("may have done it"), std::string::npos) << *dialog()->error;
}

}  // namespace
}  // namespace korvel::ui::map_editor_window
