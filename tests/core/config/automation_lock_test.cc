// The lock of a saved-automation file: writers that each load the file, add
// their own entry and save it again keep every entry when they hold the
// file's lock, however their steps interleave; files of other kinds or
// servers do not wait on each other.

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/config/alias_file.h"
#include "core/config/automation_lock.h"
#include "support/temp_home.h"

namespace korvel::config {
namespace {

class AutomationLockTest : public test::TempHome {};

TEST_F(AutomationLockTest, ConcurrentLoadChangeSavesOfOneFileLoseNothing) {
  std::filesystem::create_directories(home() / "srv" / "aliases");
  constexpr int kWriters = 6;
  constexpr int kEach = 15;
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) {
        // Another Home value of the same folder, as another session holds.
        const Home own = Home::resolve(home());
        auto lock = lock_automation_file(own, "srv", "aliases");
        auto map = load_aliases(own, "srv");
        if (!map) {
          ++failures;
          continue;
        }
        AliasDefinition alias;
        alias.pattern = "^x$";
        (*map)[fmt::format("w{}-{}", w, i)] = alias;
        // Widens the window in which an unlocked writer would lose an entry.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (!save_aliases(own, "srv", *map)) ++failures;
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(failures.load(), 0);
  auto saved = load_aliases(korvel_home(), "srv");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->size(), static_cast<std::size_t>(kWriters * kEach));
}

TEST_F(AutomationLockTest, OtherKindsAndServersHaveLocksOfTheirOwn) {
  auto aliases = lock_automation_file(korvel_home(), "srv", "aliases");
  std::atomic<bool> done{false};
  std::thread other([&] {
    auto triggers = lock_automation_file(korvel_home(), "srv", "triggers");
    auto elsewhere = lock_automation_file(korvel_home(), "other", "aliases");
    done = true;
  });
  other.join();
  EXPECT_TRUE(done.load());
}

}  // namespace
}  // namespace korvel::config
