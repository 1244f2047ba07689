// Identifiers, times, access fingerprints and the names of enumerations.

#include <gtest/gtest.h>

#include "cloud/map/area.h"
#include "cloud/map/exit.h"
#include "cloud/map/label.h"
#include "cloud/map/shape.h"
#include "cloud/map/utc_time.h"
#include "cloud/map/uuid_text.h"

namespace korvel::map {
namespace {

// Pins down the text forms of the small map values: UUIDs, UTC times, access fingerprints and
// enumeration names. Most tests run through a table, parsing each text and comparing what is
// written back, or the error message, exactly. UUIDs and times are read in several spellings but
// written in one normal form, whereas enumeration names must match to the letter.
TEST(UuidTextTest, ReadsTheFourFormsAndWritesLowerHyphenated) {
  // Five texts for four forms: the hyphenated one appears in both cases. All of them stand for the
  // same id, so a single expected text serves the whole loop.
  const char* forms[] = {
      "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",
      "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D",
      "0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d",
      "{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}",
      "urn:uuid:0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",
  };
  for (const char* text : forms) {
    SCOPED_TRACE(text);
    auto id = parse_uuid_text(text);
    ASSERT_TRUE(id) << id.error().message();
    EXPECT_EQ(uuid_text(*id), "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
  }
}

TEST(AreaIdTest, DisplaysBareAndDebugsWithItsTypeName) {
  // Read from upper case, so both forms show the written lower-case text.
  auto uuid = parse_uuid_text("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
  ASSERT_TRUE(uuid) << uuid.error().message();
  const AreaId id{*uuid};
  EXPECT_EQ(id.to_string(), "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
  EXPECT_EQ(id.debug_string(), "AreaId(0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d)");
  // A default id still has a full text, all zeros, and not an empty one.
  EXPECT_EQ(AreaId{}.debug_string(), "AreaId(00000000-0000-0000-0000-000000000000)");
}

TEST(UuidTextTest, SaysWhatIsWrong) {
  struct Row {
    const char* text;
    const char* message;
  };
  // Without hyphens the total length is judged; with them, the number of groups and then the
  // length of each. Groups are counted from 0 but characters from 1, a leading brace included: the
  // x ending a 36-character text is at 36, and the é after a brace and 35 digits and hyphens is at
  // 37. After urn:uuid: the hyphens are required, so 32 bare digits count as one group.
  const Row rows[] = {
      {"", "UUID parsing failed: invalid length: expected length 32 for simple format, found 0"},
      {"0a1b2c3d4e5f", "UUID parsing failed: invalid length: expected length 32 for simple format, found 12"},
      {"0a1b2c3d-4e5f", "UUID parsing failed: invalid group count: expected 5, found 2"},
      {"0a1b2c3-d4e5f-4a6b-8c7d-9e0f1a2b3c4d",
       "UUID parsing failed: invalid group length in group 0: expected 8, found 7"},
      {"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4dd",
       "UUID parsing failed: invalid group length in group 4: expected 12, found 13"},
      {"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4x",
       "UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` followed by "
       "[0-9a-fA-F-], found `x` at 36"},
      {"{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4é}",
       "UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` followed by "
       "[0-9a-fA-F-], found `é` at 37"},
      {"urn:uuid:0a1b2c3d4e5f4a6b8c7d9e0f1a2b3c4d", "UUID parsing failed: invalid group count: expected 5, found 1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto id = parse_uuid_text(row.text);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().message(), row.message);
  }
}

TEST(UtcTimeTest, ReadsOffsetsAndRelaxedSpellings) {
  struct Row {
    const char* text;
    const char* written;
  };
  // The offset is subtracted to reach UTC: 20:04:05+02:00 gives 18:04:05, and 23:59:59-00:01 on 29
  // February 2024 moves a minute on, to 00:00:59 on 1 March. A fraction is written with 3, 6 or 9
  // digits, the fewest that lose nothing, so .5 becomes .500 and no fraction is written when it is
  // zero.
  const Row rows[] = {
      {"2025-03-01T18:04:05Z", "2025-03-01T18:04:05Z"},
      {"2025-03-01T20:04:05+02:00", "2025-03-01T18:04:05Z"},
      {"2025-03-01T00:30:00-01:30", "2025-03-01T02:00:00Z"},
      {"2025-03-01t18:04:05z", "2025-03-01T18:04:05Z"},
      {"2025-03-01 18:04:05UTC", "2025-03-01T18:04:05Z"},
      {"2025-03-01T18:04:05utc \n", "2025-03-01T18:04:05Z"},
      {"2025-03-01T18:04:05.5Z", "2025-03-01T18:04:05.500Z"},
      {"2025-03-01T18:04:05.120Z", "2025-03-01T18:04:05.120Z"},
      {"2025-03-01T18:04:05.000001Z", "2025-03-01T18:04:05.000001Z"},
      {"2025-03-01T18:04:05.000000001Z", "2025-03-01T18:04:05.000000001Z"},
      {"2025-03-01T18:04:05.1234567891Z", "2025-03-01T18:04:05.123456789Z"},  // past nanoseconds: cut
      {"2024-02-29T23:59:59-00:01", "2024-03-01T00:00:59Z"},
      {"1970-01-01T00:00:00+00:00", "1970-01-01T00:00:00Z"},
      {"2262-04-11T00:00:00Z", "2262-04-11T00:00:00Z"},
      {"1677-09-22T00:00:00Z", "1677-09-22T00:00:00Z"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto t = parse_utc_time(row.text);
    ASSERT_TRUE(t) << t.error().message();
    EXPECT_EQ(format_utc_time(*t), row.written);
  }
}

TEST(UtcTimeTest, RefusesWhatIsNoDateTime) {
  struct Row {
    const char* text;
    const char* why;
  };
  // The reasons tell apart a text that ends too early, a wrong character, something after the
  // zone, and a well-formed text with an impossible value, such as 29 February in 2025, which is
  // no leap year. Signed 64-bit nanoseconds reach about 292 years either side of 1970;
  // 1677-09-21T00:12:43Z misses the earliest instant by less than a second.
  const Row rows[] = {
      {"2025-03-01", "premature end of input"},
      {"2025-03-01T18:04:05", "premature end of input"},
      {"2025-03-01X18:04:05Z", "input contains invalid characters"},
      {"2025-03-01T18:04:05.Z", "input contains invalid characters"},
      {"2025-03-01T18:04:05+0200", "input contains invalid characters"},
      {"2025-03-01T18:04:05Z x", "trailing input"},
      {"2025-02-29T18:04:05Z", "input is out of range"},
      {"2025-03-01T24:00:00Z", "input is out of range"},
      {"2025-03-01T18:04:05+24:00", "input is out of range"},
      // Beyond what 64-bit nanoseconds hold, rather than wrapped into 1753.
      {"0000-01-01T00:30:00+01:00", "input is out of range"},
      {"2262-04-12T00:00:00Z", "input is out of range"},
      {"1677-09-21T00:12:43Z", "input is out of range"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto t = parse_utc_time(row.text);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().message(), fmt::format("invalid date and time \"{}\": {}", row.text, row.why));
  }
}

TEST(AreaAccessTest, FingerprintChangesWithEveryRight) {
  const AreaAccess all{true, true, true, true, true, true};
  // The literal values catch a change in how the fingerprint is computed, which comparing
  // fingerprints within one run could not show.
  EXPECT_EQ(all.fingerprint(), "9fd54303958c109b");
  EXPECT_EQ(AreaAccess{}.fingerprint(), "d8489af5f0f738b2");
  // The set starts with both extremes, so a record with one right missing must differ from these
  // as well as from the others in the loop.
  std::set<std::string> seen{all.fingerprint(), AreaAccess{}.fingerprint()};
  // Pointers to members let one loop switch off each right in turn. A right added to the record
  // has to be listed here to be covered. With the two extremes, 8 of the 64 combinations of these
  // six are compared.
  for (bool AreaAccess::*flag : {&AreaAccess::is_owner, &AreaAccess::can_edit, &AreaAccess::can_reshare,
                                 &AreaAccess::can_copy, &AreaAccess::can_admin, &AreaAccess::include_secrets}) {
    AreaAccess one_off = all;
    one_off.*flag = false;
    EXPECT_TRUE(seen.insert(one_off.fingerprint()).second) << "two access records share a fingerprint";
    EXPECT_EQ(one_off.fingerprint().size(), 16U);
  }
}

TEST(VariantsTest, NamesAreExactAndRoundTrip) {
  EXPECT_EQ(variant_name(ExitDirection::Northeast), "Northeast");
  EXPECT_EQ(variant_name(ExitDirection::Other), "Other");
  EXPECT_EQ(variant_named<ExitDirection>("Southwest"), ExitDirection::Southwest);
  // Names are neither trimmed nor abbreviated, and case counts, even inside a word: "NorthEast" is
  // not "Northeast".
  for (const char* not_a_direction : {"north", "N", "NorthEast", "", "Up "}) {
    EXPECT_FALSE(variant_named<ExitDirection>(not_a_direction)) << not_a_direction;
  }
  for (std::size_t i = 0; i < Variants<ExitDirection>::names.size(); ++i) {
    // The cast relies on the enumerators running from 0 without gaps, in the same order as the
    // table of names.
    const auto d = static_cast<ExitDirection>(i);
    EXPECT_EQ(variant_named<ExitDirection>(variant_name(d)), d);
  }
  // A value-initialised style has the value 0, so Normal must stay the enumerator with that value.
  EXPECT_EQ(variant_name(ExitStyle{}), "Normal");
  EXPECT_EQ(variant_name(HorizontalAlignment::Center), "Center");
  EXPECT_EQ(variant_name(VerticalAlignment::Bottom), "Bottom");
  EXPECT_EQ(variant_name(ShapeType::RoundedRectangle), "RoundedRectangle");
}

}  // namespace
}  // namespace korvel::map
