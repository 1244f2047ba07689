// korvel:core as modules import it, and the api as inline alias and trigger
// bodies see it through `with (globalThis.__korvel_user_api)`.

#include "core/config/settings.h"
#include "korvel_ops_fixture.h"
#include "script/modules/script_module_loader.h"

namespace korvel::ops::testing {
namespace {

// Loads both modules in one call, so they run in the same isolate. Functions such as send are one
// shared object, while api and gmcp are built per importer. Identity is therefore what the test
// compares.
TEST_F(KorvelOpsTest, TwoModulesShareTheSharedMembersAndGetTheirOwnApiObjects) {
  std::filesystem::create_directories(home() / "mods");
  test::write_text_file(home() / "mods" / "a.js",
                        "import api, { send, gmcp } from 'korvel:core';\n"
                        "globalThis.a = { send, gmcp, api };\n");
  test::write_text_file(home() / "mods" / "b.js",
                        "import api, { send, gmcp, getSettings } from 'korvel:core';\n"
                        "globalThis.b = { send, gmcp, api };\n"
                        "send('from b');\n");
  script::modules::ModuleLoaderOptions loader;
  loader.working_dir = home() / "mods";
  auto rt = make(IsolateId::main(), KorvelGrants::all(), std::make_shared<script::modules::ScriptModuleLoader>(std::move(loader)));
  ASSERT_TRUE(rt);
  const std::string base = "file://" + (home() / "mods").string();
  // Loading evaluates the module bodies, so send('from b') has already run when this returns.
  auto report = rt->load_modules({{base + "/a.js", base + "/b.js"}, {}});
  ASSERT_TRUE(report) << report.error().full();
  // String() around the first comparison makes each + a concatenation; four bare booleans would
  // add up to 4.
  EXPECT_EQ(run(*rt, "String(a.send === b.send) + (a.api !== b.api) + (a.gmcp !== b.gmcp) + "
                     "(a.api.send === __korvel_user_api.send)"),
            "truetruetruetrue");
  EXPECT_EQ(take_actions(), std::vector<std::string>{"SubmitLine"});
}

TEST_F(KorvelOpsTest, InlineBodiesSeeTheApiBeforeGlobalsOfTheSameName) {
  auto rt = make();
  ASSERT_TRUE(rt);
  // The with scope puts the api object ahead of the global object in name lookup. If the globals
  // won, echo('inline') would throw for calling a string and id would read -1 instead of 7.
  EXPECT_EQ(run(*rt, "globalThis.echo = 'a global'; globalThis.id = -1;\n"
                     "with (globalThis.__korvel_user_api) {\n echo('inline'); typeof echo + ' ' + id + ' ' + session\n}"),
            "function 7 Session(7)");
  EXPECT_EQ(take_actions(), std::vector<std::string>{"Echo"});
}

}  // namespace
}  // namespace korvel::ops::testing

namespace korvel::ops::testing {
namespace {

// A script may put setters on the prototypes; results the ops build must not
// run them, nor be stopped by them.
TEST_F(KorvelOpsTest, SettersOnPrototypesNeitherRunNorBreakOpResults) {
  // A palette has to be present for the script below to read palette.ansi, whose 16 entries it
  // counts.
  session.script_settings->palette = config::ScriptPalette{};
  auto rt = make();
  ASSERT_TRUE(rt);
  // Plain assignment of a missing key walks the prototype chain and would hit these setters;
  // defining an own property does not. Array literals define their elements, so [1, 2] is
  // unaffected. The location comes back as [[1, 2], 3], giving "2 3". A setter that ran would
  // throw, and ran would still count it if the throw were swallowed.
  EXPECT_EQ(run(*rt, "let ran = 0;"
                     "for (const key of ['0', '1', 'name', 'ansi', 'theme']) {"
                     "  Object.defineProperty(Array.prototype, key, { set() { ran++; throw new Error('no'); } });"
                     "  Object.defineProperty(Object.prototype, key, { set() { ran++; throw new Error('no'); } });"
                     "}"
                     "mapper.setCurrentLocation([1, 2], 3);"
                     "const l = ops.op_korvel_mapper_get_current_location();"
                     "const s = __korvel_user_api.getSettings();"
                     "const p = ops.op_korvel_get_session_character(7);"
                     "const ids = ops.op_korvel_get_sessions();"
                     "[l[0][1], l[1], s.theme === '', s.palette.ansi.length, Array.isArray(ids), ran].join(' ')"),
            "2 3 true 16 true 0");
}

}  // namespace
}  // namespace korvel::ops::testing
