// The user's modules import packages by specifier: one import of a package
// the server does not have fails its own module, and the others run. A real
// session through `runtime::spawn`, the program's package backend against a
// registry on loopback, the lock in a temporary home.

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "core/package_plan/registry_provider.h"
#include "core/runtime/registry.h"
#include "core/runtime/spawn.h"
#include "core/session_engine/session_engine_factory.h"
#include "script/modules/typescript_transpiler.h"
#include "support/fake_registry.h"
#include "support/hero_session.h"
#include "support/npm_registry.h"
#include "support/shown_session.h"
#include "support/stand_in_package_seed.h"
#include "support/stand_in_service.h"
#include "support/temp_home.h"

namespace korvel::session_engine {
namespace {

using session::RuntimeAction;

// Limit on the wait for one runtime thread to end. Passing it records a test failure; it doesn't
// cancel the join.
constexpr auto kPatience = std::chrono::seconds(20);

// Each test writes modules into the home's srv folder, runs a whole session over them and judges
// it by the text the session showed.
class PackageImportE2eTest : public test::TempHome {
 protected:
  // Writing to a name already used replaces that module, which lets a loop or a second session in
  // one test swap the code under the same file name.
  void module(const std::string& name, const std::string& text) {
    test::write_text_file(home() / "srv" / "modules" / name, text);
  }

  // Runs one session from spawn to joined thread and returns everything it showed. It waits for
  // two texts because notices and script echoes come in no fixed order. A text that never shows is
  // recorded as a failure, but the session is still shut down and its text returned.
  std::string run_session(session::SessionId id, const std::string& last, const std::string& also,
                          std::optional<std::string> registry_url = std::nullopt) {
    EngineServices services;
    // Without a registry_url the backend talks to the fixture's own registry; tests that seed a
    // StandInService pass that service's address instead.
    services.backend =
        std::make_shared<package_plan::RegistryPackageBackend>(registry_url.value_or(registry.base_url()), nullptr);
    services.transpiler = script::modules::shared_typescript_transpiler({});
    auto params = test::hero_session(id, korvel_home(), make_session_engine_factory(std::move(services)));
    test::ShownSession shown(runtime::spawn(params));
    auto actions = shown.actions();
    EXPECT_TRUE(actions);
    // Without an action channel there is nothing to post Shutdown to, and dereferencing actions
    // below would be undefined.
    if (!actions) return shown.text();
    EXPECT_TRUE(shown.wait_for(last)) << shown.text();
    EXPECT_TRUE(shown.wait_for(also)) << shown.text();
    // Shutdown is posted only after both waits, so that ending the session doesn't cut off the
    // output the test is waiting for.
    EXPECT_TRUE(session::post_action(*actions, RuntimeAction::Shutdown{}));
    for (auto& t : runtime::registry::take_runtime_threads()) {
      // The join runs on another thread so that the wait can be timed. Capturing t by reference
      // holds because the future's destructor blocks until the join has returned, before the loop
      // moves on.
      auto joined = std::async(std::launch::async, [&t] { t.join(); });
      EXPECT_EQ(joined.wait_for(kPatience), std::future_status::ready) << "the runtime thread did not end";
    }
    // Read after the joins, so that checks for text that must not appear also cover what was shown
    // during shutdown.
    return shown.text();
  }

  test::FakeRegistry registry;
};

TEST_F(PackageImportE2eTest, AnImportOfAPackageNotInstalledFailsOnlyItsOwnModule) {
  struct Row {
    const char* name;
    const char* import_line;
    const char* package;
  };
  const Row rows[] = {
      {"a package", "import { x } from \"korvel://alice/absent\";", "korvel://alice/absent"},
      {"a package's subpath", "import \"korvel://alice/absent/lib/util.js\";", "korvel://alice/absent"},
      {"a producer's state", "import { hp } from \"korvel:state/alice/absent\";", "korvel://alice/absent"},
  };
  // Every row runs its own session under a fresh id: 8941, 8942, 8943.
  session::SessionId id = 8941;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    module("a_first.js", "import { echo } from \"korvel:core\";\necho(\"first ran\");\n");
    module("b_needs.js", std::string(row.import_line) + "\nimport { echo } from \"korvel:core\";\necho(\"needs ran\");\n");
    module("c_last.js", "import { echo } from \"korvel:core\";\necho(\"last ran\");\n");
    // The first text comes from c_last.js, the module after the failing one; the second is the
    // tail of the notice about b_needs.js.
    const std::string text = run_session(id++, "last ran", " is not installed: ");
    EXPECT_NE(text.find("first ran"), std::string::npos) << text;
    // An ES module's imports are resolved before its body runs, so this echo would show only if
    // the failed import had been let through.
    EXPECT_EQ(text.find("needs ran"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("[modules] b_needs.js did not load \u2014 ") + row.package + " is not installed: "),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("your modules did not load"), std::string::npos) << text;
    // Three modules are written and one fails, which leaves 2 in the count.
    EXPECT_NE(text.find("Loaded 2 script modules."), std::string::npos) << text;
  }
}

// A producer the server has not installed is fetched from the registry for
// its declared handles; its code never runs, and nothing is recorded.
TEST_F(PackageImportE2eTest, AConsumerModuleFetchesItsProducerFromTheRegistry) {
  test::StandInService service;
  service.with_state([](test::StandInState& s) {
    test::stand_in_seed_account(s, "pat@example.org", "pat");
    test::SeedVersion v;
    v.version = "1.0.0";
    // The top-level echo is a tripwire: it shows if the producer's body is ever evaluated in the
    // session, not just read for its declarations.
    v.modules = {{"index.js",
                  "import { createState, echo } from \"korvel:core\";\necho(\"producer ran\");\n"
                  "export const HitPoints = createState(\"HitPoints\", 0);\n",
                  true, std::nullopt}};
    test::stand_in_seed_package(s, "pat", "vitals", "", {v});
  });
  // Takes the same handle in both forms, by name from the package and as the default export of its
  // own subpath. It is declared as HitPoints and imported as hitpoints, and both must arrive as
  // objects.
  module("reader.js",
         "import { hitpoints } from \"korvel:state/pat/vitals\";\nimport vitals from \"korvel:state/pat/vitals/hitpoints\";\n"
         "import { echo } from \"korvel:core\";\necho(`consumer got ${typeof hitpoints} ${typeof vitals}`);\n");
  const std::string text = run_session(8951, "consumer got object object", "Loaded 1 script module.", service.base_url());
  EXPECT_EQ(text.find("producer ran"), std::string::npos) << text;
  // The fetched producer's declarations are what the consumer is checked against.
  module("reader.js", "import { mana } from \"korvel:state/pat/vitals/mana\";\n");
  const std::string wrong = run_session(8952, "korvel://pat/vitals declares no state handle named mana (declared: HitPoints)",
                                        "Loading session", service.base_url());
  EXPECT_EQ(wrong.find("producer ran"), std::string::npos) << wrong;
  // Shows that the handles came by way of the service: at least one request over the two sessions
  // must name the package.
  bool asked = false;
  for (const auto& r : service.requests()) asked = asked || r.target.find("vitals") != std::string::npos;
  EXPECT_TRUE(asked);
  EXPECT_FALSE(std::filesystem::exists(home() / "srv" / "korvel.lock.json")) << "a stub resolution records nothing";
}

// Any import that fails fails only the module that makes it, and says so to
// it: a handle the producer does not declare, one of another kind, an npm
// package that cannot be put in the cache. The module before it, which
// imports nothing, and the one after it run.
TEST_F(PackageImportE2eTest, AFailingImportFailsOnlyItsOwnModule) {
  test::StandInService service;
  service.with_state([](test::StandInState& s) {
    test::stand_in_seed_account(s, "pat@example.org", "pat");
    test::SeedVersion v;
    v.version = "1.0.0";
    v.modules = {{"index.js",
                  "import { createState } from \"korvel:core\";\n"
                  "export const HitPoints = createState(\"HitPoints\", 0);\n",
                  true, std::nullopt}};
    test::stand_in_seed_package(s, "pat", "vitals", "", {v});
  });
  test::NpmRegistry npm;
  // The package is really published, so the third row's failure comes from the blocked cache and
  // not from a missing package.
  npm.publish("leftpad", "1.0.0",
              {{"package.json", R"({"type": "module", "main": "index.js"})"}, {"index.js", "export default 1;\n"}});
  ::setenv("NPM_CONFIG_REGISTRY", npm.url().c_str(), 1);
  // Clears the variable on every way out, including the early return of a failed ASSERT in the
  // loop, so later tests in the process don't inherit this registry's address.
  struct Unset {
    ~Unset() { ::unsetenv("NPM_CONFIG_REGISTRY"); }
  } unset;
  struct Row {
    const char* name;
    const char* import_line;
    const char* specifier;
    const char* told;
    bool cache_blocked = false;
  };
  const Row rows[] = {
      {"a handle the producer does not declare", "import mana from \"korvel:state/pat/vitals/mana\";",
       "korvel:state/pat/vitals/mana", "korvel://pat/vitals declares no state handle named mana (declared: HitPoints)"},
      {"a handle of another kind", "import hp from \"korvel:events/pat/vitals/hitpoints\";",
       "korvel:events/pat/vitals/hitpoints", "korvel://pat/vitals declares no event handle named hitpoints \u2014 it is declared as a state handle"},
      // A file where the npm cache's folder goes stands for a disk that
      // takes nothing.
      {"an npm package the cache cannot take", "import pad from \"npm:leftpad@1\";", "npm:leftpad@1",
       "failed to create npm cache dir", true},
  };
  session::SessionId id = 8955;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears what the row before left, be it a cache folder or the blocking file, before this row
    // decides whether to block the path.
    std::filesystem::remove_all(home() / "srv" / "npm");
    if (row.cache_blocked) test::write_text_file(home() / "srv" / "npm", "not a folder");
    // Leaves its mark on the global object instead of echoing, since it imports nothing. c_last.js
    // reads it back; had this module not run, the line would end in "first undefined" and the wait
    // for "first yes" would fail.
    module("a_first.js", "globalThis.firstRan = \"yes\";\n");
    module("b_needs.js", std::string(row.import_line) + "\nimport { echo } from \"korvel:core\";\necho(\"needs ran\");\n");
    module("c_last.js", "import { echo } from \"korvel:core\";\necho(`last ran, first ${globalThis.firstRan}`);\n");
    const std::string text = run_session(id++, "last ran, first yes", "Loaded 2 script modules.", service.base_url());
    EXPECT_EQ(text.find("needs ran"), std::string::npos) << text;
    const auto told = text.find(std::string("[modules] b_needs.js did not load \u2014 the import of \"") +
                                row.specifier + "\" in b_needs.js failed: ");
    // Has to stop the test here, because the position found is where the next search starts.
    ASSERT_NE(told, std::string::npos) << text;
    // Searching from the notice's start ties the reason to this module's notice and not to some
    // earlier text.
    EXPECT_NE(text.find(row.told, told), std::string::npos) << text;
    EXPECT_EQ(text.find("your modules did not load"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace korvel::session_engine
