// Reading map records from the values a script hands over, where they differ
// from JSON: undefined, BigInts, numbers that are not integers or not
// finite, inherited properties, Maps and byte buffers.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "cloud/map/map_json.h"
#include "support/map_generator.h"

namespace korvel::map {
namespace {

// Feeds hand-built script values to the record readers and checks the record, or the exact error
// message, that comes back. Exits are tested by tables: each row changes one field of an otherwise
// valid exit, so a message can only stem from that field. Area documents start from a valid one
// too, but their keys must be own properties or Map entries, while an exit may inherit its fields.
// The short builders keep the rows legible; BigInts are given as digits, so they may exceed any
// built-in integer.
ScriptValue num(double d) { return ScriptValue::number(d); }
ScriptValue str(const char* s) { return ScriptValue::string(s); }
ScriptValue big(const char* digits) { return ScriptValue::bigint(digits); }
ScriptValue yes() { return ScriptValue::boolean(true); }
ScriptValue no() { return ScriptValue::boolean(false); }

// A property given as just a key and a value is an own one; the third member of ScriptProperty
// marks it as inherited.
ScriptValue object(std::vector<ScriptProperty> properties) { return ScriptValue::object(std::move(properties)); }

// An exit's required fields, with `field` replaced or added.
ScriptValue exit_with(const std::string& field, ScriptValue value) {
  std::vector<ScriptProperty> p{
      {"id", str("0a1b2c3d-0000-4000-8000-0000000000e1")},
      {"from_direction", str("North")},
      {"path", str("")},
      {"is_hidden", no()},
      {"is_closed", no()},
      {"is_locked", no()},
      {"weight", num(1)},
      {"command", str("")},
      {"color", str("")},
  };
  // A field already in the list is replaced in place so that no key appears twice: "weight"
  // changes the existing entry, while "to_room_number" is appended as a tenth.
  bool replaced = false;
  for (auto& prop : p) {
    if (prop.key == field) {
      prop.value = value;
      replaced = true;
    }
  }
  if (!replaced) p.push_back({field, std::move(value)});
  return object(std::move(p));
}

struct Row {
  const char* field;
  ScriptValue value;
  const char* error;  // nullptr: the exit reads
};

// An exit that reads although its row expects an error ends the helper, leaving the later rows
// unchecked; the other mismatches let the loop go on.
void check_exit_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.field);
    auto exit = read_script_value<Exit>(exit_with(row.field, row.value));
    if (row.error == nullptr) {
      // The text after the check is evaluated only when the check fails, so error() is not called
      // on an exit that was read.
      EXPECT_TRUE(exit) << exit.error().message();
    } else {
      ASSERT_FALSE(exit);
      EXPECT_EQ(exit.error().message(), row.error);
    }
  }
}

TEST(ScriptValueReadingTest, IntegersAreCutTowardZeroButNeverWrappedOrClamped) {
  // A failed read stays an error and compares unequal to every optional, the empty one included.
  // The null case below therefore passes only if the exit was read and has no room number.
  auto room_number = [](ScriptValue v) -> Result<std::optional<RoomNumber>> {
    auto exit = read_script_value<Exit>(exit_with("to_room_number", std::move(v)));
    if (!exit) return std::unexpected(exit.error());
    return exit->to_room_number;
  };
  // Cutting toward zero gives -3, where rounding down would give -4.
  EXPECT_EQ(room_number(num(-3.9)), std::optional<RoomNumber>(-3));
  // The two ends of the 32-bit range still read: 2^31 - 1 as a number and -2^31 as a BigInt.
  EXPECT_EQ(room_number(num(2147483647)), std::optional<RoomNumber>(2147483647));
  EXPECT_EQ(room_number(big("-2147483648")), std::optional<RoomNumber>(-2147483648));
  EXPECT_EQ(room_number(ScriptValue::null()), std::optional<RoomNumber>());
  // A whole double is named as an integer in the message, while NaN and the infinities are named
  // as floating point. Digits in a string are not converted.
  check_exit_rows({
      {"to_room_number", num(1e12), "invalid value: integer `1000000000000`, expected i32"},
      {"to_room_number", num(std::nan("")), "invalid value: floating point `NaN`, expected i32"},
      {"to_room_number", num(-std::numeric_limits<double>::infinity()),
       "invalid value: floating point `-Infinity`, expected i32"},
      // 2^32 + 5 would have been room 5.
      {"to_room_number", big("4294967301"), "invalid value: BigInt `4294967301`, expected i32"},
      {"to_room_number", str("5"), "invalid type: string \"5\", expected i32"},
  });
}

TEST(ScriptValueReadingTest, FloatsMustBeFinite) {
  // 1e39 is finite as a double but above the largest float, about 3.4e38, so narrowing it would
  // give infinity; the long BigInt is refused for the same reason. The message shows the value as
  // it was handed over.
  check_exit_rows({
      {"weight", num(0.25), nullptr},
      {"weight", big("3"), nullptr},
      {"weight", num(std::nan("")), "invalid value: floating point `NaN`, expected a finite f32"},
      {"weight", num(std::numeric_limits<double>::infinity()),
       "invalid value: floating point `Infinity`, expected a finite f32"},
      {"weight", num(1e39), "invalid value: floating point `1e+39`, expected a finite f32"},
      {"weight", big("10000000000000000000000000000000000000000"),
       "invalid value: BigInt `10000000000000000000000000000000000000000`, expected a finite f32"},
      {"weight", str("1"), "invalid type: string \"1\", expected f32"},
  });
}

TEST(ScriptValueReadingTest, BooleansAreBooleansOnly) {
  // Nothing is converted by truthiness, be it a text or the number 1. Null is a value of the wrong
  // type and not a missing one, so it fails even for is_secret, which has a default.
  check_exit_rows({
      {"is_secret", yes(), nullptr},
      {"is_secret", str("yes"), "invalid type: string \"yes\", expected a boolean"},
      {"is_secret", ScriptValue::null(), "invalid type: null, expected a boolean"},
      {"is_hidden", num(1), "invalid type: integer `1`, expected a boolean"},
      // Undefined is a missing key: the default, or for a required key an error.
      {"is_secret", ScriptValue::undefined(), nullptr},
      {"is_hidden", ScriptValue::undefined(), "missing field `is_hidden`"},
  });
}

TEST(ScriptValueReadingTest, TextsAndEnumerations) {
  // An optional text takes null as absent, whereas a required one accepts strings only.
  // Enumerations go by name, never by number, and an object naming two variants is refused.
  check_exit_rows({
      {"command", num(5), "invalid type: integer `5`, expected a string"},
      {"to_area_token", ScriptValue::null(), nullptr},
      // The object form names the variant by its one own property, whatever its value.
      {"from_direction", object({{"Southwest", num(5)}}), nullptr},
      {"from_direction", object({{"South", yes()}, {"West", yes()}}),
       "invalid value: map, expected map with a single key"},
      {"style", num(0), "invalid type: integer `0`, expected string or map"},
  });
}

TEST(ScriptValueReadingTest, RecordFieldsMayBeInherited) {
  ScriptValue exit = exit_with("weight", num(2));
  ScriptValue with_inherited = object({});
  for (const auto& p : exit.properties()) with_inherited.push_property(p.key, p.value);
  // A class instance whose style comes from its prototype.
  auto props = with_inherited.properties();
  // The fields of exit_with include no style and the default is Normal, so Dashed can only have
  // come from this inherited property.
  props.push_back({"style", str("Dashed"), true});
  auto read = read_script_value<Exit>(ScriptValue::object(props));
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->style, ExitStyle::Dashed);
}

// The flag marks only id, name, created_at and rev as inherited; the four lists stay own
// properties. Tests overwrite entries by position, 0 for the id, 3 for rev and 6 for labels, so
// the order must not change. Extra properties go after these eight and shift none of them.
ScriptValue document_value(std::vector<ScriptProperty> extra, bool inherited_header = false) {
  std::vector<ScriptProperty> p{
      {"id", str("0a1b2c3d-0000-4000-8000-0000000000a1"), inherited_header},
      {"name", str("Town"), inherited_header},
      {"created_at", str("2025-03-01T18:04:05Z"), inherited_header},
      {"rev", num(3), inherited_header},
      {"properties", ScriptValue::array({})},
      {"rooms", ScriptValue::array({})},
      {"labels", ScriptValue::array({})},
      {"shapes", ScriptValue::array({})},
  };
  for (auto& e : extra) p.push_back(std::move(e));
  return ScriptValue::object(std::move(p));
}

TEST(ScriptValueReadingTest, DocumentsReadOwnPropertiesOrMapEntries) {
  EXPECT_TRUE(read_script_value<AreaWithDetails>(document_value({})));
  auto inherited = read_script_value<AreaWithDetails>(document_value({}, true));
  ASSERT_FALSE(inherited);
  // With all four header fields inherited, the error names the first one, id.
  EXPECT_EQ(inherited.error().message(), "missing field `id`");

  // The same pairs as entries of a Map must read like own properties of an object.
  ScriptValue as_map = ScriptValue::map(document_value({}).properties());
  auto from_map = read_script_value<AreaWithDetails>(as_map);
  ASSERT_TRUE(from_map) << from_map.error().message();
  EXPECT_EQ(from_map->area.name, "Town");

  // A key nothing reads is ignored whatever it holds, a BigInt included.
  EXPECT_TRUE(read_script_value<AreaWithDetails>(document_value({{"note", big("5")}})));
  // Undefined is absent, so a required list set to undefined is missing.
  auto props = document_value({}).properties();
  props[6].value = ScriptValue::undefined();
  auto undefined_labels = read_script_value<AreaWithDetails>(ScriptValue::object(props));
  ASSERT_FALSE(undefined_labels);
  EXPECT_EQ(undefined_labels.error().message(), "missing field `labels`");
}

TEST(ScriptValueReadingTest, AreaIdentifiersMayBeByteBuffers) {
  // The length is passed explicitly because the bytes contain zeros: built from the bare literal,
  // the string would end after the first four.
  const std::string bytes("\x0a\x1b\x2c\x3d\x00\x00\x40\x00\x80\x00\x00\x00\x00\x00\x00\xa1", 16);
  ScriptValue doc = document_value({});
  auto props = doc.properties();
  props[0].value = ScriptValue::bytes(bytes);
  auto read = read_script_value<AreaWithDetails>(ScriptValue::object(props));
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->area.id.to_string(), "0a1b2c3d-0000-4000-8000-0000000000a1");
  // Dropping the first byte leaves 15, which must be refused and not padded to 16.
  props[0].value = ScriptValue::bytes(bytes.substr(1));
  auto short_buffer = read_script_value<AreaWithDetails>(ScriptValue::object(props));
  ASSERT_FALSE(short_buffer);
  EXPECT_EQ(short_buffer.error().message(), "invalid length 15, expected a UUID of 16 bytes");
}

// Revisions a script gets back from an export read back in: numbers up to
// 2^53 - 1 (beyond the 32-bit range too) and BigInts beyond.
TEST(ScriptValueReadingTest, RevisionsComeBackFromExports) {
  // The values sit at the edges: 2^32 is the first past 32 bits, 2^53 - 1 the last to be written
  // as a number, and 2^53 + 1 the first integer a double cannot hold. The 64-bit extremes complete
  // the list.
  for (const std::int64_t rev : {std::int64_t{1}, std::int64_t{4294967296}, std::int64_t{9007199254740991},
                                 std::int64_t{9007199254740993}, std::numeric_limits<std::int64_t>::max(),
                                 std::numeric_limits<std::int64_t>::min()}) {
    SCOPED_TRACE(rev);
    AreaWithDetails doc = test::generate_area({.columns = 2, .rows = 1, .levels = 1, .labels = 1, .shapes = 1});
    doc.area.rev = rev;
    // The optional revision takes the same value, and comparing the whole document below covers it
    // as well.
    doc.area.copied_from_rev = rev;
    const ScriptValue exported = write_script_value(doc);
    const ScriptValue* written = exported.find("rev");
    ASSERT_NE(written, nullptr);
    // Beyond 2^53 - 1 on either side of zero, neighbouring integers can share one double, so the
    // export has to switch to a BigInt to keep the revision exact.
    EXPECT_EQ(written->kind(), rev > 9007199254740991 || rev < -9007199254740991 ? ScriptValue::Kind::BigInt
                                                                                  : ScriptValue::Kind::Number);
    auto back = read_script_value<AreaWithDetails>(exported);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, doc);
  }
  ScriptValue doc = document_value({});
  auto props = doc.properties();
  // 2^53 fits a double exactly, but 2^53 + 1 rounds to the same one. The reader cannot tell which
  // was meant, so it refuses the number and asks for a BigInt.
  props[3].value = num(9007199254740992.0);
  auto refused = read_script_value<AreaWithDetails>(ScriptValue::object(props));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "invalid value: floating point `9007199254740992`, expected i64 (beyond 2^53 - 1 an integer must be a "
            "BigInt)");
}

}  // namespace
}  // namespace korvel::map
