// Sessions whose server has installed packages, against a package registry
// on loopback through the program's own package backend: `runtime::spawn`
// with its real runtime thread, real V8 isolates, the package cache and the
// lock in a temporary home.

#include <chrono>
#include <future>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/sha256.h"
#include "core/config/account.h"
#include "core/config/session_token.h"
#include "core/package_plan/local_packages.h"
#include "core/package_plan/lock.h"
#include "core/package_plan/registry_provider.h"
#include "core/package_plan/version_floor.h"
#include "core/runtime/registry.h"
#include "core/runtime/spawn.h"
#include "core/session_engine/session_engine_factory.h"
#include "script/modules/typescript_transpiler.h"
#include "support/fake_registry.h"
#include "support/hero_session.h"
#include "support/shown_session.h"
#include "support/temp_home.h"
#include "core/config/memory_credential_store.h"

namespace korvel::session_engine {
namespace {

using session::RuntimeAction;
using OJson = nlohmann::ordered_json;

constexpr auto kPatience = std::chrono::seconds(20);

// Reads its declared setting, echoes it (granted) and tries to send (not
// granted), telling what the gate said.
constexpr std::string_view kGreeter =
    "import { echo, send } from \"korvel:core\";\n"
    "import params from \"korvel:params\";\n"
    "echo(`greeter says ${params.get(\"greeting\")}`);\n"
    "try { send(\"hi\"); } catch (e) { echo(`greeter refused: ${e.message}`); }\n";

test::FakeVersion published(std::string version, std::string body, OJson manifest_extra) {
  test::FakeVersion v;
  v.version = version;
  v.modules = {{"index.js", std::move(body), true, std::nullopt, std::nullopt}};
  v.manifest = OJson::object();
  v.manifest["version"] = version;
  for (auto& [key, value] : manifest_extra.items()) v.manifest[key] = value;
  return v;
}

OJson session_words(std::initializer_list<const char*> words) {
  OJson list = OJson::array();
  for (const char* w : words) list.push_back(w);
  OJson permissions = OJson::object();
  permissions["korvel"]["session"] = list;
  return permissions;
}

class PackageSessionE2eTest : public test::TempHome {
 protected:
  PackageSessionE2eTest() {
    OJson greeter = OJson::object();
    greeter["permissions"] = session_words({"echo"});
    greeter["params"] = OJson::array({{{"key", "greeting"}, {"required", true}}});
    registry.add_package("alice", "greeter", {published("1.0.0", std::string(kGreeter), greeter)});

    auto yanked = published("1.0.0", "export {};\n", {{"permissions", session_words({"echo"})}});
    yanked.yanked = true;
    registry.add_package("alice", "grown",
                         {yanked, published("2.0.0", "export {};\n", {{"permissions", session_words({"echo", "send"})}})});
    registry.add_package("alice", "future", {published("1.0.0", "export {};\n", {{"min_korvel_version", "99.0.0"}})});

    test::write_text_file(home() / "srv" / "modules" / "main.js",
                          "import { echo } from \"korvel:core\";\necho(\"main module loaded\");\n");
    test::write_text_file(home() / "srv" / "korvel.params.json",
                          R"({"korvel://alice/greeter": {"greeting": "hello"}})");
    test::write_text_file(home() / "srv" / "korvel.lock.json", R"({"packages": [
      {"specifier": "korvel://alice/greeter", "consented_permissions": {"korvel": {"session": ["echo"]}}},
      {"specifier": "korvel://alice/grown", "consented_permissions": {"korvel": {"session": ["echo"]}}},
      {"specifier": "korvel://alice/future"}
    ]})");
  }

  // Runs one session until `last` shows and gives what it showed.
  // Runs a session until it has shown `last` (and `also`, when given: the
  // engine's notices and the scripts' echoes do not wait for each other).
  std::string run_session(session::SessionId id, const std::string& last, const std::string& also = {},
                          bool typescript = false) {
    EngineServices services;
    services.backend = std::make_shared<package_plan::RegistryPackageBackend>(registry.base_url(), nullptr);
    if (typescript) {
      services.transpiler = std::make_shared<script::modules::TypeScriptTranspiler>(home() / "caches" / "typescript");
    }
    auto params = test::hero_session(id, korvel_home(), make_session_engine_factory(std::move(services)));
    test::ShownSession shown(runtime::spawn(params));
    auto actions = shown.actions();
    EXPECT_TRUE(actions);
    if (!actions) return shown.text();
    EXPECT_TRUE(shown.wait_for(last)) << shown.text();
    if (!also.empty()) {
      EXPECT_TRUE(shown.wait_for(also)) << shown.text();
    }
    EXPECT_TRUE(session::post_action(*actions, RuntimeAction::Shutdown{}));
    for (auto& t : runtime::registry::take_runtime_threads()) {
      auto joined = std::async(std::launch::async, [&t] { t.join(); });
      EXPECT_EQ(joined.wait_for(kPatience), std::future_status::ready) << "the runtime thread did not end";
    }
    return shown.text();
  }

  package_plan::SharedPackageLock lock_file() {
    auto lock = package_plan::load_lock(home() / "srv");
    EXPECT_TRUE(lock) << lock.error().full();
    return lock ? *lock : package_plan::SharedPackageLock{};
  }

  test::FakeRegistry registry;
};

// The order of what a text showed: each piece after the one before.
void expect_in_order(const std::string& text, const std::vector<std::string>& pieces) {
  std::size_t at = 0;
  for (const auto& piece : pieces) {
    const std::size_t found = text.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << piece << "\n" << text;
    at = found + piece.size();
  }
}

TEST_F(PackageSessionE2eTest, InstalledPackagesLoadNeedConsentOrAreRefusedAndTheLockRecordsThem) {
  const std::string floor_refusal =
      fmt::format("[package] future not loaded \u2014 future requires korvel 99.0.0 or newer \u2014 this korvel is {}; "
                  "update korvel to use it.",
                  package_plan::running_korvel_release().to_string());
  const std::string text =
      run_session(8901, floor_refusal, "greeter refused: korvel: this package did not request the 'send' capability");
  // The engine's notices go out as it builds; what scripts echo follows.
  expect_in_order(text, {
                            "[package] grown not loaded \u2014 the available versions need more permissions than "
                            "you've granted. Open Automations to review and grant the update.",
                            floor_refusal,
                            "Loaded 1 package: greeter@1.0.0.",
                        });
  expect_in_order(text, {"main module loaded", "greeter says hello",
                         "greeter refused: korvel: this package did not request the 'send' capability"});
  EXPECT_EQ(text.find("no package backend"), std::string::npos) << text;

  const auto lock = lock_file();
  ASSERT_EQ(lock.packages.size(), 3u);
  const auto& greeter = lock.packages[0];
  EXPECT_EQ(greeter.last_resolved_version, std::optional<std::string>("1.0.0"));
  EXPECT_EQ(greeter.integrity, std::optional<std::string>("index.js=sha256-" + sha256_hex(kGreeter)));
  ASSERT_TRUE(greeter.consented_permissions);
  EXPECT_TRUE(greeter.consented_permissions->korvel.session_echo);
  EXPECT_FALSE(lock.packages[1].last_resolved_version);
  EXPECT_FALSE(lock.packages[2].last_resolved_version);

  // With the registry out of reach the cache serves what the lock recorded;
  // the others cannot be found at all.
  registry.set_down(true);
  const std::string offline = run_session(8902, "greeter says hello", "Loaded 1 package: greeter@1.0.0.");
  expect_in_order(offline, {"[package] grown not loaded \u2014 no version of it could be found",
                            "[package] future not loaded \u2014 no version of it could be found",
                            "Loaded 1 package: greeter@1.0.0."});
  EXPECT_EQ(lock_file().packages[0].integrity, greeter.integrity);
}

// A body that is not what the registry's listing says never runs; the
// user's own modules load all the same.
TEST_F(PackageSessionE2eTest, ATamperedBodyIsRefusedWithTheIntegrityError) {
  auto tampered = published("1.0.0", "import { echo } from \"korvel:core\"; echo(\"tampered ran\");\n",
                            {{"permissions", session_words({"echo"})}});
  tampered.modules[0].content_hash = "sha256-" + sha256_hex("export {};\n");
  registry.add_package("alice", "tampered", {tampered});
  test::write_text_file(home() / "srv" / "korvel.lock.json", R"({"packages": [
    {"specifier": "korvel://alice/tampered", "consented_permissions": {"korvel": {"session": ["echo"]}}}
  ]})");
  const std::string text = run_session(8903, "main module loaded");
  expect_in_order(text, {fmt::format("[package] tampered not loaded \u2014 integrity mismatch for "
                                     "korvel://alice/tampered/index.js: expected {}, got ",
                                     *tampered.modules[0].content_hash)});
  EXPECT_EQ(text.find("tampered ran"), std::string::npos) << text;
  EXPECT_FALSE(lock_file().packages.at(0).last_resolved_version);
}

// A trusted package runs in the main isolate; one the registry does not
// know gets its notice and leaves the user's modules to load.
TEST_F(PackageSessionE2eTest, ATrustedPackageThatCannotBeHadLeavesTheUsersModulesRunning) {
  registry.add_package("alice", "helper",
                       {published("1.0.0", "import { echo } from \"korvel:core\"; echo(\"helper ran\");\n", {})});
  test::write_text_file(home() / "srv" / "korvel.lock.json", R"({"packages": [
    {"specifier": "korvel://alice/helper", "trusted": true},
    {"specifier": "korvel://alice/missing", "trusted": true}
  ]})");
  const std::string text = run_session(8904, "main module loaded");
  EXPECT_NE(text.find("helper ran"), std::string::npos) << text;
  EXPECT_NE(text.find("[package] missing not loaded \u2014 package network error: resolving korvel://alice/missing: "),
            std::string::npos)
      << text;
  EXPECT_EQ(lock_file().packages.at(0).last_resolved_version, std::optional<std::string>("1.0.0"));
}

// Nothing of the main module set has run when a trusted package's module
// fails to compile: the user's modules load again without the packages.
TEST_F(PackageSessionE2eTest, ATrustedPackageThatFailsToLoadLeavesTheUsersModulesRunning) {
  registry.add_package("alice", "broken", {published("1.0.0", "export const = ;\n", {})});
  test::write_text_file(home() / "srv" / "korvel.lock.json", R"({"packages": [
    {"specifier": "korvel://alice/broken", "trusted": true}
  ]})");
  const std::string text = run_session(8905, "main module loaded");
  EXPECT_NE(text.find("[packages] broken@1.0.0 failed, so your trusted packages did not load:"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("your modules did not load"), std::string::npos) << text;
  EXPECT_EQ(text.find("main module loaded"), text.rfind("main module loaded")) << text;
}


// A package the user writes in the server's packages folder runs in its
// own isolate like an installed one, with what its manifest asks for, and
// an edit of it shows after a reload.
TEST_F(PackageSessionE2eTest, ALocalPackageLoadsAndAnEditShowsAfterAReload) {
  const auto folder = home() / "srv" / "packages" / "mine";
  test::write_text_file(folder / "korvel.package.json",
                        R"({"version": "0.1.0", "permissions": {"korvel": {"session": ["echo"]}}})");
  test::write_text_file(folder / "index.js", "import { echo } from \"korvel:core\";\necho(\"mine v1\");\n");
  test::write_text_file(home() / "srv" / "korvel.lock.json",
                        R"({"packages": [{"specifier": "korvel://local/mine"}]})");
  EngineServices services;
  services.backend = std::make_shared<package_plan::RegistryPackageBackend>(registry.base_url(), nullptr);
  auto params = test::hero_session(8906, korvel_home(), make_session_engine_factory(std::move(services)));
  test::ShownSession shown(runtime::spawn(params));
  auto actions = shown.actions();
  ASSERT_TRUE(actions);
  EXPECT_TRUE(shown.wait_for("mine v1")) << shown.text();
  EXPECT_TRUE(shown.wait_for("Loaded 1 package: mine@0.1.0.")) << shown.text();
  test::write_text_file(folder / "index.js", "import { echo } from \"korvel:core\";\necho(\"mine v2\");\n");
  ASSERT_TRUE(session::post_action(*actions, RuntimeAction::Reload{}));
  EXPECT_TRUE(shown.wait_for("mine v2")) << shown.text();
  ASSERT_TRUE(session::post_action(*actions, RuntimeAction::Shutdown{}));
  for (auto& t : runtime::registry::take_runtime_threads()) t.join();
  // A local package is not the registry's: the lock records no resolution.
  EXPECT_FALSE(lock_file().packages.at(0).last_resolved_version);
}

// Types take lines that the JavaScript has not: a caught error's stack, a
// package's refusal and its uncaught error name the line of the TypeScript.
TEST_F(PackageSessionE2eTest, ErrorsInTypeScriptNameTheLinesAsWritten) {
  const auto folder = home() / "srv" / "packages" / "typed";
  test::write_text_file(folder / "korvel.package.json",
                        R"({"version": "0.1.0", "permissions": {"korvel": {"session": ["echo"]}}})");
  test::write_text_file(folder / "index.ts",
                        "import { echo, send } from \"korvel:core\";\n"  // 1
                        "interface Vitals {\n"                             // 2
                        "  hp: number;\n"                                  // 3
                        "  sp: number;\n"                                  // 4
                        "}\n"                                              // 5
                        "type Gauge = { value: number };\n"                // 6
                        "const v: Vitals = { hp: 1, sp: 2 };\n"            // 7
                        "try { send(\"x\"); } catch (e: any) {\n"       // 8
                        "  echo(`package frame: ${e.stack.split(\"\\n\").find((l: string) => l.includes(\"index.ts\"))}`);\n"
                        "}\n"                                              // 10
                        "const g: Gauge = { value: v.hp };\n"              // 11
                        "if (g.value) throw new Error(\"typed package gave up\");\n");  // 12
  test::write_text_file(home() / "srv" / "korvel.lock.json",
                        R"({"packages": [{"specifier": "korvel://local/typed"}]})");
  test::write_text_file(home() / "srv" / "modules" / "shifted.ts",
                        "import { echo } from \"korvel:core\";\n"  // 1
                        "interface A {\n"                           // 2
                        "  a: number;\n"                            // 3
                        "}\n"                                       // 4
                        "type B = A & { b: string };\n"             // 5
                        "function fail(x: B): never {\n"            // 6
                        "  throw new Error(`no ${x.b}`);\n"         // 7
                        "}\n"                                       // 8
                        "try { fail({ a: 1, b: \"way\" }); } catch (e: any) {\n"  // 9
                        "  echo(`module frames: ${e.stack.split(\"\\n\").slice(1, 3).join(\" |\")}`);\n"
                        "}\n");
  const std::string text = run_session(8911, "package frame:", "typed package gave up", true);
  EXPECT_NE(text.find("module frames:     at fail (file://"), std::string::npos) << text;
  EXPECT_NE(text.find("shifted.ts:7:9) |    at file://"), std::string::npos) << text;
  EXPECT_NE(text.find("shifted.ts:9:7"), std::string::npos) << text;
  EXPECT_NE(text.find("index.ts:8:7"), std::string::npos) << text;
  EXPECT_NE(text.find("index.ts:12:"), std::string::npos) << text;
}

// A yank keeps new installs off a version; an install that runs it keeps
// it, even when the newer version asks for more than was granted.
TEST_F(PackageSessionE2eTest, AYankedVersionThatRunsKeepsRunning) {
  test::write_text_file(home() / "srv" / "korvel.lock.json", R"({"packages": [
    {"specifier": "korvel://alice/grown", "last_resolved_version": "1.0.0",
     "consented_permissions": {"korvel": {"session": ["echo"]}}}
  ]})");
  const std::string text = run_session(8907, "Loaded 1 package: grown@1.0.0.");
  EXPECT_EQ(text.find("need more permissions"), std::string::npos) << text;
}

// The user's own package goes by "local" while signed out and by the
// nickname while signed in; the session's load moves its lock entry to the
// owner of the moment and loads it once, even when the lock names it both
// ways.
TEST_F(PackageSessionE2eTest, AnOwnPackageFollowsTheSignInAndLoadsOnce) {
  const auto folder = home() / "srv" / "packages" / "notes";
  test::write_text_file(folder / "korvel.package.json",
                        R"({"version": "0.1.0", "permissions": {"korvel": {"session": ["echo"]}}})");
  test::write_text_file(folder / "index.js", "import { echo } from \"korvel:core\";\necho(\"notes ran\");\n");
  const auto store = std::make_shared<config::test::MemoryCredentialStore>();
  config::set_credential_store(store);
  struct Row {
    const char* why;
    bool signed_in;
    const char* lock;
    std::vector<std::string> after;
  };
  const std::vector<Row> rows = {
      {"switched on while signed out, then signed in", true, R"({"packages": [{"specifier": "korvel://local/notes"}]})",
       {"korvel://pat/notes"}},
      {"switched on again after signing in", true,
       R"({"packages": [{"specifier": "korvel://pat/notes"}, {"specifier": "korvel://local/notes"}]})",
       {"korvel://pat/notes"}},
      {"a refused sign-in leaves the account file without a token", false,
       R"({"packages": [{"specifier": "korvel://local/notes"}]})", {"korvel://local/notes"}},
  };
  session::SessionId id = 8910;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    config::AccountInfo account;
    account.email = "pat@example.org";
    account.nickname = "pat";
    ASSERT_TRUE(config::save_account(korvel_home(), account));
    if (row.signed_in) {
      ASSERT_TRUE(config::store_session_token(korvel_home(), "token"));
    } else {
      ASSERT_TRUE(config::clear_session_token(korvel_home()));
    }
    test::write_text_file(home() / "srv" / "korvel.lock.json", row.lock);
    const std::string text = run_session(id++, "Loaded 1 package: notes@0.1.0.", "notes ran");
    EXPECT_EQ(text.find("notes ran"), text.rfind("notes ran")) << text;
    std::vector<std::string> specs;
    for (const auto& e : lock_file().packages) specs.push_back(e.specifier);
    EXPECT_EQ(specs, row.after);
  }
  config::set_credential_store(nullptr);
}

// An entry that climbs out of its package's folder is refused in words,
// not with what the compiler says of a file it cannot place.
TEST_F(PackageSessionE2eTest, AnEntryOutsideItsPackageIsRefusedInWords) {
  const auto folder = home() / "srv" / "packages" / "climber";
  test::write_text_file(folder / "korvel.package.json", R"({"version": "0.1.0", "entry": "../outside.ts"})");
  test::write_text_file(folder / "index.ts", "export {};\n");
  test::write_text_file(home() / "srv" / "packages" / "outside.ts", "export {};\n");
  test::write_text_file(home() / "srv" / "korvel.lock.json",
                        R"({"packages": [{"specifier": "korvel://local/climber"}]})");
  const std::string text = run_session(8920, "climber", "main module loaded");
  EXPECT_NE(text.find("the entry file ../outside.ts lies outside the package"), std::string::npos) << text;
  EXPECT_EQ(text.find("Debug Failure"), std::string::npos) << text;
}

}  // namespace
}  // namespace korvel::session_engine
