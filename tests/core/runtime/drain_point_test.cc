/*
 * Runs the drain point's bookkeeping by hand, on a clock the test moves, and reads what reaches
 * broadcast subscribers. For the catalogue, a new subscriber gets a snapshot at once, and later
 * ones need both a change and 33 ms since the last. For automations, a new subscriber gets one
 * full listing and then deltas for later changes.
 */
#include <gtest/gtest.h>

#include "support/runtime_harness.h"
#include "support/temp_home.h"

namespace korvel::runtime {
namespace {

using namespace std::chrono_literals;

class DrainPointTest : public test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    h.inner().automation_events.emplace(session::kAutomationBroadcastCapacity);
    h.inner().catalogue_events.emplace(session::kCatalogueBroadcastCapacity);
    // The lambda reads the member on each call, so adding to `clock` moves the runtime's time
    // without sleeping.
    h.inner().now = [this] { return clock; };
  }
  // Empties the receiver, so each count covers only what was sent since the previous call.
  std::size_t snapshots(sync::BroadcastReceiver<session::CatalogueEvent>& rx) {
    std::size_t n = 0;
    while (rx.try_receive()) ++n;
    return n;
  }
  test::RuntimeHarness h{korvel_home()};
  std::chrono::steady_clock::time_point clock{};
};

TEST_F(DrainPointTest, CatalogueSnapshotsOnlyWhileWatchedAndAtMostEvery33ms) {
  h.inner().catalogue->mark_changed();
  h.inner().drain_point_bookkeeping();  // nobody watches: nothing, no deadline
  EXPECT_FALSE(h.inner().wake_deadline.has_value());

  auto rx = h.inner().catalogue_events->subscribe();
  h.inner().drain_point_bookkeeping();  // a new viewer: a snapshot at once
  EXPECT_EQ(snapshots(rx), 1u);

  clock += 10ms;
  h.inner().catalogue->mark_changed();
  h.inner().drain_point_bookkeeping();  // changed within 33 ms: a deadline
  EXPECT_EQ(snapshots(rx), 0u);
  ASSERT_TRUE(h.inner().wake_deadline.has_value());
  // Counted from the snapshot sent at time zero, not from the change at 10 ms, which would give 43
  // ms.
  EXPECT_EQ(*h.inner().wake_deadline, std::chrono::steady_clock::time_point{} + 33ms);

  // 10 + 23 lands exactly on 33 ms, so a deadline that is just reached already counts as passed.
  clock += 23ms;
  h.inner().drain_point_bookkeeping();  // the deadline passed: the second one
  EXPECT_EQ(snapshots(rx), 1u);
  EXPECT_FALSE(h.inner().wake_deadline.has_value());

  // Far beyond the interval, so only the lack of a change can hold the snapshot back.
  clock += 100ms;
  h.inner().drain_point_bookkeeping();  // nothing changed: nothing
  EXPECT_EQ(snapshots(rx), 0u);
}

TEST_F(DrainPointTest, AutomationListingForNewViewersThenDeltas) {
  config::TriggerDefinition trigger;
  trigger.patterns = std::vector<std::string>{"x"};
  trigger.script = "y";
  ASSERT_TRUE(h.handle(
      session::RuntimeAction::AddTrigger{trigger, session::Origin::module("main.ts"), std::nullopt, std::nullopt, session::share_text("x"), session::IsolateId::main()}));
  h.inner().drain_point_bookkeeping();  // nobody listens: deltas discarded
  // (the user's own automations are listed from their files, not here)

  auto rx = h.inner().automation_events->subscribe();
  h.inner().drain_point_bookkeeping();
  auto first = rx.try_receive();
  ASSERT_TRUE(first.has_value());
  auto* snapshot = std::get_if<session::AutomationEvent::Snapshot>(&first->value.value);
  ASSERT_NE(snapshot, nullptr);
  EXPECT_EQ(snapshot->rows->size(), 1u);
  // The added trigger is already in the listing and must not follow again as a delta.
  EXPECT_FALSE(rx.try_receive().has_value());

  ASSERT_TRUE(h.handle(session::RuntimeAction::RemoveTrigger{session::Origin::module("main.ts"), session::share_text("x"), session::IsolateId::main()}));
  h.inner().drain_point_bookkeeping();
  auto second = rx.try_receive();
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(std::get_if<session::AutomationEvent::Deltas>(&second->value.value), nullptr);
}

}  // namespace
}  // namespace korvel::runtime
