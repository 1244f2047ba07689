// korvel_inspector's window under a real X server: the web view loads the
// embedded frontend from the program's table, and the frontend opens the
// session endpoint's WebSocket and starts speaking the debugger protocol.
// Then against a whole session with its inspector on: the frontend lists
// the session's module, a breakpoint set through the frontend's own
// connection pauses the session's script until the frontend resumes it.
// The page is driven through the web view's own remote debugging port, and
// a screenshot of it is written (KORVEL_SCREENSHOT_DIR, or the current
// folder). Run through scripts/with_xvfb.sh.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <filesystem>
#include <functional>

#include <boost/beast/core/detail/base64.hpp>
#include <gtest/gtest.h>

#include "core/runtime/inspector_address.h"
#include "core/runtime/registry.h"
#include "core/runtime/spawn.h"
#include "core/session/action_sender.h"
#include "core/session_engine/session_engine_factory.h"
#include "script/inspector/devtools_client.h"
#include "script/inspector/inspector_server.h"
#include "script/modules/typescript_transpiler.h"
#include "support/shown_session.h"
#include "support/temp_home.h"
#include "inspector/window/frontend_page.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using korvel::inspector_window::free_port;
using korvel::inspector_window::set_webengine_environment;
using korvel::script::inspector::InspectorEvent;

// Resident memory of a process, in KiB, from /proc.
long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // For a line like `VmRSS:    5120 kB`, substr(6) drops the label, and stol skips the blanks
    // and stops at the unit, giving 5120.
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  // A process that has gone has no status file and a zombie has no VmRSS line; both count as 0.
  return 0;
}

// The processes below a process (WebEngine's zygote, renderer and utility
// processes).
std::vector<pid_t> descendants(pid_t root);

// The resident memory of a process's descendants, in KiB, and how many
// there are.
std::pair<long, int> descendants_kib(pid_t root) {
  long kib = 0;
  const auto below = descendants(root);
  // Pages shared between processes are counted once for each of them, so the sum can exceed the
  // memory really in use.
  for (const pid_t pid : below) kib += resident_kib(pid);
  return {kib, static_cast<int>(below.size())};
}

// Reads the parent of each process once, then walks down from the root through those pairs. The
// result is a snapshot without the root itself, and processes started after the pass are not in
// it.
std::vector<pid_t> descendants(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // pid, parent
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Processes are the entries of /proc whose names are all digits.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    // The command name stands in parentheses and may itself hold blanks and parentheses, so the
    // fields are read from the last one on: `42 (a) b) S 7` gives state S and parent 7. A process
    // that ended since the listing leaves the text empty and is skipped.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
    parents.emplace_back(std::stoi(name), parent);
  }
  std::vector<pid_t> below;
  // Holds the processes whose children are still to be found. With root 10 and the pairs (11, 10)
  // and (12, 11), 11 is found first, goes in here, and then leads to 12.
  std::vector<pid_t> open = {root};
  while (!open.empty()) {
    const pid_t at = open.back();
    open.pop_back();
    for (const auto& [pid, parent] : parents) {
      if (parent != at) continue;
      below.push_back(pid);
      open.push_back(pid);
    }
  }
  return below;
}

// Whether a process is gone (or only waits to be reaped).
bool ended(pid_t pid) {
  // A missing stat file means that the process has been reaped. Otherwise the state letter is two
  // places after the last parenthesis: in `42 (x) Z 1` that is index 5, and index 7 holds Z.
  // Zombies count as ended because orphaned helpers are reaped by the process that adopts them,
  // not by this test.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// What a window manager's close button sends: WM_DELETE_WINDOW to each
// top-level window whose instance name is argv[1], through libX11. Exits 0
// once one was sent.
constexpr std::string_view kCloseWindows = R"py(import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.argtypes, x.XOpenDisplay.restype = [ctypes.c_char_p], ctypes.c_void_p
x.XDefaultRootWindow.argtypes, x.XDefaultRootWindow.restype = [ctypes.c_void_p], ctypes.c_ulong
x.XInternAtom.argtypes, x.XInternAtom.restype = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int], ctypes.c_ulong
x.XFlush.argtypes = [ctypes.c_void_p]
class ClassHint(ctypes.Structure):
    _fields_ = [("res_name", ctypes.c_char_p), ("res_class", ctypes.c_char_p)]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
Windows = ctypes.POINTER(ctypes.c_ulong)
x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, Windows, Windows, ctypes.POINTER(Windows), ctypes.POINTER(ctypes.c_uint)]
x.XGetClassHint.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ClassHint)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
d = x.XOpenDisplay(None)
if not d:
    sys.exit(2)
protocols, delete = x.XInternAtom(d, b"WM_PROTOCOLS", 0), x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
sent = 0
def walk(w):
    global sent
    hint = ClassHint()
    if x.XGetClassHint(d, w, ctypes.byref(hint)) and hint.res_name == sys.argv[1].encode():
        e = Event()
        e.xclient.type, e.xclient.window, e.xclient.message_type, e.xclient.format = 33, w, protocols, 32
        e.xclient.l[0] = delete
        x.XSendEvent(d, w, 0, 0, ctypes.byref(e))
        sent += 1
    root, parent, kids, n = ctypes.c_ulong(), ctypes.c_ulong(), Windows(), ctypes.c_uint()
    if x.XQueryTree(d, w, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(kids), ctypes.byref(n)):
        for i in range(n.value):
            walk(kids[i])
walk(x.XDefaultRootWindow(d))
x.XFlush(d)
sys.exit(0 if sent else 1)
)py";

// Closing the debugger's window, as the user does, ends the program and
// every WebEngine process of it: nothing lingers holding the session's
// endpoint.
TEST(InspectorWindow, ClosingTheWindowEndsTheProgram) {
  auto inbox = std::make_shared<korvel::script::inspector::Inbox>();
  // No session runs here: the server puts what happens on its endpoint into the inbox, and the
  // test reads it from there. Port 0 lets the kernel choose, so the real port is read back from
  // the server.
  auto server = korvel::script::inspector::InspectorServer::start({boost::asio::ip::make_address("127.0.0.1"), 0},
                                                                   {"korvel", "file:///test/main.js"}, inbox);
  ASSERT_TRUE(server) << server.error().full();
  const std::string address = "127.0.0.1:" + std::to_string((*server)->address().port());
  set_webengine_environment();
  std::string program = KORVEL_INSPECTOR_PROGRAM;
  std::vector<char*> argv = {program.data(), const_cast<char*>(address.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  // Guards the local pid, not heap memory. The deleter reads the variable when the scope ends, so
  // setting it to 0 after a successful waitpid disarms it. Without that, it would signal a number
  // that may belong to another process by then.
  std::unique_ptr<pid_t, std::function<void(pid_t*)>> reaped(&pid, [](pid_t* p) {
    if (*p == 0) return;
    ::kill(*p, SIGKILL);
    int status = 0;
    ::waitpid(*p, &status, 0);
  });
  bool connected = false;
  // Events other than Connected are taken and dropped. The loop sleeps only when the inbox is
  // empty, so a backlog is worked off without delay.
  for (const auto end = std::chrono::steady_clock::now() + 60s; !connected && std::chrono::steady_clock::now() < end;) {
    InspectorEvent event;
    if (inbox->take(event)) {
      connected = event.kind == InspectorEvent::Kind::Connected;
    } else {
      std::this_thread::sleep_for(20ms);
    }
  }
  ASSERT_TRUE(connected) << "the frontend never attached";
  // Taken while the program still runs: once it exits, its children get another parent, and a walk
  // from pid would no longer reach them.
  const std::vector<pid_t> helpers = descendants(pid);
  // An empty list would let the last check of this test pass without having watched anything.
  EXPECT_FALSE(helpers.empty()) << "no WebEngine process to watch";

  korvel::test::TempDir dir;
  korvel::test::write_text_file(dir.path() / "close.py", std::string(kCloseWindows));
  // The script exits with 2 if it can't open the display and with 1 if no window matched, so only
  // 0 means that a close request was sent. The quotes keep the path one word for the shell.
  ASSERT_EQ(std::system(("python3 '" + (dir.path() / "close.py").string() + "' korvel_inspector").c_str()), 0)
      << "no window of korvel_inspector to close";
  int status = -1;
  for (const auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(50ms)) {
    // With WNOHANG, waitpid returns 0 while the program runs and its pid once it has ended and
    // been reaped.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      pid = 0;
      break;
    }
  }
  ASSERT_EQ(pid, 0) << "korvel_inspector still runs 10 s after its window closed";
  // The program must leave by itself with status 0; death by a signal fails here too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string left;
  // The time is tested after the helpers are, so they are looked at at least once, and `left`
  // names the ones still running at the last look, as in `812 815 `. Helpers may take a moment
  // longer than the program to go, hence the extra 5 s.
  for (const auto end = std::chrono::steady_clock::now() + 5s;; std::this_thread::sleep_for(50ms)) {
    left.clear();
    for (const pid_t helper : helpers) {
      if (!ended(helper)) left += std::to_string(helper) + " ";
    }
    if (left.empty() || std::chrono::steady_clock::now() > end) break;
  }
  EXPECT_EQ(left, "") << "WebEngine processes left running";
}

// Stands in for the session with a bare server and listens until the frontend has sent three
// protocol messages that name a method. The test itself answers none of them.
TEST(InspectorWindow, TheEmbeddedFrontendConnectsToTheSessionsWebSocket) {
  auto inbox = std::make_shared<korvel::script::inspector::Inbox>();
  auto server = korvel::script::inspector::InspectorServer::start({boost::asio::ip::make_address("127.0.0.1"), 0},
                                                                   {"korvel", "file:///test/main.js"}, inbox);
  ASSERT_TRUE(server) << server.error().full();
  const std::string address = "127.0.0.1:" + std::to_string((*server)->address().port());

  set_webengine_environment();
  std::string program = KORVEL_INSPECTOR_PROGRAM;
  std::vector<char*> argv = {program.data(), const_cast<char*>(address.c_str()), nullptr};
  // Taken before the spawn, so the time printed below includes the start of the program and its
  // web view.
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);

  bool connected = false;
  std::vector<std::string> methods;
  std::chrono::steady_clock::duration connected_after{};
  const auto end = start + 60s;
  while (std::chrono::steady_clock::now() < end && methods.size() < 3) {
    InspectorEvent event;
    if (!inbox->take(event)) {
      std::this_thread::sleep_for(20ms);
      int status = 0;
      // A program that ends early stops the wait at once instead of using up the 60 s. Setting pid
      // to 0 records that it is already reaped, which the assertion after the loop relies on.
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = 0;
        break;
      }
      continue;
    }
    if (event.kind == InspectorEvent::Kind::Connected) {
      connected = true;
      // Measured when the event is taken from the inbox, so it can include a polling pause of 20
      // ms.
      connected_after = std::chrono::steady_clock::now() - start;
    } else if (event.kind == InspectorEvent::Kind::Message) {
      const auto at = event.text.find("\"method\":\"");
      // The marker is ten characters long, so the name starts at at + 10 and runs to the next
      // quote. In `{"id":1,"method":"Debugger.enable"}` the marker is at 8, the name starts at 18
      // and the quote is at 33, which leaves 15 characters.
      if (at != std::string::npos) methods.push_back(event.text.substr(at + 10, event.text.find('"', at + 10) - at - 10));
    }
  }
  // This has to stop the test before the kill below, since pid 0 there would mean the test's own
  // process group.
  ASSERT_NE(pid, 0) << "korvel_inspector exited before its frontend connected";
  // Read while the program is alive, as its status file disappears with it.
  const long rss = resident_kib(pid);
  std::printf("korvel_inspector: WebSocket opened %lld ms after start; program resident %ld KiB\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(connected_after).count()),
              rss);
  ::kill(pid, SIGTERM);
  // The program is reaped before the remaining checks, so a failing one leaves no child behind.
  int status = 0;
  ::waitpid(pid, &status, 0);

  EXPECT_TRUE(connected) << "the frontend never opened the WebSocket";
  ASSERT_FALSE(methods.empty()) << "the frontend sent no protocol message";
  // One Debugger or Runtime method among those collected is enough, because the order in which the
  // frontend enables its domains is not what is tested.
  bool debugger = false;
  for (const auto& m : methods) debugger = debugger || m.starts_with("Debugger.") || m.starts_with("Runtime.");
  EXPECT_TRUE(debugger) << methods.front();
}

namespace test = korvel::script::inspector::test;
using FrontendPage = korvel::inspector_window::Page;

// The frontend's own modules, loaded in the page, and its debugger model of
// the session.
constexpr std::string_view kModel = R"JS(
  const SDK = await import('./core/sdk/sdk.js');
  const models = SDK.TargetManager.TargetManager.instance().models(SDK.DebuggerModel.DebuggerModel);
  const model = models[0];
  const main = model ? model.scripts().find(s => s.sourceURL.endsWith('/modules/main.ts')) : undefined;
)JS";

// The body sees the constants of kModel because both stand in the same async function, and what it
// returns is what evaluate hands back. Each call looks the model up again, so polling notices a
// script that was listed in the meantime.
std::string in_page(std::string_view body) {
  return "(async () => {" + std::string(kModel) + std::string(body) + "})()";
}

TEST(InspectorWindow, ABreakpointSetThroughTheFrontendPausesTheSessionsScript) {
  korvel::test::TempDir home;
  korvel::test::write_text_file(home.path() / "srv" / "modules" / "main.ts",
                                "import { echo } from \"korvel:core\";\n"
                                "let ticks: number = 0;\n"
                                "function tick(): void {\n"
                                "  ticks += 1;\n"
                                "  echo(`tick ${ticks}`);\n"
                                "}\n"
                                "setInterval(tick, 100);\n"
                                "echo(\"ticking\");\n");
  ::setenv("KORVEL_SCRIPT_INSPECTOR", "1", 1);
  korvel::session_engine::EngineServices services;
  // Compiled output goes into the temporary home, so this run starts with an empty cache.
  services.transpiler =
      std::make_shared<korvel::script::modules::TypeScriptTranspiler>(home.path() / "caches" / "typescript");
  constexpr korvel::session::SessionId kId = 9601;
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
  // Waiting for the second tick makes sure that the timer is running, so a later standstill can be
  // put down to the breakpoint.
  ASSERT_TRUE(shown.wait_for("tick 2")) << shown.text();
  // The session's endpoint is looked up by its id, since its port is not fixed in the parameters
  // above.
  const auto at = korvel::runtime::registry::get_inspector_address(kId);
  ASSERT_TRUE(at);
  const std::string address = "127.0.0.1:" + std::to_string(at->port());

  set_webengine_environment();
  // Chosen before the spawn because the child must find the port in its environment when it
  // starts. The same number is then polled by page.open.
  const std::uint16_t page_port = free_port();
  ::setenv("QTWEBENGINE_REMOTE_DEBUGGING", ("127.0.0.1:" + std::to_string(page_port)).c_str(), 1);
  std::string program = KORVEL_INSPECTOR_PROGRAM;
  std::vector<char*> argv = {program.data(), const_cast<char*>(address.c_str()), nullptr};
  pid_t pid = 0;
  // Asserted before the guard below exists, so its deleter runs only for a program that was really
  // started and needs no test for 0.
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  // Ends the program however the test ends.
  std::unique_ptr<pid_t, std::function<void(pid_t*)>> ended(&pid, [](pid_t* p) {
    ::kill(*p, SIGTERM);
    int status = 0;
    ::waitpid(*p, &status, 0);
  });

  FrontendPage page;
  ASSERT_TRUE(page.open(page_port, 60s)) << "the web view's page never showed on its debugging port";
  // The message asks the page again, but only on failure, and shows the script URLs of each
  // debugger model, separated by bars.
  ASSERT_TRUE(page.wait_until(in_page("return main !== undefined;"), 60s))
      << "the frontend never listed the session's module: " << page.evaluate(in_page(
             "return models.map(m => m.scripts().map(s => s.sourceURL).join(' ')).join(' | ');")).dump();

  // Through the frontend's own connection to the session, at the line that
  // counts.
  const auto set = page.evaluate(in_page(R"JS(
    const text = (await main.requestContent()).content;
    const line = text.split('\n').findIndex(l => l.includes('ticks += 1'));
    const answer = await model.target().debuggerAgent().invoke_setBreakpointByUrl({url: main.sourceURL, lineNumber: line});
    return {line, id: answer.breakpointId || '', ids: answer.locations ? answer.locations.length : -1,
            error: answer.getError ? answer.getError() || null : null};
  )JS"));
  // An id alone does not show that the breakpoint hit a place in the script. `ids` counts the
  // resolved locations: 0 means that none matched yet, and -1 that the answer had no list of them.
  ASSERT_GE(set.value("ids", 0), 1) << set.dump();
  ASSERT_TRUE(page.wait_until(in_page("return model.isPaused();"), 20s)) << "the breakpoint never paused the script";
  const auto where = page.evaluate(in_page(R"JS(
    const frame = model.debuggerPausedDetails().callFrames[0];
    return {line: frame.location().lineNumber, name: frame.functionName};
  )JS"));
  // The defaults differ, -1 and -2, so two missing fields can't pass as equal. Both lines are
  // positions in the compiled script, where the breakpoint's line was searched for too, so no
  // source map is involved.
  EXPECT_EQ(where.value("line", -1), set.value("line", -2)) << where.dump();
  EXPECT_EQ(where.value("name", ""), "tick") << where.dump();

  // Paused, the session's script counts no further.
  const std::string before = shown.text();
  // With a tick every 100 ms, a running script would add about ten lines in this second.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(shown.text(), before) << "the session's script went on while paused";

  // The sources panel shows the paused module: look at the screenshot.
  std::this_thread::sleep_for(1500ms);
  const char* dir = std::getenv("KORVEL_SCREENSHOT_DIR");
  const auto shot = std::filesystem::path(dir != nullptr ? dir : ".") / "inspector_paused_session.png";
  const std::string png = page.screenshot_png();
  // Only an expectation, so that a missing picture does not keep the test from resuming the script
  // and shutting the session down.
  EXPECT_TRUE(png.starts_with("\x89PNG")) << "no screenshot";
  std::ofstream(shot, std::ios::binary) << png;
  // Measured before the program is ended, with the frontend loaded and showing the paused session.
  const auto [children_kib, children] = descendants_kib(pid);
  std::printf("korvel_inspector paused a session's script; program resident %ld KiB, %d WebEngine processes %ld KiB; "
              "screenshot %s\n",
              resident_kib(pid), children, children_kib, shot.c_str());

  // With the breakpoint removed and the script resumed from the frontend,
  // it counts on.
  const auto resumed = page.evaluate(in_page(R"JS(
    await model.target().debuggerAgent().invoke_removeBreakpoint({breakpointId: )JS" +
                                              test::Json(set.value("id", std::string())).dump() + R"JS(});
    model.resume();
    return true;
  )JS"));
  // The breakpoint id was put into the script through dump, which quotes and escapes it as a
  // JavaScript string. The true returned here shows that the calls went through, not that the
  // script ticks again; the wait below checks that.
  EXPECT_EQ(resumed, true);
  const auto end = std::chrono::steady_clock::now() + 10s;
  // Stops at the first new output, so the full 10 s pass only if the script stays silent.
  while (std::chrono::steady_clock::now() < end && shown.text().size() <= before.size()) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_GT(shown.text().size(), before.size()) << "the script did not go on once resumed";
  // In this test the name means the guard and hides the function ended. The reset runs its deleter
  // now, so the program is gone before its session shuts down.
  ended.reset();

  ASSERT_TRUE(korvel::session::post_action(*actions, korvel::session::RuntimeAction::Shutdown{}));
  // The session's threads must have finished before its home folder is deleted at the end of the
  // scope.
  for (auto& t : korvel::runtime::registry::take_runtime_threads()) t.join();
  ::unsetenv("KORVEL_SCRIPT_INSPECTOR");
  ::unsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
}

}  // namespace
