// What a whole-area document read from text may hold in memory: areas as
// the generator or a walk makes them stay below their allowance in either
// layout, and shapes whose records cost far more than their text are
// refused while they are read, with the limit named.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cloud/map/map_json.h"
#include "support/map_generator.h"

namespace korvel::map {
namespace {

using ::testing::HasSubstr;

AreaWithDetails one_room() { return test::generate_area({.columns = 1, .rows = 1, .levels = 1}); }

// `doc` written compactly with the JSON array after `key` (the first one)
// replaced by `elements` copies of `element`.
std::string with_list(const AreaWithDetails& doc, const std::string& key, const std::string& element,
                      int elements) {
  std::string text = *write_json(doc, JsonLayout::Compact);
  std::string list;
  for (int i = 0; i < elements; ++i) {
    if (i > 0) list += ',';
    std::string e = element;
    if (const auto at = e.find('#'); at != std::string::npos) e.replace(at, 1, std::to_string(i));
    list += e;
  }
  const std::string opening = "\"" + key + "\":[";
  const auto at = text.find(opening);
  const auto end = text.find(']', at);
  return text.substr(0, at + opening.size()) + list + text.substr(end);
}

// As an automatic mapper leaves them: numbered, placed, nothing else.
AreaWithDetails bare_rooms(int count) {
  AreaWithDetails doc = one_room();
  doc.rooms.clear();
  for (int i = 1; i <= count; ++i) {
    RoomWithDetails r;
    r.room_number = i;
    r.x = static_cast<float>(i);
    doc.rooms.push_back(std::move(r));
  }
  return doc;
}

TEST(AreaAllowanceTest, ReadsWithinItsTextsMultipleOrIsRefusedNamingTheLimit) {
  const AreaWithDetails generated = test::generate_area({.columns = 30, .rows = 30, .levels = 2});
  struct Case {
    const char* name;
    std::string text;
    // None when refused.
    std::optional<std::size_t> rooms;
  };
  const Case cases[] = {
      {"a generated area, indented", *write_json(generated, JsonLayout::Pretty), 1800},
      {"a generated area, compact", *write_json(generated, JsonLayout::Compact), 1800},
      {"bare rooms, compact", *write_json(bare_rooms(20'000), JsonLayout::Compact), 20'000},
      // A few bytes of text each, and a node of the room's set.
      {"100,000 short tags in one room", with_list(one_room(), "tags", "\"#\"", 100'000), std::nullopt},
      // The positional form: eight bytes a record.
      {"100,000 positional properties", with_list(one_room(), "properties", "[\"\",\"\"]", 100'000), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t allowance = kAreaCostPerTextByte * c.text.size();
    auto read = read_area_text(c.text, allowance);
    if (c.rooms) {
      ASSERT_TRUE(read) << read.error().message();
      EXPECT_EQ(read->rooms.size(), *c.rooms);
      continue;
    }
    ASSERT_FALSE(read);
    EXPECT_THAT(read.error().message(),
                HasSubstr(fmt::format("the records would take more than {} MiB of memory", allowance >> 20)));
    EXPECT_THAT(read.error().message(), HasSubstr(" at line 1 column "));
  }
}

TEST(AreaAllowanceTest, TheDefaultAllowanceNamesItsBasisAndRepeatedTagsCostNothing) {
  // Past 6 times its 8 MB of text and 64 MiB.
  auto refused = read_json_text<AreaWithDetails>(with_list(one_room(), "properties", "[\"\",\"\"]", 1'000'000));
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message(), HasSubstr("(an area may take 6 times its text and 64 MiB)"));

  // The same tag over and over holds one entry.
  auto read = read_area_text(with_list(one_room(), "tags", "\"INN\"", 200'000), 1u << 20);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->rooms.at(0).tags, TagSet{"INN"});
}

}  // namespace
}  // namespace korvel::map
