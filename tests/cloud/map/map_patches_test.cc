// Applying patches to rooms, exits, labels and shapes, and the bodies that
// carry label and shape patches.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "base/json/pretty_writer.h"
#include "cloud/map/map_json.h"
#include "cloud/map/map_patches.h"
#include "cloud/map/patch_json.h"
#include "cloud/map/uuid_text.h"

namespace korvel::map {
namespace {

// Applies patches to sample records and writes patches as JSON, comparing with a whole expected
// record or with exact text. A field left unset in a patch keeps the target's value, and most
// unset fields are written as null. Label and shape patches return a changed copy, while exit and
// room patches change their target in place. The helper here dereferences the parsed id unchecked,
// so it must be given a valid UUID text.
AreaId area(const char* text) { return AreaId{*parse_uuid_text(text)}; }

// Most fields get a distinct value, so that a patch resetting one it does not hold shows up when
// the whole record is compared.
Label sample_label() {
  Label l;
  l.id = *parse_uuid_text("0a1b2c3d-0000-4000-8000-0000000000b1");
  l.level = 1;
  l.x = 2.5F;
  l.width = 6.0F;
  l.height = 1.0F;
  l.text = "Market";
  l.color = "white";
  l.background_color = "black";
  l.font_size = 12;
  l.font_weight = 400;
  return l;
}

TEST(LabelUpdatesTest, ChangesOnlyWhatThePatchHolds) {
  const Label label = sample_label();
  EXPECT_EQ(LabelUpdates{}.apply(label), label);

  LabelUpdates text_only;
  text_only.text = "Bazaar";
  Label expected = label;
  expected.text = "Bazaar";
  EXPECT_EQ(text_only.apply(label), expected);
  EXPECT_EQ(text_only.text, std::optional<std::string>("Bazaar")) << "the copying form keeps the patch";
  // The call on an rvalue comes last, since it may move the text out of the patch; nothing reads
  // text_only after it.
  EXPECT_EQ(std::move(text_only).apply(label), expected);

  LabelUpdates all;
  all.level = -2;
  all.x = 1.0F;
  all.y = 2.0F;
  all.width = 3.0F;
  all.height = 4.0F;
  all.horizontal_alignment = HorizontalAlignment::Right;
  all.vertical_alignment = VerticalAlignment::Bottom;
  // A present empty text is not the same as an unset field: it replaces "Market", and the empty
  // background colour below replaces "black".
  all.text = "";
  all.color = "red";
  all.background_color = "";
  all.font_size = 20;
  all.font_weight = 700;
  all.is_secret = true;
  const Label changed = all.apply(label);
  EXPECT_EQ(changed.id, label.id);
  EXPECT_EQ(changed.text, "") << "a present empty text is stored";
  EXPECT_EQ(changed.background_color, "");
  EXPECT_EQ(changed.level, -2);
  EXPECT_EQ(changed.font_weight, 700);
  EXPECT_TRUE(changed.is_secret);
}

// An unset colour in a patch already means "keep", which leaves no value that would remove a
// shape's colour. The nearest a patch gets is the empty text, which is stored as a present colour.
TEST(ShapeUpdatesTest, ColoursBecomePresentButNeverAbsent) {
  Shape shape;
  shape.background_color = "#123456";
  ShapeUpdates stroke_only;
  stroke_only.stroke_color = "";
  const Shape changed = stroke_only.apply(shape);
  EXPECT_EQ(changed.background_color, std::optional<std::string>("#123456")) << "absent in the patch: kept";
  EXPECT_EQ(changed.stroke_color, std::optional<std::string>(""));
  auto json = write_json(changed, JsonLayout::Compact);
  ASSERT_TRUE(json);
  // The empty colour has to survive writing too, as an empty string and not as null or a dropped
  // member.
  EXPECT_NE(json->find(R"("stroke_color":"")"), std::string::npos) << *json;
  EXPECT_EQ(ShapeUpdates{}.apply(shape), shape);
}

// Every destination field is set, and so are to_unknown and the token beside them, so that a test
// can see both what clearing removes and what it leaves.
Exit sample_exit() {
  Exit e;
  e.from_direction = ExitDirection::North;
  e.to_area_id = area("0a1b2c3d-0000-4000-8000-0000000000a1");
  e.to_room_number = 4;
  e.to_direction = ExitDirection::South;
  e.to_unknown = true;
  e.to_area_token = "tok";
  return e;
}

TEST(ExitUpdatesTest, DestinationFieldsChangeOneByOneOrAllClear) {
  {
    ExitUpdates p;
    p.to_direction = ExitDirection::West;
    Exit e = sample_exit();
    p.apply_to(e);
    Exit expected = sample_exit();
    // Only the direction differs from the sample: area, room number and the other fields must come
    // through unchanged, which comparing the whole exit proves.
    expected.to_direction = ExitDirection::West;
    EXPECT_EQ(e, expected);
  }
  {
    ExitUpdates p;
    p.clear_to = true;
    p.to_room_number = 9;  // ignored: clear_to wins
    p.to_area_id = area("0a1b2c3d-0000-4000-8000-0000000000a2");
    Exit e = sample_exit();
    p.apply_to(e);
    EXPECT_FALSE(e.to_area_id);
    EXPECT_FALSE(e.to_room_number);
    EXPECT_FALSE(e.to_direction);
    EXPECT_TRUE(e.to_unknown) << "left to whoever applies the patch";
    EXPECT_EQ(e.to_area_token, std::optional<std::string>("tok"));
  }
  {
    ExitUpdates p;
    p.to_area_id = area("0a1b2c3d-0000-4000-8000-0000000000a2");
    p.path = "";
    p.weight = 3.0F;
    p.style = ExitStyle::Stub;
    Exit e = sample_exit();
    p.apply_to(e);
    EXPECT_EQ(e.to_area_id, area("0a1b2c3d-0000-4000-8000-0000000000a2"));
    EXPECT_EQ(e.to_room_number, std::optional<RoomNumber>(4)) << "a new area keeps the room number";
    EXPECT_EQ(e.weight, 3.0F);
    EXPECT_EQ(e.style, ExitStyle::Stub);
  }
  Exit untouched = sample_exit();
  ExitUpdates{}.apply_to(untouched);
  EXPECT_EQ(untouched, sample_exit());
}

// The empty text is never an external id: setting it clears.
TEST(RoomUpdatesTest, ExternalIdKeepsClearsOrSets) {
  // Each change is applied to a room whose external id is "vnum:1"; `after` is the id then
  // expected, with nullopt for none.
  struct Row {
    const char* name;
    ExternalIdChange change;
    std::optional<std::string> after;
  };
  const Row rows[] = {
      {"keep", ExternalIdChange::keep(), "vnum:1"},
      {"clear", ExternalIdChange::clear(), std::nullopt},
      {"set", ExternalIdChange::set("vnum:2"), "vnum:2"},
      {"set empty", ExternalIdChange::set(""), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RoomWithDetails room;
    room.external_id = "vnum:1";
    // Title and tags are filled only to show that a patch changing the external id leaves them
    // alone.
    room.title = "Gate";
    room.tags = {"SHOP"};
    RoomUpdates p;
    p.external_id = row.change;
    p.apply_to(room);
    EXPECT_EQ(room.external_id, row.after);
    EXPECT_EQ(room.title, "Gate");
    EXPECT_EQ(room.tags, TagSet{"SHOP"});
  }
  // The empty text counts as clearing as soon as the change is built, not just once it is applied
  // to a room.
  EXPECT_TRUE(ExternalIdChange::set("").clears());
}

// The text is compared exactly, so the order of the members counts as well. The secret mark is
// left out when unset, but a set false is written, as the second half shows.
TEST(PatchJsonTest, LabelPatchWritesEveryFieldButAnAbsentSecretMark) {
  LabelUpdates p;
  p.text = "Bazaar";
  // A failed write turns into the empty text here, which fails the comparison instead of
  // dereferencing an error.
  EXPECT_EQ(write_label_updates(p).value_or(""),
            R"({"level":null,"x":null,"y":null,"width":null,"height":null,"horizontal_alignment":null,)"
            R"("vertical_alignment":null,"text":"Bazaar","color":null,"background_color":null,"font_size":null,)"
            R"("font_weight":null})");
  // The same patch is filled further, so "Bazaar" is expected again below. A whole float keeps its
  // decimal point: 3.0F is written as 3.0.
  p.x = 3.0F;
  p.vertical_alignment = VerticalAlignment::Center;
  p.is_secret = false;
  EXPECT_EQ(write_label_updates(p).value_or(""),
            R"({"level":null,"x":3.0,"y":null,"width":null,"height":null,"horizontal_alignment":null,)"
            R"("vertical_alignment":"Center","text":"Bazaar","color":null,"background_color":null,)"
            R"("font_size":null,"font_weight":null,"is_secret":false})");
}

// The field border_radius is sent under the name "radius", between shape_type and stroke_width.
// Unlike the other unset fields it is dropped and not written as null.
TEST(PatchJsonTest, ShapePatchSendsTheRadiusOnlyWhenGiven) {
  ShapeUpdates p;
  EXPECT_EQ(write_shape_updates(p).value_or(""),
            R"({"level":null,"x":null,"y":null,"width":null,"height":null,"background_color":null,)"
            R"("stroke_color":null,"shape_type":null,"stroke_width":null})");
  p.border_radius = 4.0F;
  p.shape_type = ShapeType::RoundedRectangle;
  EXPECT_EQ(write_shape_updates(p).value_or(""),
            R"({"level":null,"x":null,"y":null,"width":null,"height":null,"background_color":null,)"
            R"("stroke_color":null,"shape_type":"RoundedRectangle","radius":4.0,"stroke_width":null})");
}

// A non-finite value would be sent as null, which the service takes for
// "unchanged": the write refuses instead.
TEST(PatchJsonTest, RefusesFloatsThatAreNotFinite) {
  LabelUpdates label;
  label.width = std::numeric_limits<float>::infinity();
  auto l = write_label_updates(label);
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().message(), "Cannot write a label patch: a number is not finite");
  ShapeUpdates shape;
  shape.stroke_width = std::nanf("");
  EXPECT_FALSE(write_shape_updates(shape));
}

// Each helper is called twice within one object, once with a value and once with nullopt, so the
// keys repeat. That is fine here because the text is only compared, never parsed. The area id goes
// in with upper-case digits and comes out in lower case.
TEST(PatchJsonTest, ExitDestinationMembers) {
  json::PrettyWriter out(json::PrettyWriter::Layout::Compact);
  out.begin_object();
  write_to_area_id_member(out, area("0A1B2C3D-0000-4000-8000-0000000000A1"));
  write_to_room_number_member(out, -7);
  write_style_member(out, std::nullopt);
  write_to_area_id_member(out, std::nullopt);
  write_to_room_number_member(out, std::nullopt);
  write_style_member(out, ExitStyle::Meandering);
  out.end_object();
  EXPECT_EQ(std::move(out).finish().value_or(""),
            R"({"to_area_id":"0a1b2c3d-0000-4000-8000-0000000000a1","to_room_number":-7,"style":null,)"
            R"("to_area_id":null,"to_room_number":null,"style":"Meandering"})");
}

}  // namespace
}  // namespace korvel::map
