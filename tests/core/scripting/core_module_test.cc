// korvel:core as modules import it, and the api as inline alias and trigger
// bodies see it through `with (globalThis.__korvel_user_api)`.

#include "korvel_ops_fixture.h"
#include "script/modules/module_loader_host.h"

namespace korvel::scripting::testing {
namespace {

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
  auto rt = make(IsolateId::main(), KorvelGrants::all(), script::modules::make_module_loader_host(std::move(loader)));
  ASSERT_TRUE(rt);
  const std::string base = "file://" + (home() / "mods").string();
  // Both modules load into one runtime, so what they leave on globalThis can be compared by a
  // later script.
  auto report = rt->load_modules({{base + "/a.js", base + "/b.js"}, {}});
  ASSERT_TRUE(report) << report.error().full();
  // The leading String() makes every + join text; bare booleans would add up to a number that
  // hides which check failed.
  EXPECT_EQ(run(*rt, "String(a.send === b.send) + (a.api !== b.api) + (a.gmcp !== b.gmcp) + "
                     "(a.api.send === __korvel_user_api.send)"),
            "truetruetruetrue");
  // Just b.js calls send at its top level, so a single action also shows that the comparisons
  // above queued nothing.
  EXPECT_EQ(take_actions(), std::vector<std::string>{"SubmitLine"});
}

TEST_F(KorvelOpsTest, InlineBodiesSeeTheApiBeforeGlobalsOfTheSameName) {
  auto rt = make();
  ASSERT_TRUE(rt);
  // The with object is searched before the globals, so echo is the api's function although
  // globalThis.echo holds a string, and id is 7, not -1. The text must run as sloppy code, since
  // with is a syntax error in strict mode. The last expression of the block is the result.
  EXPECT_EQ(run(*rt, "globalThis.echo = 'a global'; globalThis.id = -1;\n"
                     "with (globalThis.__korvel_user_api) {\n echo('inline'); typeof echo + ' ' + id + ' ' + session\n}"),
            "function 7 Session(7)");
  EXPECT_EQ(take_actions(), std::vector<std::string>{"Echo"});
}

}  // namespace
}  // namespace korvel::scripting::testing
