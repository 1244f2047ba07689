// Secret marks from the inspector: only the marks that change are sent,
// they show at once, a refusal puts them back, and the bulk buttons count
// what changed.

#include "ui/windows/map_editor_window/inspector/inspector_fixture.h"

namespace korvel::ui::map_editor_window::inspector {
namespace {

using mapper::uuid_of;

TEST_F(InspectorModel, AToggleMarksAtOnceAndSendsOnlyWhatChanges) {
  show(kCloud, {MapEntity::of_room(2)});
  ASSERT_TRUE(secret_marks_offered(*model));
  send(msg::RoomSecretToggled{{true}});
  ASSERT_EQ(route->sent.size(), 1u);
  EXPECT_EQ(route->sent[0].first, kCloud);
  EXPECT_EQ(route->sent[0].second.rooms, std::vector<map::RoomNumber>{2});
  EXPECT_TRUE(route->sent[0].second.secret);
  EXPECT_TRUE(room_of(kCloud, 2)->is_secret);
  EXPECT_TRUE(model->inspector.secret);
  EXPECT_EQ(model->seen_rev, area(kCloud)->rev());
  EXPECT_TRUE(model->commands.empty());  // marks stay out of the history

  // Room 1 is secret already: nothing goes out, no text shows.
  show(kCloud, {MapEntity::of_room(1)});
  send(msg::RoomSecretToggled{{true}});
  EXPECT_EQ(route->sent.size(), 1u);
  EXPECT_FALSE(model->inspector.secret_notice);
  EXPECT_FALSE(model->inspector.secret_error);
}

TEST_F(InspectorModel, ARefusedMarkIsPutBackWithItsReason) {
  struct Case {
    cloud::api::CloudError error;
    std::string shown;
  };
  const Case cases[] = {
      {cloud::api::CloudError::NotFoundOrNoAccess{}, "You can't change secrets here."},
      {cloud::api::CloudError::Network{"connection reset"},
       cloud::api::CloudError(cloud::api::CloudError::Network{"connection reset"}).display()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    route->answer = c.error;
    show(kCloud);
    ASSERT_EQ(model->inspector.area_properties.size(), 1u);
    send(msg::AreaPropertySecretToggled{{0, true}});
    EXPECT_FALSE(area(kCloud)->properties().at("keeper").is_secret);
    EXPECT_FALSE(model->inspector.area_properties[0].secret);
    EXPECT_EQ(model->inspector.secret_error, c.shown);
    // The error outlives refills until the next request clears it.
    resync_inspector(*model);
    EXPECT_EQ(model->inspector.secret_error, c.shown);
  }
  // A failed unmark makes the room secret again.
  show(kCloud, {MapEntity::of_room(1)});
  send(msg::RoomSecretToggled{{false}});
  EXPECT_TRUE(room_of(kCloud, 1)->is_secret);
  EXPECT_TRUE(model->inspector.secret);
  EXPECT_TRUE(area(kCloud)->has_secrets());
}

TEST_F(InspectorModel, TheBulkButtonsCountWhatChanged) {
  route->answer = SecretMarksCounts{.rooms = 2, .exits = 0, .labels = 1};
  show(kCloud, {MapEntity::of_room(1), MapEntity::of_room(2)});
  send(msg::MarkSelectionSecret{{true}});
  ASSERT_EQ(route->sent.size(), 1u);
  // Room 1 was secret already.
  EXPECT_EQ(route->sent[0].second.rooms, std::vector<map::RoomNumber>{2});
  EXPECT_EQ(model->inspector.secret_notice, "2 rooms, 1 label marked secret");
  // Everything marked already: "Nothing changed" without a request.
  send(msg::MarkSelectionSecret{{true}});
  EXPECT_EQ(route->sent.size(), 1u);
  EXPECT_EQ(model->inspector.secret_notice, "Nothing changed");
  // Nothing selected: nothing at all.
  model->inspector.secret_notice.reset();
  show(kCloud);
  send(msg::MarkSelectionSecret{{false}});
  EXPECT_FALSE(model->inspector.secret_notice);
}

// A map that lives only on this device has no marks to keep from anyone.
TEST_F(InspectorModel, AnAreaWithoutAnAccessRecordSendsNothing) {
  show(kArea, {MapEntity::of_room(1)});
  EXPECT_FALSE(secret_marks_offered(*model));
  send(msg::RoomSecretToggled{{true}});
  send(msg::ExitSecretToggled{{0, true}});
  send(msg::MarkSelectionSecret{{true}});
  EXPECT_TRUE(route->sent.empty());
  EXPECT_FALSE(room_of(kArea, 1)->is_secret);
  EXPECT_FALSE(model->inspector.secret_notice);
}

// The device's and the session's tiers give their maps a full access
// record: the tier, not the record, keeps their marks from being offered.
TEST_F(InspectorModel, AMapOfThisDeviceOrSessionWithAFullRecordSendsNothing) {
  const map::AreaAccess full{true, true, true, true, true, true};
  for (const std::uint8_t n : {std::uint8_t{4}, std::uint8_t{5}}) {
    auto doc = mapper::area_doc(n, {mapper::room(1, "Attic")});
    doc.area.access = full;
    backend->put_area(doc);
  }
  backend->set_local({mapper::area_id(4)});
  backend->set_ephemeral({mapper::area_id(5)});
  load();
  for (const std::uint8_t n : {std::uint8_t{4}, std::uint8_t{5}}) {
    SCOPED_TRACE(n);
    const AreaId shown = mapper::area_id(n);
    show(shown, {MapEntity::of_room(1)});
    EXPECT_FALSE(secret_marks_offered(*model));
    send(msg::RoomSecretToggled{{true}});
    EXPECT_TRUE(route->sent.empty());
    EXPECT_FALSE(room_of(shown, 1)->is_secret);
  }
  // The service's own map still offers them.
  show(kCloud, {MapEntity::of_room(2)});
  EXPECT_TRUE(secret_marks_offered(*model));
}

TEST_F(InspectorModel, LocalMarksKeepTheAreasSecretFlagTrue) {
  const mapper::AreaPtr before = area(kCloud);
  SecretMarksRequest r;
  r.rooms = {1};
  r.area_properties = {"keeper"};
  apply_marks_locally(*mapper, kCloud, r, false);
  EXPECT_FALSE(room_of(kCloud, 1)->is_secret);
  EXPECT_FALSE(area(kCloud)->has_secrets());
  EXPECT_GT(area(kCloud)->rev(), before->rev());
  apply_marks_locally(*mapper, kCloud, r, true);
  EXPECT_TRUE(area(kCloud)->has_secrets());
  EXPECT_TRUE(area(kCloud)->properties().at("keeper").is_secret);
  // Labels, shapes and exits of another area.
  SecretMarksRequest other;
  other.labels = {uuid_of(21)};
  other.exits = {uuid_of(12)};
  apply_marks_locally(*mapper, kArea, other, true);
  EXPECT_TRUE(area(kArea)->labels().front().is_secret);
  EXPECT_TRUE(exit_of(1, uuid_of(12)).is_secret);
  EXPECT_FALSE(exit_of(1, uuid_of(11)).is_secret);
  EXPECT_TRUE(area(kArea)->has_secrets());
  // An area not loaded: nothing happens.
  apply_marks_locally(*mapper, mapper::area_id(9), other, true);
}

TEST(SecretMarksNotice, NamesEachKindThatChanged) {
  struct Case {
    SecretMarksCounts counts;
    bool mark;
    const char* text;
  };
  const Case cases[] = {
      {{.rooms = 2, .exits = 1}, true, "2 rooms, 1 exit marked secret"},
      {{.labels = 1}, false, "1 label unmarked"},
      {{}, true, "Nothing changed"},
      {{.shapes = 3, .room_properties = 1, .area_properties = 2}, true,
       "3 shapes, 1 room property, 2 area properties marked secret"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_marks_notice(c.counts, c.mark), c.text);
}

}  // namespace
}  // namespace korvel::ui::map_editor_window::inspector
