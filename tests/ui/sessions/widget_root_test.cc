// A session's widget registry and its change notifier, as the runtime thread
// and the interface share them.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "ui/sessions/widget_root.h"

namespace korvel::ui::sessions {
namespace {

TEST(WidgetRootTest, ChangesBeforeTheListenerLooksWakeItOnce) {
  WidgetRoot root;
  EXPECT_TRUE(root.snapshot()->empty());
  EXPECT_FALSE(root.has_listener());
  root.clear();  // nobody listens: nothing to wake, nothing remembered

  std::atomic<int> wakes = 0;
  WidgetRoot::Listener listener = root.listen([&] { ++wakes; });
  EXPECT_TRUE(root.has_listener());
  EXPECT_FALSE(listener.take_change()) << "a change before listening is not reported";

  // The runtime resets the registry from its own thread.
  const WidgetRoot shared = root;
  std::thread runtime([shared] {
    for (int i = 0; i < 3; ++i) shared.clear();
  });
  runtime.join();
  EXPECT_EQ(wakes, 1);
  EXPECT_TRUE(listener.take_change());
  EXPECT_FALSE(listener.take_change());
  EXPECT_TRUE(root.snapshot()->empty());

  root.clear();
  EXPECT_EQ(wakes, 2) << "a change after the listener looked wakes it again";
  EXPECT_TRUE(listener.take_change());
}

TEST(WidgetRootTest, AGoneOrReplacedListenerIsNeverWoken) {
  WidgetRoot root;
  int first = 0;
  int second = 0;
  {
    WidgetRoot::Listener gone = root.listen([&] { ++first; });
  }
  EXPECT_FALSE(root.has_listener());
  root.clear();
  EXPECT_EQ(first, 0);

  WidgetRoot::Listener old = root.listen([&] { ++first; });
  WidgetRoot::Listener now = root.listen([&] { ++second; });
  root.clear();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_FALSE(old.take_change());
  EXPECT_TRUE(now.take_change());
}

}  // namespace
}  // namespace korvel::ui::sessions
