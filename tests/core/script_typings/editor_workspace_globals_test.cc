// The written editor workspace against the pinned compiler's own `tsc
// --noEmit`: a module that uses every global and module the runtime gives a
// script type-checks, a module that misuses them is told where, and the
// globals the declarations add exist in a real runtime.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <string>
#include <vector>

#include "core/ops/korvel_ops_fixture.h"
#include "core/script_typings/editor_workspace.h"
#include "support/temp_home.h"

namespace korvel::script_typings {
namespace {

namespace fs = std::filesystem;
using test::write_text_file;

// What Node prints running `arguments` in `dir`, standard error included.
std::string node_in(const fs::path& dir, const std::string& arguments) {
  const std::string command = std::string("cd '") + dir.string() + "' && '" + KORVEL_TEST_NODE + "' " + arguments + " 2>&1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  char buf[4096];
  while (const auto n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  pclose(pipe);
  return out;
}

// tsc's report on the project in `dir`: one "file(line,col): error TSnnnn: ..." a line.
std::string tsc(const fs::path& dir) {
  std::string compiler = KORVEL_TEST_TYPESCRIPT_JS;
  compiler.replace(compiler.rfind("typescript.js"), std::string("typescript.js").size(), "tsc.js");
  return node_in(dir, "'" + compiler + "' --noEmit --pretty false -p .");
}

constexpr std::string_view kEverything = R"ts(import api, { createHotkey, createTrigger, echo, mapper as coreMapper, type KeySpec } from "korvel:core";
import { get } from "korvel:params";
import { connect } from "korvel:events/sys";
import { room as roomEvent } from "korvel:events/map";
import gmcp from "korvel:state/gmcp";
import { readFileSync } from "node:fs";
import { randomUUID } from "node:crypto";
import * as path from "node:path";
import _ from "npm:lodash@4";
import { assert } from "jsr:@std/assert";
import { camelCase } from "https://deno.land/x/case/mod.ts";

// Web globals.
localStorage.setItem("k", "v");
const stored: string | null = localStorage.getItem("k");
const storage: Storage = localStorage;
const bytes: string = new TextDecoder().decode(new TextEncoder().encode("x"));
async function net(): Promise<unknown[]> {
  const r: Response = await fetch("https://example.com", { method: "POST", headers: new Headers({ a: "b" }) });
  const status: number = r.status;
  const text: string = await r.text();
  const buf: ArrayBuffer = await r.arrayBuffer();
  const copy: Response = r.clone();
  const req = new Request("https://example.com");
  return [status, r.ok, r.statusText, text, await r.json(), buf, copy.headers.get("x"), req.method, req.url];
}
const url = new URL("https://example.com/a?b=1");
const params = new URLSearchParams(url.search);
const controller = new AbortController();
const signal: AbortSignal = controller.signal;
const target = new EventTarget();
target.addEventListener("x", (e: Event) => void e.type);
const custom = new CustomEvent<number>("y", { detail: 1 });
const detail: number = custom.detail;
const problem = new DOMException("m", "AbortError");
const cloned: { a: number } = structuredClone({ a: 1 });
const b64: string = btoa("x") + atob("eA==");
const now: number = performance.now();
queueMicrotask(() => {});
reportError(new Error("x"));
clearTimeout(setTimeout(() => {}, 1));
clearInterval(setInterval(() => {}, 1));
const file: string = await Deno.readTextFile("/x") + Deno.readTextFileSync("/y");
await Deno.writeTextFile("/z", "text");
const home: string | undefined = Deno.env.get("HOME");
const denied = new Deno.errors.PermissionDenied("no");

// The map api, global and through korvel:core.
const same: Mapper = coreMapper;
const areas: Area[] = mapper.areas;
const room: Room | null | undefined = areas[0]?.room(1);
const exit: Exit | undefined = room?.exits[0];
const direction: ExitDirection | undefined = exit?.from_direction;
const target2: AreaId | null | undefined = exit?.to_area_id;
const logged: string = JSON.stringify({ id: areas[0]?.id, exits: room?.exits });
async function build(area: Area): Promise<ExitId> {
  const n: RoomNumber = mapper.createRoom(area, { title: "Hall", x: 1 });
  mapper.updateRooms(area, [[n, { description: "A hall." }]]);
  await mapper.createLabel(area, { x: 0, y: 0, width: 1, height: 1, text: "Gate" });
  const path: [AreaId, RoomNumber][] = mapper.getPathBetweenRooms(area.id, n, area.id, 1);
  void path;
  return mapper.createRoomExit(area, n, { from_direction: "North", to_area_id: area.id, to_room_number: 1 });
}

// Hotkeys in each form the declarations allow.
const specs: KeySpec[] = [
  { key: "F5", modifiers: ["ctrl"] },
  { key: "h", modifiers: ["CTRL", "Shift", "alt", "super"] },
  { key: "Code(KeyH)" },
  { key: "Character(h)" },
];
for (const spec of specs) createHotkey(spec, () => {});
createTrigger(/^ok: hello$/i, () => {});

// Node built-ins and the other modules.
const joined: string = path.join("a", randomUUID());
echo(String([stored, storage, bytes, net, url, params, signal, detail, problem, cloned, b64, now, file, home, denied,
  same, direction, target2, logged, build, joined, readFileSync, get("k"), connect, roomEvent, gmcp, _, assert,
  camelCase, api.id]));
)ts";

// Widgets written as JSX, through korvel:widgets/jsx-runtime.
constexpr std::string_view kPanel = R"ts(import { Column, ProgressBar, Text, createWidget } from "korvel:widgets";
createWidget("vitals", (
  <Column>
    <Text>Hit points</Text>
    <ProgressBar value={0.5} />
  </Column>
));
)ts";

constexpr std::string_view kMisused = R"ts(import { createHotkey, mapper as coreMapper } from "korvel:core";
localStorage.setItem("k", 5);
const n: number = await (await fetch("https://example.com")).text();
createHotkey({ key: "h", modifiers: ["cmd"] }, () => {});
coreMapper.getAreaById("not an id");
const d: ExitDirection = "north";
export { n, d };
)ts";

class EditorWorkspaceGlobals : public test::TempHome {
 protected:
  fs::path dir() const { return home() / "server"; }
};

TEST_F(EditorWorkspaceGlobals, EveryGlobalAndModuleTypeChecksAndMisusesAreTold) {
  ASSERT_TRUE(ensure_script_tsconfig_in(dir(), {}));
  write_text_file(dir() / "modules/everything.ts", std::string(kEverything));
  write_text_file(dir() / "modules/panel.tsx", std::string(kPanel));
  EXPECT_EQ(tsc(dir()), "");

  write_text_file(dir() / "modules/misused.ts", std::string(kMisused));
  const std::string report = tsc(dir());
  for (const char* expected : {
           "misused.ts(2,27): error TS2345",  // a number where the storage takes text
           "misused.ts(3,7): error TS2322",   // text() gives a string
           "misused.ts(4,38): error TS2322",  // no such modifier
           "misused.ts(5,24): error TS2345",  // an id is a pair
           "misused.ts(6,7): error TS2820",   // direction names are capitalised
       }) {
    EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
  }
  EXPECT_EQ(report.find("everything.ts"), std::string::npos) << report;
  EXPECT_EQ(report.find("panel.tsx"), std::string::npos) << report;
}

// Every value the workspace declares in a script's global scope, beyond the
// language's own, one a line: what tsc lets a module use without an import.
std::string declared_globals(const fs::path& dir) {
  const fs::path lister = dir / "list-globals.cjs";
  write_text_file(lister, std::string(R"js(const ts = require(process.argv[2]);
const dir = process.argv[3];
const host = { ...ts.sys, onUnRecoverableConfigFileDiagnostic: (d) => { throw new Error(String(d.messageText)); } };
const config = ts.getParsedCommandLineOfConfigFile(dir + "/tsconfig.json", {}, host);
const probe = dir + "/modules/probe.ts";
const program = ts.createProgram([...config.fileNames, probe], config.options);
const names = program.getTypeChecker().getSymbolsInScope(program.getSourceFile(probe), ts.SymbolFlags.Value)
  .filter((s) => !s.name.startsWith('"') && (s.declarations ?? []).some((d) => !program.isSourceFileDefaultLibrary(d.getSourceFile())))
  .map((s) => s.name).sort();
console.log(names.join("\n"));
)js"));
  write_text_file(dir / "modules" / "probe.ts", "export {};\n");
  std::string out = node_in(dir, std::string("list-globals.cjs '") + KORVEL_TEST_TYPESCRIPT_JS + "' .");
  fs::remove(dir / "modules" / "probe.ts");
  return out;
}

// The globals a script reaches for that the Node declarations once gave
// without the runtime having them: type-checked, then run as they are.
constexpr std::string_view kWebModule = R"ts(const bytes = crypto.getRandomValues(new Uint8Array(16));
const id: string = crypto.randomUUID();
const blob = new Blob(["hp ", String(bytes.length)], { type: "text/plain" });
const part: Blob = blob.slice(0, 2);
const pid: number = process.pid;
const encoded: string = Buffer.from("hi").toString("base64");
const same: boolean = global === globalThis;
clearImmediate(setImmediate(() => {}));
Reflect.set(globalThis, "webModuleResult", [id.length, blob.size, blob.type, part.size, typeof pid, encoded, same].join());
export {};
)ts";

using GlobalsAtRunTime = ops::testing::KorvelOpsTest;

// What tsc lets a script use is what the engine has: each declared global
// exists in a real runtime, and a module using the web ones type-checks and
// runs. What the runtime lacks (streams, FormData, require) is refused.
TEST_F(GlobalsAtRunTime, WhatTheWorkspaceDeclaresTheEngineHas) {
  const fs::path dir = home() / "server";
  ASSERT_TRUE(ensure_script_tsconfig_in(dir, {}));
  const std::string listed = declared_globals(dir);
  std::vector<std::string> names;
  for (std::size_t at = 0, end; at < listed.size(); at = end + 1) {
    end = listed.find('\n', at);
    if (end == std::string::npos) end = listed.size();
    if (end > at) names.push_back(listed.substr(at, end - at));
  }
  ASSERT_GT(names.size(), 30u) << listed;
  for (const char* expected : {"crypto", "Blob", "fetch", "localStorage", "Deno", "mapper", "process"}) {
    EXPECT_NE(std::ranges::find(names, expected), names.end()) << expected << "\n" << listed;
  }
  auto rt = make();
  ASSERT_TRUE(rt);
  std::string missing;
  for (const auto& name : names) {
    if (run(*rt, "typeof globalThis['" + name + "']") == "undefined") missing += name + " ";
  }
  EXPECT_EQ(missing, "") << "declared, but not in the runtime";

  write_text_file(dir / "modules/web.ts", std::string(kWebModule));
  write_text_file(dir / "modules/absent.ts",
                  "new ReadableStream();\nnew FormData();\nrequire(\"x\");\nnew MessageChannel();\n"
                  "new Blob([]).stream();\nexport {};\n");
  const std::string report = tsc(dir);
  EXPECT_EQ(report.find("web.ts"), std::string::npos) << report;
  for (const char* refused : {"absent.ts(1,5): error TS2304", "absent.ts(2,5): error TS2304", "absent.ts(3,1): error TS2",
                              "absent.ts(4,5): error TS2304", "absent.ts(5,14): error TS2339"}) {
    EXPECT_NE(report.find(refused), std::string::npos) << refused << "\n" << report;
  }
  // The same module, its one type annotation per line aside, in the engine.
  std::string code(kWebModule);
  for (const char* annotation : {": string", ": Blob", ": number", ": boolean"}) {
    for (auto at = code.find(annotation); at != std::string::npos; at = code.find(annotation)) {
      code.erase(at, std::string_view(annotation).size());
    }
  }
  code.erase(code.find("export {};"));
  EXPECT_EQ(run(*rt, code + "globalThis.webModuleResult"), "36,5,text/plain,2,number,aGk=,true");
}

// Every path the workspace lets a module use without an import, the
// language's own library included, one a line: each global value, each of
// its members that is not optional, and for a constructor each method and
// read-only property of its prototype ("Array.prototype.at",
// "Symbol.iterator", "Map.prototype[Symbol.iterator]").
std::string declared_paths(const fs::path& dir) {
  const fs::path lister = dir / "list-paths.cjs";
  write_text_file(lister, std::string(R"js(const ts = require(process.argv[2]);
const dir = process.argv[3];
const host = { ...ts.sys, onUnRecoverableConfigFileDiagnostic: (d) => { throw new Error(String(d.messageText)); } };
const config = ts.getParsedCommandLineOfConfigFile(dir + "/tsconfig.json", {}, host);
const probe = dir + "/modules/probe.ts";
const program = ts.createProgram([...config.fileNames, probe], config.options);
const checker = program.getTypeChecker();
const at = program.getSourceFile(probe);
const step = (s) => {
  const known = /^__@(\w+)@\d+$/.exec(String(s.escapedName));
  if (known) return `[Symbol.${known[1]}]`;
  return /^[A-Za-z_$][\w$]*$/.test(s.name) ? `.${s.name}` : undefined;
};
const required = (s) => (s.flags & ts.SymbolFlags.Optional) === 0;
const method = (s) => (s.flags & ts.SymbolFlags.Method) !== 0;
const readonly = (s) => (s.declarations ?? []).some((d) => (ts.getCombinedModifierFlags(d) & ts.ModifierFlags.Readonly) !== 0);
const paths = new Set();
for (const value of checker.getSymbolsInScope(at, ts.SymbolFlags.Value)) {
  // globalThis and global hold the globals themselves.
  if (value.name.startsWith('"') || ["globalThis", "global", "undefined"].includes(value.name)) continue;
  paths.add(value.name);
  const type = checker.getTypeOfSymbolAtLocation(value, at);
  if ((type.flags & ts.TypeFlags.Object) === 0) continue;
  for (const member of checker.getPropertiesOfType(type)) {
    const s = step(member);
    if (s && required(member) && member.name !== "prototype") paths.add(value.name + s);
  }
  const prototype = type.getProperty("prototype");
  if (!prototype) continue;
  const instance = checker.getTypeOfSymbolAtLocation(prototype, at);
  if ((instance.flags & ts.TypeFlags.Object) === 0) continue;
  // An instance's own data (an array's length, an error's stack) is not the
  // prototype's; its methods and read-only accessors are.
  for (const member of checker.getPropertiesOfType(instance)) {
    const s = step(member);
    if (s && required(member) && (method(member) || readonly(member))) paths.add(value.name + ".prototype" + s);
  }
}
console.log([...paths].sort().join("\n"));
)js"));
  write_text_file(dir / "modules" / "probe.ts", "export {};\n");
  std::string out = node_in(dir, std::string("list-paths.cjs '") + KORVEL_TEST_TYPESCRIPT_JS + "' .");
  fs::remove(dir / "modules" / "probe.ts");
  return out;
}

// Walks each path from the global object; the ones that are not there.
constexpr std::string_view kAbsentPaths = R"js((paths) => paths.filter((path) => {
  const steps = path.match(/\[Symbol\.\w+\]|[A-Za-z_$][\w$]*/g);
  let at = globalThis;
  for (const [n, step] of steps.entries()) {
    const key = step.startsWith("[") ? Symbol[step.slice(8, -1)] : step;
    if (key === undefined || at === null || (typeof at !== "object" && typeof at !== "function")) return true;
    if (!(key in at)) return true;
    // The last step is only looked for: a prototype's accessor cannot be read.
    if (n < steps.length - 1) at = at[key];
  }
  return false;
}).join("\n"))js";

// What tsc lets a script use is what the engine has, member by member: a
// declared method the engine lacks (ES2023's toSorted, Node's
// process.chdir, console.clear) would type-check and then throw.
TEST_F(GlobalsAtRunTime, EveryDeclaredMemberAndPrototypeMethodIsThere) {
  const fs::path dir = home() / "server";
  ASSERT_TRUE(ensure_script_tsconfig_in(dir, {}));
  const std::string listed = declared_paths(dir);
  std::string array;
  std::size_t count = 0;
  for (std::size_t at = 0, end; at < listed.size(); at = end + 1) {
    end = listed.find('\n', at);
    if (end == std::string::npos) end = listed.size();
    if (end == at) continue;
    array += (count++ ? ",\"" : "\"") + listed.substr(at, end - at) + "\"";
  }
  // The probe itself still sees what it must: globals, members and
  // prototype methods of the library, Node and korvel alike.
  for (const char* expected : {"\nArray.prototype.at\n", "\nArray.prototype.findLast\n", "\nJSON.parse\n",
                               "\nMap.prototype[Symbol.iterator]\n", "\nprocess.pid\n", "\nconsole.log\n",
                               "\nResponse.prototype.json\n", "\nmapper.getAreaById\n", "\nDeno.readTextFile\n"}) {
    EXPECT_NE(("\n" + listed).find(expected), std::string::npos) << expected << "\n" << listed;
  }
  ASSERT_GT(count, 1000u) << listed;
  auto rt = make();
  ASSERT_TRUE(rt);
  EXPECT_EQ(run(*rt, "(" + std::string(kAbsentPaths) + ")([" + array + "])"), "")
      << "declared, but not in the runtime";

  // What the engine lacks is refused where it is written, one line each;
  // what it has beside ES2022 type-checks.
  write_text_file(dir / "modules/later.ts",
                  "[3, 1].toSorted();\nObject.groupBy([1], (n) => n);\nPromise.withResolvers();\n"
                  "Symbol.dispose;\nprocess.chdir(\"/\");\nconsole.clear();\nperformance.mark(\"a\");\n"
                  "new Response(\"x\").body;\nnew Request(\"https://a\").formData();\nURL.createObjectURL;\n"
                  "Buffer.poolSize;\nError.prepareStackTrace(new Error(), []);\nexport {};\n");
  write_text_file(dir / "modules/kept.ts",
                  "const last: number | undefined = [1, 2].findLast((n) => n > 1);\n"
                  "const code: 20 = DOMException.ABORT_ERR;\n"
                  "const blob: Promise<Blob> = new Response(\"x\").blob();\n"
                  "Error.prepareStackTrace = (e, sites) => sites.map((s) => s.getFileName()).join();\n"
                  "const at: number = performance.timeOrigin + performance.now();\n"
                  "export { last, code, blob, at };\n");
  const std::string report = tsc(dir);
  for (int line = 1; line <= 12; ++line) {
    EXPECT_NE(report.find("later.ts(" + std::to_string(line) + ","), std::string::npos) << line << "\n" << report;
  }
  EXPECT_EQ(report.find("kept.ts"), std::string::npos) << report;
  EXPECT_EQ(run(*rt, "[[1, 2].findLast((n) => n > 1), DOMException.ABORT_ERR, new DOMException('m', 'AbortError').code,"
                     " typeof Error.prepareStackTrace].join()"),
            "2,20,20,undefined");
}

// What the declarations add beside the Node types, as the runtime has it.
TEST_F(GlobalsAtRunTime, TheDeclaredGlobalsExist) {
  auto rt = make();
  ASSERT_TRUE(rt);
  EXPECT_EQ(run(*rt,
                "[typeof localStorage.getItem, typeof Storage, typeof CustomEvent, typeof reportError,"
                " typeof Deno.readTextFile, typeof Deno.readTextFileSync, typeof Deno.writeTextFile,"
                " typeof Deno.writeTextFileSync, typeof Deno.env.get, typeof Deno.env.has,"
                " typeof Deno.errors.PermissionDenied, typeof Response.prototype.json, typeof Headers,"
                " typeof mapper.getAreaById, typeof Area].join()"),
            "function,function,function,function,function,function,function,function,function,function,function,"
            "function,function,function,function");
}

}  // namespace
}  // namespace korvel::script_typings
