// Scripts talking to each other in one whole session: the user's main
// module and a sandboxed local package (tests/fixtures/packages/
// interop_tracker) share a state, an event and a procedure through consumer
// imports, on the session's runtime thread with real isolates. A code-
// imported copy of the package publishes nothing and says so once; an event
// chain is cut at depth 64; the 65th waiting post pushes out the oldest; and
// gmcp.onReady, called at the module's top level, fires once the server
// turns GMCP on.

#include <chrono>
#include <future>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/package_plan/isolate_plan.h"
#include "core/runtime/registry.h"
#include "core/runtime/spawn.h"
#include "core/session_engine/session_engine_factory.h"
#include "core/session_engine/session_script_engine.h"
#include "core/store/runtime_catalogue.h"
#include "script/modules/memory_package_provider.h"
#include "script/modules/package_text.h"
#include "script/modules/typescript_transpiler.h"
#include "support/fixture_package_provider.h"
#include "support/log_capture.h"
#include "support/scripted_telnet_server.h"
#include "support/server_thread.h"
#include "support/shown_session.h"
#include "support/temp_home.h"

namespace korvel::session_engine {
namespace {

using session::RuntimeAction;
using session::share_text;
using test::ScriptedTelnetServer;
using Step = ScriptedTelnetServer::Step;
using test::ServerThread;
using Shown = test::ShownSession;

constexpr auto kPatience = std::chrono::seconds(20);
const std::filesystem::path kFixture = std::filesystem::path(KORVEL_FIXTURES_DIR) / "packages" / "interop_tracker";

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The tracker as the user's own package: every isolate gets a provider of
// its own over one registry that serves it from the local folder.
class LocalTracker final : public PackageProviderHook {
 public:
  explicit LocalTracker(std::vector<script::package::ResolvedPackage> packages) {
    for (auto& package : packages) {
      registry_->local.insert(package.key());
      registry_->publish(std::move(package));
    }
  }
  std::shared_ptr<package_plan::KorvelPackageProvider> main_provider() override { return fresh(); }
  std::shared_ptr<package_plan::KorvelPackageProvider> package_provider(const script::package::PackageKey&) override {
    return fresh();
  }

 private:
  std::shared_ptr<package_plan::KorvelPackageProvider> fresh() const {
    return std::make_shared<test::FixturePackageProvider>(registry_, package_plan::SharedPackageLock{});
  }
  std::shared_ptr<test::FixtureRegistry> registry_ = std::make_shared<test::FixtureRegistry>();
};

class InteropE2eTest : public test::TempHome {
 protected:
  engine::ScriptEngineFactory factory(std::map<std::string, std::string> more = {}) {
    return make_session_engine_factory(services(std::move(more)));
  }
  // The tracker, and `more` local packages (name and entry text) beside it.
  EngineServices services(std::map<std::string, std::string> more = {}) {
    script::package::PackageManifest manifest;
    manifest.version = "1.0.0";
    manifest.permissions.korvel.interop_read = true;
    manifest.permissions.korvel.interop_write = true;
    more["tracker"] = test::read_text_file(kFixture / "index.ts");
    std::vector<script::package::ResolvedPackage> packages;
    for (const auto& [name, entry] : more) {
      packages.push_back(script::modules::test::make_package("local", name, "1.0.0", {{"index.ts", entry}}));
      packages.back().manifest = manifest;
    }

    EngineServices services;
    services.providers = std::make_shared<LocalTracker>(std::move(packages));
    auto transpiler = std::make_shared<script::modules::TypeScriptTranspiler>(home() / "caches" / "typescript");
    services.transpiler = transpiler;
    services.plan_services.extract_interop_handles = [transpiler](std::string_view url, std::string_view text) {
      return script::modules::extract_interop_handles(*transpiler, url, text);
    };
    const auto folder = home() / "srv" / "packages";
    // The session keeps lock entries of own packages whose folder is there.
    for (const auto& [name, entry] : more) std::filesystem::create_directories(folder / name);
    services.plan_services.load_local_package =
        [=](std::string_view name) -> Result<std::optional<package_plan::LocalPackage>> {
      const auto it = more.find(std::string(name));
      if (it == more.end()) return std::optional<package_plan::LocalPackage>();
      return std::optional(package_plan::LocalPackage{it->first, folder / it->first, manifest, std::nullopt, {{"index.ts", it->second}}});
    };
    return services;
  }
  std::shared_ptr<const runtime::SessionParams> params(session::SessionId id,
                                                       std::map<std::string, std::string> more = {}) {
    return std::make_shared<const runtime::SessionParams>(runtime::SessionParams{
        .id = id,
        .home = korvel_home(),
        .server = share_text("srv"),
        .character = share_text("Hero"),
        .subtext = share_text(""),
        .widget_reset = {},
        .engine_factory = factory(std::move(more)),
    });
  }
  void shut_down(const session::ActionSender& actions) {
    ASSERT_TRUE(session::post_action(actions, RuntimeAction::Shutdown{}));
    for (auto& t : runtime::registry::take_runtime_threads()) {
      auto joined = std::async(std::launch::async, [&t] { t.join(); });
      ASSERT_EQ(joined.wait_for(kPatience), std::future_status::ready) << "the runtime thread did not end";
    }
  }
};

TEST_F(InteropE2eTest, TheUserAndAPackageShareStateEventsAndProceduresThroughConsumerImports) {
  test::write_text_file(home() / "srv" / "modules" / "main.ts", test::read_text_file(kFixture / "main.ts"));
  test::write_text_file(home() / "srv" / "korvel.lock.json", R"({"packages": [{"specifier": "korvel://local/tracker"}]})");
  ServerThread server({Step::pause(100), Step::send("\xff\xfb\xc9"), Step::pause(50), Step::send("done\r\n"),
                       Step::await_client_close()});
  test::LogCapture log;

  Shown shown(runtime::spawn(params(8861)));
  auto actions = shown.actions();
  ASSERT_TRUE(actions);
  // The post made before the package registered reached it, from "user";
  // its answer came back as an event, its state as a live view.
  ASSERT_TRUE(shown.wait_for("changed hp=15 by=user")) << shown.text() << log.text();
  ASSERT_TRUE(shown.wait_for("ping reached 63")) << shown.text();
  ASSERT_TRUE(shown.wait_for("later got 64 posts, the first dropped")) << shown.text();

  // gmcp.onReady ran at the top level before any connection.
  ASSERT_TRUE(session::post_action(*actions, RuntimeAction::Connect{share_text("127.0.0.1"), session::share_texts({}),
                                                                    std::nullopt, server.port()}));
  ASSERT_TRUE(shown.wait_for("changed hp=-1 by=hero")) << shown.text() << log.text();
  ASSERT_TRUE(shown.wait_for("done")) << shown.text();

  const std::string text = shown.text();
  EXPECT_EQ(count(text, "gmcp ready"), 1u) << text;
  EXPECT_EQ(count(text, "ping went past 63"), 0u) << text;
  EXPECT_EQ(count(text, "the oldest post was kept"), 0u) << text;
  EXPECT_NE(text.find("watched hp=15"), std::string::npos) << text;
  // The copy's registration and writes were ignored, the session told once,
  // of the first; the log has each.
  EXPECT_EQ(count(text, " ignored — this copy of the package is not its installed (home) instance"), 1u) << text;
  EXPECT_EQ(count(text, "[interop] korvel://local/tracker: procedure implement ignored — this copy"), 1u) << text;
  const std::string logged = log.text();
  EXPECT_NE(logged.find("korvel: interop state write by korvel://local/tracker ignored in Main"), std::string::npos)
      << logged;
  EXPECT_EQ(count(logged, "korvel: event recursion limit reached emitting user#ping; dropping"), 1u) << logged;
  EXPECT_EQ(count(logged, "korvel: pending-message buffer for user#later overflowed; dropped the oldest post"), 1u);
  EXPECT_NE(logged.find("korvel: interop procedure implement by korvel://local/tracker ignored in Main"),
            std::string::npos)
      << logged;
  // Only the home instance healed: one change of 5, not two.
  EXPECT_EQ(count(text, "changed hp=15"), 1u) << text;
  EXPECT_EQ(count(text, "changed hp=20"), 0u) << text;
  shut_down(*actions);
}

// What the package's entry declares is in the catalogue before any script
// runs: marked declared, with its type and its doc comment.
TEST_F(InteropE2eTest, ThePackagesDeclaredHandlesEnterTheCatalogueWithTheirTexts) {
  test::write_text_file(home() / "srv" / "korvel.lock.json", R"({"packages": [{"specifier": "korvel://local/tracker"}]})");
  const EngineServices from = services();
  EngineInputs in;
  in.session_id = 8862;
  in.home = korvel_home();
  in.server = "srv";
  in.own_actions = std::make_shared<session::PendingActions>();
  auto catalogue = std::make_shared<store::RuntimeCatalogue>();
  in.catalogue = catalogue;
  in.transpiler = from.transpiler;
  in.plan_services = from.plan_services;
  auto engine = SessionScriptEngine::create(std::move(in));
  ASSERT_TRUE(engine) << engine.error().full();
  const auto views = catalogue->entry_views();
  std::vector<std::string> seen;
  for (const auto& v : views) {
    const auto text = [](const auto& t) { return t ? **t : std::string("-"); };
    seen.push_back(fmt::format("{} {} {} {} [{}] [{}]", v.producer, static_cast<int>(v.kind), *v.name, v.declared,
                               text(v.declared_texts[0]), text(v.declared_texts[1])));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "korvel://local/tracker 0 vitals true [interface Vitals {\n  hp: number;\n}] [/** The tracked "
                      "hit points. */]",
                      "korvel://local/tracker 1 changed true [{ hp: number; by: string }] [-]",
                      "korvel://local/tracker 2 heal true [-] [-]",
                  }));
}

// A package that subscribed and registered before its load failed hears
// nothing afterwards: no call goes to the isolate that is gone.
TEST_F(InteropE2eTest, APackageThatFailedToLoadIsNoLongerDeliveredTo) {
  test::write_text_file(home() / "srv" / "modules" / "main.ts",
                        "import { createEvent, echo } from \"korvel:core\";\n"
                        "export const ping = createEvent<number>();\n"
                        "const later = (globalThis as any).__korvel_interop_consumer(\"korvel://local/broken\").procedure(\"work\");\n"
                        "setTimeout(() => { ping.emit(1); later.post(1); echo(\"emitted\"); }, 50);\n"
                        "setTimeout(() => echo(\"after\"), 300);\n");
  test::write_text_file(home() / "srv" / "korvel.lock.json",
                        R"({"packages": [{"specifier": "korvel://local/broken"}]})");
  const std::map<std::string, std::string> broken = {
      {"broken", "import { createProcedure, events } from \"korvel:core\";\n"
                 "events.lookup(\"user\", \"ping\").on(() => {});\n"
                 "export const work = createProcedure((n: number) => n);\n"
                 "throw new Error(\"broken on purpose\");\n"}};
  Shown shown(runtime::spawn(params(8863, broken)));
  auto actions = shown.actions();
  ASSERT_TRUE(actions);
  ASSERT_TRUE(shown.wait_for("after")) << shown.text();
  const std::string text = shown.text();
  EXPECT_NE(text.find("broken on purpose"), std::string::npos) << text;
  EXPECT_NE(text.find("emitted"), std::string::npos) << text;
  EXPECT_EQ(text.find("Error in Javascript Function"), std::string::npos) << text;
  shut_down(*actions);
}

}  // namespace
}  // namespace korvel::session_engine
