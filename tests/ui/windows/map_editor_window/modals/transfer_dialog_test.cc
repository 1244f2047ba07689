// The transfer dialog over the window's update: which maps it opens for,
// each message's effect and the work it returns, and an offer made to a
// friend through the loopback cloud service.

#include <gtest/gtest.h>

#include "cloud/api/cloud_api_client.h"
#include "cloud/api/two_accounts.h"
#include "ui/windows/map_editor_window/modals/transfer_update.h"
#include "ui/windows/map_editor_window/window_fixture.h"

namespace korvel::ui::map_editor_window {
namespace {

using cloud::api::CloudError;
using mapper::area_id;
using cloud::api::CloudResult;
using cloud::api::TransferView;
using modals::TransferDialog;
using modals::TransferSubject;
namespace transfer = modals::transfer;
using Effects = std::vector<window_kit::Task<Message>::Effect>;

// Fixed ids for the tests that talk to no service; the loopback test uses the ids of its own
// accounts.
const boost::uuids::uuid kAda = mapper::uuid_of(201);
const boost::uuids::uuid kBob = mapper::uuid_of(202);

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

class TransferDialogTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    // Requests are built, never sent: the tests look at the work returned.
    model->cloud.client = std::make_shared<cloud::api::CloudApiClient>("http://127.0.0.1:9", credentials);
  }
  // Returns the update with its task unrun, so a test can inspect the work and then supply
  // whatever answer it likes. The fixture's send, used in the last test, runs the work as well.
  Update apply(Message m) { return update(*model, std::move(m)); }
  Update apply(modals::TransferMessage m) { return apply(message::Transfer{std::move(m)}); }
  // Null when no modal is open or another kind is. The tests ask again after a message, because
  // the modal it points into may have been closed or replaced.
  TransferDialog* dialog() { return model->modal ? std::get_if<TransferDialog>(&*model->modal) : nullptr; }

  cloud::api::CredentialSource credentials;
};

// True for exactly one effect that is an Await. An empty task, a delayed message or two requests
// at once all fail it.
bool awaits_once(const Update& u) {
  return u.task.effects().size() == 1 &&
         std::holds_alternative<window_kit::Task<Message>::Await>(u.task.effects().front());
}

TEST_F(TransferDialogTest, OpensOnlyForMapsAndFoldersTheCloudHolds) {
  shared(3, "Keep", map::AreaAccess{.is_owner = true, .can_edit = true});
  // Both folders are owned, so ownership cannot explain the different outcomes below; only Attic
  // is also listed among the local ids.
  model->atlases = {folder(map::AtlasId{mapper::uuid_of(50)}, "North", true),
                    folder(map::AtlasId{mapper::uuid_of(51)}, "Attic", true)};
  model->local_atlas_ids = {map::AtlasId{mapper::uuid_of(51)}};
  struct Case {
    const char* what;
    Message open;
    std::optional<TransferSubject> subject;  // none: refused with the notice
    std::string notice;
  };
  // Area 1 is refused for lacking an access record, while Attic is refused for its local id.
  // Folder 52 is in neither list and still opens, since only a local id bars a folder, and its
  // name is left empty.
  const Case cases[] = {
      {"a map of this device has no access record",
       message::OpenTransferArea{area_id(1)},
       std::nullopt,
       "“Area 1” must be in the cloud first: only cloud maps can be transferred."},
      {"a folder of this device",
       message::OpenTransferAtlas{map::AtlasId{mapper::uuid_of(51)}},
       std::nullopt,
       "“Attic” must be in the cloud first: only cloud folders can be transferred."},
      {"a cloud map", message::OpenTransferArea{area_id(3)},
       TransferSubject{TransferSubject::Kind::Area, area_id(3).value, "Keep"}, ""},
      {"a cloud folder", message::OpenTransferAtlas{map::AtlasId{mapper::uuid_of(50)}},
       TransferSubject{TransferSubject::Kind::Atlas, mapper::uuid_of(50), "North"}, ""},
      {"a folder not in the list keeps an empty name", message::OpenTransferAtlas{map::AtlasId{mapper::uuid_of(52)}},
       TransferSubject{TransferSubject::Kind::Atlas, mapper::uuid_of(52), ""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Modal and notices are cleared for each case; otherwise a dialog left by one case could pass
    // for the result of the next.
    model->modal.reset();
    model->notices.clear();
    const Update u = apply(c.open);
    if (!c.subject) {
      EXPECT_FALSE(model->modal.has_value());
      // A refusal must end before the friend list is asked for, so an empty task is part of the
      // rule and not just a missing dialog.
      EXPECT_TRUE(u.task.empty()) << "nothing about the map goes to the service";
      EXPECT_EQ(model->notices, std::vector<std::string>{c.notice});
      continue;
    }
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->subject, *c.subject);
    // The dialog opens at once in its loading state; the friends arrive later as a message of
    // their own.
    EXPECT_TRUE(std::holds_alternative<modals::FriendsLoading>(dialog()->friends));
    EXPECT_TRUE(awaits_once(u)) << "the friend list loads";
    EXPECT_TRUE(model->notices.empty());
  }
}


TEST_F(TransferDialogTest, EachMessageChangesTheDialogAndReturnsItsWork) {
  shared(3, "Keep", map::AreaAccess{.is_owner = true, .can_edit = true});
  (void)apply(message::OpenTransferArea{area_id(3)});
  ASSERT_NE(dialog(), nullptr);
  // Answers carry this number and count only for the dialog that has it. The rows use gen - 1 to
  // play the answer meant for an earlier dialog.
  const std::uint64_t gen = dialog()->generation;
  // Bob has no nickname, so the list that is stored and compared holds both forms of a friend.
  const std::vector<modals::FriendView> friends = {friend_of(kAda, "Ada"), friend_of(kBob, std::nullopt)};
  TransferView made;
  made.to_user_id = kBob;
  struct Row {
    const char* what;
    modals::TransferMessage message;
    std::function<void(const TransferDialog&)> check;
    // None is the default, so a row that names no work also asserts that the message returned
    // none.
    enum class Work : std::uint8_t { None, Await, AutoClose } work = Work::None;
  };
  // The rows share one dialog, so their order matters: each starts from the state the one before
  // left. The first offer sets `sending`, the refusal clears it, the retry sets it again and the
  // network error clears it. Only the last offer succeeds. The early auto-close sits between two
  // offers, while `sent` is still false, to show that a matching generation alone does not close
  // the dialog.
  const std::vector<Row> rows = {
      {"a load for an older dialog is not this one's",
       transfer::FriendsLoaded{gen - 1, std::vector<modals::FriendView>{}},
       [](const TransferDialog& d) { EXPECT_TRUE(std::holds_alternative<modals::FriendsLoading>(d.friends)); }},
      {"a failed load shows its text", transfer::FriendsLoaded{gen, CloudError(CloudError::Network{"down"})},
       [](const TransferDialog& d) { EXPECT_EQ(std::get<std::string>(d.friends), "Network error: down"); }},
      {"a list replaces it", transfer::FriendsLoaded{gen, friends},
       [&](const TransferDialog& d) { EXPECT_EQ(std::get<std::vector<modals::FriendView>>(d.friends), friends); }},
      {"send without a friend chosen does nothing", transfer::Send{},
       [](const TransferDialog& d) { EXPECT_FALSE(d.sending); }},
      {"the filter is kept as typed", transfer::FilterChanged{"  AD "},
       [](const TransferDialog& d) { EXPECT_EQ(d.filter, "  AD "); }},
      {"choosing a friend", transfer::FriendSelected{kBob},
       [](const TransferDialog& d) { EXPECT_EQ(d.selected, kBob); }},
      {"choosing them again keeps them", transfer::FriendSelected{kBob},
       [](const TransferDialog& d) { EXPECT_EQ(d.selected, kBob); }},
      {"send starts one offer", transfer::Send{}, [](const TransferDialog& d) { EXPECT_TRUE(d.sending); },
       Row::Work::Await},
      {"a second press while it runs sends nothing", transfer::Send{},
       [](const TransferDialog& d) { EXPECT_TRUE(d.sending); }},
      {"a refusal names who may transfer what",
       transfer::OfferSent{gen, {}, CloudError(CloudError::NotFoundOrNoAccess{})},
       [](const TransferDialog& d) {
         EXPECT_FALSE(d.sending);
         EXPECT_EQ(d.error, modals::kTransferRefused);
         EXPECT_EQ(d.selected, kBob) << "the friend stays chosen for a retry";
       }},
      {"a retry clears the error", transfer::Send{},
       [](const TransferDialog& d) {
         EXPECT_TRUE(d.sending);
         EXPECT_FALSE(d.error);
       },
       Row::Work::Await},
      {"another failure shows its own text", transfer::OfferSent{gen, {}, CloudError(CloudError::Network{"reset"})},
       [](const TransferDialog& d) { EXPECT_EQ(d.error, "Network error: reset"); }},
      {"an auto-close before the offer went through closes nothing", transfer::AutoClose{gen},
       [](const TransferDialog& d) { EXPECT_FALSE(d.sent); }},
      {"again", transfer::Send{}, [](const TransferDialog&) {}, Row::Work::Await},
      {"a made offer confirms and closes 1.6 s later", transfer::OfferSent{gen, {}, made},
       [](const TransferDialog& d) { EXPECT_TRUE(d.sent); }, Row::Work::AutoClose},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Update u = apply(row.message);
    // No row may close the dialog, not even the early auto-close or the successful offer, which
    // only schedules the closing.
    ASSERT_NE(dialog(), nullptr);
    row.check(*dialog());
    switch (row.work) {
      case Row::Work::None: EXPECT_TRUE(u.task.empty()); break;
      case Row::Work::Await: EXPECT_TRUE(awaits_once(u)); break;
      case Row::Work::AutoClose: {
        ASSERT_EQ(u.task.effects().size(), 1U);
        // The close is a delayed message, not a request, so it is checked by its parts: the delay,
        // then the message that will be delivered.
        const auto* after = std::get_if<window_kit::Task<Message>::After>(&u.task.effects().front());
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->delay, std::chrono::milliseconds(1600));
        const auto* close = std::get_if<message::Transfer>(&after->message);
        ASSERT_NE(close, nullptr);
        // The scheduled message must carry this dialog's generation, or it could not be told from
        // one that belongs to a later dialog.
        EXPECT_EQ(std::get<transfer::AutoClose>(close->message).generation, gen);
        break;
      }
    }
  }
  (void)apply(transfer::AutoClose{gen});
  // The same message that did nothing in the table closes the dialog now, because `sent` is set.
  // No notice is left, since the dialog showed each outcome itself.
  EXPECT_FALSE(model->modal.has_value());
  EXPECT_TRUE(model->notices.empty());
}

TEST_F(TransferDialogTest, ResultsOfAClosedOrReplacedDialogNeverTouchTheNewOneAndAnOfferStillTellsItsOutcome) {
  shared(3, "Keep", map::AreaAccess{.is_owner = true, .can_edit = true});
  shared(4, "Tower", map::AreaAccess{.is_owner = true, .can_edit = true});
  (void)apply(message::OpenTransferArea{area_id(3)});
  const std::uint64_t first = dialog()->generation;
  (void)apply(transfer::FriendsLoaded{first, std::vector<modals::FriendView>{friend_of(kBob, "Bob")}});
  (void)apply(transfer::FriendSelected{kBob});
  (void)apply(transfer::Send{});
  // Left at its defaults: here it matters only that the offer succeeded, not what the answer
  // holds.
  TransferView made;
  // Closed while the offer was on its way.
  (void)apply(message::CloseModal{});
  (void)apply(transfer::OfferSent{first, {TransferSubject::Kind::Area, area_id(3).value, "Keep"}, made});
  // With the dialog gone, the outcome becomes a notice. Its map name comes from the subject
  // carried in the message, as no open dialog could supply it.
  EXPECT_EQ(model->notices,
            std::vector<std::string>{"Offer sent. “Keep” transfers when they accept it from their Friends panel."});
  // A new dialog: the old one's late answers, its auto-close among them, leave it be.
  (void)apply(message::OpenTransferArea{area_id(4)});
  const std::uint64_t second = dialog()->generation;
  // Closing must not let the number be used again, or late answers for the first map would be
  // taken for the second's.
  EXPECT_NE(first, second);
  (void)apply(transfer::FriendsLoaded{first, CloudError(CloudError::Network{"late"})});
  // Had the late error been accepted, the friends would now hold its text and no longer be
  // loading.
  EXPECT_TRUE(std::holds_alternative<modals::FriendsLoading>(dialog()->friends));
  (void)apply(transfer::FriendsLoaded{second, std::vector<modals::FriendView>{friend_of(kBob, "Bob")}});
  (void)apply(transfer::FriendSelected{kBob});
  (void)apply(transfer::Send{});
  (void)apply(transfer::OfferSent{second, {TransferSubject::Kind::Area, area_id(4).value, "Tower"}, made});
  ASSERT_TRUE(dialog()->sent);
  // Emptied so that the comparison below sees only what the old offer's refusal adds.
  model->notices.clear();
  (void)apply(transfer::AutoClose{first});
  // This dialog has sent its own offer and would close on a matching message, so the generation is
  // the only thing that keeps it open.
  EXPECT_NE(dialog(), nullptr) << "a stale auto-close never closes a newer dialog";
  (void)apply(transfer::OfferSent{first, {TransferSubject::Kind::Area, area_id(3).value, "Keep"},
                                  CloudError(CloudError::NotFoundOrNoAccess{})});
  EXPECT_TRUE(dialog()->sent) << "the old offer's refusal is not the new dialog's";
  // The refusal still reaches the user, under the name of the map it concerns, “Keep”, although
  // the open dialog is for “Tower”.
  EXPECT_EQ(model->notices, std::vector<std::string>{"Couldn't offer “Keep”: " + std::string(modals::kTransferRefused)});
  (void)apply(transfer::AutoClose{second});
  // The same kind of message with the current generation does close it, so the stale one was
  // turned away by its number.
  EXPECT_FALSE(model->modal.has_value());
}

// An owner's cloud map offered to a friend through the loopback service.
struct TwoAccounts : cloud::api::test::TwoAccounts {
  void TestBody() override {}
};

TEST_F(TransferDialogTest, AnOfferToAFriendReachesTheServiceAndTheDialogClosesItself) {
  TwoAccounts cloud;
  // The dialog offers friends to choose from, so the two must be friends before it opens: Ada
  // asks, then Bob accepts.
  ASSERT_TRUE(cloud::api::test::run_awaitable(cloud.ada.client->send_friend_request(cloud.bob.id)));
  ASSERT_TRUE(cloud::api::test::run_awaitable(cloud.bob.client->accept_friend_request(cloud.ada.id)));
  const map::AreaId keep = cloud.own_area(cloud.ada, "Keep");
  auto doc = mapper::area_doc(9, {mapper::room(1, "Hall")});
  // The local map gets the id of the service's map; with the id from area_doc, the offer would
  // name an area Ada does not have there.
  doc.area.id = keep;
  doc.area.name = "Keep";
  doc.area.access = map::AreaAccess{.is_owner = true, .can_edit = true};
  backend->put_area(doc);
  load();
  // Replaces the client from SetUp, whose address is never meant to be reached, with one made from
  // Ada's, before the first message needs it.
  model->cloud.client = std::make_shared<cloud::api::CloudApiClient>(*cloud.ada.client);

  // send also runs the friend request and feeds its answer back, so the list can be read straight
  // after.
  send(message::OpenTransferArea{keep});
  ASSERT_NE(dialog(), nullptr);
  // A reference into the open dialog, good only until its friends are replaced or it closes; it is
  // not used after the choice is sent.
  const auto& friends = std::get<std::vector<modals::FriendView>>(dialog()->friends);
  ASSERT_EQ(friends.size(), 1U);
  EXPECT_EQ(modals::friend_label(friends.front()), "bob");
  send(message::Transfer{transfer::FriendSelected{cloud.bob.id}});
  // The offer's answer comes back with the auto-close after it, which the
  // fixture does not run: the dialog confirms until the delay has passed.
  send(message::Transfer{transfer::Send{}});
  ASSERT_NE(dialog(), nullptr);
  EXPECT_TRUE(dialog()->sent) << dialog()->error.value_or("");
  // Counted at the service, so an offer sent twice would show here even if the dialog looked
  // right.
  EXPECT_EQ(cloud.service.count("POST", "/areas/" + keep.to_string() + "/transfer"), 1U);
  // Asked with Bob's client, which proves that the offer arrived on his side and not just that
  // Ada's request was answered.
  auto offered = cloud::api::test::run_awaitable(cloud.bob.client->transfers(cloud::api::TransferDirection::Received));
  ASSERT_TRUE(offered);
  ASSERT_EQ(offered->size(), 1U);
  EXPECT_EQ(offered->front().area_id, keep);
  // Delivered by hand in place of the timer, with the open dialog's own generation, as any other
  // number would be ignored.
  send(message::Transfer{transfer::AutoClose{dialog()->generation}});
  EXPECT_FALSE(model->modal.has_value());
}

}  // namespace
}  // namespace korvel::ui::map_editor_window
