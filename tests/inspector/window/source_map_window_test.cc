// korvel_inspector's window against a whole session whose module is
// TypeScript: the frontend takes the module's source map, Sources holds the
// .ts text, and a breakpoint set on a line of it pauses the script there.
// Driven through the web view's own remote debugging port; a screenshot is
// written (KORVEL_SCREENSHOT_DIR, or the current folder). Run through
// scripts/with_xvfb.sh.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/runtime/inspector_address.h"
#include "core/runtime/registry.h"
#include "core/runtime/spawn.h"
#include "core/session/action_sender.h"
#include "core/session_engine/session_engine_factory.h"
#include "inspector/window/frontend_page.h"
#include "script/modules/typescript_transpiler.h"
#include "support/shown_session.h"
#include "support/temp_home.h"

namespace {

using namespace korvel::inspector_window;

// The frontend's debugger model of the session, the compiled script and
// the .ts file Sources holds for it (the one whose text is TypeScript).
constexpr std::string_view kModel = R"JS(
  const SDK = await import('./core/sdk/sdk.js');
  const Workspace = await import('./models/workspace/workspace.js');
  const Bindings = await import('./models/bindings/bindings.js');
  const model = SDK.TargetManager.TargetManager.instance().models(SDK.DebuggerModel.DebuggerModel)[0];
  const main = model ? model.scripts().find(s => s.sourceURL.endsWith('/modules/main.ts')) : undefined;
  let ts;
  for (const code of Workspace.Workspace.WorkspaceImpl.instance().uiSourceCodes()) {
    // Named "main.ts? [sm]" by the frontend, as the compiled script has the
    // module's own URL.
    if (!code.url().includes('/modules/main.ts')) continue;
    const text = (await code.requestContent()).content || '';
    if (text.includes('interface Tally')) ts = code;
  }
)JS";

// Wraps the body in an async function that is called at once, so it can use await and return, and
// evaluate awaits the promise. kModel runs first on every call, so model, main and ts are looked
// up afresh and stay undefined until the frontend has them.
std::string in_page(std::string_view body) { return "(async () => {" + std::string(kModel) + std::string(body) + "})()"; }

// Type-only lines come first, so the .ts lines are not the compiled ones.
constexpr std::string_view kModule =
    "import { echo } from \"korvel:core\";\n"
    "interface Tally {\n"
    "  count: number;\n"
    "  label: string;\n"
    "}\n"
    "type Step = (t: Tally) => void;\n"
    "const tally: Tally = { count: 0, label: \"tick\" };\n"
    "const step: Step = (t: Tally): void => {\n"
    "  t.count += 1;\n"
    "  echo(`${t.label} ${t.count}`);\n"
    "};\n"
    "setInterval(() => step(tally), 100);\n"
    "echo(\"ticking\");\n";

TEST(InspectorSourceMapWindow, SourcesShowsTheTypeScriptAndABreakpointOnATsLineStopsThere) {
  // Declared first and so destroyed last: the folder outlives the session and the inspector
  // program that are created below.
  korvel::test::TempDir home;
  korvel::test::write_text_file(home.path() / "srv" / "modules" / "main.ts", std::string(kModule));
  ::setenv("KORVEL_SCRIPT_INSPECTOR", "1", 1);
  korvel::session_engine::EngineServices services;
  // The transpiler's cache folder lies in the temporary home, so nothing compiled by an earlier
  // run is found there.
  services.transpiler =
      std::make_shared<korvel::script::modules::TypeScriptTranspiler>(home.path() / "caches" / "typescript");
  constexpr korvel::session::SessionId kId = 9611;
  korvel::test::ShownSession shown(korvel::runtime::spawn(std::make_shared<const korvel::runtime::SessionParams>(
      korvel::runtime::SessionParams{
          .id = kId,
          .home = korvel::config::Home::resolve(home.path()),
          .server = std::make_shared<const std::string>("srv"),
          .character = std::make_shared<const std::string>("Hero"),
          .subtext = std::make_shared<const std::string>(""),
          .widget_reset = {},
          .engine_factory = korvel::session_engine::make_session_engine_factory(std::move(services)),
      })));
  auto actions = shown.actions();
  ASSERT_TRUE(actions);
  // The second tick shows that the module was compiled and loaded and that its timer fires, before
  // a debugger is attached.
  ASSERT_TRUE(shown.wait_for("tick 2")) << shown.text();
  const auto at = korvel::runtime::registry::get_inspector_address(kId);
  ASSERT_TRUE(at);
  const std::string address = "127.0.0.1:" + std::to_string(at->port());
  const std::uint16_t page_port = free_port();

  // Optional, so that the program can be ended by reset before the session shuts down. If an
  // assertion returns early, the destructor ends it instead, still ahead of the session object.
  std::optional<InspectorProgram> inspector;
  inspector.emplace(address, page_port);
  ASSERT_TRUE(inspector->started());

  Page page;
  ASSERT_TRUE(page.open(page_port, 60s)) << "the web view's page never showed on its debugging port";
  ASSERT_TRUE(page.wait_until(in_page("return main !== undefined;"), 60s)) << "the frontend never listed the module";
  // The compiled script being listed does not mean that its source map has been taken, so the .ts
  // file gets a wait of its own. The message is evaluated only on failure and lists the map's
  // sources and the files the workspace holds.
  ASSERT_TRUE(page.wait_until(in_page("return ts !== undefined;"), 30s))
      << "Sources holds no TypeScript for the module: "
      << page.evaluate(in_page("const map = model.sourceMapManager().sourceMapForClient(main);"
                               "return {map: map ? map.sourceURLs() : null, script: main.sourceURL, codes: "
                               "Workspace.Workspace.WorkspaceImpl.instance().uiSourceCodes().map(c => c.project().type() + ' ' + c.url())};"))
             .dump();

  // A breakpoint on the .ts line, as the user sets one in Sources.
  const auto set = page.evaluate(in_page(R"JS(
    const text = (await ts.requestContent()).content;
    const line = text.split('\n').findIndex(l => l.includes('t.count += 1'));
    const breakpoint = await Bindings.BreakpointManager.BreakpointManager.instance().setBreakpoint(ts, line, undefined, '', true);
    return {line, set: !!breakpoint};
  )JS"));
  ASSERT_TRUE(set.value("set", false)) << set.dump();
  // Lines count from zero: eight lines of kModule stand before `t.count += 1`, so findIndex gives
  // 8. It would give -1 if the text were not found.
  ASSERT_EQ(set.value("line", -1), 8) << set.dump();
  // The module's timer calls step every 100 ms, so the breakpoint is reached without further
  // input.
  ASSERT_TRUE(page.wait_until(in_page("return model.isPaused();"), 20s)) << "the breakpoint never paused the script";
  // The top frame carries a position in the compiled script, which the binding translates into one
  // in Sources. Without a translation the line is -1. The file is compared by identity with the
  // one kModel found, so another file with a similar name does not pass.
  const auto where = page.evaluate(in_page(R"JS(
    const frame = model.debuggerPausedDetails().callFrames[0];
    const ui = await Bindings.DebuggerWorkspaceBinding.DebuggerWorkspaceBinding.instance().rawLocationToUILocation(frame.location());
    return {compiled: frame.location().lineNumber, line: ui ? ui.lineNumber : -1, ts: !!ui && ui.uiSourceCode === ts};
  )JS"));
  EXPECT_TRUE(where.value("ts", false)) << where.dump();
  EXPECT_EQ(where.value("line", -1), 8) << where.dump();
  // If both lines were 8, a position passed through without the source map would satisfy the line
  // check above as well.
  EXPECT_NE(where.value("compiled", -1), 8) << "the compiled line is the .ts line: the test shows nothing " << where.dump();

  // Sources shows the paused .ts line: look at the screenshot.
  std::this_thread::sleep_for(1500ms);
  const char* dir = std::getenv("KORVEL_SCREENSHOT_DIR");
  const auto shot = std::filesystem::path(dir != nullptr ? dir : ".") / "inspector_typescript_paused.png";
  const std::string png = page.screenshot_png();
  // An empty or undecodable image fails this check, but the test goes on so that the cleanup below
  // still runs.
  EXPECT_TRUE(png.starts_with("\x89PNG")) << "no screenshot";
  std::ofstream(shot, std::ios::binary) << png;
  std::printf("korvel_inspector paused a TypeScript module at its .ts line; screenshot %s\n", shot.c_str());

  (void)page.evaluate(in_page("Bindings.BreakpointManager.BreakpointManager.instance().allBreakpointLocations()"
                              ".forEach(l => l.breakpoint.remove(false)); model.resume(); return true;"));
  // The breakpoint is removed and the script resumed by now, so the session is not left paused
  // when its debugger goes away and the shutdown is posted.
  inspector.reset();
  ASSERT_TRUE(korvel::session::post_action(*actions, korvel::session::RuntimeAction::Shutdown{}));
  // Joining makes sure the session's threads have finished before the temporary home is deleted at
  // the end of the scope.
  for (auto& t : korvel::runtime::registry::take_runtime_threads()) t.join();
  ::unsetenv("KORVEL_SCRIPT_INSPECTOR");
}

}  // namespace
