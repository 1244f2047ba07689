// The written editor workspace against the pinned compiler's own `tsc
// --noEmit`: a module that uses every global and module the runtime gives a
// script type-checks, a module that misuses them is told where, and the
// globals the declarations add exist in a real runtime.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/ops/korvel_ops_fixture.h"
#include "core/script_typings/editor_workspace.h"
#include "support/temp_home.h"

namespace korvel::script_typings {
namespace {

namespace fs = std::filesystem;
using test::write_text_file;

// tsc's report on the project in `dir`: one "file(line,col): error TSnnnn: ..." a line.
std::string tsc(const fs::path& dir) {
  std::string compiler = KORVEL_TEST_TYPESCRIPT_JS;
  compiler.replace(compiler.rfind("typescript.js"), std::string("typescript.js").size(), "tsc.js");
  const std::string command = std::string("cd '") + dir.string() + "' && '" + KORVEL_TEST_NODE + "' '" + compiler +
                              "' --noEmit --pretty false -p . 2>&1";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  char buf[4096];
  while (const auto n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  pclose(pipe);
  return out;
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

using GlobalsAtRunTime = ops::testing::KorvelOpsTest;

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
