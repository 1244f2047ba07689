// The inspector's field commits through the window's update over a real
// mapper: what each text leaves in its buffer, in the map and in the undo
// history.

#include <functional>
#include <string>

#include "ui/windows/map_editor_window/inspector/inspector_fixture.h"

namespace korvel::ui::map_editor_window::inspector {
namespace {

using mapper::uuid_of;

TEST_F(InspectorModel, TypingALevelDigitByDigitIsOneUndoStep) {
  show(kArea, {MapEntity::of_room(1)});
  const std::int32_t before = room_of(kArea, 1)->level;
  send(msg::LevelChanged{{"1"}});
  send(msg::LevelChanged{{"12"}});
  EXPECT_EQ(room_of(kArea, 1)->level, 12);
  EXPECT_EQ(undo_entries(), 1u);
  // Text that does not parse stays in the field and changes nothing.
  send(msg::LevelChanged{{"12a"}});
  EXPECT_EQ(model->inspector.level, "12a");
  EXPECT_EQ(room_of(kArea, 1)->level, 12);
  send(message::Undo{});
  EXPECT_EQ(room_of(kArea, 1)->level, before);
  EXPECT_EQ(model->inspector.level, std::to_string(before));
}

// Each text either commits (one more undo entry, or a merge into the last)
// or stays in its buffer alone; the views' "invalid value" note uses the
// same checks.
TEST_F(InspectorModel, FieldTextsCommitOnlyWhenTheyParse) {
  struct Case {
    const char* what;
    MapEntity selected;
    std::function<inspector::Message(std::string)> make;
    std::string text;
    bool commits;
  };
  const MapEntity room = MapEntity::of_room(1);
  const MapEntity label = MapEntity::of_label(uuid_of(21));
  const MapEntity shape = MapEntity::of_shape(uuid_of(31));
  const auto level = [](std::string t) { return inspector::Message{msg::LevelChanged{{std::move(t)}}}; };
  const auto x = [](std::string t) { return inspector::Message{msg::XChanged{{std::move(t)}}}; };
  const auto color = [](std::string t) { return inspector::Message{msg::ColorChanged{{std::move(t)}}}; };
  const auto weight = [](std::string t) { return inspector::Message{msg::ExitWeightChanged{{0, std::move(t)}}}; };
  const auto to_room = [](std::string t) { return inspector::Message{msg::ExitToRoomChanged{{0, std::move(t)}}}; };
  const auto font = [](std::string t) { return inspector::Message{msg::LabelFontSizeChanged{{std::move(t)}}}; };
  const auto text_color = [](std::string t) { return inspector::Message{msg::LabelColorChanged{{std::move(t)}}}; };
  const auto width = [](std::string t) { return inspector::Message{msg::LabelBoundsChanged{{std::move(t), 2}}}; };
  const auto stroke = [](std::string t) { return inspector::Message{msg::ShapeStrokeWidthChanged{{std::move(t)}}}; };
  const auto fill = [](std::string t) { return inspector::Message{msg::ShapeFillChanged{{std::move(t)}}}; };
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
    model->commands.clear();
    send(c.make(c.text));
    EXPECT_EQ(undo_entries(), c.commits ? 1u : 0u);
  }
}

TEST_F(InspectorModel, UndoOfAMergedGroupRestoresEveryFieldOfIt) {
  show(kArea, {MapEntity::of_room(1)});
  const float x0 = room_of(kArea, 1)->x;
  const float y0 = room_of(kArea, 1)->y;
  send(msg::XChanged{{"5"}});
  send(msg::YChanged{{"7"}});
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
  const auto label = [&] { return area(kArea)->labels().front(); };
  EXPECT_EQ(label().x, 9.0F);
  EXPECT_FLOAT_EQ(label().width, 0.1F);  // floored
  send(message::Undo{});
  EXPECT_EQ(label().x, 3.0F);
  EXPECT_EQ(label().width, 0.0F);
}

TEST_F(InspectorModel, ExitCommitsCarryTheWholeExit) {
  show(kArea, {MapEntity::of_room(1)});
  // Rows are sorted by id: row 0 is the exit east to room 2, row 1 the one up.
  ASSERT_EQ(model->inspector.exits.size(), 2u);
  ASSERT_EQ(model->inspector.exits[0].id, uuid_of(11));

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
  EXPECT_FALSE(exit_of(1, uuid_of(11)).to_room_number);
  EXPECT_FALSE(exit_of(1, uuid_of(11)).to_area_id);
  EXPECT_FALSE(model->inspector.exits[0].to_area);
  send(message::Undo{});
  EXPECT_EQ(exit_of(1, uuid_of(11)).to_room_number, 2);
  EXPECT_EQ(exit_of(1, uuid_of(11)).to_area_id, kArea);

  // A cleared colour is no colour; the style and path stay.
  send(msg::ExitColorChanged{{1, ""}});
  EXPECT_EQ(exit_of(1, uuid_of(12)).color.value_or(""), "");
  EXPECT_EQ(exit_of(1, uuid_of(12)).style, map::ExitStyle::Dashed);
  EXPECT_EQ(exit_of(1, uuid_of(12)).path, "up");
  send(message::Undo{});
  EXPECT_EQ(exit_of(1, uuid_of(12)).color, "#ff0000");

  // A row past the end does nothing.
  model->commands.clear();
  send(msg::ExitWeightChanged{{5, "3"}});
  send(msg::ExitDeleted{{5}});
  EXPECT_EQ(undo_entries(), 0u);
}

}  // namespace
}  // namespace korvel::ui::map_editor_window::inspector
