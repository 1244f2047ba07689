// Kill -9 while a session maps, two hundred times over one growing area:
// a child process maps through the whole map stack (the mapper over the
// session-only, local-file and cloud tiers) as an auto-mapper does, a room
// and an exit back a step, and notes each room once its exit was answered
// (the exit is queued after the room, so the room is stored by then). The
// parent kills it after a random time, opens the folder as the next session
// would and counts the noted rooms that are not there, and rounds whose area
// did not read. Prints the rounds, the rooms noted, the rooms lost (0 is the
// mark) and the area's size at the end.
//
//   bench_map_journal_kills [ROUNDS] [MAX_MS]     (200 and 1500 unless told)

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "base/sync/io_thread.h"
#include "cloud/backends/composite_backend.h"
#include "cloud/backends/ephemeral_backend.h"
#include "cloud/backends/local_backend.h"
#include "cloud/backends/unavailable_maps.h"
#include "cloud/map/map_json.h"
#include "cloud/mapper/mapper.h"
#include "cloud/run_awaitable.h"

namespace {

using namespace korvel;
namespace fs = std::filesystem;

map::AreaId walk_area() {
  map::AreaId id;
  id.value.data[0] = 0x77;
  id.value.data[6] = 0x40;
  return id;
}

// Maps until killed; never returns.
[[noreturn]] void child(const fs::path& root, const fs::path& notes) {
  const int note = ::open(notes.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  sync::IoThread thread;
  auto backend = std::make_shared<backends::CompositeBackend>(std::make_shared<backends::EphemeralBackend>(),
                                                              backends::LocalBackend::shared_for(root),
                                                              std::make_shared<backends::UnavailableMaps>());
  mapper::Mapper mapper = mapper::Mapper::create(backend, root.parent_path() / "cache", thread.executor());
  const auto wait = [&](auto work) {
    return boost::asio::co_spawn(thread.executor(), std::move(work), boost::asio::use_future).get();
  };
  if (!wait(mapper.load_all_areas())) std::abort();
  for (;;) {
    map::RoomUpdates room;
    room.title = "A winding road";
    room.description = std::string(600, 'r');
    const auto made = mapper.create_room(walk_area(), room);
    if (!made) std::abort();
    map::ExitArgs back;
    back.from_direction = map::ExitDirection::South;
    back.to_area_id = walk_area();
    back.to_room_number = *made - 1;
    if (!wait(mapper.create_exit(map::RoomKey{walk_area(), *made}, back))) std::abort();
    const std::string line = std::to_string(*made) + "\n";
    if (::write(note, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::abort();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--child") child(argv[2], argv[3]);
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  const int max_ms = argc > 2 ? std::atoi(argv[2]) : 1500;
  const fs::path home = fs::temp_directory_path() / ("korvel-bench-kills-" + std::to_string(::getpid()));
  const fs::path root = home / "mud" / "local";
  const fs::path notes = home / "noted";
  {
    map::AreaWithDetails area;
    area.area.id = walk_area();
    area.area.name = "Walk";
    area.area.rev = 1;
    area.area.access = map::AreaAccess{true, true, true, true, true, true};
    map::RoomWithDetails first;
    first.room_number = 1;
    area.rooms.push_back(first);
    fs::create_directories(root / "areas");
    std::ofstream(backends::LocalBackend::area_path(root, walk_area()))
        << *map::write_json(area, map::JsonLayout::Pretty);
  }
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay(20, max_ms);
  std::size_t noted_total = 0;
  std::size_t lost_total = 0;
  int unreadable = 0;
  std::size_t rooms = 0;
  for (int round = 0; round < rounds; ++round) {
    fs::remove(notes);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execl("/proc/self/exe", argv[0], "--child", root.c_str(), notes.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFSIGNALED(status)) {
      std::fprintf(stderr, "round %d: the child ended on its own (status %d)\n", round, status);
      return 1;
    }
    std::unordered_set<int> noted;
    std::ifstream in(notes);
    for (int n = 0; in >> n;) noted.insert(n);
    auto area = test::run_awaitable(std::make_shared<backends::LocalBackend>(root)->get_area(walk_area()));
    if (!area) {
      ++unreadable;
      std::fprintf(stderr, "round %d: %s\n", round, area.error().display().c_str());
      continue;
    }
    std::unordered_set<int> kept;
    for (const map::RoomWithDetails& r : area->rooms) {
      if (!r.exits.empty()) kept.insert(r.room_number);
    }
    std::size_t lost = 0;
    for (const int n : noted) lost += kept.contains(n) ? 0 : 1;
    noted_total += noted.size();
    lost_total += lost;
    rooms = area->rooms.size();
    if (lost > 0) std::fprintf(stderr, "round %d: %zu of %zu noted rooms lost\n", round, lost, noted.size());
  }
  std::printf("rounds %d, rooms noted %zu, rooms lost %zu, rounds unreadable %d, rooms in the area %zu\n", rounds,
              noted_total, lost_total, unreadable, rooms);
  std::error_code ec;
  fs::remove_all(home, ec);
  return lost_total == 0 && unreadable == 0 ? 0 : 1;
}
