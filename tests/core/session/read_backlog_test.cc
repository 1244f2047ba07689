#include "core/session/read_backlog.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace korvel::session {
namespace {

using namespace std::chrono_literals;

// A reader that ends drops its own resume, so no later release reaches the
// executor it posted to; another reader's resume is kept.
TEST(ReadBacklog, AnEndedReaderIsNotResumedAndAnotherReaderStillIs) {
  auto backlog = std::make_shared<ReadBacklog>(ReadBacklog::Marks{2, 1 << 20}, ReadBacklog::Marks{0, 1 << 20});
  auto first = backlog->add(1, 10);
  auto second = backlog->add(1, 10);
  int old_reader = 0;
  int new_reader = 0;
  const int a = 0;
  const int b = 0;
  ASSERT_TRUE(backlog->pause_if_full([&] { ++old_reader; }, &a));
  backlog->cancel_resume(&a);
  first.reset();
  second.reset();
  EXPECT_EQ(old_reader, 0);

  auto third = backlog->add(2, 10);
  ASSERT_TRUE(backlog->pause_if_full([&] { ++new_reader; }, &b));
  backlog->cancel_resume(&a);  // an older reader winding down
  third.reset();
  EXPECT_EQ(new_reader, 1);
}

// A resume already running on another thread finishes before the cancel
// returns.
TEST(ReadBacklog, CancelWaitsForAResumeThatIsRunning) {
  auto backlog = std::make_shared<ReadBacklog>(ReadBacklog::Marks{1, 1 << 20}, ReadBacklog::Marks{0, 1 << 20});
  auto ticket = backlog->add(1, 10);
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};
  const int reader = 0;
  ASSERT_TRUE(backlog->pause_if_full(
      [&] {
        entered = true;
        std::this_thread::sleep_for(100ms);
        finished = true;
      },
      &reader));
  std::thread releaser([&] { ticket.reset(); });
  while (!entered) std::this_thread::yield();
  backlog->cancel_resume(&reader);
  EXPECT_TRUE(finished);
  releaser.join();
}

}  // namespace
}  // namespace korvel::session
