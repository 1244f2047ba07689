#include "ui/sessions/update_release.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace korvel::ui::sessions {
namespace {

using session::BufferUpdate;

// A batch of `count` updates whose lines note the thread that drops them.
session::UpdateBatch batch_of(std::size_t count, std::atomic<int>& dropped, std::atomic<bool>& dropped_here) {
  std::vector<BufferUpdate> updates;
  const auto caller = std::this_thread::get_id();
  for (std::size_t i = 0; i < count; ++i) {
    lines::SharedStyledLine line(new lines::StyledLine(lines::StyledLine::from_role_str("a line", lines::StyleColor::role_output())),
                                 [&, caller](const lines::StyledLine* l) {
                                   if (std::this_thread::get_id() == caller) dropped_here = true;
                                   ++dropped;
                                   delete l;
                                 });
    updates.push_back(BufferUpdate::append(std::move(line)));
  }
  return std::make_shared<const std::vector<BufferUpdate>>(std::move(updates));
}

TEST(UpdateRelease, LinesAreDroppedOnTheReleaseThreadAndNoneIsKeptPastAFlush) {
  std::atomic<int> dropped = 0;
  std::atomic<bool> dropped_here = false;
  // Fewer than a send's worth wait until the flush; a send's worth goes by itself.
  release_updates(batch_of(3, dropped, dropped_here));
  EXPECT_EQ(dropped, 0);
  release_updates(batch_of(kReleaseUpdates, dropped, dropped_here));
  release_updates(nullptr);
  release_updates(batch_of(5, dropped, dropped_here));
  flush_released_updates();
  EXPECT_EQ(dropped, static_cast<int>(kReleaseUpdates + 8));
  EXPECT_FALSE(dropped_here);
}

}  // namespace
}  // namespace korvel::ui::sessions
