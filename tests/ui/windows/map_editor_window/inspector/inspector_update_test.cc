// The inspector's messages through the window's update over a real mapper:
// what each leaves in the buffers, in the map and in the undo history.

#include <functional>
#include <string>

#include "ui/windows/map_editor_window/inspector/inspector_fixture.h"

namespace korvel::ui::map_editor_window::inspector {
namespace {

using mapper::uuid_of;

// Each test shows an area with a selection, which fills the text buffers in model->inspector, then
// sends messages as the window would. A text that parses goes on to the mapper as an undoable
// command, and one that does not parse stays in its buffer. Successive edits of the same selection
// merge into one history entry, so the entry counts depend on what ran before and some tests clear
// model->commands first. Undo changes the map and then refills the buffers from it, so both sides
// are compared after it.
TEST_F(InspectorModel, TypingALevelDigitByDigitIsOneUndoStep) {
  show(kArea, {MapEntity::of_room(1)});
  // Read from the map because undo must return to this level, not to the 1 that the first
  // keystroke commits.
  const std::int32_t before = room_of(kArea, 1)->level;
  send(msg::LevelChanged{{"1"}});
  send(msg::LevelChanged{{"12"}});
  // Both texts parse, so the level goes from its old value to 1 and then to 12, yet the second
  // commit merges into the first entry.
  EXPECT_EQ(room_of(kArea, 1)->level, 12);
  EXPECT_EQ(undo_entries(), 1u);
  // Text that does not parse stays in the field and changes nothing.
  send(msg::LevelChanged{{"12a"}});
  EXPECT_EQ(model->inspector.level, "12a");
  EXPECT_EQ(room_of(kArea, 1)->level, 12);
  // One undo skips the intermediate 1. It also overwrites the rejected "12a" in the buffer, since
  // the refill takes the map's value.
  send(message::Undo{});
  EXPECT_EQ(room_of(kArea, 1)->level, before);
  EXPECT_EQ(model->inspector.level, std::to_string(before));
}

// Each text either commits (one more undo entry, or a merge into the last)
// or stays in its buffer alone; the views' "invalid value" note uses the
// same checks.
TEST_F(InspectorModel, FieldTextsCommitOnlyWhenTheyParse) {
  // A row pairs a text with the one entity whose field it edits; make wraps the text in that
  // field's message.
  struct Case {
    const char* what;
    MapEntity selected;
    std::function<inspector::Message(std::string)> make;
    std::string text;
    bool commits;
  };
  // The three ids must exist in kArea: with a missing entity, the rows that expect no commit would
  // pass without testing the parser.
  const MapEntity room = MapEntity::of_room(1);
  const MapEntity label = MapEntity::of_label(uuid_of(21));
  const MapEntity shape = MapEntity::of_shape(uuid_of(31));
  const auto level = [](std::string t) { return inspector::Message{msg::LevelChanged{{std::move(t)}}}; };
  const auto x = [](std::string t) { return inspector::Message{msg::XChanged{{std::move(t)}}}; };
  const auto color = [](std::string t) { return inspector::Message{msg::ColorChanged{{std::move(t)}}}; };
  // The 0 is the row of the exit being edited, so room 1 needs at least one exit.
  const auto weight = [](std::string t) { return inspector::Message{msg::ExitWeightChanged{{0, std::move(t)}}}; };
  const auto to_room = [](std::string t) { return inspector::Message{msg::ExitToRoomChanged{{0, std::move(t)}}}; };
  const auto font = [](std::string t) { return inspector::Message{msg::LabelFontSizeChanged{{std::move(t)}}}; };
  const auto text_color = [](std::string t) { return inspector::Message{msg::LabelColorChanged{{std::move(t)}}}; };
  // The 2 picks the width out of the label's bounds; 0 picks x, as the undo test further down
  // shows.
  const auto width = [](std::string t) { return inspector::Message{msg::LabelBoundsChanged{{std::move(t), 2}}}; };
  const auto stroke = [](std::string t) { return inspector::Message{msg::ShapeStrokeWidthChanged{{std::move(t)}}}; };
  const auto fill = [](std::string t) { return inspector::Message{msg::ShapeFillChanged{{std::move(t)}}}; };
  // Whole numbers take a sign but no blanks, and 2147483648 is one past the largest int32.
  // Decimals take an exponent or a bare leading point, but 1e39 overflows a float and infinities
  // and NaN are refused in any case of letters. "-0" passes the stroke width's check because it
  // equals zero, while "-0.5" is below it. An empty text depends on the field: a room colour and a
  // shape fill may be cleared, a label's text colour may not.
  const Case cases[] = {
      {"level", room, level, "-7", true},
      {"level", room, level, " 5", false},
      {"level", room, level, "+", false},
      {"level", room, level, "1.5", false},
      {"level", room, level, "2147483648", false},
      {"x", room, x, "1e3", true},
      {"x", room, x, ".5", true},
      {"x", room, x, "1,5", false},
      {"x", room, x, "inf", false},
      {"x", room, x, "-Infinity", false},
      {"x", room, x, "NaN", false},
      {"x", room, x, "1e39", false},
      {"x", room, x, "", false},
      {"colour", room, color, "", true},
      {"colour", room, color, "#zz", false},
      {"weight", room, weight, "0", true},
      {"weight", room, weight, "-1", false},
      {"weight", room, weight, "nan", false},
      {"target room", room, to_room, " 5 ", true},
      {"target room", room, to_room, "5x", false},
      {"font size", label, font, "+12", true},
      {"font size", label, font, "0", false},
      {"font size", label, font, "12.5", false},
      {"text colour", label, text_color, "", false},
      {"text colour", label, text_color, "red", true},
      {"width", label, width, "INF", false},
      {"stroke width", shape, stroke, "-0", true},
      {"stroke width", shape, stroke, "-0.5", false},
      {"stroke width", shape, stroke, "infinity", false},
      {"fill", shape, fill, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " '" + c.text + "'");
    show(kArea, {c.selected});
    // Without this an accepted text could merge into the previous row's entry or add to it, and
    // the expected count of exactly 0 or 1 would mean nothing.
    model->commands.clear();
    send(c.make(c.text));
    EXPECT_EQ(undo_entries(), c.commits ? 1u : 0u);
  }
}

// A merged entry has to remember the old value of each field it covers, not just of the field
// edited last.
TEST_F(InspectorModel, UndoOfAMergedGroupRestoresEveryFieldOfIt) {
  show(kArea, {MapEntity::of_room(1)});
  const float x0 = room_of(kArea, 1)->x;
  const float y0 = room_of(kArea, 1)->y;
  send(msg::XChanged{{"5"}});
  send(msg::YChanged{{"7"}});
  // Two different fields of the same room still share an entry, so the single undo below must put
  // back x and y together.
  EXPECT_EQ(undo_entries(), 1u);
  EXPECT_EQ(room_of(kArea, 1)->x, 5.0F);
  EXPECT_EQ(room_of(kArea, 1)->y, 7.0F);
  send(message::Undo{});
  EXPECT_EQ(room_of(kArea, 1)->x, x0);
  EXPECT_EQ(room_of(kArea, 1)->y, y0);
  send(message::Redo{});
  EXPECT_EQ(room_of(kArea, 1)->x, 5.0F);
  EXPECT_EQ(room_of(kArea, 1)->y, 7.0F);

  // A label's x then width: both come back.
  show(kArea, {MapEntity::of_label(uuid_of(21))});
  send(msg::LabelBoundsChanged{{"9", 0}});
  send(msg::LabelBoundsChanged{{"0", 2}});
  // Returns a fresh copy of the label on each call; a copy kept from before the edits would not
  // show what undo did.
  const auto label = [&] { return area(kArea)->labels().front(); };
  EXPECT_EQ(label().x, 9.0F);
  EXPECT_FLOAT_EQ(label().width, 0.1F);  // floored
  send(message::Undo{});
  EXPECT_EQ(label().x, 3.0F);
  // The old width of 0 lies below the 0.1 floor that typed values get, so undo must restore it as
  // it was and not floor it.
  EXPECT_EQ(label().width, 0.0F);
}

TEST_F(InspectorModel, ExitCommitsCarryTheWholeExit) {
  show(kArea, {MapEntity::of_room(1)});
  // Rows are sorted by id: row 0 is the exit east to room 2, row 1 the one up.
  ASSERT_EQ(model->inspector.exits.size(), 2u);
  // Messages name an exit by its row while the map is checked by id, so this ties the two together
  // before any edit relies on it.
  ASSERT_EQ(model->inspector.exits[0].id, uuid_of(11));

  // The second toggle must keep the first one's change: if it were built from the exit as it was
  // before, is_hidden would fall back to false.
  send(msg::ExitHiddenToggled{{0, true}});
  send(msg::ExitLockedToggled{{0, true}});
  EXPECT_EQ(undo_entries(), 1u);
  EXPECT_TRUE(exit_of(1, uuid_of(11)).is_hidden);
  EXPECT_TRUE(exit_of(1, uuid_of(11)).is_locked);
  send(message::Undo{});
  EXPECT_FALSE(exit_of(1, uuid_of(11)).is_hidden);
  EXPECT_FALSE(exit_of(1, uuid_of(11)).is_locked);

  // Emptying the target room clears the whole destination, buffers too.
  send(msg::ExitToRoomChanged{{0, "  "}});
  // Two blanks count as empty, unlike "5x" in the table above, which is refused and leaves the
  // destination alone.
  EXPECT_FALSE(exit_of(1, uuid_of(11)).to_room_number);
  EXPECT_FALSE(exit_of(1, uuid_of(11)).to_area_id);
  EXPECT_FALSE(model->inspector.exits[0].to_area);
  send(message::Undo{});
  EXPECT_EQ(exit_of(1, uuid_of(11)).to_room_number, 2);
  EXPECT_EQ(exit_of(1, uuid_of(11)).to_area_id, kArea);

  // A cleared colour is no colour; the style and path stay.
  send(msg::ExitColorChanged{{1, ""}});
  // Accepts both a missing colour and an empty one, since either means that the exit has none.
  EXPECT_EQ(exit_of(1, uuid_of(12)).color.value_or(""), "");
  EXPECT_EQ(exit_of(1, uuid_of(12)).style, map::ExitStyle::Dashed);
  EXPECT_EQ(exit_of(1, uuid_of(12)).path, "up");
  send(message::Undo{});
  EXPECT_EQ(exit_of(1, uuid_of(12)).color, "#ff0000");

  // A row past the end does nothing.
  model->commands.clear();
  // "3" would parse as a weight, so the zero count comes from the row check: the room has two
  // exits and row 5 is not among them.
  send(msg::ExitWeightChanged{{5, "3"}});
  send(msg::ExitDeleted{{5}});
  EXPECT_EQ(undo_entries(), 0u);
}

TEST_F(InspectorModel, PropertiesAndTagsEditTheirRowsAtOnce) {
  show(kArea, {MapEntity::of_room(1)});
  ASSERT_EQ(model->inspector.properties.size(), 2u);
  EXPECT_EQ(model->inspector.properties[0].name, "price");

  // A name that exists replaces its row.
  send(msg::NewPropertyNameChanged{{" smell "}});
  send(msg::NewPropertyValueChanged{{"ash"}});
  send(msg::AddProperty{});
  // " smell " is trimmed before it is compared, so it matches the existing row 1 and no third row
  // appears.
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

  // Row 0 is "price", as checked at the top; the replacement above did not move it.
  send(msg::PropertyDeleted{{0}});
  ASSERT_EQ(model->inspector.properties.size(), 1u);
  EXPECT_FALSE(room_of(kArea, 1)->get_property("price"));

  // A tag the room has: no command, and the input that holds it empties.
  model->commands.clear();
  send(msg::NewTagChanged{{" inn "}});
  // The tag is trimmed and compared without regard to case, so " inn " matches the stored "INN".
  send(msg::AddTag{{" inn "}});
  EXPECT_EQ(undo_entries(), 0u);
  EXPECT_TRUE(model->inspector.new_tag.empty());
  send(msg::AddTag{{"dock"}});
  // "dock" is stored in capitals and the list stays sorted, which puts it in front.
  EXPECT_EQ(model->inspector.tags, (std::vector<std::string>{"DOCK", "INN", "SAFE"}));
  send(msg::RemoveTag{{"inn"}});
  EXPECT_EQ(model->inspector.tags, (std::vector<std::string>{"DOCK", "SAFE"}));
  EXPECT_FALSE(room_of(kArea, 1)->has_tag("INN"));
}

// Adding a name that exists changes the value only; building the property anew would silently drop
// its secret mark.
TEST_F(InspectorModel, ARepeatedAreaPropertyKeepsItsOneRowAndItsMark) {
  SecretMarksRequest mark;
  mark.area_properties = {"keeper"};
  // The mark is set before the area is shown, so that the row is filled with it.
  apply_marks_locally(*mapper, kCloud, mark, true);
  show(kCloud);
  send(msg::NewAreaPropertyNameChanged{{"keeper"}});
  send(msg::NewAreaPropertyValueChanged{{"Bea"}});
  send(msg::AddAreaProperty{});
  ASSERT_EQ(model->inspector.area_properties.size(), 1u);
  EXPECT_EQ(model->inspector.area_properties[0], (PropertyRow{"keeper", "Bea", true}));
  // The first comparison sees the row as the edit left it; after this refill the row comes from
  // the map, which shows that the map kept the mark too.
  resync_inspector(*model);
  EXPECT_EQ(model->inspector.area_properties[0], (PropertyRow{"keeper", "Bea", true}));
}

TEST_F(InspectorModel, TheAreaSectionsButtonsSetWhichMapsAreActive) {
  show(kArea);
  // No event reads as an empty set, which fails against the non-empty sets expected below; an
  // event of another kind makes std::get throw.
  const auto disabled = [](const std::optional<Event>& e) {
    return e ? std::get<event::AreaPrefsChanged>(*e).disabled : config::AreaIdSet{};
  };
  // Calls update directly because the returned event is needed as well as the mapper's state.
  Update out = update(*model, message::ToggleAreaActive{kArea});
  EXPECT_FALSE(mapper->is_area_enabled(kArea));
  EXPECT_EQ(disabled(out.event), config::AreaIdSet{kArea});
  // The shared token makes the two areas copies of one map. Choosing kArea then swaps the disabled
  // set from {kArea} to {kOther}.
  model->family_tokens = {{kArea, "fam"}, {kOther, "fam"}};
  out = update(*model, message::UseOnlyThisCopy{kArea});
  EXPECT_TRUE(mapper->is_area_enabled(kArea));
  EXPECT_FALSE(mapper->is_area_enabled(kOther));
  EXPECT_EQ(disabled(out.event), config::AreaIdSet{kOther});
}

TEST_F(InspectorModel, MultipleSelectionAppliesToEveryRoom) {
  show(kArea, {MapEntity::of_room(1), MapEntity::of_room(2), MapEntity::of_label(uuid_of(21))});
  // Typing only fills the buffer, and the apply message does the parsing, so "3a" is refused there
  // and leaves no entry.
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
  // An empty colour is a valid value here and clears the colour of the selected rooms.
  send(msg::MultiColorChanged{{""}});
  send(msg::ApplyMultiColor{});
  EXPECT_EQ(room_of(kArea, 1)->color, "");
  // The single-room fields commit nothing now.
  const std::size_t entries = undo_entries();
  send(msg::TitleChanged{{"Both"}});
  EXPECT_EQ(undo_entries(), entries);
}

// Toggling a different field moves the open picker to it; toggling the field it is already on
// closes it.
TEST_F(InspectorModel, ThePickerCommitsThroughItsFieldsOwnMessage) {
  show(kArea, {MapEntity::of_room(1)});
  send(msg::TogglePicker{color_field::Exit{1}});
  ASSERT_TRUE(model->inspector.picker);
  EXPECT_EQ(*model->inspector.picker, ColorField{color_field::Exit{1}});
  send(msg::TogglePicker{color_field::Room{}});
  EXPECT_EQ(*model->inspector.picker, ColorField{color_field::Room{}});
  // An empty colour starts at mid grey; a drag's end commits one colour.
  EXPECT_EQ(view_kit::to_hex(model->inspector.color_picker.color()), "#808080");
  // The leading flag says whether the drag has ended. With false the hue is kept in the picker and
  // the room is left alone.
  send(msg::Picker{view_kit::Hue{false, 120.0F}});
  EXPECT_EQ(room_of(kArea, 1)->color, "");
  // Full saturation and value with the 120 degree hue from the message before give pure green,
  // #00ff00, in a single commit.
  send(msg::Picker{view_kit::SaturationValue{true, 1.0F, 1.0F}});
  EXPECT_EQ(room_of(kArea, 1)->color, "#00ff00");
  EXPECT_EQ(model->inspector.color, "#00ff00");
  EXPECT_TRUE(model->inspector.picker);
  send(msg::TogglePicker{color_field::Room{}});
  EXPECT_FALSE(model->inspector.picker);
}

TEST_F(InspectorModel, AViewOnlyAreaKeepsTheTypedTextAndCommitsNothing) {
  auto doc = mapper::area_doc(4, {mapper::room(1, "Theirs")});
  // The text "Mine" would be a valid title, so it is can_edit being false that keeps it out of the
  // map.
  doc.area.access = map::AreaAccess{.is_owner = false, .can_edit = false};
  backend->put_area(doc);
  // The document is only in the backend until this load, so it must come before show and room_of
  // use the area.
  load();
  show(mapper::area_id(4), {MapEntity::of_room(1)});
  send(msg::TitleChanged{{"Mine"}});
  EXPECT_EQ(model->inspector.title, "Mine");
  EXPECT_EQ(room_of(mapper::area_id(4), 1)->title, "Theirs");
  EXPECT_EQ(undo_entries(), 0u);
}

}  // namespace
}  // namespace korvel::ui::map_editor_window::inspector
