// A session's widget registry and its change notifier, as the runtime thread
// and the interface share them.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "core/widgets/widget_root.h"

namespace korvel::widgets {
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
}  // namespace korvel::widgets

namespace korvel::widgets {
namespace {

ElementPtr text_element(std::string text) {
  TextNode node;
  node.joined = std::move(text);
  return std::make_shared<ElementNode>(ElementNode{std::move(node)});
}

std::vector<std::string> shown(const WidgetRoot& root, std::uint32_t pane) {
  std::vector<std::string> out;
  for (const auto& [key, entry] : *root.snapshot()) {
    if (entry.shown_on(pane)) out.push_back(std::get<TextNode>(entry.element->kind).content());
  }
  return out;
}

TEST(WidgetRootTest, MountsReplaceByKeyKeepTheirEnabledFlagAndPickTheirPane) {
  WidgetRoot root;
  const std::string user = R"({"kind":"user"})";
  const std::string package = R"({"kind":"package","owner":"a","name":"b","version":"1"})";
  root.insert(user, "hp", text_element("first"), std::nullopt);
  root.insert(user, "hp", text_element("second"), 0);
  EXPECT_EQ(root.snapshot()->size(), 1u);
  EXPECT_EQ(shown(root, 0), std::vector<std::string>{"second"});

  // Hidden stays hidden across a re-mount; a re-mount may move the widget.
  root.set_enabled(user, "hp", false);
  root.insert(user, "hp", text_element("third"), 3);
  EXPECT_TRUE(shown(root, 0).empty());
  EXPECT_TRUE(shown(root, 3).empty());
  root.set_enabled(user, "hp", true);
  EXPECT_EQ(shown(root, 3), std::vector<std::string>{"third"});
  EXPECT_TRUE(shown(root, 0).empty());

  // The same name from a package is another widget, ordered before the user's.
  root.insert(package, "hp", text_element("package"), 3);
  EXPECT_EQ(shown(root, 3), (std::vector<std::string>{"package", "third"}));
  EXPECT_TRUE(root.exists(package, "hp"));
  EXPECT_FALSE(root.exists(package + " ", "hp")) << "creators compare byte by byte";
}

TEST(WidgetRootTest, EveryWritePublishesAndWakesEvenWhenNothingChanged) {
  WidgetRoot root;
  int wakes = 0;
  WidgetRoot::Listener listener = root.listen([&] { ++wakes; });
  const auto before = root.snapshot();
  root.remove("c", "never mounted");
  EXPECT_EQ(wakes, 1);
  EXPECT_NE(root.snapshot(), before) << "a new snapshot, equal to the old";
  EXPECT_TRUE(root.snapshot()->empty());
  EXPECT_TRUE(listener.take_change());
  root.set_enabled("c", "never mounted", false);
  EXPECT_EQ(wakes, 2);

  // A reader keeps its snapshot unchanged while the writer moves on.
  root.insert("c", "w", text_element("x"), std::nullopt);
  const auto held = root.snapshot();
  root.clear();
  EXPECT_EQ(held->size(), 1u);
  EXPECT_TRUE(root.snapshot()->empty());
}

}  // namespace
}  // namespace korvel::widgets
