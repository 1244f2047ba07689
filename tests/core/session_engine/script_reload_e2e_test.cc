// What a session shows of its scripts across loads and reloads: the
// inspector endpoint stays where it was, a module that throws at its top
// level after others ran says which had loaded, and a sandboxed package's
// top-level error names its file and line. A real session through
// `runtime::spawn`, with the program's package backend and a temporary home.

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/package_plan/registry_provider.h"
#include "core/runtime/inspector_address.h"
#include "core/runtime/registry.h"
#include "core/runtime/spawn.h"
#include "core/session_engine/session_engine_factory.h"
#include "script/inspector/devtools_client.h"
#include "script/modules/typescript_transpiler.h"
#include "support/fake_registry.h"
#include "support/hero_session.h"
#include "support/shown_session.h"
#include "support/temp_home.h"

namespace korvel::session_engine {
namespace {

using session::RuntimeAction;

constexpr auto kPatience = std::chrono::seconds(20);

class ScriptReloadE2eTest : public test::TempHome {
 protected:
  void write(const std::string& relative, const std::string& text) {
    test::write_text_file(home() / "srv" / relative, text);
  }

  std::unique_ptr<test::ShownSession> spawn(session::SessionId id, bool typescript = false) {
    EngineServices services;
    if (typescript) {
      services.transpiler = std::make_shared<script::modules::TypeScriptTranspiler>(home() / "caches" / "typescript");
    }
    services.backend = std::make_shared<package_plan::RegistryPackageBackend>(registry.base_url(), nullptr);
    auto params = test::hero_session(id, korvel_home(), make_session_engine_factory(std::move(services)));
    return std::make_unique<test::ShownSession>(runtime::spawn(params));
  }

  static void shut_down(test::ShownSession& shown) {
    auto actions = shown.actions();
    ASSERT_TRUE(actions);
    EXPECT_TRUE(session::post_action(*actions, RuntimeAction::Shutdown{}));
    for (auto& t : runtime::registry::take_runtime_threads()) {
      auto joined = std::async(std::launch::async, [&t] { t.join(); });
      EXPECT_EQ(joined.wait_for(kPatience), std::future_status::ready) << "the runtime thread did not end";
    }
  }

  test::FakeRegistry registry;
};

// The debugger's address (and its target) outlive a reload of the scripts:
// an open inspector window reconnects where it was.
TEST_F(ScriptReloadE2eTest, AReloadKeepsTheInspectorsAddressAndTarget) {
  write("modules/main.js", "import { echo } from \"korvel:core\";\necho(\"main ran\");\n");
  ::setenv("KORVEL_SCRIPT_INSPECTOR", "1", 1);
  constexpr session::SessionId kId = 8961;
  auto shown = spawn(kId);
  ASSERT_TRUE(shown->wait_for("main ran")) << shown->text();
  const auto target = [&]() -> std::pair<std::optional<boost::asio::ip::tcp::endpoint>, std::string> {
    const auto at = runtime::registry::get_inspector_address(kId);
    if (!at) return {std::nullopt, {}};
    const std::string host = "127.0.0.1:" + std::to_string(at->port());
    auto list = script::inspector::test::Json::parse(script::inspector::test::http_get(*at, "/json", host).body,
                                                     nullptr, false);
    return {at, list.is_array() && !list.empty() ? list[0].value("webSocketDebuggerUrl", "") : ""};
  };
  const auto before = target();
  ASSERT_TRUE(before.first);
  ASSERT_FALSE(before.second.empty());

  auto actions = shown->actions();
  ASSERT_TRUE(actions);
  for (int reload = 0; reload < 2; ++reload) {
    ASSERT_TRUE(session::post_action(*actions, RuntimeAction::Reload{}));
    ASSERT_TRUE(shown->wait_for("main ran", 2 + reload)) << shown->text();
    const auto after = target();
    ASSERT_TRUE(after.first);
    EXPECT_EQ(*after.first, *before.first) << "reload " << reload;
    EXPECT_EQ(after.second, before.second) << "reload " << reload;
  }
  shut_down(*shown);
  ::unsetenv("KORVEL_SCRIPT_INSPECTOR");
  EXPECT_FALSE(runtime::registry::get_inspector_address(kId));
}

// A pane the reloaded module splits again stays open in the interface, under
// its key, as the module's own list of panes says.
TEST_F(ScriptReloadE2eTest, APaneTheReloadedModuleSplitsAgainStaysOpen) {
  for (const bool typescript : {false, true}) {
    SCOPED_TRACE(typescript ? "TypeScript" : "JavaScript");
    std::filesystem::remove_all(home() / "srv" / "modules");
    write(typescript ? "modules/main.ts" : "modules/main.js",
          "import { echo, session } from \"korvel:core\";\n"
          "session.mainPane.split(\"right\", { name: \"chat\", width: 240 });\n"
          "echo(`panes: ${session.panes.list().map((p) => p.name).join(\",\")}`);\n");
    auto shown = spawn(typescript ? 8966 : 8965, typescript);
    ASSERT_TRUE(shown->wait_for("panes: main,chat")) << shown->text();
    const auto before = shown->open_panes();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before.begin()->second, "chat");
    auto actions = shown->actions();
    ASSERT_TRUE(actions);
    for (int reload = 0; reload < 2; ++reload) {
      ASSERT_TRUE(session::post_action(*actions, RuntimeAction::Reload{}));
      ASSERT_TRUE(shown->wait_for("panes: main,chat", 2 + reload)) << shown->text();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const auto after = shown->open_panes();
      ASSERT_EQ(after.size(), 1u) << "reload " << reload << ": " << shown->text();
      EXPECT_EQ(after.begin()->second, "chat");
    }
    shut_down(*shown);
  }
}

// The modules evaluated before the one that throws have run and keep what
// they did. The folder's listing order is the set's, so the helper the
// thrower imports is the one that surely ran before it.
TEST_F(ScriptReloadE2eTest, AModuleThatThrowsSaysWhichModulesHadLoadedBeforeIt) {
  write("modules/thrower.js", "import { echo } from \"korvel:core\";\nthrow new Error(\"boom\");\n");
  auto alone = spawn(8962);
  ASSERT_TRUE(alone->wait_for("failed, so your")) << alone->text();
  EXPECT_NE(alone->text().find("A([modules] thrower.js:2:7 failed, so your modules did not load:)"),
            std::string::npos)
      << alone->text();
  shut_down(*alone);

  write("modules/helper.js", "import { echo } from \"korvel:core\";\necho(\"helper ran\");\nexport const x = 1;\n");
  write("modules/thrower.js",
        "import { echo } from \"korvel:core\";\nimport \"./helper.js\";\n\nthrow new Error(\"boom\");\n");
  write("modules/later.js", "import { echo } from \"korvel:core\";\necho(\"later ran\");\n");
  auto shown = spawn(8963);
  ASSERT_TRUE(shown->wait_for("failed, so your")) << shown->text();
  ASSERT_TRUE(shown->wait_for("helper ran")) << shown->text();
  const std::string text = shown->text();
  const std::string head = "A([modules] thrower.js:4:7 failed, so your other modules did not load; ";
  const std::size_t at = text.find(head);
  ASSERT_NE(at, std::string::npos) << text;
  const std::string loaded = text.substr(at + head.size(), text.find(" had loaded before it:)", at) - at - head.size());
  EXPECT_NE(loaded.find("helper.js"), std::string::npos) << text;
  EXPECT_EQ(loaded.find("thrower.js"), std::string::npos) << text;
  // A module listed after the thrower did not run, one listed before did.
  EXPECT_EQ(loaded.find("later.js") != std::string::npos, text.find("later ran") != std::string::npos) << text;
  shut_down(*shown);
}

TEST_F(ScriptReloadE2eTest, ASandboxedPackagesTopLevelErrorNamesItsFileAndLine) {
  write("packages/mine/korvel.package.json", R"({"version": "0.1.0"})");
  write("packages/mine/index.js", "const x = 1;\n\nthrow new Error(\"package boom\");\n");
  write("korvel.lock.json", R"({"packages": [{"specifier": "korvel://local/mine"}]})");
  write("modules/main.js", "import { echo } from \"korvel:core\";\necho(\"main ran\");\n");
  auto shown = spawn(8964);
  ASSERT_TRUE(shown->wait_for("failed to load")) << shown->text();
  const std::string text = shown->text();
  EXPECT_NE(text.find("A([package] mine failed to load \u2014 index.js:3:7:) E A(mine@0.1.0 \u2014 uncaught Error:)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("package boom"), std::string::npos) << text;
  shut_down(*shown);
}

// What a script showed before its load failed comes before the failure's
// report, in the order it happened: a package's greeting before "failed to
// load", a helper's line before "your other modules did not load".
TEST_F(ScriptReloadE2eTest, WhatAScriptShowedBeforeItsLoadFailedComesBeforeTheReport) {
  struct Row {
    const char* name;
    const char* shown;
    const char* report;
  };
  const Row rows[] = {
      {"a sandboxed package", "mine says hello", "[package] mine failed to load"},
      {"a user module", "helper ran", "failed, so your other modules did not load"},
  };
  write("packages/mine/korvel.package.json", R"({"version": "0.1.0", "permissions": {"korvel": {"session": ["echo"]}}})");
  write("packages/mine/index.js",
        "import { echo } from \"korvel:core\";\necho(\"mine says hello\");\nthrow new Error(\"package boom\");\n");
  write("korvel.lock.json", R"({"packages": [{"specifier": "korvel://local/mine"}]})");
  write("modules/helper.js", "import { echo } from \"korvel:core\";\necho(\"helper ran\");\nexport const x = 1;\n");
  write("modules/thrower.js", "import \"./helper.js\";\nthrow new Error(\"boom\");\n");
  auto shown = spawn(8965);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(shown->wait_for(row.report)) << shown->text();
    ASSERT_TRUE(shown->wait_for(row.shown)) << shown->text();
    const std::string text = shown->text();
    EXPECT_LT(text.find(row.shown), text.find(row.report)) << text;
  }
  shut_down(*shown);
}

}  // namespace
}  // namespace korvel::session_engine
