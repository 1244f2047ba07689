// korvel_inspector's window against a whole session whose module is
// TypeScript: the frontend takes the module's source map, Sources holds the
// .ts text, and a breakpoint set on a line of it pauses the script there.
// Driven through the web view's own remote debugging port; a screenshot is
// written (KORVEL_SCREENSHOT_DIR, or the current folder). Run through
// scripts/with_xvfb.sh.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/beast/core/detail/base64.hpp>
#include <gtest/gtest.h>

#include "core/runtime/inspector_address.h"
#include "core/runtime/registry.h"
#include "core/runtime/spawn.h"
#include "core/session/action_sender.h"
#include "core/session_engine/session_engine_factory.h"
#include "script/inspector/devtools_client.h"
#include "script/modules/typescript_transpiler.h"
#include "support/shown_session.h"
#include "support/temp_home.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace test = korvel::script::inspector::test;

std::uint16_t free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

// The frontend page as its remote debugging port shows it: expressions run
// in the page, awaited, their values returned.
class Page {
 public:
  bool open(std::uint16_t port, std::chrono::seconds patience) {
    const boost::asio::ip::tcp::endpoint at(boost::asio::ip::make_address("127.0.0.1"), port);
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const auto end = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < end) {
      auto list = test::Json::parse(test::http_get(at, "/json", host).body, nullptr, false);
      for (const auto& target : list.is_array() ? list : test::Json::array()) {
        const std::string ws = target.value("webSocketDebuggerUrl", "");
        if (target.value("type", "") != "page" || !target.value("url", "").starts_with("korvel-devtools:")) continue;
        const std::string prefix = "ws://" + host;
        return ws.starts_with(prefix) && client_.connect(at, ws.substr(prefix.size()), host) == 101;
      }
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }
  test::Json evaluate(const std::string& expression) {
    auto answer = client_.call("Runtime.evaluate",
                               {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}});
    return answer["result"]["result"].value("value", test::Json());
  }
  bool wait_until(const std::string& expression, std::chrono::seconds patience) {
    const auto end = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < end) {
      if (evaluate(expression) == true) return true;
      std::this_thread::sleep_for(250ms);
    }
    return false;
  }
  std::string screenshot_png() {
    auto answer = client_.call("Page.captureScreenshot", {{"format", "png"}});
    const std::string data = answer["result"].value("data", "");
    std::string png(boost::beast::detail::base64::decoded_size(data.size()), '\0');
    png.resize(boost::beast::detail::base64::decode(png.data(), data.data(), data.size()).first);
    return png;
  }

 private:
  test::DevtoolsClient client_;
};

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
  korvel::test::TempDir home;
  korvel::test::write_text_file(home.path() / "srv" / "modules" / "main.ts", std::string(kModule));
  ::setenv("KORVEL_SCRIPT_INSPECTOR", "1", 1);
  korvel::session_engine::EngineServices services;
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
  ASSERT_TRUE(shown.wait_for("tick 2")) << shown.text();
  const auto at = korvel::runtime::registry::get_inspector_address(kId);
  ASSERT_TRUE(at);
  const std::string address = "127.0.0.1:" + std::to_string(at->port());

  // Root in a container has no user namespaces for the sandbox, and Xvfb
  // has no GPU.
  ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  const std::uint16_t page_port = free_port();
  ::setenv("QTWEBENGINE_REMOTE_DEBUGGING", ("127.0.0.1:" + std::to_string(page_port)).c_str(), 1);
  std::string program = KORVEL_INSPECTOR_PROGRAM;
  std::vector<char*> argv = {program.data(), const_cast<char*>(address.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  std::unique_ptr<pid_t, std::function<void(pid_t*)>> ended(&pid, [](pid_t* p) {
    ::kill(*p, SIGTERM);
    int status = 0;
    ::waitpid(*p, &status, 0);
  });

  Page page;
  ASSERT_TRUE(page.open(page_port, 60s)) << "the web view's page never showed on its debugging port";
  ASSERT_TRUE(page.wait_until(in_page("return main !== undefined;"), 60s)) << "the frontend never listed the module";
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
  ASSERT_EQ(set.value("line", -1), 8) << set.dump();
  ASSERT_TRUE(page.wait_until(in_page("return model.isPaused();"), 20s)) << "the breakpoint never paused the script";
  const auto where = page.evaluate(in_page(R"JS(
    const frame = model.debuggerPausedDetails().callFrames[0];
    const ui = await Bindings.DebuggerWorkspaceBinding.DebuggerWorkspaceBinding.instance().rawLocationToUILocation(frame.location());
    return {compiled: frame.location().lineNumber, line: ui ? ui.lineNumber : -1, ts: !!ui && ui.uiSourceCode === ts};
  )JS"));
  EXPECT_TRUE(where.value("ts", false)) << where.dump();
  EXPECT_EQ(where.value("line", -1), 8) << where.dump();
  EXPECT_NE(where.value("compiled", -1), 8) << "the compiled line is the .ts line: the test shows nothing " << where.dump();

  // Sources shows the paused .ts line: look at the screenshot.
  std::this_thread::sleep_for(1500ms);
  const char* dir = std::getenv("KORVEL_SCREENSHOT_DIR");
  const auto shot = std::filesystem::path(dir != nullptr ? dir : ".") / "inspector_typescript_paused.png";
  const std::string png = page.screenshot_png();
  EXPECT_TRUE(png.starts_with("\x89PNG")) << "no screenshot";
  std::ofstream(shot, std::ios::binary) << png;
  std::printf("korvel_inspector paused a TypeScript module at its .ts line; screenshot %s\n", shot.c_str());

  (void)page.evaluate(in_page("Bindings.BreakpointManager.BreakpointManager.instance().allBreakpointLocations()"
                              ".forEach(l => l.breakpoint.remove(false)); model.resume(); return true;"));
  ended.reset();
  ASSERT_TRUE(korvel::session::post_action(*actions, korvel::session::RuntimeAction::Shutdown{}));
  for (auto& t : korvel::runtime::registry::take_runtime_threads()) t.join();
  ::unsetenv("KORVEL_SCRIPT_INSPECTOR");
  ::unsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
}

}  // namespace
