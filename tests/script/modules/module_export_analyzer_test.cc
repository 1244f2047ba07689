/*
 * Feeds short JavaScript and TypeScript sources to the export analyzer and compares the names it
 * finds. CommonJS files report through cjs and ES modules through es, with is_script telling which
 * of the two applies. One analyzer, created after the V8 platform, serves the whole suite.
 */
#include "script/modules/module_export_analyzer.h"

#include <gtest/gtest.h>

#include "script/js_runtime/v8_platform.h"
#include "script/modules/typescript_transpiler.h"

namespace korvel::script::modules {
namespace {

using Names = std::vector<std::string>;

class ExportAnalysis : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    js_runtime::ensure_v8_platform();
    analyzer_ = new KorvelModuleExportAnalyzer(std::make_shared<TypeScriptTranspiler>());
  }
  static void TearDownTestSuite() {
    delete analyzer_;
    analyzer_ = nullptr;
  }
  // Puts the name under a fixed file URL, whose extension decides how the text is read. On failure
  // it records the error and returns null, so callers check the result before using it.
  static std::shared_ptr<const AnalyzedModule> parse(std::string_view name, std::string_view text) {
    auto parsed = analyzer_->parse_module(std::string("file:///pkg/") + std::string(name), text);
    EXPECT_TRUE(parsed) << name << ": " << (parsed ? "" : parsed.error().message());
    return parsed ? *parsed : nullptr;
  }
  static KorvelModuleExportAnalyzer* analyzer_;
};
KorvelModuleExportAnalyzer* ExportAnalysis::analyzer_ = nullptr;

TEST_F(ExportAnalysis, FindsCommonJsExportsAndReexports) {
  struct Case {
    const char* name;
    const char* text;
    Names exports;
    Names reexports;
  };
  // Exports are expected sorted, not in source order. A getter counts when it just returns a
  // member, like d or g; c does other work first and bad calls a function, so both are left out.
  // In compiled.js, assigning module.exports adds g and k without dropping p and q, and the spread
  // require becomes a re-export.
  const Case cases[] = {
      {"getters.js",
       "exports.b = 1; exports.a = 2;\n"
       "Object.defineProperty(exports, 'c', { get() { sideEffect(); return 1; } });\n"
       "Object.defineProperty(exports, 'd', { enumerable: true, get: function () { return x.y; } });\n",
       {"a", "b", "d"}, {}},
      {"whole.js", "module.exports = require('./x');\n", {}, {"./x"}},
      {"compiled.js",
       "\"use strict\";\nObject.defineProperty(exports, \"__esModule\", { value: true });\n"
       "exports.q = exports.p = void 0;\n__exportStar(require(\"./r\"), exports);\n"
       "module.exports = { k, get g() { return k.v; }, get bad() { return f(); }, ...require('./s') };\n",
       {"g", "k", "p", "q"}, {"./r", "./s"}},
      {"bundled.js", "var lib_exports = {};\n__export(lib_exports, { one: () => one, two: () => two });\n",
       {"one", "two"}, {}},
      {"bom.js", "\xef\xbb\xbf" "exports.a = 1;\n", {"a"}, {}},
  };
  for (const Case& c : cases) {
    auto m = parse(c.name, c.text);
    // parse() has already recorded the failure, so the remaining cases still run.
    if (!m) continue;
    EXPECT_TRUE(m->is_script) << c.name;
    EXPECT_EQ(m->cjs.exports, c.exports) << c.name;
    EXPECT_EQ(m->cjs.reexports, c.reexports) << c.name;
  }
}

TEST_F(ExportAnalysis, ListsEsExportsInSourceOrder) {
  auto m = parse("mod.js", "const o = {};\nexport const { a, b: [c] } = o;\nexport default 1;\nexport * from './y';\n");
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->is_script);
  // Destructuring exports the bound names: b is just the property being read, so a and c are
  // listed.
  EXPECT_EQ(m->es.exports, (Names{"a", "c", "default"}));
  EXPECT_EQ(m->es.reexports, Names{"./y"});
  auto list = parse("list.js", "const x = 1, z = 2;\nexport { x as y, z };\n");
  ASSERT_TRUE(list);
  // The exported name counts, so x appears as y.
  EXPECT_EQ(list->es.exports, (Names{"y", "z"}));
}

TEST_F(ExportAnalysis, TellsScriptsFromModulesByMediaType) {
  auto assigned = parse("assign.ts", "declare const foo: number;\nexport = foo;\n");
  ASSERT_TRUE(assigned);
  EXPECT_TRUE(assigned->is_script) << "an export assignment makes a TypeScript file CommonJS";
  auto esm = parse("plain.js", "export const a = 1;\n");
  ASSERT_TRUE(esm);
  EXPECT_FALSE(esm->is_script);
  auto refused = analyzer_->parse_module("file:///pkg/static.cjs", "import x from './y';\nmodule.exports = x;\n");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Cannot use import or export statement outside a module at file:///pkg/static.cjs:1:1");
}

}  // namespace
}  // namespace korvel::script::modules
