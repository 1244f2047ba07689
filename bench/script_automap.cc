// An auto-mapper at work during a flood: a local server writes the
// generated corpus as fast as the socket takes it and, ahead of one game line
// in every LINES, a GMCP Room.Info for the next room of a 10,000-room walk (2
// to 4 exits a room). Unless told, LINES is set from the plain flood's rate,
// measured first: the walk then asks for 5,000 steps a second when the
// session shows 80% of the plain flood's lines a second. An auto-mapper that
// keeps 5,000 steps a second while the lines drop by under 20% meets both at
// that spacing; one that costs the session more falls short on both. The
// server's TypeScript module maps the walk as the player would have it
// mapped: one room upsert a step and one exit creation for each exit, into
// an area of the session's map (session-only memory, local files and a cloud
// tier that answers in-process, as the program's). Signed in, the area is the
// cloud tier's; signed out, the local files'. After the last step it echoes
// how many steps it took, the time its handler spent and, once they all
// settled, the exits stored.
//
// Prints, for the same flood without the module and with it signed in and
// signed out, the session's lines a second (first byte to the last line
// shown), and with it the steps a second over the walk and the steps a
// second the handler alone could take; each the median of several runs,
// taken in turn.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/api/credential_source.h"
#include "base/sync/io_thread.h"
#include "cloud/backends/composite_backend.h"
#include "cloud/backends/ephemeral_backend.h"
#include "cloud/backends/local_backend.h"
#include "core/config/home.h"
#include "core/config/settings.h"
#include "core/ops/script_mapper.h"
#include "core/runtime/registry.h"
#include "core/runtime/spawn.h"
#include "core/session_engine/session_engine_factory.h"
#include "corpus_server.h"
#include "flood_session.h"
#include "game_corpus.h"
#include "support/recording_map_backend.h"

namespace {

using namespace korvel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The walk's length: 10,000 rooms unless the command line says otherwise.
int walk_rooms = 10'000;
// One line in this many carries a Room.Info; 0 until set.
std::size_t lines_per_step = 0;
// The steps a second the walk must keep, and the share of the plain flood's
// lines a second the session must keep meanwhile.
constexpr double kStepsAsked = 5'000;
constexpr double kLinesKept = 0.8;
// The first guess at the spacing, and how many plain floods then give it.
constexpr int kSpacingRuns = 3;
constexpr std::size_t kSpacingLines = 100;
// The generated corpus repeats past this many lines.
constexpr std::size_t kCorpusLines = 1'001'000;
constexpr std::string_view kLastLine = "That is all for now.";
constexpr std::string_view kReady = "walk area ready";
constexpr std::string_view kReportPrefix = "Walk mapped ";
const std::string kWillGmcp = "\xff\xfb\xc9";
// How long the walk's report may follow the last line: the exits still being
// stored then settle within seconds. Past it the run ends without a report
// instead of waiting for ever.
constexpr std::chrono::seconds kReportDeadline{120};

std::string gmcp(std::string_view message) { return "\xff\xfa\xc9" + std::string(message) + "\xff\xf0"; }

// The exits of room n of a walk that snakes east along rows of 100: its
// neighbours along the walk, and for some rooms a side exit north or south
// into the next row; 2 to 4 a room.
std::vector<std::pair<std::string, int>> room_exits(int n) {
  std::vector<std::pair<std::string, int>> exits;
  if (n > 1) exits.emplace_back("w", n - 1);
  if (n < walk_rooms) exits.emplace_back("e", n + 1);
  if (n % 3 != 0 && n + 100 <= walk_rooms) exits.emplace_back("n", n + 100);
  if (n % 2 == 0 && n > 100) exits.emplace_back("s", n - 100);
  return exits;
}

std::string room_info(int n) {
  const auto exits = room_exits(n);
  std::string text = "Room.Info {\"num\":" + std::to_string(n) + ",\"name\":\"Trail " + std::to_string(n) +
                     "\",\"area\":\"Trail\",\"x\":" + std::to_string((n - 1) % 100) +
                     ",\"y\":" + std::to_string(-(n - 1) / 100) + ",\"exits\":{";
  for (std::size_t i = 0; i < exits.size(); ++i) {
    text += (i ? ",\"" : "\"") + exits[i].first + "\":" + std::to_string(exits[i].second);
  }
  return text + "}}";
}

std::size_t exits_of_walk() {
  std::size_t total = 0;
  for (int n = 1; n <= walk_rooms; ++n) total += room_exits(n).size();
  return total;
}

constexpr std::string_view kMapperModule =
    R"TS(import { echo } from "korvel:core";
import { gmcp } from "korvel:state/gmcp";

interface RoomInfo { num: number; name: string; x: number; y: number; exits: Record<string, number> }
const direction: Record<string, string> = { n: "North", s: "South", e: "East", w: "West" };
const opposite: Record<string, string> = { n: "South", s: "North", e: "West", w: "East" };
const map = (globalThis as any).mapper;
const rooms = ROOMS;
const exits: Promise<unknown>[] = [];
let area: any;
let steps = 0;
let busy = 0;
let first = 0;
let last = 0;

function step(info: RoomInfo): void {
  const start = performance.now();
  if (first === 0) first = start;
  map.updateRoom(area, info.num, { title: info.name, x: info.x, y: info.y, externalId: String(info.num) });
  for (const [dir, target] of Object.entries(info.exits)) {
    exits.push(map.createRoomExit(area, info.num, {
      from_direction: direction[dir], to_direction: opposite[dir], to_area_id: area.id, to_room_number: target,
      command: dir,
    }));
  }
  ++steps;
  last = performance.now();
  busy += last - start;
  if (steps === rooms) report();
}

function report(): void {
  Promise.allSettled(exits).then((settled) => {
    const stored = settled.filter((s) => s.status === "fulfilled").length;
    const failed = settled.find((s) => s.status === "rejected") as PromiseRejectedResult | undefined;
    echo(`WALK_PREFIX${steps} steps in ${last - first} ms, handler ${busy} ms, ${stored} exits stored` +
         (failed ? `, ${failed.reason}` : ""));
  });
}

map.createArea("Trail").then((made: any) => {
  area = made;
  gmcp.watch("Room.Info", (info: unknown) => { if (info !== null) step(info as RoomInfo); });
  echo("WALK_READY");
});
)TS";

struct Walk {
  unsigned long long steps = 0;
  double walk_ms = 0;
  double handler_ms = 0;
  unsigned long long exits = 0;
};

std::optional<Walk> parse_report(std::string_view text) {
  Walk w;
  const std::string copy(text);
  const std::string format = std::string(kReportPrefix) + "%llu steps in %lf ms, handler %lf ms, %llu exits stored";
  if (std::sscanf(copy.c_str(), format.c_str(), &w.steps, &w.walk_ms, &w.handler_ms, &w.exits) != 4) {
    return std::nullopt;
  }
  return w;
}

// The walk's GMCP ahead of one line in lines_per_step, and the offer of GMCP
// ahead of the first.
std::vector<bench::CorpusServer::Insert> walk_inserts() {
  std::vector<bench::CorpusServer::Insert> inserts{{0, kWillGmcp}};
  for (int n = 1; n <= walk_rooms; ++n) {
    inserts.push_back({static_cast<std::size_t>(n) * lines_per_step, gmcp(room_info(n))});
  }
  return inserts;
}

std::size_t flood_lines() { return static_cast<std::size_t>(walk_rooms + 10) * lines_per_step; }

// The cloud tier of a program that is signed out: new areas go to the local
// files.
class SignedOutCloud final : public test::RecordingMapBackend {
 public:
  bool has_credential() const override { return false; }
};

enum class Variant : std::uint8_t { Plain, SignedIn, SignedOut };

std::string_view variant_name(Variant v) {
  switch (v) {
    case Variant::Plain: return "no module";
    case Variant::SignedIn: return "mapper, cloud";
    case Variant::SignedOut: return "mapper, local";
  }
  return "";
}

// The map stack a session of the program holds, with its own thread.
struct SessionMap {
  SessionMap(const fs::path &root, bool signed_in) {
    std::shared_ptr<backends::MapperBackend> cloud;
    if (signed_in) {
      cloud = std::make_shared<test::RecordingMapBackend>();
    } else {
      cloud = std::make_shared<SignedOutCloud>();
    }
    auto backend = std::make_shared<backends::CompositeBackend>(std::make_shared<backends::EphemeralBackend>(),
                                                                backends::LocalBackend::shared_for(root / "maps-local"),
                                                                std::move(cloud));
    auto owner = std::make_shared<sync::IoThread>();
    script = std::make_shared<const ops::ScriptMapper>(ops::ScriptMapper{
        owner, mapper::Mapper::create(backend, root / "maps-cache", owner->executor()), owner->executor()});
  }
  ops::SharedScriptMapper script;
};

struct Figures {
  double seconds = 0;
  std::optional<Walk> walk;
};

Figures flood(const config::Home &home, const fs::path &root, std::string_view server, session::SessionId id,
              Variant variant, const std::vector<bench::CorpusLine> &corpus) {
  const bool mapped = variant != Variant::Plain;
  SessionMap map(root / server / fmt::format("run-{}", id), variant == Variant::SignedIn);
  bench::CorpusServer game(corpus, flood_lines(), kLastLine, walk_inserts());
  bench::FloodSession session(
      id, home, std::string(server),
      session_engine::program_engine_factory(home, std::string(config::kDefaultApiBaseUrl), cloud::api::CredentialSource{}, {}, map.script));
  auto &events = session.events();
  Figures out;
  std::optional<session::ActionSender> actions;
  const auto connect = [&] {
    (void)session::post_action(
        *actions, session::RuntimeAction::Connect{session::share_text("127.0.0.1"), session::share_texts({}),
                                                  std::nullopt, game.port()});
  };
  Clock::time_point last_line;
  bool lost = false;
  bool gave_up = false;
  while (!lost) {
    session.wait();
    if (mapped && !out.walk && !gave_up && last_line != Clock::time_point{} &&
        Clock::now() - last_line > kReportDeadline) {
      std::printf("no walk report %lld s after the last line: hanging up\n",
                  static_cast<long long>(kReportDeadline.count()));
      gave_up = true;
      game.hang_up();
    }
    while (auto tagged = events.try_receive()) {
      auto &e = tagged->event;
      if (const auto *r = e.get_if<session::SessionEvent::RuntimeReady>()) {
        actions = r->actions;
        if (!mapped) connect();
      } else if (const auto *b = e.get_if<session::SessionEvent::BufferUpdates>()) {
        for (const auto &u : *b->updates) {
          if (u.kind != session::BufferUpdate::Append || !u.line) continue;
          const std::string_view text = u.line->text;
          if (text == kLastLine) {
            last_line = Clock::now();
            if (!mapped) game.hang_up();
          } else if (text == kReady) {
            connect();
          } else if (text.starts_with(kReportPrefix)) {
            out.walk = parse_report(text);
            game.hang_up();
          } else if (text == "Connection lost") {
            lost = true;
          }
        }
      }
    }
  }
  out.seconds = std::chrono::duration<double>(last_line - game.first_byte()).count();
  (void)session::post_action(*actions, session::RuntimeAction::Shutdown{});
  for (auto &t : runtime::registry::take_runtime_threads()) t.join();
  game.join();
  return out;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string module_text() {
  std::string text(kMapperModule);
  const auto swap = [&](std::string_view from, std::string_view to) { text.replace(text.find(from), from.size(), to); };
  swap("WALK_READY", kReady);
  swap("WALK_PREFIX", kReportPrefix);
  swap("ROOMS", std::to_string(walk_rooms));
  return text;
}

double plain_rate(const config::Home &home, const fs::path &root, std::string_view server, session::SessionId &id,
                  const std::vector<bench::CorpusLine> &corpus, int runs) {
  std::vector<double> rates;
  for (int run = 0; run < runs; ++run) {
    rates.push_back(static_cast<double>(flood_lines()) / flood(home, root, server, id++, Variant::Plain, corpus).seconds);
  }
  return median(rates);
}

// The spacing that asks for kStepsAsked steps a second at kLinesKept of the
// plain flood's lines a second: a first guess from a flood at one Room.Info
// in 100 lines, then the figure from floods of the guess's own length (a
// longer flood runs at a rate of its own).
std::size_t spacing_from_plain(const config::Home &home, const fs::path &root, std::string_view server,
                               session::SessionId &id, const std::vector<bench::CorpusLine> &corpus) {
  const auto spacing_at = [](double rate) {
    return static_cast<std::size_t>(std::max(1.0, std::floor(rate * kLinesKept / kStepsAsked)));
  };
  lines_per_step = kSpacingLines;
  lines_per_step = spacing_at(plain_rate(home, root, server, id, corpus, 1));
  const double plain = plain_rate(home, root, server, id, corpus, kSpacingRuns);
  const std::size_t spacing = spacing_at(plain);
  std::printf("plain flood %.0f lines/s: a Room.Info every %zu lines asks %.0f steps/s at %.0f%% of it\n", plain,
              spacing, kStepsAsked, kLinesKept * 100);
  return spacing;
}

}  // namespace

// `bench_script_automap [RUNS] [signed-in|signed-out|both] [ROOMS] [LINES]`: 5
// runs of each variant after one of each to warm the caches (the
// transpiler's), the flood long enough for the walk; the mapper both signed
// in and signed out unless one is named; a Room.Info every LINES game lines,
// or at the spacing the plain flood's rate gives.
int main(int argc, char **argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::string_view only = argc > 2 ? argv[2] : "";
  if (argc > 3) walk_rooms = std::max(200, std::atoi(argv[3]));
  std::vector<Variant> variants{Variant::Plain};
  if (only != "signed-out") variants.push_back(Variant::SignedIn);
  if (only != "signed-in") variants.push_back(Variant::SignedOut);
  char tmpl[] = "/tmp/korvel-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  const fs::path root(tmpl);
  const auto home = config::Home::resolve(root);
  constexpr std::string_view kPlain = "plain";
  constexpr std::string_view kMapped = "mapped";
  fs::create_directories(root / kPlain / "logs");
  fs::create_directories(root / kMapped / "logs");
  fs::create_directories(root / kMapped / "modules");
  std::ofstream(root / kMapped / "modules" / "main.ts") << module_text();

  const std::vector<bench::CorpusLine> corpus = bench::make_corpus(kCorpusLines);
  session::SessionId id = 1;
  lines_per_step = argc > 4 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[4])))
                            : spacing_from_plain(home, root, kPlain, id, corpus);
  const std::size_t lines = flood_lines();
  const std::size_t expected_exits = exits_of_walk();
  const std::size_t count = variants.size();
  std::vector<std::vector<double>> seconds(count);
  std::vector<std::vector<double>> walk_rate(count);
  std::vector<std::vector<double>> handler_rate(count);
  bool complete = true;
  std::printf("%zu lines a flood, a Room.Info every %zu lines (%d rooms, %zu exits), %d runs of each in turn\n", lines,
              lines_per_step, walk_rooms, expected_exits, runs);
  for (int run = -1; run < runs; ++run) {
    for (std::size_t m = 0; m < count; ++m) {
      const Variant variant = variants[m];
      const bool mapped = variant != Variant::Plain;
      const Figures f = flood(home, root, mapped ? kMapped : kPlain, id++, variant, corpus);
      if (mapped) {
        const bool ok = f.walk && f.walk->steps == static_cast<unsigned long long>(walk_rooms) && f.walk->exits == expected_exits;
        complete = complete && ok;
        if (!ok) {
          std::printf("run %d, %s: the walk reported %s\n", run, std::string(variant_name(variant)).c_str(),
                      f.walk ? fmt::format("{} steps, {} exits", f.walk->steps, f.walk->exits).c_str() : "nothing");
        }
      }
      if (run < 0) continue;
      seconds[m].push_back(f.seconds);
      std::printf("  run %d %-16s %8.3f s %12.0f lines/s", run, std::string(variant_name(variant)).c_str(), f.seconds,
                  static_cast<double>(lines) / f.seconds);
      if (mapped && f.walk) {
        walk_rate[m].push_back(static_cast<double>(f.walk->steps) / (f.walk->walk_ms / 1000));
        handler_rate[m].push_back(static_cast<double>(f.walk->steps) / (f.walk->handler_ms / 1000));
        std::printf(" %10.0f steps/s (handler alone %.0f)", walk_rate[m].back(), handler_rate[m].back());
      }
      std::printf("\n");
    }
  }
  const double plain = static_cast<double>(lines) / median(seconds[0]);
  std::printf("\nlines/second without the auto-mapper: %.0f\n", plain);
  for (std::size_t m = 1; m < count; ++m) {
    const double mapped = static_cast<double>(lines) / median(seconds[m]);
    std::printf("%s: lines/second %.0f (%+.1f%%)", std::string(variant_name(variants[m])).c_str(), mapped,
                (mapped / plain - 1) * 100);
    if (!walk_rate[m].empty()) {
      std::printf(", steps/second over the walk %.0f, the handler alone %.0f", median(walk_rate[m]),
                  median(handler_rate[m]));
    }
    std::printf("\n");
    // What a step costs the session whatever the spacing, and the share of
    // its time kStepsAsked steps a second would take.
    const double cost = (median(seconds[m]) - median(seconds[0])) / walk_rooms;
    std::printf("  the walk costs the session %.1f us a step: %.1f%% of its time at %.0f steps/s\n", cost * 1e6,
                cost * kStepsAsked * 100, kStepsAsked);
  }
  std::printf("every walk mapped every room and stored every exit: %s\n", complete ? "yes" : "NO");
  fs::remove_all(root);
  return complete ? 0 : 1;
}
