// The sync engine wakes on its own once its period has passed, besides the
// wakes it is given, so changes made elsewhere reach a session nobody pokes.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "cloud/mapper/mapper_harness.h"
#include "cloud/mapper/mapper_inner.h"
#include "cloud/mapper/sync_wake.h"

namespace korvel::mapper {
namespace {

using namespace std::chrono_literals;

TEST(SyncWakeTest, AWaitEndsAtAWakeOrWhenThePeriodHasPassed) {
  struct Row {
    const char* what;
    std::chrono::milliseconds period;
    bool woken;
    std::chrono::milliseconds at_least;
    std::chrono::milliseconds at_most;
  };
  const Row rows[] = {
      {"a wake given before the wait", std::chrono::hours(1), true, 0ms, 5s},
      {"no wake: the period ends it", 30ms, false, 30ms, 5s},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SyncWake wake;
    wake.set_period(row.period);
    if (row.woken) wake.notify();
    boost::asio::io_context io;
    const auto start = std::chrono::steady_clock::now();
    auto done = boost::asio::co_spawn(io, wake.wait(), boost::asio::use_future);
    io.run();
    done.get();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, row.at_least);
    EXPECT_LE(took, row.at_most);
  }
}

class SyncPeriodTest : public MapperHarness {};

TEST_F(SyncPeriodTest, TheEnginePassesAgainOnItsOwn) {
  backend->set_supports_sync(true);
  backend->put_area(area_doc(1));
  start();
  ASSERT_TRUE(backend->wait_for("sync_state", 1));
  mapper->inner()->sync_wake->set_period(20ms);
  // The wait that began before the change still has the long period.
  mapper->wake_sync();
  map::AreaWithDetails doc = area_doc(1);
  doc.area.name = "Renamed elsewhere";
  doc.area.rev = 4;
  backend->put_area(doc);
  ASSERT_TRUE(backend->wait_for("sync_state", 4));
  ASSERT_TRUE(eventually([&] { return area(area_id(1)) && area(area_id(1))->name() == "Renamed elsewhere"; }));
}

}  // namespace
}  // namespace korvel::mapper
