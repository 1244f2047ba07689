// The inspector's row, tag, multiple-selection, picker and area messages
// through the window's update over a real mapper.

#include <string>

#include "ui/windows/map_editor_window/inspector/inspector_fixture.h"

namespace korvel::ui::map_editor_window::inspector {
namespace {

using mapper::uuid_of;

// Rows are addressed by position: the room starts with price at 0 and smell at 1. The checks
// compare the inspector's rows with the mapper's room, since an edit has to reach both.
TEST_F(InspectorModel, PropertiesAndTagsEditTheirRowsAtOnce) {
  show(kArea, {MapEntity::of_room(1)});
  ASSERT_EQ(model->inspector.properties.size(), 2u);
  EXPECT_EQ(model->inspector.properties[0].name, "price");

  // A name that exists replaces its row.
  send(msg::NewPropertyNameChanged{{" smell "}});
  // The name was typed as " smell " with spaces, so the add has to trim it before looking for an
  // existing row. Without that the size would become 3 instead of staying 2.
  send(msg::NewPropertyValueChanged{{"ash"}});
  send(msg::AddProperty{});
  ASSERT_EQ(model->inspector.properties.size(), 2u);
  EXPECT_EQ(model->inspector.properties[1].value, "ash");
  EXPECT_EQ(room_of(kArea, 1)->get_property("smell"), "ash");
  EXPECT_TRUE(model->inspector.new_property_name.empty());
  EXPECT_TRUE(model->inspector.new_property_value.empty());

  // A blank name keeps both inputs.
  send(msg::NewPropertyNameChanged{{"  "}});
  send(msg::NewPropertyValueChanged{{"3"}});
  send(msg::AddProperty{});
  EXPECT_EQ(model->inspector.new_property_value, "3");

  // Index 0 is price here. Once it goes, smell moves up to index 0, so an index taken before a
  // deletion may name another row afterwards.
  send(msg::PropertyDeleted{{0}});
  ASSERT_EQ(model->inspector.properties.size(), 1u);
  EXPECT_FALSE(room_of(kArea, 1)->get_property("price"));

  // A tag the room has: no command, and the input that holds it empties.
  model->commands.clear();
  send(msg::NewTagChanged{{" inn "}});
  // Tags are compared trimmed and without regard to case: " inn " counts as the INN the room
  // already has. The history was cleared just before, so a count of 0 shows that no command was
  // recorded.
  send(msg::AddTag{{" inn "}});
  EXPECT_EQ(undo_entries(), 0u);
  EXPECT_TRUE(model->inspector.new_tag.empty());
  send(msg::AddTag{{"dock"}});
  // The new tag is stored in capitals and the list is sorted, so "dock" comes first as DOCK rather
  // than last.
  EXPECT_EQ(model->inspector.tags, (std::vector<std::string>{"DOCK", "INN", "SAFE"}));
  send(msg::RemoveTag{{"inn"}});
  EXPECT_EQ(model->inspector.tags, (std::vector<std::string>{"DOCK", "SAFE"}));
  EXPECT_FALSE(room_of(kArea, 1)->has_tag("INN"));
}

TEST_F(InspectorModel, ARowsValueAndItsDeletionReachTheRoomOrTheArea) {
  show(kArea, {MapEntity::of_room(1)});
  send(msg::PropertyValueChanged{{1, "tar"}});
  EXPECT_EQ(model->inspector.properties[1].value, "tar");
  EXPECT_EQ(room_of(kArea, 1)->get_property("smell"), "tar");

  // With no entity selected the inspector holds the area's own properties; here that is the single
  // keeper row the fixture puts in this area.
  show(kCloud);
  send(msg::AreaPropertyValueChanged{{0, "Bea"}});
  EXPECT_EQ(model->inspector.area_properties[0].value, "Bea");
  ASSERT_TRUE(area(kCloud)->properties().contains("keeper"));
  EXPECT_EQ(area(kCloud)->properties().find("keeper")->second.value, "Bea");
  send(msg::AreaPropertyDeleted{{0}});
  EXPECT_TRUE(model->inspector.area_properties.empty());
  EXPECT_FALSE(area(kCloud)->properties().contains("keeper"));
  // An index that no longer names a row does nothing.
  const std::size_t steps = undo_entries();
  // The only row was deleted above, so index 0 is already past the end. Both messages must leave
  // the history at the same length.
  send(msg::AreaPropertyValueChanged{{0, "Cy"}});
  send(msg::AreaPropertyDeleted{{0}});
  EXPECT_EQ(undo_entries(), steps);
}

// The mark is set in the mapper before the area is shown, so the row is loaded as secret. Adding
// the same name again may change the value but must not drop that flag.
TEST_F(InspectorModel, ARepeatedAreaPropertyKeepsItsOneRowAndItsMark) {
  SecretMarksRequest mark;
  mark.area_properties = {"keeper"};
  apply_marks_locally(*mapper, kCloud, mark, true);
  show(kCloud);
  send(msg::NewAreaPropertyNameChanged{{"keeper"}});
  send(msg::NewAreaPropertyValueChanged{{"Bea"}});
  send(msg::AddAreaProperty{});
  ASSERT_EQ(model->inspector.area_properties.size(), 1u);
  EXPECT_EQ(model->inspector.area_properties[0], (PropertyRow{"keeper", "Bea", true}));
  // The refill reads the row from the map again, which shows that the mark survived there and not
  // just in the inspector's buffer.
  resync_inspector(*model);
  EXPECT_EQ(model->inspector.area_properties[0], (PropertyRow{"keeper", "Bea", true}));
}

TEST_F(InspectorModel, TheAreaSectionsButtonsSetWhichMapsAreActive) {
  show(kArea);
  const auto disabled = [](const std::optional<Event>& e) {
    return e ? std::get<event::AreaPrefsChanged>(*e).disabled : config::AreaIdSet{};
  };
  // These messages go straight to update because the fixture's send discards the returned event,
  // and the event is what is checked here.
  Update out = update(*model, message::ToggleAreaActive{kArea});
  EXPECT_FALSE(mapper->is_area_enabled(kArea));
  EXPECT_EQ(disabled(out.event), config::AreaIdSet{kArea});
  // Sharing one token makes the two areas copies of the same map. Choosing kArea then enables it
  // and disables kOther, so the disabled set turns from {kArea} into {kOther}.
  model->family_tokens = {{kArea, "fam"}, {kOther, "fam"}};
  out = update(*model, message::UseOnlyThisCopy{kArea});
  EXPECT_TRUE(mapper->is_area_enabled(kArea));
  EXPECT_FALSE(mapper->is_area_enabled(kOther));
  EXPECT_EQ(disabled(out.event), config::AreaIdSet{kOther});
}

TEST_F(InspectorModel, MultipleSelectionAppliesToEveryRoom) {
  // The label is selected along with the rooms to show that a mixed selection still lets level and
  // colour reach the rooms.
  show(kArea, {MapEntity::of_room(1), MapEntity::of_room(2), MapEntity::of_label(uuid_of(21))});
  // "3a" is not a whole number, so applying it records nothing and neither room changes level.
  send(msg::MultiLevelChanged{{"3a"}});
  send(msg::ApplyMultiLevel{});
  EXPECT_EQ(undo_entries(), 0u);
  send(msg::MultiLevelChanged{{"4"}});
  send(msg::ApplyMultiLevel{});
  EXPECT_EQ(room_of(kArea, 1)->level, 4);
  EXPECT_EQ(room_of(kArea, 2)->level, 4);
  send(msg::MultiColorChanged{{"#00ff00"}});
  send(msg::ApplyMultiColor{});
  EXPECT_EQ(room_of(kArea, 2)->color, "#00ff00");
  // An empty colour is a valid value, unlike a malformed level: applying it clears the rooms'
  // colour.
  send(msg::MultiColorChanged{{""}});
  send(msg::ApplyMultiColor{});
  EXPECT_EQ(room_of(kArea, 1)->color, "");
  // The single-room fields commit nothing now.
  const std::size_t entries = undo_entries();
  send(msg::TitleChanged{{"Both"}});
  EXPECT_EQ(undo_entries(), entries);
}

TEST_F(InspectorModel, ThePickerCommitsThroughItsFieldsOwnMessage) {
  show(kArea, {MapEntity::of_room(1)});
  send(msg::TogglePicker{color_field::Exit{1}});
  ASSERT_TRUE(model->inspector.picker);
  EXPECT_EQ(*model->inspector.picker, ColorField{color_field::Exit{1}});
  // Toggling another field while the picker is open moves it there; toggling the field it already
  // belongs to closes it, as the end of this test shows.
  send(msg::TogglePicker{color_field::Room{}});
  EXPECT_EQ(*model->inspector.picker, ColorField{color_field::Room{}});
  // An empty colour starts at mid grey; a drag's end commits one colour.
  EXPECT_EQ(view_kit::to_hex(model->inspector.color_picker.color()), "#808080");
  // The flag is false while the drag goes on: the picker takes hue 120 but the room stays
  // uncoloured.
  send(msg::Picker{view_kit::Hue{false, 120.0F}});
  EXPECT_EQ(room_of(kArea, 1)->color, "");
  // True ends the drag. Full saturation and value combine with the hue of 120 kept from the step
  // before, giving pure green, #00ff00.
  send(msg::Picker{view_kit::SaturationValue{true, 1.0F, 1.0F}});
  EXPECT_EQ(room_of(kArea, 1)->color, "#00ff00");
  EXPECT_EQ(model->inspector.color, "#00ff00");
  EXPECT_TRUE(model->inspector.picker);
  send(msg::TogglePicker{color_field::Room{}});
  EXPECT_FALSE(model->inspector.picker);
}

// The buffer and the map part ways here: the title field keeps "Mine" while the room stays
// "Theirs" and no undo entry appears.
TEST_F(InspectorModel, AViewOnlyAreaKeepsTheTypedTextAndCommitsNothing) {
  auto doc = mapper::area_doc(4, {mapper::room(1, "Theirs")});
  doc.area.access = map::AreaAccess{.is_owner = false, .can_edit = false};
  backend->put_area(doc);
  load();
  show(mapper::area_id(4), {MapEntity::of_room(1)});
  send(msg::TitleChanged{{"Mine"}});
  EXPECT_EQ(model->inspector.title, "Mine");
  EXPECT_EQ(room_of(mapper::area_id(4), 1)->title, "Theirs");
  EXPECT_EQ(undo_entries(), 0u);
}

}  // namespace
}  // namespace korvel::ui::map_editor_window::inspector
