// Every function a script reaches through "korvel:core" (the api object,
// its session, panes, lines and buffers, its automations, states, events
// and procedures, the map of a real mapper), "korvel:widgets" and the
// event and state modules, and the functions of whatever those calls hand
// back (automation and state handles, procedures, map records, widget
// elements), called again and again with hostile values and with each
// other's results in a real session: nothing may crash or stop the
// session, which still sends a typed command to its server on 127.0.0.1
// afterwards. `make fuzz` runs it for longer (KORVEL_FUZZ_SECONDS)
// and with another seed each time (KORVEL_FUZZ_SEED).

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/sync/io_thread.h"
#include "cloud/backends/ephemeral_backend.h"
#include "core/ops/script_mapper.h"
#include "core/runtime/registry.h"
#include "core/runtime/spawn.h"
#include "core/session_engine/session_engine_factory.h"
#include "core/widgets/widgets_extension.h"
#include "support/shown_session.h"
#include "support/server_thread.h"
#include "support/temp_home.h"

namespace korvel::session_engine {
namespace {

using session::RuntimeAction;
using session::share_text;
using Step = test::ScriptedTelnetServer::Step;

unsigned env_number(const char* name, unsigned fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
}

// Walks what the module can reach and calls each function with arguments
// drawn from the hostile values, in timer turns of a few milliseconds each
// (every turn under the watchdog's call limit), until `seconds` pass.
constexpr std::string_view kHostileModule = R"js(
import * as core from "korvel:core";
const seconds = __SECONDS__;
let seed = __SEED__ >>> 0 || 1;
const random = (n) => { seed ^= seed << 13; seed >>>= 0; seed ^= seed >>> 17; seed ^= seed << 5; seed >>>= 0; return seed % n; };

let ops = null;
try { ops = await import("ext:core/ops"); } catch { ops = null; }
const modules = {};
for (const name of ["korvel:widgets", "korvel:events/sys", "korvel:events/map", "korvel:events/gmcp",
                    "korvel:events/msdp", "korvel:state/gmcp", "korvel:state/msdp"]) {
  try { modules[name] = await import(name); } catch {}
}

const thrower = () => { throw new Error("hostile"); };
const throwing = new Proxy({}, { get: thrower, has: thrower, ownKeys: thrower, getOwnPropertyDescriptor: thrower,
  getPrototypeOf: thrower, set: thrower, apply: thrower });
const throwingArray = new Proxy([], { get: thrower, has: thrower, ownKeys: thrower });
const cyclic = { name: "c", text: "c" }; cyclic.self = cyclic; cyclic.spec = cyclic;
const cyclicArray = ["x"]; cyclicArray.push(cyclicArray);
const huge = "x".repeat(10 << 20);
const common = [undefined, null, 0, -0, NaN, Infinity, -Infinity, 2 ** 53, -(2 ** 53), 2 ** 32, 2 ** 31, -1, 1e308,
  0.5, 1n, 2n ** 64n, -(2n ** 70n), "", "main", "\ud800", "a\udfffb\ud800", "\u0000", true, false, Symbol("s"), throwing,
  throwingArray, cyclic, cyclicArray, [], {}, () => 1, thrower, new Uint8Array(3), new ArrayBuffer(0), new Uint32Array(2),
  { toString: thrower, valueOf: thrower }, { [Symbol.toPrimitive]: thrower }, [throwing, cyclic], { name: throwing },
  { name: "p", width: 2 ** 40, height: -1, terminal: throwing, titleBar: "\ud800" }, { fg: throwing, bg: cyclic },
  { text: "t", fg: "#zzzzzz", link: throwing }, new Proxy(() => 1, { apply: thrower, get: thrower }),
  Object.create(null), [1, 2, 3], { length: 2 ** 32 - 1 }, new Date(NaN), /re/g, new Map(), Promise.resolve(1)];
// What the calls handed back (handles, records, elements) is passed again.
// Few are kept, and no lists: what they hold (texts read back from the
// store, say) would fill the heap over a long run.
const made = [];
const keep = (result) => {
  if (result === null || (typeof result !== "object" && typeof result !== "function") || Array.isArray(result)) return;
  if (made.length < 16) made.push(result); else made[random(made.length)] = result;
};
const value = () => {
  if (random(500) === 0) return huge;
  if (made.length > 0 && random(4) === 0) return made[random(made.length)];
  return common[random(common.length)];
};

const skip = new Set(["reload"]);
const functions = [];
const seen = new Set();
const visit = (object, path, depth) => {
  if (object === null || (typeof object !== "object" && typeof object !== "function") || seen.has(object)) return;
  seen.add(object);
  let keys = [];
  try { keys = Reflect.ownKeys(object); } catch { return; }
  for (const key of keys) {
    if (typeof key !== "string" || skip.has(key)) continue;
    let member;
    try { member = object[key]; } catch { continue; }
    if (typeof member === "function") functions.push({ path: path + "." + key, self: object, fn: member });
    if (depth > 0) visit(member, path + "." + key, depth - 1);
    if (typeof member === "function" && depth > 0) {
      try { visit(member.prototype, path + "." + key + ".prototype", depth - 1); } catch {}
    }
  }
};
visit(core, "core", 3);
try { visit(core.session, "core.session", 2); } catch {}
try { visit(core.buffer, "core.buffer", 2); } catch {}
try { visit(core.mapper, "core.mapper", 3); } catch {}
for (const [name, module] of Object.entries(modules)) visit(module, name, 3);
if (ops) visit(ops, "ops", 0);
const found = functions.length;
// The handles made below join the calls with their own functions.
const explore = (result, path) => {
  keep(result);
  if (functions.length < 1500 && !Array.isArray(result)) visit(result, path + "()", 1);
};

// Handles of every kind made once with plausible arguments, so their
// methods are called even when the hostile arguments never make one.
const plausible = [[], ["^fuzz$", "", { name: "fuzz made" }], [{ intervalMs: 3600000 }, () => {}, { name: "fuzz timer" }],
  [{ key: "F9" }, () => {}, { name: "fuzz key" }], [0], [() => 1], ["fuzz", { text: "t" }], [{ name: "a", id: 1 }]];
for (const { path, self, fn } of functions.slice(0, found)) {
  const name = path.slice(path.lastIndexOf(".") + 1);
  if (!/^(create|make|new|get|list|find|open|area|room)/i.test(name)) continue;
  for (const args of plausible) {
    try {
      const result = Reflect.apply(fn, self, args);
      if (result && typeof result.then === "function") result.then((r) => explore(r, path), () => {});
      else explore(result, path);
    } catch {}
  }
}

let calls = 0;
const call = () => {
  const target = functions[random(functions.length)];
  const args = [];
  for (let i = random(6); i > 0; i--) args.push(value());
  const self = random(4) === 0 ? value() : target.self;
  try {
    const result = random(8) === 0 ? Reflect.construct(target.fn, args) : Reflect.apply(target.fn, self, args);
    if (result && typeof result.then === "function") result.then(() => {}, () => {});
  } catch {}
  ++calls;
};
// Past the module's load, which runs under the loading limit.
const end = Date.now() + seconds * 1000;
const turn = () => {
  const until = Math.min(Date.now() + 20, end);
  while (Date.now() < until) call();
  if (Date.now() < end) return setTimeout(turn, 0);
  settle(() => { clean(); settle(() => core.echo(`hostile calls done: ${calls} calls of ${functions.length} functions, ${found} before the calls, from ${Object.keys(modules).length} modules besides korvel:core`)); });
};
// What the calls made on purpose (an alias on every command, a trigger
// answering every line) goes, so the typed command below reaches the server;
// first the runtime applies everything they queued, which a trigger made
// after them shows.
let settles = 0;
const settle = (then) => {
  const name = `settled ${settles++}`;
  core.createTrigger("^$never", "", { name });
  const wait = () => {
    if (!core.triggers.exists(name)) return setTimeout(wait, 10);
    core.triggers.get(name).delete();
    then();
  };
  setTimeout(wait, 0);
};
const clean = () => {
  for (const made of [core.aliases, core.triggers]) {
    try { for (const name of made.list()) made.get(name)?.delete(); } catch {}
  }
  for (const saved of Object.values(core.userAutomations)) {
    try { for (const name of saved.list()) saved.delete(name); } catch {}
  }
};
// After the watchdog stopped a call, the reload that follows only cleans
// up.
if (core.vars.hostileRound) {
  settle(() => { clean(); settle(() => core.echo("hostile calls done after a reload")); });
} else {
  core.vars.hostileRound = 1;
  setTimeout(turn, 0);
}
)js";

using ScriptApiHostileTest = test::TempHome;

TEST_F(ScriptApiHostileTest, NoCallWithHostileValuesTakesTheSessionDown) {
  const unsigned seconds = env_number("KORVEL_FUZZ_SECONDS", 3);
  const unsigned seed = env_number("KORVEL_FUZZ_SEED", 20261219);
  std::string module(kHostileModule);
  module.replace(module.find("__SECONDS__"), 11, std::to_string(seconds));
  module.replace(module.find("__SEED__"), 8, std::to_string(seed));
  test::write_text_file(home() / "srv" / "modules" / "main.js", module);
  test::ServerThread server({Step::send("welcome\r\n"), Step::receive(6), Step::await_client_close()});

  // The session's map lives in memory, on the mapper's own thread; its
  // widgets in a root as the interface's.
  auto map_thread = std::make_shared<sync::IoThread>();
  auto map = std::make_shared<const ops::ScriptMapper>(ops::ScriptMapper{
      map_thread,
      mapper::Mapper::create(std::make_shared<backends::EphemeralBackend>(), home() / "map-cache", map_thread->executor()),
      map_thread->executor()});
  widgets::WidgetRoot root;
  EngineServices services;
  services.mapper = map;
  services.widgets = [root, map] {
    std::vector<script::js_runtime::Extension> out;
    out.push_back(widgets::widgets_extension(root, std::shared_ptr<const mapper::Mapper>(map, &map->mapper)));
    return out;
  };
  auto params = std::make_shared<const runtime::SessionParams>(runtime::SessionParams{
      .id = 8901,
      .home = korvel_home(),
      .server = std::make_shared<const std::string>("srv"),
      .character = std::make_shared<const std::string>("Hero"),
      .subtext = std::make_shared<const std::string>(""),
      .widget_reset = [root] { root.clear(); },
      .engine_factory = make_session_engine_factory(std::move(services)),
  });
  // The calls' backlog can take the runtime tens of seconds to work through
  // under the sanitizers on a loaded machine; the program's own time limit
  // (ctest's) is 120 s.
  test::ShownSession shown(runtime::spawn(params), std::chrono::seconds(seconds + 90));
  auto actions = shown.actions();
  ASSERT_TRUE(actions);
  // The calls end, or the watchdog stopped a call that ran too long (and
  // the turns with it), and the session reloads the scripts as the user
  // would. The engine ended for its memory is a fault of the modules: the
  // calls keep a bounded few of their results, so whatever fills the heap is
  // something a call makes the program keep or build without bound.
  const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(seconds + 90);
  bool stopped = false;
  while (std::chrono::steady_clock::now() < patience && !stopped && !shown.shows("hostile calls done")) {
    stopped = shown.shows("MB of memory") || shown.shows("script call ran longer than");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (stopped) {
    const std::string text = shown.text();
    std::size_t why = text.rfind("MB of memory");
    const std::size_t slow = text.rfind("script call ran longer than");
    if (why == std::string::npos || (slow != std::string::npos && slow > why)) why = slow;
    const std::size_t from = why == std::string::npos || why < 160 ? 0 : why - 160;
    std::printf("the engine was stopped: …%s\n", text.substr(from, 260).c_str());
    EXPECT_EQ(text.find("MB of memory"), std::string::npos) << "the calls filled the heap (seed " << seed << ")";
    ASSERT_TRUE(session::post_action(*actions, RuntimeAction::Reload{}));
  }
  EXPECT_TRUE(shown.wait_for("hostile calls done"))
      << fmt::format("seed {}; the session's last output:\n{}", seed,
                     shown.text().substr(shown.text().size() > 4000 ? shown.text().size() - 4000 : 0));
  const std::string text = shown.text();
  const auto done = text.find("hostile calls done");
  if (done != std::string::npos) std::printf("%s (seed %u)\n", text.substr(done, text.find('\n', done) - done).c_str(), seed);

  RuntimeAction::Connect connect{share_text("127.0.0.1"), session::share_texts({}), std::nullopt, server.port()};
  ASSERT_TRUE(session::post_action(*actions, std::move(connect)));
  EXPECT_TRUE(shown.wait_for("welcome"));
  ASSERT_TRUE(session::post_action(*actions, RuntimeAction::ProcessCommand{share_text("look")}));
  EXPECT_TRUE(server.wait_sent("look\r\n")) << server.sent_by_client();

  ASSERT_TRUE(session::post_action(*actions, RuntimeAction::Shutdown{}));
  for (auto& t : runtime::registry::take_runtime_threads()) {
    auto joined = std::async(std::launch::async, [&t] { t.join(); });
    ASSERT_EQ(joined.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  }
}

}  // namespace
}  // namespace korvel::session_engine
