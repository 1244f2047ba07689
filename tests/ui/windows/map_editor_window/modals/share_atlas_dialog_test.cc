// The folder share dialog over the window's update: who may give what,
// the requests a submit makes, the grant list of this folder alone, the
// revoke, and a share of a folder with two friends through the loopback
// cloud service, one of whom is gone.

#include <gtest/gtest.h>

#include "cloud/api/cloud_api_client.h"
#include "cloud/api/two_accounts.h"
#include "ui/windows/map_editor_window/modals/share_atlas_update.h"
#include "ui/windows/map_editor_window/window_fixture.h"

namespace korvel::ui::map_editor_window {
namespace {

using cloud::api::CloudError;
using mapper::area_id;
using cloud::api::CloudStatus;
using cloud::api::ShareGrantRow;
using modals::GrantFlag;
using modals::ShareAtlasDialog;
namespace sa = modals::share_atlas;

// The folders differ in why they can or cannot be shared: North is owned, Attic is listed as local
// to this device, and Theirs is neither, so it stands for a cloud folder that belongs to someone
// else.
const map::AtlasId kNorth{mapper::uuid_of(50)};
const map::AtlasId kAttic{mapper::uuid_of(51)};
const map::AtlasId kTheirs{mapper::uuid_of(52)};
const boost::uuids::uuid kBob = mapper::uuid_of(202);
const boost::uuids::uuid kCarol = mapper::uuid_of(203);

// Ownership defaults to false, so a test has to ask for the owner's rights by name.
map::AtlasListItem folder(const map::AtlasId& id, std::string name, bool owner = false) {
  map::AtlasListItem a;
  a.id = id;
  a.name = std::move(name);
  a.is_owner = owner;
  return a;
}

modals::FriendView friend_of(const boost::uuids::uuid& id, std::optional<std::string> nickname) {
  modals::FriendView f;
  f.user_id = id;
  f.nickname = std::move(nickname);
  return f;
}

// A grant to Bob. An empty atlas makes a grant that belongs to no folder, which the dialog's
// filter has to leave out. The edit, copy and re-share flags keep their defaults, so the rights
// text depends on the two arguments alone.
ShareGrantRow row(std::uint8_t id, std::optional<map::AtlasId> atlas, bool secrets = false, bool admin = false) {
  ShareGrantRow r;
  r.grant.id = mapper::uuid_of(id);
  r.grant.grantee_id = kBob;
  r.grant.atlas_id = atlas;
  r.grant.include_secrets = secrets;
  r.grant.can_admin = admin;
  return r;
}

// The tests drive the dialog in two ways. Those that use apply() look at the returned task without
// running it and play the service's answers by hand. Those that use send() have the tasks carried
// out, so the results are already in the dialog when it returns.
class ShareAtlasDialogTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    // This client stands in while tests use apply(), whose tasks are not run. The tests that need
    // answers put a signed-in client in its place before they open the dialog.
    model->cloud.client = std::make_shared<cloud::api::CloudApiClient>("http://127.0.0.1:9", credentials);
    model->atlases = {folder(kNorth, "North", true), folder(kAttic, "Attic"), folder(kTheirs, "Theirs")};
    model->local_atlas_ids = {kAttic};
    // The leading space and the capitals in the first host are deliberate: the dialog is expected
    // to offer it as "aardmud.org". North gets an entry for both servers below, so it offers both
    // hosts.
    model->server_hosts = [] {
      return std::vector<modals::ServerHost>{{"Aardwolf", " AardMUD.org"}, {"Dune", "localhost"}};
    };
    (void)model->scopes.set_atlas_entry(kNorth, "Aardwolf", true);
    (void)model->scopes.set_atlas_entry(kNorth, "Dune", true);
  }
  Update apply(Message m) { return update(*model, std::move(m)); }
  Update apply(modals::ShareAtlasMessage m) { return apply(message::ShareAtlas{std::move(m)}); }
  // Null when no modal is open or when another kind is. The pointer leads into the model, so fetch
  // it again after a message that may replace or close the modal.
  ShareAtlasDialog* dialog() { return model->modal ? std::get_if<ShareAtlasDialog>(&*model->modal) : nullptr; }
  // Opens the dialog and answers its friends load by hand, with the dialog's own generation so
  // that the result is accepted. The grants are left loading. A failed ASSERT here ends this
  // helper but not the test that called it.
  void open_loaded(const map::AtlasId& atlas) {
    (void)apply(message::OpenShareAtlas{atlas});
    ASSERT_NE(dialog(), nullptr);
    (void)apply(sa::FriendsLoaded{dialog()->generation, std::vector<modals::FriendView>{
                                                             friend_of(kBob, "bob"), friend_of(kCarol, "carol")}});
  }

  cloud::api::CredentialSource credentials;
};

TEST_F(ShareAtlasDialogTest, OpensForCloudFoldersWithTheirHostsUnticked) {
  (void)apply(message::OpenShareAtlas{kAttic});
  // Attic is in local_atlas_ids, so the request ends in a notice and no dialog.
  EXPECT_FALSE(model->modal.has_value());
  EXPECT_EQ(model->notices,
            std::vector<std::string>{"“Attic” must be in the cloud first: only cloud folders can be shared."});

  const Update u = apply(message::OpenShareAtlas{kNorth});
  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(u.task.effects().size(), 2U) << "friends and grants load together";
  EXPECT_EQ(dialog()->atlas_name, "North");
  EXPECT_TRUE(dialog()->is_owner);
  // Hosts are trimmed and put in lower case, so " AardMUD.org" becomes "aardmud.org". Both start
  // as false: naming a server to the grantee takes a deliberate tick.
  EXPECT_EQ(dialog()->host_hints,
            (std::vector<modals::HostHintChoice>{{"aardmud.org", false}, {"localhost", false}}));

  (void)apply(message::OpenShareAtlas{map::AtlasId{mapper::uuid_of(53)}});
  EXPECT_EQ(dialog()->atlas_name, "this folder");
  EXPECT_FALSE(dialog()->is_owner);
}

TEST_F(ShareAtlasDialogTest, SecretsAndAdminAreTheOwnersToGiveAndASubmitSendsWhatWasChosen) {
  struct Case {
    const char* what;
    map::AtlasId atlas;
    bool secrets_sent;
    bool admin_sent;
  };
  (void)model->scopes.set_atlas_entry(kTheirs, "Dune", true);
  // Theirs was given a Dune entry just above, so that both cases offer "localhost" and the tick
  // further down has a box to act on.
  const Case cases[] = {
      {"the owner gives them by ticking their boxes", kNorth, true, true},
      {"anyone else cannot", kTheirs, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The second case opens over the first one's dialog, which is still sharing. The new dialog
    // has to start without that state, or its own submit would be held back.
    open_loaded(c.atlas);
    // Reshare is left out of the list on purpose, so the check on can_reshare shows that none of
    // the other four flags switches it on.
    for (GrantFlag f : {GrantFlag::Edit, GrantFlag::Copy, GrantFlag::Secrets, GrantFlag::Admin}) {
      (void)apply(sa::FlagChanged{f, true});
    }
    EXPECT_EQ(dialog()->flags.include_secrets, c.secrets_sent);
    EXPECT_EQ(dialog()->flags.can_admin, c.admin_sent);
    EXPECT_FALSE(dialog()->flags.can_reshare) << "each flag stands alone";
    (void)apply(sa::HostHintToggled{"localhost", true});
    EXPECT_TRUE(apply(sa::Submit{}).task.empty()) << "nobody ticked";
    (void)apply(sa::RecipientToggled{mapper::uuid_of(99), true});
    // Requests are built by going through the friend list, so id 99 matches nobody. The empty
    // submit must not mark the dialog as sharing either, because the real submit below would then
    // be refused.
    EXPECT_TRUE(apply(sa::Submit{}).task.empty()) << "a ticked id that is no friend sends nothing";
    (void)apply(sa::RecipientToggled{kCarol, true});
    (void)apply(sa::RecipientToggled{kBob, true});
    // This has to be a copy. Submit changes the live dialog, while the requests are worked out
    // here from the state just before it.
    const ShareAtlasDialog before = *dialog();
    const auto requests = modals::recipient_requests(
        std::get<std::vector<modals::FriendView>>(before.friends), before.recipients, before.atlas_id,
        modals::GrantFlags{true, false, true, c.secrets_sent, c.admin_sent}, modals::checked_host_hints(before.host_hints));
    ASSERT_EQ(requests.size(), 2U);
    // Carol was ticked first and Bob second, yet Bob comes first: the order follows the friend
    // list and not the order of the ticks.
    EXPECT_EQ(requests[0].first, "bob") << "in friend-list order";
    EXPECT_EQ(requests[0].second.host_hints, std::vector<std::string>{"localhost"});
    EXPECT_EQ(std::get<map::AtlasId>(requests[0].second.scope), c.atlas);
    const Update sent = apply(sa::Submit{});
    // Two recipients still make one task. Their outcomes come back together in a single
    // SharesCreated, which is what lets the dialog decide whether all of them succeeded.
    EXPECT_EQ(sent.task.effects().size(), 1U);
    EXPECT_TRUE(dialog()->sharing);
    EXPECT_TRUE(apply(sa::Submit{}).task.empty()) << "one submit at a time";
  }
}

TEST_F(ShareAtlasDialogTest, OutcomesGrantsAndRevokesOfThisDialogAlone) {
  open_loaded(kNorth);
  // Results carry the generation of the dialog that asked for them. The value is kept here because
  // a new dialog at the end of the test has to ignore it.
  const std::uint64_t gen = dialog()->generation;
  (void)apply(sa::GrantsLoaded{gen, CloudError(CloudError::Network{"down"})});
  // No list has arrived yet, so the failure text takes the list's place in the variant. Once a
  // list is there, a failed load goes to the separate error line instead.
  EXPECT_EQ(std::get<std::string>(dialog()->grants), "Network error: down") << "the first load's failure";
  (void)apply(sa::GrantsLoaded{gen, std::vector<ShareGrantRow>{row(1, kNorth, true), row(2, std::nullopt),
                                                               row(3, kTheirs), row(4, kNorth, false, true)}});
  // This reference points into the dialog's state and holds until a load replaces the list, so the
  // checks after later loads fetch the list again.
  const auto& rows = std::get<std::vector<ShareGrantRow>>(dialog()->grants);
  // Of the four rows, 1 and 4 are for North. Row 2 has no folder and row 3 is for Theirs, so both
  // are dropped and the order of the rest is kept.
  ASSERT_EQ(rows.size(), 2U) << "only this folder's grants";
  EXPECT_EQ(modals::grant_rights_text(rows[0].grant), "secrets");
  EXPECT_EQ(modals::grant_rights_text(rows[1].grant), "admin");
  EXPECT_EQ(modals::grant_rights_text(row(5, kNorth).grant), "view");
  (void)apply(sa::GrantsLoaded{gen + 1, std::vector<ShareGrantRow>{}});
  // The empty list sent with gen + 1 would have wiped the two rows had the generation not been
  // compared.
  EXPECT_EQ(std::get<std::vector<ShareGrantRow>>(dialog()->grants).size(), 2U) << "another dialog's load";
  (void)apply(sa::GrantsLoaded{gen, CloudError(CloudError::Network{"again"})});
  EXPECT_EQ(dialog()->error, "Network error: again") << "a later failure keeps the list";

  // Some failed: results shown, the list reloaded, the dialog stays.
  const std::vector<modals::ShareOutcome> mixed = {{"bob", CloudStatus{}},
                                                   {"carol", CloudStatus(CloudError(CloudError::NotFoundOrNoAccess{}))},
                                                   {"dan", CloudStatus(CloudError(CloudError::Network{"reset"}))}};
  Update u = apply(sa::SharesCreated{gen, mixed});
  EXPECT_FALSE(dialog()->done);
  ASSERT_EQ(u.task.effects().size(), 1U) << "only the reload";
  std::vector<std::string> lines;
  for (const auto& o : dialog()->results) lines.push_back(modals::outcome_line(o));
  // A NotFoundOrNoAccess gets the question about friendship, while other errors are spelled out
  // after the name. Here "reset" comes through as "Network error: reset".
  EXPECT_EQ(lines, (std::vector<std::string>{"Shared with bob.", "Couldn't share with carol — are you still friends?",
                                             "Couldn't share with dan — Network error: reset"}));
  // All succeeded: the reload and the auto-close 1.4 s later.
  u = apply(sa::SharesCreated{gen, {{"bob", CloudStatus{}}}});
  EXPECT_TRUE(dialog()->done);
  ASSERT_EQ(u.task.effects().size(), 2U);
  // The delayed close is expected as the first effect and the reload after it, so this check
  // depends on the order in which the update batches them.
  const auto* after = std::get_if<window_kit::Task<Message>::After>(&u.task.effects().front());
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->delay, std::chrono::milliseconds(1400));

  (void)apply(sa::AskRevoke{mapper::uuid_of(1)});
  EXPECT_EQ(apply(sa::ConfirmRevoke{}).task.effects().size(), 1U);
  // No Revoked has been fed back yet, so the first request still counts as running and a second
  // confirmation makes no task.
  EXPECT_TRUE(apply(sa::ConfirmRevoke{}).task.empty()) << "one revoke at a time";
  (void)apply(sa::Revoked{gen, CloudStatus(CloudError(CloudError::NotFoundOrNoAccess{}))});
  EXPECT_EQ(dialog()->error, modals::kRevokeGone);
  // The confirmation is closed by a failed answer too, so the next AskRevoke starts afresh.
  EXPECT_FALSE(dialog()->confirm_revoke);
  (void)apply(sa::AskRevoke{mapper::uuid_of(4)});
  (void)apply(sa::GrantsLoaded{gen, std::vector<ShareGrantRow>{row(1, kNorth)}});
  // Grant 4 was waiting for confirmation and the new list holds grant 1 alone. Keeping the
  // confirmation would offer to revoke a row that is no longer shown.
  EXPECT_FALSE(dialog()->confirm_revoke) << "a reload without the grant ends its confirmation";
  EXPECT_EQ(dialog()->error, modals::kRevokeGone) << "a change's failure stays through the reload it brought";
  (void)apply(sa::GrantsLoaded{gen, CloudError(CloudError::Network{"again"})});
  EXPECT_EQ(dialog()->error, modals::kRevokeGone) << "a reload's failure does not hide the change's";
  (void)apply(sa::AskRevoke{mapper::uuid_of(1)});
  (void)apply(sa::ConfirmRevoke{});
  EXPECT_FALSE(dialog()->error) << "the user's next change takes the line away";
  (void)apply(sa::Revoked{gen, CloudStatus{}});
  (void)apply(sa::GrantsLoaded{gen, CloudError(CloudError::Network{"later"})});
  // The last revoke succeeded, so no change's failure holds the error line and a load's failure
  // may use it again.
  EXPECT_EQ(dialog()->error, "Network error: later");
  (void)apply(sa::GrantsLoaded{gen, std::vector<ShareGrantRow>{}});
  EXPECT_FALSE(dialog()->error) << "a good load clears a load's failure";

  // A newer dialog is not closed by the old one's auto-close.
  (void)apply(message::OpenShareAtlas{kNorth});
  (void)apply(sa::AutoClose{gen});
  // The reopened dialog is for the same folder, so the generation is what tells it from the one
  // that asked to be closed.
  EXPECT_NE(dialog(), nullptr);
}

// The empty TestBody makes the account fixture a concrete class, so a test can hold one as a local
// object beside its own window fixture.
struct Cloud : cloud::api::test::TwoAccounts {
  void TestBody() override {}
};

TEST_F(ShareAtlasDialogTest, AFolderSharedWithTwoFriendsOneOfWhomIsGone) {
  Cloud cloud;
  cloud::api::test::Account carol;
  cloud.sign_in(carol, "carol@example.com", "carol");
  using cloud::api::test::run_awaitable;
  // A friendship takes both halves: Ada asks, then the other account accepts with its own client.
  // Both friendships have to exist before the dialog opens and loads the list.
  for (const cloud::api::test::Account* other : {&cloud.bob, &carol}) {
    ASSERT_TRUE(run_awaitable(cloud.ada.client->send_friend_request(other->id)));
    ASSERT_TRUE(run_awaitable(other->client->accept_friend_request(cloud.ada.id)));
  }
  const map::AtlasId north = cloud.own_atlas(cloud.ada, "North");
  model->atlases = {folder(north, "North", true)};
  (void)model->scopes.set_atlas_entry(north, "Aardwolf", true);
  // A copy of Ada's signed-in client replaces the fixture's, so what the dialog sends reaches the
  // loopback service as Ada's requests. This has to happen before OpenShareAtlas starts the loads.
  model->cloud.client = std::make_shared<cloud::api::CloudApiClient>(*cloud.ada.client);

  send(message::OpenShareAtlas{north});
  ASSERT_NE(dialog(), nullptr);
  // std::get throws if the variant still holds the loading state or an error, so these lines also
  // check that both loads finished well.
  ASSERT_EQ(std::get<std::vector<modals::FriendView>>(dialog()->friends).size(), 2U);
  EXPECT_TRUE(std::get<std::vector<ShareGrantRow>>(dialog()->grants).empty());
  // Carol's account goes after the list came: the service answers 404.
  cloud.service.with_state([&](korvel::test::StandInState& s) {
    // The service keeps ids as text, hence the conversion. The dialog keeps the friend list it
    // loaded earlier, so Carol can still be ticked below and the failure shows up at the submit.
    std::erase_if(s.accounts, [&](const korvel::test::StandInAccount& a) { return a.id == map::uuid_text(carol.id); });
  });
  send(message::ShareAtlas{sa::RecipientToggled{cloud.bob.id, true}});
  send(message::ShareAtlas{sa::RecipientToggled{carol.id, true}});
  send(message::ShareAtlas{sa::FlagChanged{GrantFlag::Edit, true}});
  send(message::ShareAtlas{sa::Submit{}});
  std::vector<std::string> lines;
  for (const auto& o : dialog()->results) lines.push_back(modals::outcome_line(o));
  EXPECT_EQ(lines, (std::vector<std::string>{"Shared with bob.", "Couldn't share with carol — are you still friends?"}));
  // One failure among the two is enough to keep the dialog open, so the user can read who was
  // missed.
  EXPECT_FALSE(dialog()->done);
  const auto& rows = std::get<std::vector<ShareGrantRow>>(dialog()->grants);
  ASSERT_EQ(rows.size(), 1U) << "the list was loaded again";
  EXPECT_EQ(rows.front().grant.grantee_id, cloud.bob.id);
  EXPECT_FALSE(rows.front().grant.host_hints) << "no host was ticked, so none was sent";

  send(message::ShareAtlas{sa::AskRevoke{rows.front().grant.id}});
  send(message::ShareAtlas{sa::ConfirmRevoke{}});
  EXPECT_TRUE(std::get<std::vector<ShareGrantRow>>(dialog()->grants).empty());
  EXPECT_FALSE(dialog()->error);
}

// A revoke whose answer was lost, and one refused: the dialog reads its
// grants again either way, so it lists what the service holds, and the
// failure's line stays through that reload.
TEST_F(ShareAtlasDialogTest, AfterALostOrRefusedRevokeTheListIsReadAgain) {
  Cloud cloud;
  using cloud::api::test::run_awaitable;
  ASSERT_TRUE(run_awaitable(cloud.ada.client->send_friend_request(cloud.bob.id)));
  ASSERT_TRUE(run_awaitable(cloud.bob.client->accept_friend_request(cloud.ada.id)));
  const map::AtlasId north = cloud.own_atlas(cloud.ada, "North");
  model->atlases = {folder(north, "North", true)};
  model->cloud.client = std::make_shared<cloud::api::CloudApiClient>(*cloud.ada.client);
  send(message::OpenShareAtlas{north});
  ASSERT_NE(dialog(), nullptr);
  send(message::ShareAtlas{sa::RecipientToggled{cloud.bob.id, true}});
  // No flag is ticked, so this is a plain share. It succeeds in full, and the rest of the test
  // relies on the delayed close not having taken the dialog away.
  send(message::ShareAtlas{sa::Submit{}});
  // Returns a fresh copy on each call, so a reload between two calls cannot leave a dangling
  // reference.
  const auto listed = [&] { return std::get<std::vector<ShareGrantRow>>(dialog()->grants); };
  ASSERT_EQ(listed().size(), 1U);
  const boost::uuids::uuid grant = listed().front().grant.id;

  // Refused: the grant is still there and still listed, with the reason.
  cloud.service.fail("DELETE", "/shares/", korvel::test::HttpReply::json(500, R"({"error":"database busy"})"), 1);
  send(message::ShareAtlas{sa::AskRevoke{grant}});
  send(message::ShareAtlas{sa::ConfirmRevoke{}});
  ASSERT_TRUE(dialog()->error);
  // The service's own reason has to reach the user. The text is searched and not compared whole,
  // so the words around it may change.
  EXPECT_NE(dialog()->error->find("database busy"), std::string::npos) << *dialog()->error;
  EXPECT_EQ(listed().size(), 1U);

  // Lost: the service revoked it, the list read again shows it gone, and
  // the line says the service may have done it.
  cloud.service.lose_answer("DELETE", "/shares/");
  send(message::ShareAtlas{sa::AskRevoke{grant}});
  send(message::ShareAtlas{sa::ConfirmRevoke{}});
  EXPECT_TRUE(listed().empty()) << "no second Revoke to meet \"already gone\"";
  ASSERT_TRUE(dialog()->error);
  EXPECT_NE(dialog()->error->find("may have done it"), std::string::npos) << *dialog()->error;
}

}  // namespace
}  // namespace korvel::ui::map_editor_window
