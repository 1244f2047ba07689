/*
 * Checks the list of sources that `subscription` derives from the application's state, the message
 * that belongs to each timer kind, and the window that a source names. The first two tests set up
 * a state in memory and compare the result with a written-out list, so a source that is missing,
 * extra or out of place fails. The last needs no state and asks `window_of` about sources built by
 * hand.
 */
#include "ui/app/subscription.h"

#include <gtest/gtest.h>

#include "support/app_update_fixtures.h"
#include "ui/sessions/managed_session.h"
#include "ui/windows/settings_window/settings_window.h"

namespace korvel::ui::app {
namespace {

// Drops the other sources but keeps the order, so the comparison with `want` covers the order of
// the timers as well.
std::vector<source::Timer> timers(const std::vector<Source>& sources) {
  std::vector<source::Timer> out;
  for (const auto& s : sources) {
    if (const auto* t = std::get_if<source::Timer>(&s)) out.push_back(*t);
  }
  return out;
}

TEST(SubscriptionTest, TimersFollowSignInAndTheUpdateCheckSetting) {
  using source::TimerKind;
  struct Case {
    bool signed_in;
    bool auto_check;
    std::vector<source::Timer> want;
  };
  // The update check depends on its setting alone and runs signed out too, while the other two
  // timers need a sign-in. Periods are spelled out in seconds, 21600 being 6 hours and 86400 a
  // day, so changing one in the program fails here.
  const Case cases[] = {
      {false, false, {}},
      {false, true, {{TimerKind::CheckForUpdates, std::chrono::seconds(21600)}}},
      {true, false,
       {{TimerKind::ReconcileAreaPrefs, std::chrono::seconds(90)},
        {TimerKind::RefreshSession, std::chrono::seconds(86400)}}},
      {true, true,
       {{TimerKind::ReconcileAreaPrefs, std::chrono::seconds(90)},
        {TimerKind::RefreshSession, std::chrono::seconds(86400)},
        {TimerKind::CheckForUpdates, std::chrono::seconds(21600)}}},
  };
  for (const Case& c : cases) {
    const Korvel state = test::make_state(c.signed_in, c.auto_check);
    EXPECT_EQ(timers(subscription(state)), c.want) << c.signed_in << c.auto_check;
  }
  EXPECT_EQ(test::name_of(timer_message(TimerKind::ReconcileAreaPrefs)), "ReconcileAreaPrefs");
  EXPECT_EQ(test::name_of(timer_message(TimerKind::RefreshSession)), "RefreshSession");
  EXPECT_EQ(test::name_of(timer_message(TimerKind::CheckForUpdates)), "CheckForUpdates");
}

TEST(SubscriptionTest, SourcesComeInOrderAndTrackingFollowsTheDrag) {
  Korvel state = test::make_state(false, false);
  auto handles = state.account.handles();
  // Windows and sessions go in with the higher id first, yet `want` lists them ascending: the
  // order must come from the ids, not from insertion.
  state.main_windows.emplace(4, KorvelWindow(4, handles, state.home));
  state.main_windows.emplace(2, KorvelWindow(2, handles, state.home));
  // Only window 4 gets a modal, which is why its source below carries true and window 2's false.
  state.main_windows.at(4).modal.emplace(korvel_window::Modal{connect::State(state.home)});
  state.sessions.insert({9, nullptr, nullptr, std::nullopt});
  state.sessions.insert({3, nullptr, nullptr, std::nullopt});
  state.map_editor_windows.emplace(6, MapEditorWindow{});
  state.automations_windows.emplace(5, AutomationsWindow{});
  state.settings_windows.emplace(7, SettingsWindow(test::scratch_home()));  // no sources of its own

  // No timers appear, since the state is signed out with the update check off.
  const std::vector<Source> want = {
      source::SessionEvents{3},     source::SessionEvents{9},  source::SessionWidgets{3},
      source::SessionWidgets{9},    source::MainWindowEvents{2, false}, source::MainWindowEvents{4, true},
      source::MapEditorEvents{6},   source::AutomationsEvents{5}, source::WindowCloses{},
      source::WindowTracking{false},
  };
  EXPECT_EQ(subscription(state), want);

  // A drag turns the tracking flag on. Reading it with `back()` relies on tracking being the last
  // source, as the list above requires.
  state.pane_drag = PaneDrag{2, 0, {}, std::nullopt};
  EXPECT_EQ(subscription(state).back(), Source(source::WindowTracking{true}));
}

// A window's own sources reach that window's view; the application's own
// sources belong to no window, even those that carry a session's id.
TEST(SubscriptionTest, OnlyAWindowsOwnSourcesNameAWindow) {
  struct Case {
    Source source;
    std::optional<WindowId> window;
  };
  // Main windows appear with the flag both ways, so it must not affect which window is named.
  const Case cases[] = {
      {source::MainWindowEvents{4, true}, 4},
      {source::MainWindowEvents{2, false}, 2},
      {source::MapEditorEvents{6}, 6},
      {source::AutomationsEvents{5}, 5},
      {source::SessionEvents{3}, std::nullopt},
      {source::SessionWidgets{3}, std::nullopt},
      {source::WindowCloses{}, std::nullopt},
      {source::WindowTracking{true}, std::nullopt},
      {source::Timer{source::TimerKind::RefreshSession, kRefreshSessionPeriod}, std::nullopt},
  };
  // The index is the position of the source's type in the variant, which tells the failing row's
  // kind.
  for (const Case& c : cases) EXPECT_EQ(window_of(c.source), c.window) << "source " << c.source.index();
}

}  // namespace
}  // namespace korvel::ui::app
