/*
 * Sends automations window messages through update and judges the returned task or the
 * subscription list without running any effect, so no file is read and no window appears. Two
 * tests first register window 2 for session 5 with AutomationsOpened, since later messages find
 * the window by that number. The last one puts a bare record into the state by hand.
 */
#include <set>

#include <gtest/gtest.h>

#include "support/app_update_fixtures.h"
#include "ui/app/automations_messages.h"
#include "ui/app/routes.h"
#include "ui/app/subscription.h"
#include "ui/app/update.h"
#include "ui/sessions/managed_session.h"

namespace korvel::ui::app {
namespace {

namespace aw = automations_window;

SharedText name(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

// The sessions a task asks to reload.
std::set<session::SessionId> reloaded(const AppTask& task) {
  // A set ignores the order of the effects and counts a session asked twice once.
  std::set<session::SessionId> out;
  for (const auto& effect : task.effects()) {
    const auto* d = std::get_if<AppTask::Deliver>(&effect);
    const auto* s = d ? std::get_if<message::Session>(&d->message) : nullptr;
    if (s && std::holds_alternative<sessions::Reload>(s->message)) out.insert(s->session);
  }
  return out;
}

TEST(RouteAutomations, ReloadReachesEverySessionOfTheServerAndNoOther) {
  Korvel state = test::make_state();
  // Each name call makes its own string, so 5 and 7 match the window's "dune" only when names are
  // compared by text, not by pointer.
  state.sessions.insert({5, name("dune"), nullptr, std::nullopt});
  state.sessions.insert({6, name("other"), nullptr, std::nullopt});
  state.sessions.insert({7, name("dune"), nullptr, std::nullopt});
  (void)update(state, message::AutomationsOpened{name("dune"), 2, 5});

  const AppTask task = update(state, automations_message(2, aw::message::Reload{}));
  EXPECT_EQ(reloaded(task), (std::set<session::SessionId>{5, 7}));
  // The window's own messages come back to it.
  bool to_window = false;
  for (const auto& effect : task.effects()) {
    const auto* d = std::get_if<AppTask::Deliver>(&effect);
    if (const auto* a = d ? std::get_if<message::Automations>(&d->message) : nullptr) to_window |= a->window == 2;
  }
  EXPECT_TRUE(to_window);

  // Nothing that leaves the sessions' files alone reloads them.
  EXPECT_TRUE(reloaded(update(state, automations_message(2, aw::message::SearchChanged{"x"}))).empty());
}

TEST(RouteAutomations, TheWindowsSessionStreamsAreListenedTo) {
  Korvel state = test::make_state();
  (void)update(state, message::AutomationsOpened{name("dune"), 2, 5});
  // Asks for the subscriptions afresh on each call, so it sees what the last update changed.
  auto streams = [&] {
    std::vector<source::AutomationsStream> out;
    for (const auto& s : subscription(state)) {
      if (const auto* a = std::get_if<source::AutomationsStream>(&s)) out.push_back(*a);
    }
    return out;
  };
  EXPECT_EQ(streams(), (std::vector<source::AutomationsStream>{{2, 5, false}}));
  (void)update(state, automations_message(2, aw::message::OpenStore{}));
  // Opening the store adds a second stream for the same window and session; the first must stay.
  EXPECT_EQ(streams(), (std::vector<source::AutomationsStream>{{2, 5, false}, {2, 5, true}}));
}

TEST(RouteAutomations, APlaceholderRecordWithoutItsModelTakesMessagesQuietly) {
  Korvel state = test::make_state();
  // Skips AutomationsOpened, which would have set up more than this record.
  state.automations_windows.emplace(3, AutomationsWindow{name("dune"), 1});
  EXPECT_TRUE(update(state, automations_message(3, aw::message::Reload{})).empty());
}

}  // namespace
}  // namespace korvel::ui::app
