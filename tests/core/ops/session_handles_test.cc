// Scripts bound to a real session runtime's objects: what ops queue and set
// is what the runtime's dispatcher acts on.

#include "core/oob/gmcp_producer.h"
#include "korvel_ops_fixture.h"
#include "support/runtime_harness.h"

namespace korvel::ops::testing {
namespace {

class SessionHandlesTest : public KorvelOpsTest {
 protected:
  void SetUp() override {
    KorvelOpsTest::SetUp();
    harness.emplace(korvel_home());
    session = SessionHandles::of(harness->inner(), std::make_shared<std::weak_ptr<const lines::StyledLine>>());
  }
  // Performs what the scripts queued, as the runtime does after a call.
  void perform_queued() {
    auto& queue = *harness->inner().pending_actions;
    while (!queue.empty()) {
      auto action = std::move(queue.front());
      queue.pop_front();
      ASSERT_TRUE(harness->handle(std::move(action)));
    }
  }
  std::optional<test::RuntimeHarness> harness;
};

TEST_F(SessionHandlesTest, OpsActOnTheRuntimesOwnObjects) {
  auto rt = make();
  ASSERT_TRUE(rt);
  EXPECT_EQ(session.own_actions, harness->inner().pending_actions);
  EXPECT_EQ(session.gmcp_enabled, harness->inner().gmcp->enabled());
  EXPECT_EQ(run(*rt, "__korvel_user_api.echo('from a script\\nsecond'); mapper.setCurrentLocation([0, 9], 4); "
                     "String(__korvel_user_api.gmcp.enabled)"),
            "false");
  EXPECT_EQ(harness->pending_names(), (std::vector<std::string>{"Echo", "MapLocation"}));
  perform_queued();
  harness->take_events();
  ASSERT_TRUE(harness->inner().location->has_value());
  EXPECT_EQ((*harness->inner().location)->room, 4);
  // The runtime counted the two echo lines; scripts read the same counter.
  EXPECT_EQ(*session.line_counter.lock(), harness->inner().output.line_counter());
  EXPECT_EQ(harness->inner().output.line_counter(), 2u);
  harness->inner().gmcp->enabled()->store(true);
  EXPECT_EQ(run(*rt, "String(__korvel_user_api.gmcp.enabled)"), "true");
}

}  // namespace
}  // namespace korvel::ops::testing
