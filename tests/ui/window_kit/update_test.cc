#include "ui/window_kit/update.h"

#include <string>

#include <gtest/gtest.h>

#include "support/run_task.h"

namespace korvel::ui::window_kit {
namespace {

namespace wc = window_command;

std::optional<WindowId> id_of(const WindowCommand& command) {
  return std::visit(
      [](const auto& c) -> std::optional<WindowId> {
        if constexpr (requires { c.id; }) {
          return c.id;
        } else {
          return std::nullopt;
        }
      },
      command);
}

// A part that does not know its window leaves 0; the window fills in only
// those, and never redirects a command that names a window.
TEST(WindowKitTaskTest, ForWindowFillsOnlyCommandsNamingWindowZero) {
  struct Case {
    const char* what;
    WindowCommand command;
    std::optional<WindowId> id;
  } cases[] = {
      {"own window", wc::FocusInput{0, "name"}, 3},
      {"own window, no input", wc::FocusNext{0}, 3},
      {"another window", wc::Close{5}, 5},
      {"no window named", wc::Open{}, std::nullopt},
      {"no window at all", wc::Exit{}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto run = korvel::test::run_task(Task<int>::window(c.command).for_window(3));
    ASSERT_EQ(run.commands.size(), 1u) << c.what;
    EXPECT_EQ(run.commands[0].command.index(), c.command.index()) << c.what;
    EXPECT_EQ(id_of(run.commands[0].command), c.id) << c.what;
  }
}

// An awaited call a part started without knowing its window closes with
// the window that routes it; one that names its window, or that no window
// routes, keeps its owner.
TEST(WindowKitTaskTest, ForWindowGivesUnownedAwaitedCallsTheWindow) {
  const auto owner_of = [](Task<int> task) {
    auto effects = std::move(task).take_effects();
    return std::get<Task<int>::Await>(effects.at(0)).owner;
  };
  const auto call = [](WindowId owner) { return Task<int>::await(owner, [](const IoCall&, auto) {}); };
  EXPECT_EQ(owner_of(call(0).for_window(3)), 3u);
  EXPECT_EQ(owner_of(call(5).for_window(3)), 5u);
  EXPECT_EQ(owner_of(call(0)), 0u);
}

TEST(WindowKitUpdateTest, MappingMessagesKeepsTheEventAndTheWork) {
  using Inner = Update<int, std::string>;
  Inner inner = Inner::with_event("closed");
  inner.task = Task<int>::batch({Task<int>::deliver(1), Task<int>::spawn([] { return std::optional<int>(2); }),
                                 Task<int>::window(wc::FocusInput{0, "x"}, [](const WindowReply&) { return 4; })});
  Update<std::string, std::string> outer =
      std::move(inner).map_message([](int m) { return "inner " + std::to_string(m); });
  EXPECT_EQ(outer.event, "closed");
  auto run = korvel::test::run_task(std::move(outer.task));
  EXPECT_EQ(run.messages, (std::vector<std::string>{"inner 1", "inner 2"}));
  ASSERT_EQ(run.commands.size(), 1u);
  EXPECT_EQ(run.commands[0].reply(WindowRawId{}), "inner 4");
}

}  // namespace
}  // namespace korvel::ui::window_kit
