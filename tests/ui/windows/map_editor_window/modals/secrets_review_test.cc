// The review of an area's secrets: how each entity is named from the cached
// map, the unmark request each one makes, the jump to it on the canvas, and
// the review's messages over the window's update, with the optimistic
// unmarking put back when the service refuses.

#include <gtest/gtest.h>

#include "cloud/api/cloud_api_client.h"
#include "cloud/api/two_accounts.h"
#include "cloud/mapper/atlas_cache.h"
#include "ui/windows/map_editor_window/inspector/cloud_secret_marks.h"
#include "ui/windows/map_editor_window/inspector/inspector_fixture.h"
#include "ui/windows/map_editor_window/modals/secrets_update.h"
#include "ui/windows/map_editor_window/window_fixture.h"

namespace korvel::ui::map_editor_window {
namespace {

using cloud::api::CloudError;
using cloud::api::SecretEntityKind;
using cloud::api::SecretMarksRequest;
using mapper::area_id;
using mapper::uuid_of;
using modals::SecretEntity;
using modals::SecretsReview;
namespace secrets = modals::secrets;
using map_widget::MapEntity;

// The area that SetUp fills. Its number must match the one given to area_doc() there.
const map::AreaId kVault = area_id(3);

// The kind decides which fields count: the room number for a room, the id for an exit, label or
// shape, room and name for a room property, and the name alone for an area property. Tests leave a
// needed field out on purpose to reach the fallbacks.
SecretEntity entity(SecretEntityKind kind, std::optional<boost::uuids::uuid> id = std::nullopt,
                    std::optional<map::RoomNumber> room = std::nullopt, std::optional<std::string> name = std::nullopt) {
  return SecretEntity{kind, id, room, std::move(name)};
}

// Puts one map with several kinds of secret into the window's model, with a fake route for the
// marks. Most tests go through apply(), which changes the model and hands the task back unrun, so
// they feed in the service's answers themselves as Loaded and Unmarked messages.
class SecretsReviewTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    // The user's own cloud map: a titled room 1, an untitled room 2 on
    // level 2 with a secret exit, a long label and a shape.
    map::RoomWithDetails hall = mapper::room(1, "Hall");
    // No title, so its label must stop at "Room 2", without a dash and a blank behind it.
    map::RoomWithDetails stair = mapper::room(2, "");
    stair.level = 2;
    map::Exit door = commands::exit_to(uuid_of(70), map::ExitDirection::North, kVault, 1);
    // The exit and room 1 are marked secret here because later tests check that the marks go away
    // and come back.
    door.is_secret = true;
    stair.exits = {door};
    hall.is_secret = true;
    auto doc = mapper::area_doc(3, {hall, stair});
    doc.area.name = "Vault";
    // An area with access set is a cloud map, and is_owner makes it the user's own. Both are
    // needed for the review to open.
    doc.area.access = map::AreaAccess{.is_owner = true, .can_edit = true, .include_secrets = true};
    map::Label exact;
    exact.id = uuid_of(71);
    // Exactly as long as a label's text may be, so it is shown whole.
    exact.text = "abcdefghijklmnopqrstuvwx";  // 24
    exact.level = 1;
    map::Label longer;
    longer.id = uuid_of(72);
    // One character over the limit, so it is cut after x, the 24th, and gets “…”. The two-byte
    // first letter shows that characters are counted: a cut after 24 bytes would already end at w.
    longer.text = "ábcdefghijklmnopqrstuvwxy";  // 25, the first of two bytes
    map::Shape shape;
    shape.id = uuid_of(73);
    shape.x = 2.0F;
    // A whole and a broken coordinate, to check that 2.0 is written as "2" and 2.5 as "2.5".
    shape.y = 2.5F;
    shape.level = -1;
    doc.labels = {exact, longer};
    doc.shapes = {shape};
    backend->put_area(doc);
    load();
    // The client is set so that a load can be asked for. Tests that use apply() only count the
    // effects and never run them, so nothing is sent through it.
    model->cloud.client = std::make_shared<cloud::api::CloudApiClient>("http://127.0.0.1:9", credentials);
    model->secret_marks = route;
    model->editor.set_area(kVault);
  }
  // Runs the update alone. The returned task is for the test to look at; its effects haven't
  // happened.
  Update apply(Message m) { return update(*model, std::move(m)); }
  Update apply(modals::SecretsMessage m) { return apply(message::Secrets{std::move(m)}); }
  // Null when no modal is open or when it is another kind. The pointer leads into the model, so it
  // is fetched anew for each check and not kept across messages.
  SecretsReview* review() { return model->modal ? std::get_if<SecretsReview>(&*model->modal) : nullptr; }
  // Takes the current atlas on each call, so it sees the map as the last message left it. The room
  // must be in kVault, as nothing here is checked for null.
  bool room_secret(map::RoomNumber n) {
    return model->mapper.get_current_atlas()->get_area(kVault)->get_room(n)->is_secret;
  }

  cloud::api::CredentialSource credentials;
  std::shared_ptr<inspector::FakeMarksRoute> route = std::make_shared<inspector::FakeMarksRoute>();
};

TEST_F(SecretsReviewTest, EachEntityIsNamedFromTheCachedMapOrGenerically) {
  const auto& atlas = *model->mapper.get_current_atlas();
  struct Case {
    SecretEntity e;
    map::AreaId area;
    std::string label;
  };
  // What happens when something is missing depends on the kind: an unknown room keeps its number,
  // an unknown exit shows its id, an unknown label or shape is named by its kind alone. A room
  // without a number reads 0. Area 40 isn't in the cache, so even room 1 loses its title there.
  const Case cases[] = {
      {entity(SecretEntityKind::Room, {}, 1), kVault, "Room 1 — Hall"},
      {entity(SecretEntityKind::Room, {}, 2), kVault, "Room 2"},
      {entity(SecretEntityKind::Room, {}, 9), kVault, "Room 9"},
      {entity(SecretEntityKind::Room), kVault, "Room 0"},
      {entity(SecretEntityKind::Room, {}, 1), area_id(40), "Room 1"},
      {entity(SecretEntityKind::Exit, uuid_of(70)), kVault, "Exit North from room 2"},
      {entity(SecretEntityKind::Exit, uuid_of(74)), kVault, "Exit " + boost::uuids::to_string(uuid_of(74))},
      {entity(SecretEntityKind::Exit), kVault, "Exit"},
      {entity(SecretEntityKind::Label, uuid_of(71)), kVault, "Label “abcdefghijklmnopqrstuvwx”"},
      {entity(SecretEntityKind::Label, uuid_of(72)), kVault, "Label “ábcdefghijklmnopqrstuvwx…”"},
      {entity(SecretEntityKind::Label, uuid_of(79)), kVault, "Label"},
      {entity(SecretEntityKind::Shape, uuid_of(73)), kVault, "Shape at (2, 2.5)"},
      {entity(SecretEntityKind::Shape, uuid_of(73)), area_id(40), "Shape"},
      {entity(SecretEntityKind::RoomProperty, {}, 1, "trap"), kVault, "Property “trap” on room 1"},
      {entity(SecretEntityKind::RoomProperty), kVault, "Property “” on room 0"},
      {entity(SecretEntityKind::AreaProperty, {}, {}, "code"), kVault, "Area property “code”"},
  };
  for (const Case& c : cases) EXPECT_EQ(modals::secret_label(atlas, c.area, c.e), c.label);

  // Groups in their fixed order, only the kinds present, rows in list order.
  const auto groups = modals::secret_groups(
      atlas, kVault,
      {entity(SecretEntityKind::AreaProperty, {}, {}, "code"), entity(SecretEntityKind::Room, {}, 2),
       entity(SecretEntityKind::Room, {}, 1), entity(SecretEntityKind::Shape, uuid_of(73))});
  // Headings and indented rows go into one list, so a single comparison covers the grouping, the
  // order and the labels.
  std::vector<std::string> read;
  for (const auto& g : groups) {
    read.push_back(g.heading);
    for (const auto& [label, e] : g.rows) read.push_back("  " + label);
  }
  // The area property was given first and still comes last, because groups have a fixed order.
  // Room 2 stays before room 1, because rows keep the order of the list and aren't sorted by
  // number.
  EXPECT_EQ(read, (std::vector<std::string>{"Rooms", "  Room 2", "  Room 1 — Hall", "Shapes", "  Shape at (2, 2.5)",
                                            "Area properties", "  Area property “code”"}));
}

TEST_F(SecretsReviewTest, TheUnmarkRequestNamesTheOneEntityOrNothing) {
  // Builds the expected request: secret is false, since these requests take marks away, and fill
  // adds the one entity.
  const auto request = [](auto fill) {
    SecretMarksRequest r;
    r.secret = false;
    fill(r);
    return r;
  };
  struct Case {
    const char* what;
    SecretEntity e;
    SecretMarksRequest expected;
  };
  // The last two entities lack a field they need, so the request names nothing at all instead of
  // an entity with an empty id or name.
  const Case cases[] = {
      {"a room", entity(SecretEntityKind::Room, {}, 4), request([](SecretMarksRequest& r) { r.rooms = {4}; })},
      {"an exit", entity(SecretEntityKind::Exit, uuid_of(70)),
       request([](SecretMarksRequest& r) { r.exits = {uuid_of(70)}; })},
      {"a label", entity(SecretEntityKind::Label, uuid_of(71)),
       request([](SecretMarksRequest& r) { r.labels = {uuid_of(71)}; })},
      {"a shape", entity(SecretEntityKind::Shape, uuid_of(73)),
       request([](SecretMarksRequest& r) { r.shapes = {uuid_of(73)}; })},
      {"a room property", entity(SecretEntityKind::RoomProperty, {}, 1, "trap"),
       request([](SecretMarksRequest& r) { r.room_properties = {{1, "trap"}}; })},
      {"an area property", entity(SecretEntityKind::AreaProperty, {}, {}, "code"),
       request([](SecretMarksRequest& r) { r.area_properties = {"code"}; })},
      {"an exit without its id", entity(SecretEntityKind::Exit), request([](SecretMarksRequest&) {})},
      {"a room property without its name", entity(SecretEntityKind::RoomProperty, {}, 1),
       request([](SecretMarksRequest&) {})},
  };
  // Only the entity goes in; no map is needed, so room 4, which the vault lacks, still gets its
  // request.
  for (const Case& c : cases) EXPECT_EQ(modals::unmark_request_for(c.e), c.expected) << c.what;
}

TEST_F(SecretsReviewTest, AJumpGoesToTheEntitysLevelAndSelectsItAlone) {
  struct Case {
    const char* what;
    SecretEntity e;
    std::int32_t level;
    std::vector<MapEntity> selected;
  };
  // An exit or a room property selects the room it belongs to. Two outcomes look alike but differ:
  // an area property has no place on the canvas and empties the selection, while an entity the map
  // lacks leaves both level and selection as they were.
  const Case cases[] = {
      {"a room on the shown level", entity(SecretEntityKind::Room, {}, 1), 0, {MapEntity::of_room(1)}},
      {"an exit on level 2 selects its room", entity(SecretEntityKind::Exit, uuid_of(70)), 2, {MapEntity::of_room(2)}},
      {"a room property selects the room", entity(SecretEntityKind::RoomProperty, {}, 2, "x"), 2,
       {MapEntity::of_room(2)}},
      {"a label", entity(SecretEntityKind::Label, uuid_of(71)), 1, {MapEntity::of_label(uuid_of(71))}},
      {"a shape", entity(SecretEntityKind::Shape, uuid_of(73)), -1, {MapEntity::of_shape(uuid_of(73))}},
      {"an area property empties the selection", entity(SecretEntityKind::AreaProperty, {}, {}, "code"), 0, {}},
      {"a room the map lacks leaves the canvas", entity(SecretEntityKind::Room, {}, 9), 0, {MapEntity::of_room(5)}},
      {"so does an exit it lacks", entity(SecretEntityKind::Exit, uuid_of(79)), 0, {MapEntity::of_room(5)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from level 0 with room 5 selected. No case jumps to room 5, so finding it
    // afterwards means that the jump left the selection alone.
    model->editor.set_level(0);
    model->editor.select(MapEntity::of_room(5));
    // The members are generation, entities, error and area. The area must be kVault, since the
    // jump looks its target up there.
    model->modal = Modal{SecretsReview{1, std::vector<SecretEntity>{c.e}, {}, kVault}};
    (void)apply(secrets::Jump{c.e});
    // Holds for all cases, including those where the map lacks the target.
    EXPECT_FALSE(model->modal.has_value()) << "the review closes";
    EXPECT_EQ(model->editor.level, c.level);
    std::vector<MapEntity> selected(model->editor.selection.entities().begin(), model->editor.selection.entities().end());
    EXPECT_EQ(selected, c.selected);
  }
}

TEST_F(SecretsReviewTest, OpensOnlyForOwnCloudMapsAndLoadsTheList) {
  // The friend's map comes with edit rights and its secrets included, so ownership is the one
  // thing that can keep the review from opening.
  shared(4, "Keep", map::AreaAccess{.is_owner = false, .can_edit = true, .include_secrets = true});
  model->editor.set_area(area_id(1));
  EXPECT_TRUE(apply(message::OpenSecretsReview{}).task.empty());
  EXPECT_FALSE(model->modal.has_value());
  // A map that isn't in the cloud is refused with a notice that names it, and no dialog opens.
  EXPECT_EQ(model->notices,
            std::vector<std::string>{"“Area 1” must be in the cloud first: only cloud maps keep secrets from friends."});
  model->editor.set_area(area_id(4));
  EXPECT_TRUE(apply(message::OpenSecretsReview{}).task.empty());
  EXPECT_FALSE(model->modal.has_value()) << "a map shared with the user";
  model->editor.set_area(kVault);
  const Update u = apply(message::OpenSecretsReview{});
  ASSERT_NE(review(), nullptr);
  EXPECT_EQ(review()->area, kVault);
  // The task hasn't run, so the list stays unset, which the dialog shows as loading.
  EXPECT_FALSE(review()->entities) << "loading";
  EXPECT_EQ(u.task.effects().size(), 1U) << "the list loads";
}

TEST_F(SecretsReviewTest, EachMessageChangesTheReviewAndARefusedUnmarkIsPutBack) {
  (void)apply(message::OpenSecretsReview{});
  // Each answer carries the generation of the review that asked for it. With gen - 1 the answer
  // belongs to an earlier review and must not fill this one.
  const std::uint64_t gen = review()->generation;
  const SecretEntity hall = entity(SecretEntityKind::Room, {}, 1);
  const std::vector<SecretEntity> listed{hall, entity(SecretEntityKind::Exit, uuid_of(70))};
  (void)apply(secrets::Loaded{gen - 1, listed});
  EXPECT_FALSE(review()->entities) << "an older review's list is not this one's";
  (void)apply(secrets::Loaded{gen, CloudError(CloudError::Network{"down"})});
  EXPECT_EQ(review()->error, "Network error: down");
  // A failed load sets the error but not an empty list, which would claim that the area has no
  // secrets.
  EXPECT_FALSE(review()->entities) << "still loading after a failure";
  (void)apply(secrets::Loaded{gen, listed});
  EXPECT_EQ(review()->entities, listed);
  EXPECT_FALSE(review()->error) << "a list clears the error";

  // Unmarked at once, sent, and put back when refused.
  const Update sent = apply(secrets::Unmark{hall});
  // The cached map changes before the service has answered; the one effect counted next is the
  // request itself.
  EXPECT_FALSE(room_secret(1)) << "shown unmarked at once";
  EXPECT_EQ(sent.task.effects().size(), 1U);
  (void)apply(secrets::Unmarked{gen, kVault, modals::unmark_request_for(hall),
                                CloudError(CloudError::Network{"offline"})});
  // The refusal brings back the area and the request, here rooms {1}, and from these the mark is
  // set again. The entry also stays in the list, as the room is still secret.
  EXPECT_TRUE(room_secret(1)) << "secret again after the refusal";
  EXPECT_EQ(review()->error, "Network error: offline");
  EXPECT_EQ(review()->entities, listed) << "the list stays";

  // Accepted, the list reloads while the old one shows.
  (void)apply(secrets::Unmark{hall});
  // A new attempt clears the error of the last one, so an old refusal isn't shown beside a request
  // still under way.
  EXPECT_FALSE(review()->error);
  const Update reload = apply(secrets::Unmarked{gen, kVault, modals::unmark_request_for(hall),
                                                cloud::api::SecretMarksResult{.rooms = 1}});
  EXPECT_FALSE(room_secret(1));
  // The accepted entity isn't taken out of the list by hand. It stays until the reloaded list
  // arrives.
  EXPECT_EQ(reload.task.effects().size(), 1U) << "the list reloads";
  EXPECT_EQ(review()->entities, listed);

  // An answer for a closed review still puts the map back, and shows nowhere.
  (void)apply(secrets::Unmark{entity(SecretEntityKind::Exit, uuid_of(70))});
  (void)apply(message::CloseModal{});
  // The area and the request travel in the message, so the mark can be restored with no review
  // open. The empty task shows that nothing is reloaded for a dialog that is gone.
  const Update late = apply(secrets::Unmarked{gen, kVault, modals::unmark_request_for(entity(SecretEntityKind::Exit, uuid_of(70))),
                                              CloudError(CloudError::Network{"offline"})});
  EXPECT_TRUE(late.task.empty());
  EXPECT_FALSE(model->modal.has_value());
  // Read from the current atlas after the answer; the vault's room 2 has just the one exit, so
  // front() is the door.
  const auto stair = model->mapper.get_current_atlas()->get_area(kVault)->get_room(2);
  EXPECT_TRUE(stair->exits.front().is_secret);
}

// The shared fixture is a gtest class whose TestBody is pure virtual. The empty override makes it
// possible to create one as a plain object inside another test. gtest doesn't call SetUp or
// TearDown on such an object.
struct TwoAccounts : cloud::api::test::TwoAccounts {
  void TestBody() override {}
};

// Here the messages go through send(), which also carries out their effects, so loading, unmarking
// and reloading run against the test service instead of being fed in by hand.
TEST_F(SecretsReviewTest, TheReviewListsTheServicesSecretsAndUnmarksThroughIt) {
  TwoAccounts cloud;
  const map::AreaId hall = cloud.own_area(cloud.ada, "Hall");
  auto doc = mapper::area_doc(9, {mapper::room(1, "Hall"), mapper::room(2, "Vault")});
  // The document takes the id the service gave the map, replacing the one from area_doc().
  // Otherwise the requests would ask for a map the service doesn't have.
  doc.area.id = hall;
  doc.area.name = "Hall";
  doc.area.access = map::AreaAccess{.is_owner = true, .can_edit = true, .include_secrets = true};
  doc.rooms[1].is_secret = true;
  backend->put_area(doc);
  load();
  model->cloud.client = std::make_shared<cloud::api::CloudApiClient>(*cloud.ada.client);
  // Replaces the fake route from SetUp with the real one over the same client, so the unmark
  // reaches the service. It has to come after the client is set.
  model->secret_marks = inspector::cloud_secret_marks_route(model->cloud.client);
  model->editor.set_area(hall);

  send(message::OpenSecretsReview{});
  ASSERT_NE(review(), nullptr);
  // Prints the review's error on failure, since a list that didn't load is explained there.
  ASSERT_TRUE(review()->entities) << review()->error.value_or("");
  std::vector<std::string> read;
  for (const auto& g : modals::secret_groups(*model->mapper.get_current_atlas(), hall, *review()->entities)) {
    read.push_back(g.heading);
    for (const auto& [label, e] : g.rows) read.push_back("  " + label);
  }
  // The two properties aren't in the cached document, so they can only come from the service's
  // list. The title “Vault” is added from the cached map.
  EXPECT_EQ(read, (std::vector<std::string>{"Rooms", "  Room 2 — Vault", "Room properties",
                                            "  Property “trap” on room 1", "Area properties",
                                            "  Area property “vault code”"}));
  send(message::Secrets{secrets::Unmark{entity(SecretEntityKind::Room, {}, 2)}});
  ASSERT_NE(review(), nullptr);
  EXPECT_FALSE(review()->error);
  // Three entries were listed and one was unmarked. The smaller list also proves that the reload
  // ran, because an unmark alone doesn't change it.
  EXPECT_EQ(review()->entities->size(), 2U) << "the vault left the reloaded list";
  // Both sides are checked: the service's own copy of the map, where index 1 is room 2, and then
  // the cached one the window draws.
  EXPECT_FALSE(cloud.maps->area(hall)->rooms[1].is_secret);
  EXPECT_FALSE(model->mapper.get_current_atlas()->get_area(hall)->get_room(2)->is_secret);
}

}  // namespace
}  // namespace korvel::ui::map_editor_window
