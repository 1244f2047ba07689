// Whole-area documents as the generator makes them: read from text and from
// a parsed value, written in both layouts and as a script object, and what
// the writer refuses.

#include <cmath>
#include <limits>
#include <set>

#include <gtest/gtest.h>

#include "base/json/json_strict.h"
#include "cloud/map/map_json.h"
#include "support/map_generator.h"

namespace korvel::map {
namespace {

// The text takes two paths back to a record, one straight from the characters and one through a
// parsed value, and each must equal the original. A field that one reader or writer drops shows up
// as an inequality, provided the generator gives it a value other than its default.
TEST(AreaDocumentTest, GeneratedAreaRoundTripsThroughEveryForm) {
  const AreaWithDetails doc = test::generate_area();
  for (const JsonLayout layout : {JsonLayout::Pretty, JsonLayout::Compact}) {
    auto text = write_json(doc, layout);
    ASSERT_TRUE(text) << text.error().message();
    auto from_text = read_json_text<AreaWithDetails>(*text);
    ASSERT_TRUE(from_text) << from_text.error().message();
    EXPECT_EQ(*from_text, doc);
    auto parsed = parse_json(*text);
    ASSERT_TRUE(parsed) << parsed.error().message();
    auto from_value = read_json_value<AreaWithDetails>(*parsed);
    ASSERT_TRUE(from_value) << from_value.error().message();
    EXPECT_EQ(*from_value, doc);
  }
  // A script object has no layout, so this form is checked once, outside the loop.
  auto from_script = read_script_value<AreaWithDetails>(write_script_value(doc));
  ASSERT_TRUE(from_script) << from_script.error().message();
  EXPECT_EQ(*from_script, doc);
}

TEST(AreaDocumentTest, CompactLayoutHasNoWhiteSpaceOutsideTexts) {
  const AreaWithDetails doc = test::generate_area({.columns = 2, .rows = 2, .levels = 1});
  auto compact = write_json(doc, JsonLayout::Compact);
  ASSERT_TRUE(compact);
  auto pretty = write_json(doc, JsonLayout::Pretty);
  ASSERT_TRUE(pretty);
  // Re-dumping the parsed pretty text compactly gives the compact layout.
  EXPECT_EQ(dump_json(*parse_json(*pretty)).size(), compact->size());
  EXPECT_EQ(compact->find('\n'), std::string::npos);
  // The search covers texts too, so it relies on the generated area having no name or description
  // with a colon followed by a space. A line break inside a text would not disturb the search
  // above, because JSON writes it escaped.
  EXPECT_EQ(compact->find(": "), std::string::npos);
}

// Emptiness is written in three ways here: an empty linked_areas or an unset external_id leaves
// its key out, an unset user_id stays as null, and labels and shapes keep their keys though the
// area has none.
TEST(AreaDocumentTest, ScriptObjectKeepsTheKeyOrderAndOmissions) {
  AreaWithDetails doc = test::generate_area({.columns = 1, .rows = 1, .levels = 1, .labels = 0, .shapes = 0});
  doc.linked_areas.clear();
  doc.rooms[0].external_id.reset();
  const ScriptValue v = write_script_value(doc);
  std::vector<std::string> keys;
  for (const auto& p : v.properties()) keys.push_back(p.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "user_id", "atlas_id", "name", "created_at", "rev", "access",
                                            "properties", "rooms", "labels", "shapes"}));
  EXPECT_EQ(v.find("user_id")->kind(), ScriptValue::Kind::Null);
  const ScriptValue& room = v.find("rooms")->elements()[0];
  // find() gives a null pointer for a key that is absent, unlike user_id above, which is present
  // and holds null.
  EXPECT_EQ(room.find("external_id"), nullptr);
  EXPECT_EQ(room.find("x")->kind(), ScriptValue::Kind::Number);
}

// JSON has no form for a float that is not finite, and the readers refuse
// null there: writing such a record would leave a file that cannot be read
// back, so the writer fails instead.
TEST(AreaDocumentTest, WriterRefusesWhatCouldNotBeReadBack) {
  // Two columns give the second room and the exit that the cases below alter. Each case spoils one
  // value in its own copy, so a refusal has a single cause.
  AreaWithDetails doc = test::generate_area({.columns = 2, .rows = 1, .levels = 1});
  AreaWithDetails nan_room = doc;
  nan_room.rooms[1].x = std::nanf("");
  auto nan_text = write_json(nan_room, JsonLayout::Pretty);
  ASSERT_FALSE(nan_text);
  EXPECT_EQ(nan_text.error().message(), "Cannot write AreaWithDetails as JSON: a number is not finite");

  AreaWithDetails infinite_weight = doc;
  // The exit lies a level deeper than the room's own coordinates, so the check has to reach nested
  // records.
  infinite_weight.rooms[0].exits[0].weight = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(write_json(infinite_weight, JsonLayout::Compact));

  AreaWithDetails bad_text = doc;
  // 0xC3 opens a two-byte UTF-8 sequence, and the text ends before the second byte.
  bad_text.rooms[0].title = "caf\xc3";
  auto bad = write_json(bad_text, JsonLayout::Compact);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Cannot write AreaWithDetails as JSON: a text is not valid UTF-8");
}

TEST(AreaDocumentTest, TextReaderRefusesInvalidUtf8) {
  // Joined from pieces because a raw string would keep the escape as four plain characters. The
  // stray byte is the 14th of the line and the closing quote, found where a continuation byte is
  // due, is the 15th, the column reported.
  const std::string text = std::string(R"({"name": "caf)") + "\xc3" + R"(", "value": "x"})";
  auto read = read_json_text<Property>(text);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "invalid UTF-8 in a string at line 1 column 15");
}

TEST(AreaDocumentTest, DeepNestingIsRefused) {
  // The nesting sits under a key that is no part of an area, so the depth limit must hold for
  // values the reader has no field for. The brackets balance, leaving depth as the one thing
  // wrong.
  std::string deep = R"({"properties": [], "rooms": [], "labels": [], "shapes": [], "future": )";
  deep += std::string(200, '[') + std::string(200, ']') + "}";
  auto read = read_json_text<AreaWithDetails>(deep);
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().message().find("recursion limit exceeded"), std::string::npos) << read.error().message();
}

TEST(AreaDocumentTest, RoomRecordOfARoomUpdate) {
  auto value = parse_json(R"({"area_id": "0a1b2c3d-0000-4000-8000-0000000000a1", "room_number": 5,
      "title": "Gate", "description": "", "level": 0, "x": 1, "y": 2, "color": "",
      "created_at": "2025-03-01T18:04:05Z", "external_id": ""})");
  ASSERT_TRUE(value);
  auto room = read_json_value<Room>(*value);
  ASSERT_TRUE(room) << room.error().message();
  EXPECT_EQ(room->room_number, 5);
  // The input has no is_secret key: a missing flag reads as false, whereas a missing created_at is
  // an error below.
  EXPECT_FALSE(room->is_secret);
  EXPECT_FALSE(room->external_id) << "the empty text is no external id";
  (*value).erase("created_at");
  // The same value was accepted a moment ago, so the error can come from nothing but the erased
  // key.
  auto missing = read_json_value<Room>(*value);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "missing field `created_at`");
  // A record may also come as an array of its fields in order; this one stops after three of the
  // eleven.
  auto short_array = read_json_value<Room>(*parse_json(R"(["0a1b2c3d-0000-4000-8000-0000000000a1", 5, "t"])"));
  ASSERT_FALSE(short_array);
  EXPECT_EQ(short_array.error().message(), "invalid length 3, expected struct Room with 11 elements");
}

}  // namespace
}  // namespace korvel::map
