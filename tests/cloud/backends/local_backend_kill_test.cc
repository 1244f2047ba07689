// A process killed while it maps: every room the store answered for is
// there when the next process opens the folder. The child maps as the
// mapper's operation task does (write runs, a room and an exit a step, the
// runs ending now and then) and notes each answered room in a file beside
// the map with one write, so the note outlives the kill as the edit must.
// The long version of this, two hundred kills through the whole mapper, is
// bench/map_journal_kills.cc.

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cloud/backends/local_backend.h"
#include "cloud/run_awaitable.h"
#include "support/killed_child_home.h"

namespace korvel::backends {
namespace {

namespace fs = std::filesystem;
using test::read_text_file;
using test::run_awaitable;

// One kill a test: a death test's child runs its test again up to the kill,
// and what came before another kill would run in it too.
class LocalBackendKillTest : public test::KilledChildHome, public ::testing::WithParamInterface<int> {
 protected:
  static AreaId area() {
    AreaId id;
    id.value.data[0] = 1;
    id.value.data[6] = 0x40;
    return id;
  }

  void start_area() const {
    map::RoomWithDetails first;
    first.room_number = 1;
    KilledChildHome::start_area(area(), {first});
  }

  // Runs in the child until it is killed.
  [[noreturn]] void map_until_killed(int delay_ms) const {
    const int note = ::open(notes().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    auto local = std::make_shared<LocalBackend>(root());
    std::thread killer([delay_ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      ::kill(::getpid(), SIGKILL);
    });
    killer.detach();
    local->begin_write_run();
    for (int n = 2;; ++n) {
      map::RoomUpdates u;
      u.title = "Room " + std::to_string(n);
      // Large enough that journals pass their fold size within the run.
      u.description = std::string(2'000, 'a' + n % 26);
      map::ExitArgs back;
      back.to_area_id = area();
      back.to_room_number = n - 1;
      if (!run_awaitable(local->update_room(RoomKey{area(), n}, u))) std::abort();
      if (!run_awaitable(local->create_room_exit(RoomKey{area(), n}, back))) std::abort();
      // As the run's writer does before it answers.
      (void)local->settle_run();
      const std::string line = std::to_string(n) + "\n";
      if (::write(note, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::abort();
      if (n % 64 == 0) {
        (void)run_awaitable(local->end_write_run());
        local->begin_write_run();
      }
    }
  }
};

TEST_P(LocalBackendKillTest, NoAnsweredRoomIsLostWhenTheProcessIsKilled) {
  {
    const int delay_ms = GetParam();
    start_area();
    EXPECT_EXIT(map_until_killed(delay_ms), ::testing::KilledBySignal(SIGKILL), "");
    std::vector<int> answered;
    std::istringstream lines(fs::exists(notes()) ? read_text_file(notes()) : std::string());
    for (int n = 0; lines >> n;) answered.push_back(n);
    ASSERT_FALSE(answered.empty()) << "the child answered nothing before it was killed";
    auto back = run_awaitable(std::make_shared<LocalBackend>(root())->get_area(area()));
    ASSERT_TRUE(back) << back.error().display();
    std::size_t missing = 0;
    for (const int n : answered) {
      const auto room = std::ranges::find(back->rooms, n, &map::RoomWithDetails::room_number);
      if (room == back->rooms.end() || room->exits.size() != 1 || room->exits[0].to_room_number != n - 1) ++missing;
    }
    EXPECT_EQ(missing, 0U) << "of " << answered.size() << " answered rooms";
    EXPECT_GE(back->rooms.size(), answered.size() + 1);
  }
}

// Milliseconds from the start to the kill: early, inside the first folds,
// and after several.
INSTANTIATE_TEST_SUITE_P(Delays, LocalBackendKillTest, ::testing::Values(40, 150, 400, 700, 1100, 1600));

}  // namespace
}  // namespace korvel::backends
