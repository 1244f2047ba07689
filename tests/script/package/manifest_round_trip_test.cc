/*
 * Feeds package manifests through the reader and the writer and compares the results, so that the
 * two cannot drift apart. Manifests come in by two routes, as text with positions in the errors
 * and as an already parsed JSON value without them, and both have to accept, refuse and word
 * things alike. Objects may also be given as arrays whose elements stand for the fields in their
 * declared order. The last test takes the capability flags one at a time through their own reader
 * and writer.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json/json_strict.h"
#include "script/package/manifest.h"

namespace korvel::script::package {
namespace {

// Every field of the manifest, every parameter field and kind, every
// permission list and all fourteen capability flags.
constexpr std::string_view kFullManifest = R"({
  "version": "1.4.0-beta.2+build.7",
  "description": "Prompt bars for Ärger MUD",
  "entry": "src/main.ts",
  "min_korvel_version": "0.4.0",
  "dependencies": ["korvel://guild/bars@^1.2", "korvel://guild/util"],
  "requires": ["korvel://guild/mapper@~2"],
  "hosts": ["mud.example", "mud.example:4000"],
  "params": [
    {"key": "token", "label": "Access token", "secret": true, "required": true, "type": "string", "default": ""},
    {"key": "mode", "type": "dropdown", "default": "a", "options": [{"value": "a", "label": "Alpha"}, {"value": "b"}]},
    {"key": "limit", "type": "number", "default": 3.5},
    {"key": "on", "type": "bool", "default": false},
    {"key": "tags", "type": "list", "fields": [{"key": "tag"}]},
    {"key": "rows", "type": "table", "fields": [{"key": "c", "type": "list", "fields": [{"key": "n", "type": "number"}]}]}
  ],
  "permissions": {
    "net": ["api.example:443", "api.example:443"],
    "read": ["$DATA/maps"],
    "write": ["$DATA"],
    "env": ["HOME"],
    "import": "registries",
    "korvel": {
      "automations": ["aliases", "triggers"],
      "session": ["send", "send-direct", "echo", "reach-others"],
      "mapper": ["write"],
      "display": ["change"],
      "widgets": ["create"],
      "interop": ["read", "write"],
      "events": ["subscribe", "emit"],
      "panes": ["create"],
      "gmcp": ["send"]
    }
  },
  "importable": false
})";

// Equality of the parsed manifests alone would miss a field that comparison overlooks, so the
// second writing must also match the first, character for character.
TEST(ManifestRoundTrip, EveryFieldSurvivesAReadWriteRead) {
  auto first = PackageManifest::parse(kFullManifest);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->params.size(), 6u);
  // The text lists only "write" for the mapper. mapper_read is set because writing implies
  // reading.
  EXPECT_TRUE(first->permissions.korvel.gmcp_send && first->permissions.korvel.mapper_read);
  // An indent of -1 writes everything on one line, and 2 writes an indented form. Both must read
  // back to the same manifest.
  for (int indent : {-1, 2}) {
    const std::string written = dump_json(manifest_to_json(*first), indent);
    auto second = PackageManifest::parse(written);
    ASSERT_TRUE(second) << written << ": " << second.error().message();
    EXPECT_EQ(*second, *first) << written;
    EXPECT_EQ(dump_json(manifest_to_json(*second), indent), written);
  }
  // The written form keeps the declared key order.
  const std::string compact = dump_json(manifest_to_json(*first));
  std::size_t last = 0;
  for (std::string_view key : {"\"version\"", "\"description\"", "\"entry\"", "\"min_korvel_version\"",
                               "\"dependencies\"", "\"requires\"", "\"hosts\"", "\"params\"", "\"permissions\"",
                               "\"importable\""}) {
    const std::size_t at = compact.find(key);
    ASSERT_NE(at, std::string::npos) << key;
    // Starting from 0 works because the text opens with a brace, which puts the first key at
    // offset 1. Each later key must then lie further on than the one before.
    EXPECT_GT(at, last) << key;
    last = at;
  }
}

// In an array a field is known by its place alone, so adding or moving a field changes the meaning
// of manifests written this way.
TEST(ManifestRoundTrip, ArrayFormsReadAsTheirObjects) {
  struct Row {
    const char* object;
    const char* array;
  };
  // An optional field that is passed over is filled with null, an empty string or an empty list,
  // and fields at the end may be left off: the second row stops after `params`, its eighth
  // element. Parameters, options, permissions and capabilities take the array form too. In the
  // third row "none" is the fifth permission, import, and `[[], ["echo"]]` skips automations to
  // reach session.
  const Row rows[] = {
      {R"({"version": "1", "entry": "m.ts", "hosts": ["h"], "importable": false})",
       R"(["1", "", "m.ts", null, [], [], ["h"], [], {}, false])"},
      {R"({"version": "1", "params": [{"key": "k", "type": "dropdown", "options": [{"value": "v", "label": "V"}]}]})",
       R"(["1", "", null, null, [], [], [], [["k", null, false, false, "dropdown", null, [["v", "V"]]]]])"},
      {R"({"version": "1", "permissions": {"env": ["E"], "korvel": {"session": ["echo"]}}})",
       R"(["1", "", null, null, [], [], [], [], [[], [], [], ["E"], "none", [[], ["echo"]]]])"},
  };
  for (const auto& row : rows) {
    auto object = PackageManifest::parse(row.object);
    auto array = PackageManifest::parse(row.array);
    ASSERT_TRUE(object) << row.object << ": " << object.error().message();
    ASSERT_TRUE(array) << row.array << ": " << array.error().message();
    EXPECT_EQ(*array, *object) << row.array;
  }
}

TEST(ManifestRoundTrip, NamesTheMissingOrRepeatedFieldWithItsPosition) {
  struct Row {
    const char* text;
    const char* message;
  };
  const Row rows[] = {
      {"{}", "missing field `version` at line 1 column 2"},
      {"{\n  \"description\": \"x\"\n}", "missing field `version` at line 3 column 1"},
      {"{\"version\": \"1\", \"params\": [{\"label\": \"L\"}]}", "missing field `key` at line 1 column 42"},
      {"{\"version\": \"1\", \"params\": [{\"key\": \"k\", \"options\": [{\"label\": \"L\"}]}]}",
       "missing field `value` at line 1 column 67"},
      {"{\"version\": \"1\",\n \"entry\": \"a\", \"entry\": \"b\"}", "duplicate field `entry` at line 2 column 23"},
      {"{\"version\": \"1\", \"permissions\": {\"korvel\": {\"session\": [], \"session\": []}}}",
       "duplicate field `session` at line 1 column 69"},
      {"{\"version\": \"1\", \"permissions\": {\"read\": [], \"read\": []}}",
       "duplicate field `read` at line 1 column 52"},
  };
  for (const auto& row : rows) {
    auto m = PackageManifest::parse(row.text);
    ASSERT_FALSE(m) << row.text;
    EXPECT_EQ(m.error().message(), row.message) << row.text;
  }
}

TEST(ManifestRoundTrip, AcceptsNestingTo127AndRefusesThe128th) {
  // The manifest object is level 1; an unknown key's value nests arrays below it.
  const auto nested = [](int arrays) {
    return "{\"version\": \"1\", \"x\": " + std::string(arrays, '[') + std::string(arrays, ']') + "}";
  };
  // 126 arrays plus the manifest object make 127 levels, the deepest that is accepted. One more
  // array makes 128. The key is unknown to the manifest, so the limit covers skipped values as
  // well.
  EXPECT_TRUE(PackageManifest::parse(nested(126)));
  auto refused = PackageManifest::parse(nested(127));
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message(), ::testing::StartsWith("recursion limit exceeded at line 1 column"));
}

// The same manifest is read from text and from a parsed value. A rule added to only one of the two
// readers shows up here as a difference.
TEST(ManifestFromValue, ReadsWhatTheTextReaderReads) {
  auto from_text = PackageManifest::parse(kFullManifest);
  ASSERT_TRUE(from_text) << from_text.error().message();
  auto from_value = PackageManifest::from_json(Json::parse(kFullManifest));
  ASSERT_TRUE(from_value) << from_value.error().message();
  EXPECT_EQ(*from_value, *from_text);
  // A value written by the manifest writer reads back equal too.
  auto again = PackageManifest::from_json(manifest_to_json(*from_text));
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(*again, *from_text);
}

TEST(ManifestFromValue, RefusesAsTheTextReaderDoesWithoutAPosition) {
  struct Row {
    const char* text;
    const char* message;
  };
  // A null message means that the wording is not fixed here; the two readers still have to agree
  // on it. The second row shows that `options` is another name for `params`, since giving both
  // counts as a duplicate.
  const Row rows[] = {
      {"{}", "missing field `version`"},
      {R"({"version": "1.0.0", "params": [], "options": []})", "duplicate field `params`"},
      {R"({"version": "1.0.0", "importable": null})", nullptr},
      {R"({"version": "1.0.0", "description": null})", nullptr},
      {R"({"version": "1", "params": [{"key": "k", "options": [{"label": "L"}]}]})", "missing field `value`"},
      {"[]", "invalid length 0, expected struct PackageManifest with 10 elements"},
      {"\"1.0.0\"", nullptr},
  };
  for (const auto& row : rows) {
    auto by_text = PackageManifest::parse(row.text);
    auto by_value = PackageManifest::from_json(Json::parse(row.text));
    ASSERT_FALSE(by_text) << row.text;
    ASSERT_FALSE(by_value) << row.text;
    const std::string& text_message = by_text.error().message();
    const std::size_t at = text_message.rfind(" at line ");
    ASSERT_NE(at, std::string::npos) << text_message;
    EXPECT_EQ(by_value.error().message(), text_message.substr(0, at)) << row.text;
    if (row.message) {
      EXPECT_EQ(by_value.error().message(), row.message) << row.text;
    }
  }
}

TEST(ManifestFromValue, RefusesAnEleventhArrayElementByLength) {
  const char* eleven = R"(["1", "", null, null, [], [], [], [], {}, true, "extra"])";
  auto refused = PackageManifest::from_json(Json::parse(eleven));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "invalid length 11, expected fewer elements in array");
  // A bad element among the ten is still the error that is reported.
  auto bad_field = PackageManifest::from_json(Json::parse(R"(["1", 5, null, null, [], [], [], [], {}, true, "x"])"));
  ASSERT_FALSE(bad_field);
  EXPECT_THAT(bad_field.error().message(), ::testing::StartsWith("invalid type: "));
  // The same ten elements without the extra one are accepted, so the refusal above is due to the
  // length alone.
  EXPECT_TRUE(PackageManifest::from_json(Json::parse(R"(["1", "", null, null, [], [], [], [], {}, true])")));
}

// The table ties each manifest word to its flag through a pointer to member, so a word wired to
// the wrong flag fails in its own row.
TEST(KorvelCapabilities, EachFlagAnswersToItsManifestWords) {
  struct Row {
    const char* group;
    const char* word;
    bool KorvelCapabilities::* flag;
  };
  const Row rows[] = {
      {"automations", "aliases", &KorvelCapabilities::automations_aliases},
      {"automations", "triggers", &KorvelCapabilities::automations_triggers},
      {"session", "send", &KorvelCapabilities::session_send},
      {"session", "send-direct", &KorvelCapabilities::session_send_direct},
      {"session", "echo", &KorvelCapabilities::session_echo},
      {"session", "reach-others", &KorvelCapabilities::session_reach_others},
      {"display", "change", &KorvelCapabilities::display_change},
      {"mapper", "read", &KorvelCapabilities::mapper_read},
      {"mapper", "write", &KorvelCapabilities::mapper_write},
      {"widgets", "create", &KorvelCapabilities::widgets_create},
      {"interop", "read", &KorvelCapabilities::interop_read},
      {"interop", "write", &KorvelCapabilities::interop_write},
      {"panes", "create", &KorvelCapabilities::panes_create},
      {"gmcp", "send", &KorvelCapabilities::gmcp_send},
  };
  for (const auto& row : rows) {
    // The word is padded with a space on both sides, as in `{"session": [" send "]}`, so each row
    // also checks that the reader trims.
    const std::string text = std::string("{\"") + row.group + "\": [\" " + row.word + " \"]}";
    json::JsonReader reader(text);
    auto flags = read_capabilities(reader);
    ASSERT_TRUE(flags) << text;
    KorvelCapabilities expected;
    expected.*row.flag = true;
    // "write" under mapper also grants reading.
    if (row.flag == &KorvelCapabilities::mapper_write) expected.mapper_read = true;
    EXPECT_EQ(*flags, expected) << text;

    // Starts again from a single flag without the implied mapper_read, to show that the writer
    // needs just the flag itself to produce its word.
    KorvelCapabilities only;
    only.*row.flag = true;
    const std::string written = dump_json(capabilities_to_json(only));
    // The brackets are part of the expected text, so the group may hold no second word. Other
    // groups are left open by the substring match.
    EXPECT_THAT(written, ::testing::HasSubstr(std::string("\"") + row.group + "\":[\"" + row.word + "\"]")) << written;
  }
}

}  // namespace
}  // namespace korvel::script::package
