#include "main/shutdown.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "core/runtime/registry.h"

namespace korvel::program {
namespace {

using namespace std::chrono_literals;

TEST(ShutdownTest, WaitsForEveryRuntimeThreadAlsoOnesStartedMeanwhile) {
  std::atomic<int> ended{0};
  auto runtime = [&ended](std::chrono::milliseconds lasts) {
    return std::thread([&ended, lasts] {
      std::this_thread::sleep_for(lasts);
      ++ended;
    });
  };
  runtime::registry::add_runtime_thread(runtime(60ms));
  // A session that starts another while it shuts down: that one is waited
  // for too.
  runtime::registry::add_runtime_thread(std::thread([&ended, &runtime] {
    std::this_thread::sleep_for(20ms);
    runtime::registry::add_runtime_thread(runtime(40ms));
    ++ended;
  }));
  EXPECT_EQ(join_runtime_threads(), 3U);
  EXPECT_EQ(ended.load(), 3);
  EXPECT_EQ(join_runtime_threads(), 0U);
}

TEST(ShutdownTest, GivesUpOnAThreadThatOutlastsTheDeadline) {
  std::atomic<bool> ended{false};
  runtime::registry::add_runtime_thread(std::thread([&ended] {
    std::this_thread::sleep_for(400ms);
    ended = true;
  }));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(join_runtime_threads_within(50ms), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 300ms);
  EXPECT_FALSE(ended.load());
  // The thread was left running, not lost: it ends on its own.
  while (!ended.load()) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(join_runtime_threads_within(1s), 0U);
}

}  // namespace
}  // namespace korvel::program
