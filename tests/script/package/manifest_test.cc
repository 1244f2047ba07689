/*
 * Pins down what the manifest reader accepts, how it normalises what it accepts and which texts it
 * refuses with. Whole manifests go through parse, while parameters, permissions and capabilities
 * are read on their own by small helpers that put a JSON reader over a fragment. Most checks read
 * a loose spelling and compare the JSON written back, so the written form serves as the canonical
 * one. Refusals are matched by part of their message.
 */
#include "script/package/manifest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json/json_reader.h"
#include "base/json/json_strict.h"

namespace korvel::script::package {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Gives the one-line form, which leaves no whitespace to differ when it is compared with a
// literal.
std::string compact(const PackageManifest& m) { return dump_json(manifest_to_json(m)); }

// The four spellings come to the same manifest: an object, an array cut short after its first
// element, fields given their default values, and an unknown key whose value is skipped. Defaults
// are not written back, so all that remains is the version.
TEST(PackageManifest, ReadsDefaultsAndWritesOnlyWhatItCarries) {
  for (const char* text : {R"({"version": "1.0.0"})", R"(["1.0.0"])",
                           R"({"version": "1.0.0", "options": [], "importable": true, "entry": null})",
                           R"({"version": "1.0.0", "homepage": {"x": [1, 2]}})"}) {
    auto m = PackageManifest::parse(text);
    ASSERT_TRUE(m) << text << ": " << m.error().message();
    PackageManifest expected;
    expected.version = "1.0.0";
    EXPECT_EQ(*m, expected) << text;
    EXPECT_EQ(compact(*m), R"({"version":"1.0.0"})");
  }
  // An empty entry is kept as a value and is not the same as an absent one, whereas a null entry
  // above counts as absent.
  auto empty_entry = PackageManifest::parse(R"({"version": "1", "entry": ""})");
  ASSERT_TRUE(empty_entry);
  EXPECT_EQ(empty_entry->entry, std::optional<std::string>(""));
}

TEST(PackageManifest, RefusesWithTheFixedTextsAndAPosition) {
  struct Row {
    const char* text;
    const char* message;
  };
  // `options` is read as another name for `params`, so even `options` given twice is reported
  // under the name `params`. Null is refused for `importable` and `description`, although `entry`
  // takes it.
  const Row rows[] = {
      {"{}", "missing field `version`"},
      {R"({"version": "1.0.0", "params": [], "options": []})", "duplicate field `params`"},
      {R"({"version": "1.0.0", "options": [], "options": []})", "duplicate field `params`"},
      {R"({"version": "1.0.0", "version": "2"})", "duplicate field `version`"},
      {"[]", "invalid length 0, expected struct PackageManifest with 10 elements"},
      {R"({"version": "1.0.0", "importable": null})", "invalid type: null"},
      {R"({"version": "1.0.0", "description": null})", "invalid type: null"},
      {R"("1.0.0")", "expected struct PackageManifest"},
      {R"({"version": "1.0.0"} {})", "trailing characters"},
      {R"({"version": "1.0.0", "permissions": {"net": "x"}})", "invalid type"},
  };
  for (const auto& row : rows) {
    auto m = PackageManifest::parse(row.text);
    ASSERT_FALSE(m) << row.text;
    EXPECT_THAT(m.error().message(), HasSubstr(row.message)) << row.text;
    EXPECT_THAT(m.error().message(), HasSubstr(" at line ")) << row.text;
  }
  // Whitespace after the manifest is fine; only further content, such as the second object in the
  // table, counts as trailing characters.
  EXPECT_TRUE(PackageManifest::parse("{\"version\": \"1.0.0\"}\n  \t"));
}

TEST(PackageManifest, RefusesParameterNestingPastTheLimit) {
  // Each level of "fields" costs an array and an object below the manifest and "params".
  // 62 levels put the innermost object at depth 127; an array inside it is the 128th.
  const auto nest = [](std::string leaf) {
    // Wraps from the inside out, so the leaf ends up deepest. The manifest and the `params` array
    // are levels 1 and 2, the 62 wrappers add two each and reach 126, and the leaf object is level
    // 127.
    for (int i = 0; i < 62; ++i) leaf = R"({"key": "k", "fields": [)" + leaf + "]}";
    return R"({"version": "1", "params": [)" + leaf + "]}";
  };
  auto ok = PackageManifest::parse(nest(R"({"key": "leaf"})"));
  ASSERT_TRUE(ok) << ok.error().message();
  auto refused = PackageManifest::parse(nest(R"({"key": "leaf", "fields": []})"));
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message(), StartsWith("recursion limit exceeded"));
}

TEST(PackageManifest, KorvelRequiresKeepsOnlyPackageDependencies) {
  const auto deps = PackageManifest::korvel_requires(
      {"korvel://guild/prompt@^1.2", "guild/prompt", "korvel://guild", "korvel://guild/bars"});
  // The part after `@` is kept as the version requirement, still as text. Without an `@` it is
  // empty, which differs from an empty string.
  EXPECT_EQ(deps, (std::vector<PackageDependency>{{"guild", "prompt", "^1.2"}, {"guild", "bars", std::nullopt}}));
}

// Reads a bare parameter list, so the tests need no manifest around it. The caller supplies the
// enclosing brackets.
Result<std::vector<PackageParameter>> params(std::string_view text) {
  json::JsonReader reader(text);
  return read_parameters(reader);
}

TEST(PackageParameter, ReadsAndNormalisesDeclarations) {
  struct Row {
    const char* element;
    const char* written;
  };
  // `secret`, `required` and `type` are written even when they were not given, while null
  // defaults, null labels and empty lists are left out. A default of 0 is a value and stays. The
  // type may also be an object with a single null member, so `{"dropdown": null}` reads as
  // "dropdown".
  const Row rows[] = {
      {R"({"key": "a"})", R"({"key":"a","secret":false,"required":false,"type":"string"})"},
      {R"(["a", null, true])", R"({"key":"a","secret":true,"required":false,"type":"string"})"},
      {R"({"key": "a", "type": {"dropdown": null}, "options": [{"value": "x", "label": null}, ["y", "Y"]]})",
       R"({"key":"a","secret":false,"required":false,"type":"dropdown","options":[{"value":"x"},{"value":"y","label":"Y"}]})"},
      {R"({"key": "a", "default": null, "label": null, "options": [], "fields": [], "help": "?"})",
       R"({"key":"a","secret":false,"required":false,"type":"string"})"},
      {R"({"key": "a", "default": 0})", R"({"key":"a","secret":false,"required":false,"type":"string","default":0})"},
      {R"({"key": "t", "type": "table", "fields": [{"key": "c", "type": "list", "fields": [{"key": "n", "type": "number", "secret": true}]}]})",
       R"({"key":"t","secret":false,"required":false,"type":"table","fields":[{"key":"c","secret":false,"required":false,"type":"list","fields":[{"key":"n","secret":true,"required":false,"type":"number"}]}]})"},
  };
  for (const auto& row : rows) {
    auto list = params(std::string("[") + row.element + "]");
    ASSERT_TRUE(list) << row.element << ": " << list.error().message();
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(dump_json(parameter_to_json(list->front())), row.written) << row.element;
  }
  // The reader does not look for repeated keys across parameters; both entries are kept. Only a
  // key repeated within one object is refused.
  auto twice = params(R"([{"key": "a"}, {"key": "a"}])");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->size(), 2u);
}

TEST(PackageParameter, RefusesMalformedDeclarations) {
  struct Row {
    const char* element;
    const char* message;
  };
  // Type names are matched exactly, so neither `Dropdown` nor `boolean` passes. Null is refused
  // for `options` and `secret`, though `label` and `default` take it. A parameter has eight
  // fields, so the ninth element of the array row is reported as trailing characters.
  const Row rows[] = {
      {"{}", "missing field `key`"},
      {R"({"key": "a", "key": "b"})", "duplicate field `key`"},
      {R"({"key": "a", "type": "Dropdown"})", "unknown variant `Dropdown`, expected one of `string`, `bool`"},
      {R"({"key": "a", "type": "boolean"})", "unknown variant `boolean`"},
      {R"({"key": "a", "type": 5})", "expected value"},
      {R"({"key": "a", "options": null})", "invalid type: null"},
      {R"({"key": "a", "secret": null})", "invalid type: null"},
      {"[]", "invalid length 0, expected struct PackageParameter with 8 elements"},
      {R"(["a", null, false, false, "string", null, [], [], 9])", "trailing characters"},
      {R"("a")", "expected struct PackageParameter"},
      {R"({"key": "a", "options": [{}]})", "missing field `value`"},
  };
  for (const auto& row : rows) {
    auto list = params(std::string("[") + row.element + "]");
    ASSERT_FALSE(list) << row.element;
    EXPECT_THAT(list.error().message(), HasSubstr(row.message)) << row.element;
  }
}

Result<PackagePermissions> permissions(std::string_view text) {
  json::JsonReader reader(text);
  return read_permissions(reader);
}

// Goes from empty permissions, through a single entry, to a full set given both as an object and
// as an array.
TEST(PackagePermissions, RoundTripsAndLeavesOutEmptyParts) {
  auto empty = permissions("{}");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->is_empty());
  EXPECT_EQ(dump_json(permissions_to_json(*empty)), "{}");

  // The import setting takes the same one-member object form as a parameter type. The unknown key
  // is skipped and does not come back.
  auto only_import = permissions(R"({"import": {"registries": null}, "unknown": [1]})");
  ASSERT_TRUE(only_import);
  EXPECT_EQ(dump_json(permissions_to_json(*only_import)), R"({"import":"registries"})");

  // Written without spaces and in the writer's own key order, so it can be compared directly with
  // the output. The repeated net entry must survive, as the list is not reduced to distinct
  // entries.
  const char* full =
      R"({"net":["a.example:443","a.example:443"],"read":["$DATA/x"],"write":["/tmp"],"env":["HOME"],"import":"any","korvel":{"session":["send"]}})";
  auto p = permissions(full);
  ASSERT_TRUE(p);
  EXPECT_EQ(dump_json(permissions_to_json(*p)), full);
  auto as_array = permissions(
      R"([["a.example:443", "a.example:443"], ["$DATA/x"], ["/tmp"], ["HOME"], "any", {"session": ["send"]}])");
  ASSERT_TRUE(as_array);
  EXPECT_EQ(*as_array, *p);

  // Only the import words that exist in lower case are taken, and an array may hold six elements
  // at most, so the seventh is refused.
  for (const char* bad : {R"({"net": "x"})", R"({"import": "Any"})", R"({"env": [1]})", R"({"net": [], "net": []})",
                          R"([[], [], [], [], "none", {}, 7])", "null"}) {
    EXPECT_FALSE(permissions(bad)) << bad;
  }
}

TEST(PackagePermissions, DropsDataEntriesThatClimbOut) {
  struct Row {
    const char* entry;
    bool dropped;
  };
  // An entry is dropped when it starts at `$DATA` and has `..` as a whole path segment, with
  // either slash as the separator and outer spaces ignored. `a..b` is an ordinary name, and
  // `$DATAx` and `/etc` are not under `$DATA`. The path is not resolved first: `$DATA/a/..` would
  // come back to `$DATA` itself and is dropped all the same.
  const Row rows[] = {{"$DATA", false},       {"$DATA/", false},       {"$DATA/a..b", false}, {"$DATAx/../y", false},
                      {"$DATA/../x", true},   {"$DATA//a/../b", true}, {"$DATA/a/..", true},  {"$DATA\\..\\x", true},
                      {"$DATA\\a\\..", true}, {" $DATA/../x ", true},  {"/etc/../x", false}};
  for (const auto& row : rows) EXPECT_EQ(path_entry_dropped(row.entry), row.dropped) << row.entry;
}

Result<KorvelCapabilities> capabilities(std::string_view text) {
  json::JsonReader reader(text);
  return read_capabilities(reader);
}

TEST(KorvelCapabilities, ReadsWordsLeniently) {
  struct Row {
    const char* text;
    const char* written;  // the capability object written back
  };
  // Words match whatever their case, outer spaces or joining style, so `send_direct`, `sendDirect`
  // and `Send-Direct` are one word. Group names are exact: `Session` is ignored like any unknown
  // group, and so is an unknown word. An events word brings the matching interop word with it,
  // subscribe with read and emit with write. Output follows the declared order, not the input's.
  const Row rows[] = {
      {"{}", "{}"},
      {R"({"session": ["SEND", " echo "]})", R"({"session":["send","echo"]})"},
      {R"({"session": ["send_direct", "sendDirect", "Send-Direct"]})", R"({"session":["send-direct"]})"},
      {R"({"mapper": ["write"]})", R"({"mapper":["write"]})"},
      {R"({"mapper": ["read", "write"]})", R"({"mapper":["write"]})"},
      {R"({"mapper": ["read"]})", R"({"mapper":["read"]})"},
      {R"({"events": ["subscribe"]})", R"({"interop":["read"],"events":["subscribe"]})"},
      {R"({"events": ["emit"]})", R"({"interop":["write"],"events":["emit"]})"},
      {R"({"events": ["read"], "Session": ["send"], "net": ["x"]})", "{}"},
      {R"({"gmcp": ["send"], "automations": ["triggers", "aliases"]})",
       R"({"automations":["aliases","triggers"],"gmcp":["send"]})"},
      {R"([["aliases"], ["send"]])", R"({"automations":["aliases"],"session":["send"]})"},
  };
  for (const auto& row : rows) {
    auto flags = capabilities(row.text);
    ASSERT_TRUE(flags) << row.text << ": " << flags.error().message();
    EXPECT_EQ(dump_json(capabilities_to_json(*flags)), row.written) << row.text;
  }
  // The writer emits just "write" for the mapper, so a set with only mapper_write does not come
  // back identical: reading it adds mapper_read.
  KorvelCapabilities write_only;
  write_only.mapper_write = true;
  auto back = capabilities(dump_json(capabilities_to_json(write_only)));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->mapper_read && back->mapper_write);
}

// Leniency covers the words, not the shape. A group must be a list of strings, and an array with
// ten groups is one too long.
TEST(KorvelCapabilities, RefusesMalformedGroups) {
  for (const char* bad : {R"({"session": "send"})", R"({"session": null})", R"({"session": true})",
                          R"({"session": [1]})", "[[],[],[],[],[],[],[],[],[],[]]", "null", R"("send")"}) {
    EXPECT_FALSE(capabilities(bad)) << bad;
  }
  // A repeated group is refused even when both lists are empty, so the check concerns the key and
  // not what it would grant.
  auto twice = capabilities(R"({"session": [], "session": []})");
  ASSERT_FALSE(twice);
  EXPECT_THAT(twice.error().message(), StartsWith("duplicate field `session`"));
}

}  // namespace
}  // namespace korvel::script::package
