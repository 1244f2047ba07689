/*
 * Exercises what happens to a package module's text on its way to being run or catalogued: handle
 * names are injected into calls, an away package's entry loses its handle exports, and handles are
 * extracted with their types, docs and diagnostics. The text functions are called directly with
 * one shared parser, and one test then goes through ScriptModuleLoader to show that scrubbing and
 * naming combine. Several expectations are whole fixture files, so a change in output spacing also
 * fails them.
 */
#include "script/modules/package_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "memory_package_provider.h"
#include "script/js_runtime/v8_platform.h"
#include "script/modules/script_module_loader.h"
#include "script/modules/typescript_transpiler.h"

namespace korvel::script::modules {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// An unreadable file and an absent one both come back as an empty string, so a test that compares
// two fixtures should first assert that its input is not empty.
std::string fixture(std::string_view name) {
  auto text = read_file_if_exists(std::filesystem::path(KORVEL_FIXTURES_DIR) / "packages" / "handles" / name);
  return text && *text ? **text : std::string();
}

// One transpiler serves the whole suite, so tests must not rely on a fresh one; parser() is valid
// between suite setup and teardown.
class PackageText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // V8 needs its platform before any isolate is created, so this call stays ahead of the
    // transpiler.
    script::js_runtime::ensure_v8_platform();
    shared_ = std::make_shared<TypeScriptTranspiler>();
  }
  static void TearDownTestSuite() { shared_.reset(); }
  static TypeScriptTranspiler& parser() { return *shared_; }
  static std::shared_ptr<TypeScriptTranspiler> shared_parser() { return shared_; }

  // Uses EXPECT because ASSERT returns without a value and does not compile in a function that
  // returns one. After a failure the caller gets an empty extraction, so tests check the handle
  // count before indexing.
  static package::InteropExtraction extract(std::string_view text) {
    auto out = extract_interop_handles(parser(), "file:///m/mod.ts", text);
    EXPECT_TRUE(out) << (out ? "" : out.error().message());
    return out ? *out : package::InteropExtraction{};
  }

 private:
  static std::shared_ptr<TypeScriptTranspiler> shared_;
};
std::shared_ptr<TypeScriptTranspiler> PackageText::shared_;

constexpr std::string_view kImports =
    "import { createState, createEvent, createProcedure, createDerived } from \"korvel:core\";\n";

TEST_F(PackageText, InjectsBindingNamesIntoUnnamedTopLevelCalls) {
  const std::string text = fixture("vitals.ts");
  ASSERT_FALSE(text.empty());
  auto injected = inject_inferred_handle_names(parser(), "file:///m/vitals.ts", text);
  ASSERT_TRUE(injected);
  EXPECT_EQ(*injected, fixture("vitals.injected.ts"));
  // A text that never names korvel:core is not parsed at all, even when broken.
  EXPECT_FALSE(inject_inferred_handle_names(parser(), "file:///m/x.ts", "const a = createState(;"));
  // Positions are bytes: text before the call that takes two UTF-16 units
  // (and several bytes) per character must not shift the insertion.
  auto wide = inject_inferred_handle_names(
      parser(), "file:///m/w.ts",
      std::string(kImports) + "/* 😀😀 é */ export const hp = createState();\n");
  // Each emoji is four bytes but two UTF-16 units, so a UTF-16 offset used as a byte offset would
  // put the name at least four bytes too early.
  ASSERT_TRUE(wide);
  EXPECT_THAT(*wide, HasSubstr("/* 😀😀 é */ export const hp = createState(\"hp\");\n"));
}

TEST_F(PackageText, TranspilesTsxWithNamesAndTheWidgetsJsxRuntime) {
  auto out = parser().transpile("file:///m/panel.tsx", fixture("panel.tsx"));
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_THAT(out->code, HasSubstr("createState(\"panelOpen\")"));
  EXPECT_THAT(out->code, HasSubstr("from \"korvel:widgets/jsx-runtime\""));
}

TEST_F(PackageText, ServesNonHomeEntryModulesWithoutHandleExports) {
  test::MemoryPackageProvider provider;
  const package::PackageKey key{"guild", "prompt"};
  const std::string text = fixture("entry.ts");
  const std::string url = "korvel-pkg:///guild/prompt/1.0.0/entry.ts";

  // An empty result means the text is served unchanged. Scrubbing needs both an away package and
  // the entry flag, and these two calls each lack one.
  EXPECT_FALSE(serve_text(provider, parser(), key, url, text, true));  // at home
  provider.set_away(key);
  EXPECT_FALSE(serve_text(provider, parser(), key, url, text, false));  // not the entry
  EXPECT_TRUE(provider.scrubbed_packages().empty());

  auto served = serve_text(provider, parser(), key, url, text, true);
  ASSERT_TRUE(served);
  EXPECT_EQ(*served, fixture("entry.scrubbed.ts"));
  // Keeping the newline count keeps later code on its original lines.
  EXPECT_EQ(std::count(served->begin(), served->end(), '\n'), std::count(text.begin(), text.end(), '\n'));
  EXPECT_EQ(provider.scrubbed_packages(), std::vector<package::PackageKey>{key});
  (void)serve_text(provider, parser(), key, url, text, true);
  // Scrubbing the same package again does not record it twice.
  EXPECT_EQ(provider.scrubbed_packages().size(), 1u);

  // Unparsable text and mere mentions in comments are served as they are.
  EXPECT_FALSE(serve_text(provider, parser(), key, url, "// korvel:core createState\nexport const = ;", true));
  EXPECT_FALSE(
      serve_text(provider, parser(), key, url, "// korvel:core createState\nexport const a = createState();", true));
}

// The loader serves a package's entry through the scrub and every module
// through the name injection; other modules keep their exports.
TEST_F(PackageText, TheLoaderScrubsNonHomeEntriesAndNamesHandles) {
  auto provider = std::make_shared<test::MemoryPackageProvider>();
  package::ResolvedPackage pkg;
  pkg.owner = "guild";
  pkg.package = "prompt";
  pkg.version = "1.0.0";
  pkg.manifest.version = "1.0.0";
  // Both modules hold the same text, so any difference in the served code comes from being the
  // entry or not.
  pkg.modules = {{"index.ts", fixture("entry.ts")}, {"lib/more.ts", fixture("entry.ts")}};
  provider->add(pkg);
  provider->set_away({"guild", "prompt"});
  ModuleLoaderOptions options;
  options.working_dir = "/";
  options.package_provider = provider;
  options.transpiler = shared_parser();
  ScriptModuleLoader loader(std::move(options));

  auto entry = loader.load("korvel:///guild/prompt", std::nullopt);
  ASSERT_TRUE(entry) << entry.error().message();
  EXPECT_EQ(entry->url, "korvel-pkg:///guild/prompt/1.0.0/index.ts");
  // The entry shows both changes on one line: the export is gone and the name has been filled in,
  // while the export that is not a handle survives below.
  EXPECT_THAT(entry->code, HasSubstr("const vitals = createState(\"vitals\");"));
  EXPECT_THAT(entry->code, Not(HasSubstr("export const vitals")));
  EXPECT_THAT(entry->code, HasSubstr("export const untouched = 42;"));
  EXPECT_EQ(provider->scrubbed_packages(), (std::vector<package::PackageKey>{{"guild", "prompt"}}));

  auto other = loader.load("korvel:///guild/prompt/lib/more.ts", std::nullopt);
  ASSERT_TRUE(other) << other.error().message();
  EXPECT_THAT(other->code, HasSubstr("export const vitals = createState(\"vitals\");"));
}

TEST_F(PackageText, ExtractsHandlesByTheirImportedLocalNames) {
  // Three handles come out: hp, a and b. The type-only import and the import from another module
  // do not count as core creators, inner is not at top level, and a destructuring pattern gives no
  // single name to use.
  auto out = extract(
      "import { createState as mk } from \"korvel:core\";\n"
      "import type { createEvent } from \"korvel:core\";\n"
      "import { createProcedure } from \"./reexports-core.ts\";\n"
      "export const hp = mk();\n"
      "const e = createEvent();\n"
      "const p = createProcedure();\n"
      "function f() { const inner = mk(); }\n"
      "const a = mk(), b = mk();\n"
      "const { d } = mk();\n");
  ASSERT_EQ(out.handles.size(), 3u);
  EXPECT_EQ(out.handles[0].name, "hp");
  EXPECT_TRUE(out.handles[0].exported);
  EXPECT_EQ(out.handles[1].binding, "a");
  EXPECT_EQ(out.handles[2].binding, "b");
  EXPECT_TRUE(out.diagnostics.empty());
}

TEST_F(PackageText, ReportsExportSpellingsCoDeclarationsAndDuplicates) {
  struct Row {
    std::string body;
    std::vector<std::string> diagnostics;
  };
  // Vitals against "vitals" passes, so spelling is compared without regard to case. Two handles
  // may share a statement, but a handle beside n = 3 is reported.
  const Row rows[] = {
      {"export const Vitals = createState(\"vitals\");\n", {}},
      {"export const hp = createState(\"vitals\");\n",
       {"interop handle \"vitals\" is exported as \"hp\" — the export spelling must match the handle's name (rename "
        "the binding, or pass the name explicitly to pin the identity)"}},
      {"const v = createState();\nexport { v as w };\n",
       {"interop handle \"v\" is exported as \"w\" — the export spelling must match the handle's name (rename the "
        "binding, or pass the name explicitly to pin the identity)"}},
      {"const v = createState();\nexport { v };\n", {}},
      {"const v = createState();\nexport { v, v as w };\n",
       {"interop handle \"v\" is exported under more than one name (v, w) — one export spelling per handle"}},
      {"const v = createState();\nexport default v;\n",
       {"interop handle \"v\" is exported as \"default\" — the export spelling must match the handle's name (rename "
        "the binding, or pass the name explicitly to pin the identity)"}},
      {"export const v = createState(), n = 3;\n",
       {"interop handle(s) \"v\" are co-declared with non-handle exports in one `export const` statement — declare "
        "handles in their own statement (a code-imported copy loses the whole statement's export-ness)"}},
      {"export const a = createState(), b = createEvent();\n", {}},
  };
  for (const auto& row : rows) {
    auto out = extract(std::string(kImports) + row.body);
    // Whole lists are compared, so exporting v both as v and as w must give the one message about
    // several names and no mismatch message besides.
    EXPECT_EQ(out.diagnostics, row.diagnostics) << row.body;
  }
  auto exported = extract(std::string(kImports) + "const v = createState();\nexport { v };\n");
  ASSERT_EQ(exported.handles.size(), 1u);
  EXPECT_TRUE(exported.handles[0].exported);

  // Names collide by kind and without regard to case: Hp, hp and HP are one state and the first
  // declaration wins, while the event hp is separate. Two later collisions still give one entry in
  // duplicates.
  auto dups = extract(std::string(kImports) +
                      "const a = createState(\"Hp\");\nconst b = createState(\"hp\");\nconst c = createEvent(\"hp\");\n"
                      "const d = createState(\"HP\");\n");
  ASSERT_EQ(dups.handles.size(), 2u);
  EXPECT_EQ(dups.handles[0].binding, "a");
  EXPECT_EQ(dups.handles[1].binding, "c");
  EXPECT_EQ(dups.duplicates, std::vector<std::string>{"hp"});
}

TEST_F(PackageText, ReadsTypesAliasesAndDocComments) {
  auto out = extract(std::string(kImports) +
                     "interface Vitals { hp: number }\n"
                     "export type Mana = { sp: number };\n"
                     "/** The vitals. */\n"
                     "export const vitals = createState<Vitals>();\n"
                     "/* plain */\n"
                     "export const mana = createState<Mana>();\n"
                     "// line\n"
                     "export const inline = createState<{ hp: number }>();\n"
                     "/** first */ /** second */ const last = createEvent<Date>();\n"
                     "export type VitalsT = typeof vitals;\n");
  ASSERT_EQ(out.handles.size(), 4u);
  // A type declared in the module is given as its whole declaration; an inline type, or a name
  // with no declaration here such as Date, is given as written.
  EXPECT_EQ(out.handles[0].type_text, "interface Vitals { hp: number }");
  // Vitals is not exported, so no importable name is given; Mana is, and gets one.
  EXPECT_EQ(out.handles[0].exported_type, std::nullopt);
  EXPECT_EQ(out.handles[0].doc, "/** The vitals. */");
  EXPECT_EQ(out.handles[0].type_alias, "VitalsT");
  EXPECT_EQ(out.handles[1].type_text, "export type Mana = { sp: number };");
  EXPECT_EQ(out.handles[1].exported_type, "Mana");
  EXPECT_EQ(out.handles[1].doc, std::nullopt);
  EXPECT_EQ(out.handles[2].type_text, "{ hp: number }");
  EXPECT_EQ(out.handles[2].doc, std::nullopt);
  EXPECT_EQ(out.handles[3].type_text, "Date");
  // Of two doc comments the nearest to the declaration is taken; plain block and line comments
  // give none.
  EXPECT_EQ(out.handles[3].doc, "/** second */");
  EXPECT_EQ(out.handles[3].kind, package::InteropKind::Event);
}

TEST_F(PackageText, GivesTheParsersDiagnosticForBrokenText) {
  // This text never names korvel:core, yet its syntax error is reported, unlike in name injection.
  // Valid text without handles is a success with an empty list.
  auto out = extract_interop_handles(parser(), "file:///m/bad.ts", "export const = ;");
  ASSERT_FALSE(out);
  EXPECT_THAT(out.error().message(), HasSubstr("at 1:"));
  auto none = extract_interop_handles(parser(), "file:///m/none.ts", "export const a = 1;");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->handles.empty());
}

}  // namespace
}  // namespace korvel::script::modules
