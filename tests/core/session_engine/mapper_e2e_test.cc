// The mapper api in whole sessions: a TypeScript module maps a scripted
// world as the player walks it, from GMCP Room.Info, with every room and
// exit made through `mapper`; it finds the way back and walks it (the
// commands reach the server), exports the area to a file, and a second
// server's session imports it into its own map, whose file on disk matches
// the golden file but for ids and the creation time.

#include <chrono>
#include <fstream>
#include <future>
#include <regex>

#include <gtest/gtest.h>

#include "base/sync/io_thread.h"
#include "cloud/backends/composite_backend.h"
#include "cloud/backends/ephemeral_backend.h"
#include "cloud/backends/local_backend.h"
#include "core/ops/script_mapper.h"
#include "core/runtime/registry.h"
#include "core/runtime/spawn.h"
#include "core/session_engine/session_engine_factory.h"
#include "script/modules/typescript_transpiler.h"
#include "support/recording_map_backend.h"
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

constexpr auto kPatience = std::chrono::seconds(60);
// The waits for "500 rooms" and the golden file repeat this number, so they have to change with
// it.
constexpr int kRooms = 500;
// Telnet's IAC WILL followed by option 201, GMCP: the server's offer to turn it on.
const std::string kWillGmcp = "\xff\xfb\xc9";

// Wraps a message as a telnet subnegotiation: IAC SB GMCP, the text, IAC SE. The text goes in
// unescaped, which suits the plain ASCII built here.
std::string gmcp(std::string_view message) { return "\xff\xfa\xc9" + std::string(message) + "\xff\xf0"; }

// Room n of a valley walked north: a path that bends east every tenth room.
std::string room_info(int n) {
  // The ends of the valley have one exit each and need no comma: room 1 gives {"n":2}, room 2
  // gives {"n":3,"s":1} and room 500 gives {"s":499}.
  std::string exits = "{";
  if (n < kRooms) exits += "\"n\":" + std::to_string(n + 1);
  if (n > 1) exits += std::string(n < kRooms ? "," : "") + "\"s\":" + std::to_string(n - 1);
  exits += "}";
  // Integer division makes the bend: rooms 1 to 9 have x 0, rooms 10 to 19 have x 2, room 20 has x
  // 4. Going north lowers y by one a room.
  return "Room.Info {\"num\":" + std::to_string(n) + ",\"name\":\"Valley path " + std::to_string(n) +
         "\",\"area\":\"Vale\",\"x\":" + std::to_string((n / 10) * 2) + ",\"y\":" + std::to_string(-n) +
         ",\"exits\":" + exits + "}";
}

// Updates are chained on `work`, so one room is fully mapped before the next begins. An exit to a
// room not yet mapped is skipped, and the later room adds both directions: room 1 skips its exit
// to 2, then room 2 links 2 to 1 and 1 to 2. Sending "n" asks the server for the next room. The
// room without a north exit ends the walk: it finds the path to the first room, sends each exit's
// command, and writes the export before echoing that it did.
constexpr std::string_view kMapperModule = R"TS(import { send, echo } from "korvel:core";
import { gmcp } from "korvel:state/gmcp";
import { writeFileSync } from "node:fs";

interface RoomInfo { num: number; name: string; x: number; y: number; exits: Record<string, number> }
const opposite: Record<string, string> = { n: "s", s: "n", e: "w", w: "e" };
const direction: Record<string, string> = { n: "North", s: "South", e: "East", w: "West" };
const map = (globalThis as any).mapper;
let area: any;
let first = 0;
let work: Promise<void> = Promise.resolve();

async function exitTo(from: number, to: number, dir: string): Promise<void> {
  const room = map.getAreaById(area.id).room(from);
  if (room.exits.some((e: any) => e.to_room_number === to)) return;
  await map.createRoomExit(area, from, {
    from_direction: direction[dir], to_direction: direction[opposite[dir]], to_area_id: area.id,
    to_room_number: to, command: dir,
  });
}

async function mapRoom(info: RoomInfo): Promise<void> {
  if (area === undefined) area = await map.createArea("Vale");
  const ext = String(info.num);
  let number = map.findRoomByExternalId(ext)?.room_number;
  if (number === undefined) {
    number = map.createRoom(area, { title: info.name, x: info.x, y: info.y, externalId: ext });
    if (first === 0) first = number;
  }
  for (const [dir, target] of Object.entries(info.exits)) {
    const there = map.findRoomByExternalId(String(target));
    if (there === undefined) continue;
    await exitTo(number, there.room_number, dir);
    await exitTo(there.room_number, number, opposite[dir]);
  }
  if (info.exits.n !== undefined) {
    send("n");
    return;
  }
  const path = map.getPathBetweenRooms(area.id, number, area.id, first);
  echo(`path of ${path.length} rooms`);
  for (let i = 0; i + 1 < path.length; ++i) {
    const exit = map.getAreaById(area.id).room(path[i][1]).exits.find((e: any) => e.to_room_number === path[i + 1][1]);
    send(exit.command);
  }
  const exported = await map.exportArea(area);
  writeFileSync(EXPORT_PATH, JSON.stringify(exported));
  echo(`exported ${exported.rooms.length} rooms`);
}

gmcp.watch("Room.Info", (info: unknown) => {
  if (info === null) return;
  work = work.then(() => mapRoom(info as RoomInfo)).catch((e) => echo(`mapping failed: ${e}`));
});
)TS";

// Reads the export while the module loads, so the file must be complete before this session is
// spawned. Success and failure both echo a line, and the room count comes from the imported area,
// not from the file.
constexpr std::string_view kImportModule = R"TS(import { echo } from "korvel:core";
import { readFileSync } from "node:fs";
const map = (globalThis as any).mapper;
map.importArea(JSON.parse(readFileSync(EXPORT_PATH, "utf8")))
  .then((id: unknown) => echo(`imported ${map.getAreaById(id).room_numbers.length} rooms`))
  .catch((e: unknown) => echo(`import failed: ${e}`));
)TS";

// Puts the path into a module's text as a quoted string literal in place of EXPORT_PATH, which is
// 11 characters long. The path itself is not escaped.
std::string with_path(std::string_view module, const std::filesystem::path& path) {
  std::string out(module);
  const std::string quoted = "\"" + path.string() + "\"";
  for (auto at = out.find("EXPORT_PATH"); at != std::string::npos; at = out.find("EXPORT_PATH", at)) {
    out.replace(at, 11, quoted);
  }
  return out;
}

// Binary mode keeps the bytes as they are for the golden comparison. A file that cannot be opened
// reads as empty text.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Ids and the creation time are minted afresh by every run.
std::string without_ids(std::string text) {
  // Every id becomes the same "<id>", so the comparison shows where ids stand but not whether two
  // of them agree.
  text = std::regex_replace(text, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"), "<id>");
  return std::regex_replace(text, std::regex("\"created_at\": \"[^\"]*\""), "\"created_at\": \"<time>\"");
}

// One server's map stack: session-only memory, local files under `local`,
// and a recording cloud tier, with the mapper's thread.
struct ServerMap {
  ServerMap(const std::filesystem::path& local, const std::filesystem::path& cache) {
    // `cloud` is declared below but has a default initializer, which runs before this constructor
    // body, so it is already set here.
    auto backend = std::make_shared<backends::CompositeBackend>(
        std::make_shared<backends::EphemeralBackend>(), backends::LocalBackend::shared_for(local), cloud);
    auto owner = std::make_shared<sync::IoThread>();
    // The thread is stored beside the mapper that runs on its executor, so whoever shares `script`
    // also keeps the thread object alive.
    script = std::make_shared<const ops::ScriptMapper>(
        ops::ScriptMapper{owner, mapper::Mapper::create(backend, cache, owner->executor()), owner->executor()});
  }
  std::shared_ptr<test::RecordingMapBackend> cloud = std::make_shared<test::RecordingMapBackend>();
  ops::SharedScriptMapper script;
};

class MapperE2eTest : public test::TempHome {
 protected:
  // `server` also picks the folder under the home whose modules the session loads, so "srv" gets
  // the mapping module and "srv2" the importing one. The transpiler cache folder is common to
  // both.
  std::shared_ptr<const runtime::SessionParams> params(session::SessionId id, std::string server,
                                                       ops::SharedScriptMapper map) {
    EngineServices services;
    services.transpiler = std::make_shared<script::modules::TypeScriptTranspiler>(home() / "caches" / "typescript");
    services.mapper = std::move(map);
    return std::make_shared<const runtime::SessionParams>(runtime::SessionParams{
        .id = id,
        .home = korvel_home(),
        .server = share_text(std::move(server)),
        .character = share_text("Hero"),
        .subtext = share_text(""),
        .widget_reset = {},
        .engine_factory = make_session_engine_factory(std::move(services)),
    });
  }

  // Posts Shutdown to all the sessions before joining, since the threads taken from the registry
  // belong to all of them and a join would wait on a session not yet told to stop.
  void shut_down(const std::vector<session::ActionSender>& sessions) {
    for (const auto& actions : sessions) ASSERT_TRUE(session::post_action(actions, RuntimeAction::Shutdown{}));
    for (auto& t : runtime::registry::take_runtime_threads()) {
      auto joined = std::async(std::launch::async, [&t] { t.join(); });
      ASSERT_EQ(joined.wait_for(kPatience), std::future_status::ready) << "the runtime thread did not end";
    }
  }
};

TEST_F(MapperE2eTest, AModuleMapsAWalkWalksBackAndItsExportImportsIntoAnotherServersMap) {
  const auto exported = home() / "vale.json";
  test::write_text_file(home() / "srv" / "modules" / "main.ts", with_path(kMapperModule, exported));
  test::write_text_file(home() / "srv2" / "modules" / "main.ts", with_path(kImportModule, exported));
  // The receive steps below count bytes, so the client's answer to the GMCP offer must be out of
  // the way before the first room is sent.
  std::vector<Step> steps = {Step::send(kWillGmcp), Step::pause(300), Step::discard()};
  for (int n = 1; n <= kRooms; ++n) {
    steps.push_back(Step::send(gmcp(room_info(n))));
    // Keeps server and module in step: room n + 1 goes out only after the module has mapped room n
    // and sent "n". The last room has no north exit, so no command follows it.
    if (n < kRooms) steps.push_back(Step::receive(3));  // "n" and the line end
  }
  // The walk back crosses 499 exits at three bytes each ("s" and the line end), 1497 bytes in all.
  steps.push_back(Step::receive(3 * (kRooms - 1)));
  steps.push_back(Step::await_client_close());
  ServerThread server(std::move(steps));

  ServerMap first(home() / "srv" / "maps-local", home() / "srv" / "maps-cache");
  test::ShownSession walker(runtime::spawn(params(8871, "srv", first.script)), kPatience);
  auto walker_actions = walker.actions();
  ASSERT_TRUE(walker_actions);
  // The module has to be watching Room.Info before the connection opens, or it could miss the
  // first room and the walk would never start.
  ASSERT_TRUE(walker.wait_for("Loaded 1 script module.")) << walker.text();
  ASSERT_TRUE(session::post_action(
      *walker_actions, RuntimeAction::Connect{share_text("127.0.0.1"), session::share_texts({}), std::nullopt,
                                              server.port()}));
  // This line is echoed after the file is written, so from here the second session can read the
  // export, and the path line is already in the text.
  ASSERT_TRUE(walker.wait_for("exported 500 rooms")) << walker.text();
  EXPECT_NE(walker.text().find("path of 500 rooms"), std::string::npos) << walker.text();
  std::string walked;
  for (int i = 1; i < kRooms; ++i) walked += "s\r\n";
  EXPECT_TRUE(server.wait_sent(walked)) << "the walk back did not reach the server";

  // A separate map with folders of its own; the exported file is the only thing carried over from
  // the first.
  ServerMap second(home() / "srv2" / "maps-local", home() / "srv2" / "maps-cache");
  test::ShownSession importer(runtime::spawn(params(8872, "srv2", second.script)), kPatience);
  auto importer_actions = importer.actions();
  ASSERT_TRUE(importer_actions);
  ASSERT_TRUE(importer.wait_for("imported 500 rooms")) << importer.text();

  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(home() / "srv2" / "maps-local" / "areas")) {
    files.push_back(entry.path());
  }
  // The import made one area, and the test expects one file for it; this also guards the files[0]
  // below.
  ASSERT_EQ(files.size(), 1u);
  const std::string golden = read_file(std::filesystem::path(KORVEL_FIXTURES_DIR) / "mapper" / "imported_vale.json");
  // The golden file already holds the "<id>" and "<time>" marks, so only the fresh file is masked.
  EXPECT_EQ(without_ids(read_file(files[0])), golden);
  shut_down({*walker_actions, *importer_actions});
}

}  // namespace
}  // namespace korvel::session_engine
