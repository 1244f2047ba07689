// The manifest editor's model: edits of the draft, the checks of a save and
// the file it writes, which keeps what the editor does not hold.

#include "core/package_plan/manifest_draft.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json/json_strict.h"
#include "support/temp_home.h"

namespace korvel::package_plan {
namespace {

namespace fs = std::filesystem;
using Op = ManifestEdit::Op;

// A manifest that does not parse is recorded as a failure and replaced by a default one, so the
// helper can still return a draft without reading a missing value.
ManifestDraft draft_of(std::string_view manifest) {
  auto parsed = script::package::PackageManifest::parse(manifest);
  EXPECT_TRUE(parsed) << parsed.error().full();
  return ManifestDraft::from_manifest(parsed ? *parsed : script::package::PackageManifest{});
}

TEST(ManifestDraft, EditsChangeTheDraftAsTheControlsMean) {
  ManifestDraft d = draft_of(R"({"version": "1.0.0", "dependencies": [" korvel://dev/lib@^1 "],
    "params": [{"key": "token", "type": "string", "secret": true}, {"key": "rows", "type": "list"}]})");
  ASSERT_EQ(d.params.size(), 2u);
  // The manifest gives "rows" no fields; turning it into a draft adds the one that describes its
  // elements.
  EXPECT_EQ(d.params[1].fields.size(), 1u) << "a list always has its element row";

  // A message from an earlier save must go away with the next edit, as the draft it described has
  // changed.
  d.error = "old error";
  // Parameter 0 was a secret string. Changing its kind must drop the flag, or a number would carry
  // a setting that only strings have.
  apply_manifest_edit(d, ManifestEdit{.op = Op::SetParamKind, .param = 0, .kind = ParamKind::Number});
  EXPECT_FALSE(d.error);
  EXPECT_FALSE(d.params[0].secret) << "only a string is secret";
  // A change to a table also adds a first row, so the editor has a column to fill in.
  apply_manifest_edit(d, ManifestEdit{.op = Op::SetParamKind, .param = 0, .kind = ParamKind::Table});
  EXPECT_EQ(d.params[0].fields.size(), 1u);

  // The picker never names one package twice, whatever the range.
  apply_manifest_edit(d, ManifestEdit{.op = Op::AddListEntry, .text = "korvel://dev/lib@^2", .field = ListField::Dependencies});
  apply_manifest_edit(d, ManifestEdit{.op = Op::AddListEntry, .text = "korvel://dev/other", .field = ListField::Dependencies});
  // The "@^2" entry was refused because, without spaces and range, it names the same package as
  // the existing one. That entry keeps its own range and even its spaces, which are not removed at
  // this stage.
  EXPECT_THAT(d.dependencies, ::testing::ElementsAre(" korvel://dev/lib@^1 ", "korvel://dev/other"));

  // Write includes read, so switching it on must set both.
  apply_manifest_edit(d, ManifestEdit{.op = Op::SetCapability, .flag = true, .index = kMapperWrite});
  EXPECT_TRUE(d.capabilities[kMapperRead]);
  apply_manifest_edit(d, ManifestEdit{.op = Op::SetCapability, .flag = false, .index = kMapperWrite});
  EXPECT_TRUE(d.capabilities[kMapperRead]) << "turning write off leaves read";

  // Indices out of range do nothing.
  const ManifestDraft before = d;
  // In turn: there are two parameters, parameter 0 has one field, there are no host rows, the list
  // parameter has no options, and kCapabilityCount is one past the last capability.
  for (const ManifestEdit& e : {ManifestEdit{.op = Op::SetParamKey, .text = "x", .param = 9},
                                ManifestEdit{.op = Op::SetSubKey, .text = "x", .param = 0, .sub = 9},
                                ManifestEdit{.op = Op::RemoveListRow, .field = ListField::Hosts, .index = 3},
                                ManifestEdit{.op = Op::SetOptionValue, .text = "x", .param = 1, .index = 0},
                                ManifestEdit{.op = Op::SetCapability, .flag = true, .index = kCapabilityCount}}) {
    apply_manifest_edit(d, e);
  }
  EXPECT_EQ(d, before);
}

TEST(ManifestDraft, ASaveRefusesTheFirstFaultWithItsMessage) {
  // Holds one way to spoil a valid draft and the exact message it must give.
  struct Row {
    const char* what;
    std::function<void(ManifestDraft&)> change;
    const char* error;
  };
  // Builds a parameter that is sound apart from what a row then changes. The default key "p" is
  // the one quoted in the messages.
  const auto param = [](ParamKind kind, std::string key = "p") {
    ParamDraft p;
    p.key = std::move(key);
    p.kind = kind;
    // A list or table gets one row, as it would have in the editor. Its key is blank, which is
    // what the "table without keys" case relies on.
    if (kind == ParamKind::List || kind == ParamKind::Table) p.fields.emplace_back();
    return p;
  };
  // The entry "src/../../x.ts" goes down one folder and up two, so it ends above the package even
  // though it does not start with dots.
  const Row rows[] = {
      {"blank version", [](ManifestDraft& d) { d.version = "  "; }, "Version is required (e.g. 1.0.0)."},
      {"absolute entry", [](ManifestDraft& d) { d.entry = "/etc/passwd"; },
       "Entry “/etc/passwd” must be a file inside the package (no absolute path, no \"..\")."},
      {"climbing entry", [](ManifestDraft& d) { d.entry = "src/../../x.ts"; },
       "Entry “src/../../x.ts” must be a file inside the package (no absolute path, no \"..\")."},
      {"two-part minimum", [](ManifestDraft& d) { d.min_korvel_version = "0.4"; },
       "Requires-korvel “0.4” isn't a version (e.g. 0.4.0)."},
      {"keyless parameter", [&](ManifestDraft& d) { d.params.push_back(param(ParamKind::String, " ")); },
       "Parameter #1 needs a key."},
      {"keys differing in case",
       [&](ManifestDraft& d) { d.params = {param(ParamKind::String, "Token"), param(ParamKind::Bool, "token")}; },
       "Duplicate parameter key “token”."},
      {"blank dropdown",
       [&](ManifestDraft& d) {
         d.params = {param(ParamKind::Dropdown)};
         // An option with a blank value does not count, so this dropdown has none, although its
         // list is not empty.
         d.params[0].options = {{" ", ""}};
       },
       "Parameter “p”: a dropdown needs at least one option."},
      {"options equal once trimmed",
       [&](ManifestDraft& d) {
         d.params = {param(ParamKind::Dropdown)};
         // Values are compared after trimming, so "a" and " a " are the same option, and the
         // message shows the trimmed form.
         d.params[0].options = {{"a", ""}, {" a ", ""}};
       },
       "Parameter “p”: duplicate option value “a”."},
      {"default outside the options",
       [&](ManifestDraft& d) {
         d.params = {param(ParamKind::Dropdown)};
         d.params[0].options = {{"a", ""}};
         d.params[0].default_text = "b";
       },
       "Parameter “p”: the default must be one of the options."},
      {"bool default",
       [&](ManifestDraft& d) {
         d.params = {param(ParamKind::Bool)};
         // Only the lower-case words are accepted; "True" is refused and not converted.
         d.params[0].default_text = "True";
       },
       "Parameter “p”: default must be true or false."},
      {"number too large",
       [&](ManifestDraft& d) {
         d.params = {param(ParamKind::Number)};
         // The text has the form of a number, but 1e999 lies far beyond the largest double, about
         // 1.8e308, and would become infinity.
         d.params[0].default_text = "1e999";
       },
       "Parameter “p”: default must be a number."},
      {"table without keys", [&](ManifestDraft& d) { d.params = {param(ParamKind::Table)}; },
       "Parameter “p”: a table needs at least one column with a key."},
      {"columns differing in case",
       [&](ManifestDraft& d) {
         d.params = {param(ParamKind::Table)};
         // Column keys are compared without regard to letter case, and the message names the
         // second of the pair.
         d.params[0].fields = {{"Name", "", {}, ParamKind::String}, {"name", "", {}, ParamKind::String}};
       },
       "Parameter “p”: duplicate column key “name”."},
      {"a list of lists",
       [&](ManifestDraft& d) {
         d.params = {param(ParamKind::List)};
         // The element row of a list is its first field, and it may only have a simple kind.
         d.params[0].fields[0].kind = ParamKind::Table;
       },
       "Parameter “p”: the list element can't itself be a list or table."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh draft for each row keeps one fault from hiding the next.
    ManifestDraft d = draft_of(R"({"version": "1.0.0"})");
    row.change(d);
    auto m = manifest_from_draft(d);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().message(), row.error);
  }
}

TEST(ManifestDraft, DefaultsAreStoredAsTheirKindsSay) {
  ManifestDraft d = draft_of(R"({"version": "1.0.0"})");
  // The order matters: the checks below find each default by its position in this list.
  const std::pair<ParamKind, const char*> defaults[] = {
      {ParamKind::String, "  spaced  "}, {ParamKind::Number, "7"}, {ParamKind::Number, "7.0"},
      {ParamKind::Number, "18446744073709551615"}, {ParamKind::Bool, " false "}};
  for (const auto& [kind, text] : defaults) {
    ParamDraft p;
    // The key is taken from the count before the push, giving k0 to k4, so no two parameters
    // clash.
    p.key = fmt::format("k{}", d.params.size());
    p.kind = kind;
    p.default_text = text;
    d.params.push_back(p);
  }
  // The element row is left without a key, to show that a save supplies one. Designated
  // initialisers must follow the order in which the members are declared.
  d.params.push_back(ParamDraft{.key = "rows", .fields = {SubParamDraft{}}, .kind = ParamKind::List});
  auto m = manifest_from_draft(d);
  ASSERT_TRUE(m) << m.error().full();
  // Spaces are part of a string default and are kept, whereas the one around "false" is trimmed
  // before it is read.
  EXPECT_EQ(m->params[0].default_value, Json("  spaced  "));
  // "7" stays an integer and "7.0" a float, so a default is not rewritten in another form when it
  // is saved.
  EXPECT_TRUE(m->params[1].default_value->is_number_integer());
  EXPECT_TRUE(m->params[2].default_value->is_number_float());
  // 2^64 - 1 does not fit a signed 64-bit integer, and a double would round it up to 2^64, so it
  // has to be stored as unsigned.
  EXPECT_EQ(m->params[3].default_value, Json(std::numeric_limits<std::uint64_t>::max()));
  EXPECT_EQ(m->params[4].default_value, Json(false));
  // The elements of a list need no name from the user; the blank key is filled in as "value".
  EXPECT_EQ(m->params[5].fields.at(0).key, "value");
}

class ManifestSave : public test::TempHome {
 protected:
  fs::path server() const { return home() / "srv"; }
  // This must match where save_manifest_draft writes for the name "mypkg", as the tests read the
  // result directly from here.
  fs::path manifest_path() const { return server() / "packages" / "mypkg" / "korvel.package.json"; }
};

TEST_F(ManifestSave, TheFileIsWrittenInTheModelsOrderAndKeepsKeysItDoesNotKnow) {
  // Keys that the model does not know stand at four levels: "$schema" and "author" at the top,
  // "placeholder" in a parameter, "audit" in the permissions and "future" inside "korvel". Each
  // has to survive the save.
  const std::string original = R"({
  "$schema": "https://example.test/manifest.json",
  "version": "1.0.0",
  "entry": "index.ts",
  "params": [{"key": "token", "type": "string", "secret": true, "placeholder": "paste it here",
              "options": []}],
  "permissions": {"net": ["api.example.test"], "audit": {"reason": "status page"},
                  "korvel": {"mapper": ["read"], "future": ["beam"]}},
  "author": {"name": "Ann", "links": ["a", "b"]}
})";
  fs::create_directories(manifest_path().parent_path());
  // The file and the draft start from the same text, as they would when the editor opens the
  // package.
  test::write_text_file(manifest_path(), original);
  ManifestDraft d = draft_of(original);
  apply_manifest_edit(d, ManifestEdit{.op = Op::SetDescription, .text = "  Tracks things  "});
  apply_manifest_edit(d, ManifestEdit{.op = Op::AddListEntry, .text = " korvel://dev/lib@^1.2 ", .field = ListField::Dependencies});
  // The manifest grants the mapper "read". With write on, the file lists only "write", since that
  // already includes reading.
  apply_manifest_edit(d, ManifestEdit{.op = Op::SetCapability, .flag = true, .index = kMapperWrite});
  // This adds a host row that is never filled in, so "net" must still hold just the one host.
  apply_manifest_edit(d, ManifestEdit{.op = Op::AddListRow, .field = ListField::Hosts});

  auto saved = save_manifest_draft(server(), "mypkg", d);
  ASSERT_TRUE(saved) << saved.error().full();
  // Known keys come first in the model's order, so "$schema" moves from the top to behind
  // "permissions", followed by "author". Description and dependency are trimmed, the empty
  // "options" list is dropped, and the file ends with a line break.
  EXPECT_EQ(test::read_text_file(manifest_path()), R"({
  "version": "1.0.0",
  "description": "Tracks things",
  "entry": "index.ts",
  "dependencies": [
    "korvel://dev/lib@^1.2"
  ],
  "params": [
    {
      "key": "token",
      "secret": true,
      "required": false,
      "type": "string",
      "placeholder": "paste it here"
    }
  ],
  "permissions": {
    "net": [
      "api.example.test"
    ],
    "korvel": {
      "mapper": [
        "write"
      ],
      "future": [
        "beam"
      ]
    },
    "audit": {
      "reason": "status page"
    }
  },
  "$schema": "https://example.test/manifest.json",
  "author": {
    "name": "Ann",
    "links": [
      "a",
      "b"
    ]
  }
}
)");
  // The caller gets the manifest as it was written, with the dependency trimmed, and not the raw
  // draft.
  EXPECT_EQ(saved->dependencies, std::vector<std::string>{"korvel://dev/lib@^1.2"});

  // Saving what was saved changes no byte.
  const std::string first = test::read_text_file(manifest_path());
  // The second draft comes from the returned manifest, so this also shows that the result still
  // carries the unknown keys; otherwise they would vanish on the second save.
  ASSERT_TRUE(save_manifest_draft(server(), "mypkg", ManifestDraft::from_manifest(*saved)));
  EXPECT_EQ(test::read_text_file(manifest_path()), first);
}

TEST_F(ManifestSave, ARefusedSaveWritesNothingAndEmptyPartsAreLeftOut) {
  fs::create_directories(manifest_path().parent_path());
  test::write_text_file(manifest_path(), R"({"version": "1.0.0"})");
  ManifestDraft d = draft_of(R"({"version": "1.0.0"})");
  d.entry = "../outside.ts";
  ASSERT_FALSE(save_manifest_draft(server(), "mypkg", d));
  // The text is still in its compact form, so the file was not even rewritten with the same
  // content.
  EXPECT_EQ(test::read_text_file(manifest_path()), R"({"version": "1.0.0"})");

  // A blank entry counts as not set, so it passes the path check and is left out of the file.
  d.entry = " ";
  d.version = " 2.0.0 ";
  d.min_korvel_version = " ";
  // True is the default for "importable" and is not written; only false, set further below,
  // appears in the file.
  d.importable = true;
  ASSERT_TRUE(save_manifest_draft(server(), "mypkg", d));
  EXPECT_EQ(test::read_text_file(manifest_path()), "{\n  \"version\": \"2.0.0\"\n}\n");
  d.importable = false;
  ASSERT_TRUE(save_manifest_draft(server(), "mypkg", d));
  EXPECT_EQ(test::read_text_file(manifest_path()), "{\n  \"version\": \"2.0.0\",\n  \"importable\": false\n}\n");
}

}  // namespace
}  // namespace korvel::package_plan
