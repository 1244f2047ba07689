// A process killed while a script maps in bursts: a child makes rooms as
// fast as the mapper takes them, each with an exit back, never waiting for
// storage, pacing itself as the script ops do, and notes each room once
// create_room answered (one write, so the note outlives the kill). Rooms
// answered more than about a second before the kill are all in the folder
// when the next process opens it; so is one made before a flush resolved.
// A whole file's temporary, as a kill during a fold leaves it, is gone
// once the next process has listed the folder.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "base/sync/io_thread.h"
#include "cloud/backends/composite_backend.h"
#include "cloud/backends/ephemeral_backend.h"
#include "cloud/backends/local_backend.h"
#include "cloud/backends/unavailable_maps.h"
#include "cloud/mapper/mapper.h"
#include "cloud/mapper/operation_queue.h"
#include "cloud/run_awaitable.h"
#include "support/killed_child_home.h"

namespace korvel::mapper {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::read_text_file;

constexpr int kKillAfterMs = 2500;
// What a kill may take: the queue's bound, and its slack.
constexpr int kMayLoseMs = static_cast<int>(kMostBehind.count()) + 300;

class MapperKillTest : public test::KilledChildHome {
 protected:
  static AreaId area() {
    AreaId id;
    id.value.data[0] = 0x77;
    id.value.data[6] = 0x40;
    return id;
  }

  // An area of some thousands of rooms, so that storage has work to do.
  void lay_out() const {
    std::vector<map::RoomWithDetails> rooms;
    for (map::RoomNumber n = 1; n <= 4000; ++n) {
      map::RoomWithDetails r;
      r.room_number = n;
      r.title = "Old road";
      r.description = std::string(600, 'o');
      rooms.push_back(r);
    }
    start_area(area(), std::move(rooms));
  }

  // Runs in the child until it is killed: "<room> <ms since start>" per
  // answered room, and "flushed <room>" once a flush resolved.
  [[noreturn]] void map_until_killed() const {
    const int note = ::open(notes().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const auto write_note = [&](const std::string& line) {
      if (::write(note, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::abort();
    };
    sync::IoThread io;
    auto backend = std::make_shared<backends::CompositeBackend>(std::make_shared<backends::EphemeralBackend>(),
                                                                backends::LocalBackend::shared_for(root()),
                                                                std::make_shared<backends::UnavailableMaps>());
    Mapper m = Mapper::create(backend, home() / "cache", io.executor());
    const auto wait = [&](auto work) {
      return boost::asio::co_spawn(io.executor(), std::move(work), boost::asio::use_future).get();
    };
    if (!wait(m.load_all_areas())) std::abort();
    const auto began = Clock::now();
    std::thread killer([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(kKillAfterMs));
      ::kill(::getpid(), SIGKILL);
    });
    killer.detach();
    for (int i = 0;; ++i) {
      map::RoomUpdates u;
      u.title = "A winding road";
      u.description = std::string(600, 'r');
      const auto made = m.create_room(area(), u);
      if (!made) std::abort();
      map::ExitArgs back;
      back.to_area_id = area();
      back.to_room_number = *made - 1;
      boost::asio::co_spawn(io.executor(), m.create_exit(RoomKey{area(), *made}, back), boost::asio::detached);
      m.pace_writes();
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
      write_note(std::to_string(*made) + " " + std::to_string(ms) + "\n");
      if (i == 500) {
        if (!wait(m.flush_writes())) std::abort();
        write_note("flushed " + std::to_string(*made) + "\n");
      }
    }
  }
};

TEST_F(MapperKillTest, AKillLosesAtMostAboutASecondOfAnsweredRoomsAndNoneBeforeAFlush) {
  lay_out();
  // As a kill during a fold of the area leaves its new file.
  const fs::path left = backends::LocalBackend::area_path(root(), area()).string() + ".5eed1e.tmp";
  test::write_text_file(left, "{\"id\":");
  EXPECT_EXIT(map_until_killed(), ::testing::KilledBySignal(SIGKILL), "");
  std::vector<std::pair<int, int>> answered;
  int flushed = 0;
  std::istringstream lines(fs::exists(notes()) ? read_text_file(notes()) : std::string());
  for (std::string word; lines >> word;) {
    if (word == "flushed") {
      lines >> flushed;
      continue;
    }
    int ms = 0;
    lines >> ms;
    answered.emplace_back(std::stoi(word), ms);
  }
  ASSERT_GT(answered.size(), 600U) << "the child made too little to test";
  ASSERT_GT(flushed, 0);
  EXPECT_FALSE(fs::exists(left)) << "the next start removed what the fold left";

  auto back = test::run_awaitable(std::make_shared<backends::LocalBackend>(root())->get_area(area()));
  ASSERT_TRUE(back) << back.error().display();
  const int last_ms = answered.back().second;
  std::size_t old_missing = 0;
  std::size_t missing = 0;
  for (const auto& [n, ms] : answered) {
    const bool kept = std::ranges::find(back->rooms, n, &map::RoomWithDetails::room_number) != back->rooms.end();
    if (kept) continue;
    ++missing;
    if (ms < last_ms - kMayLoseMs || n <= flushed) ++old_missing;
  }
  EXPECT_EQ(old_missing, 0U) << missing << " of " << answered.size() << " answered rooms lost";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root() / "areas", ec)) {
    EXPECT_FALSE(e.path().string().ends_with(".tmp") && e.path() != left) << "left behind: " << e.path();
  }
}

}  // namespace
}  // namespace korvel::mapper
