// The inspector's refill from the map and its text rules.

#include "ui/windows/map_editor_window/inspector/inspector_fixture.h"

namespace korvel::ui::map_editor_window::inspector {
namespace {

using mapper::uuid_of;

TEST_F(InspectorModel, TheRefillFollowsWhatIsSelected) {
  // Nothing selected: the area's properties only.
  show(kCloud);
  EXPECT_EQ(model->inspector.area_properties, (std::vector<PropertyRow>{{"keeper", "Ann", false}}));
  EXPECT_TRUE(model->inspector.title.empty());

  show(kArea, {MapEntity::of_room(1)});
  const State& s = model->inspector;
  EXPECT_TRUE(s.area_properties.empty());
  EXPECT_EQ(s.title, "Gate");
  EXPECT_EQ(s.level, "0");
  EXPECT_EQ(s.tags, (std::vector<std::string>{"INN", "SAFE"}));
  EXPECT_EQ(s.area_tags, (std::vector<std::string>{"INN", "SAFE"}));
  ASSERT_EQ(s.properties.size(), 2u);
  EXPECT_EQ(s.properties[0].name, "price");
  ASSERT_EQ(s.exits.size(), 2u);
  EXPECT_EQ(s.exits[0].to_room, "2");
  EXPECT_EQ(s.exits[0].weight, "1");
  EXPECT_EQ(s.exits[1].color, "#ff0000");
  EXPECT_TRUE(s.exits[1].to_room.empty());

  show(kArea, {MapEntity::of_label(uuid_of(21))});
  EXPECT_EQ(model->inspector.label.text, "Town");
  EXPECT_EQ(model->inspector.label.x, "3");
  show(kArea, {MapEntity::of_shape(uuid_of(31))});
  EXPECT_EQ(model->inspector.shape.width, "4");
  EXPECT_TRUE(model->inspector.shape.fill.empty());

  // Rooms of two colours are mixed; labels count for nothing.
  map::RoomUpdates red;
  red.color = "#ff0000";
  mapper->upsert_room({kArea, 2}, red);
  show(kArea, {MapEntity::of_room(1), MapEntity::of_room(2)});
  EXPECT_TRUE(model->inspector.multi_color_mixed);
  EXPECT_TRUE(model->inspector.multi_color.empty());
  EXPECT_FALSE(model->inspector.multi_level_mixed);
  EXPECT_EQ(model->inspector.multi_level, "0");
  show(kArea, {MapEntity::of_label(uuid_of(21)), MapEntity::of_shape(uuid_of(31))});
  EXPECT_FALSE(model->inspector.multi_color_mixed);
  EXPECT_TRUE(model->inspector.multi_level.empty());
}

TEST_F(InspectorModel, ARefillClosesThePickerAndKeepsTheSecrecyTexts) {
  show(kArea, {MapEntity::of_room(1)});
  send(msg::TogglePicker{color_field::Room{}});
  model->inspector.secret_error = "refused";
  model->inspector.secret_notice = "Nothing changed";
  model->inspector.title = "typed";
  resync_inspector(*model);
  EXPECT_FALSE(model->inspector.picker);
  EXPECT_EQ(model->inspector.title, "Gate");
  EXPECT_EQ(model->inspector.secret_error, "refused");
  EXPECT_EQ(model->inspector.secret_notice, "Nothing changed");
}

// An edit made elsewhere (here straight through the mapper) reaches the
// buffers on the next tick; the inspector's own edits do not refill them.
TEST_F(InspectorModel, OnlyAChangeFromElsewhereRefillsOnTheTick) {
  show(kArea, {MapEntity::of_room(1)});
  send(msg::TitleChanged{{"Gate "}});
  send(message::Tick{});
  EXPECT_EQ(model->inspector.title, "Gate ");
  map::RoomUpdates moat;
  moat.title = "Moat";
  mapper->upsert_room({kArea, 1}, moat);
  send(message::Tick{});
  EXPECT_EQ(model->inspector.title, "Moat");
}

TEST(InspectorTexts, FloatsAreWrittenShortAndWithoutExponent) {
  EXPECT_EQ(float_text(3.0F), "3");
  EXPECT_EQ(float_text(2.5F), "2.5");
  EXPECT_EQ(float_text(0.1F), "0.1");
  EXPECT_EQ(float_text(-3.0F), "-3");
  // The origin is "0" however it was reached, and "-0" typed is kept as 0.
  EXPECT_EQ(float_text(-0.0F), "0");
  ASSERT_TRUE(parse_number("-0").has_value());
  EXPECT_FALSE(std::signbit(*parse_number("-0")));
  EXPECT_FALSE(std::signbit(*parse_number("-0.0")));
  // What is written reads back as the same float, large or small.
  for (const float f : {0.1F, 1.0F / 3.0F, -1234.5678F, 1e-7F, 1e20F}) {
    EXPECT_EQ(float_text(f).find('e'), std::string::npos);
    EXPECT_EQ(parse_number(float_text(f)), f);
  }
}

TEST(InspectorTexts, ColourBuffersNameTheirFields) {
  State s;
  s.color = "red";
  s.label.background = "blue";
  s.exits.resize(2);
  s.exits[1].color = "#123456";
  EXPECT_EQ(s.color_buffer(color_field::Room{}), "red");
  EXPECT_EQ(s.color_buffer(color_field::LabelBackground{}), "blue");
  EXPECT_EQ(s.color_buffer(color_field::Exit{1}), "#123456");
  EXPECT_EQ(s.color_buffer(color_field::Exit{2}), "");
}

}  // namespace
}  // namespace korvel::ui::map_editor_window::inspector
