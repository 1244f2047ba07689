/*
 * Drives update and judges it by the state it leaves and the task it returns. The large test runs
 * a table of rows, the ones below joined with those of later_rows, and checks that together they
 * send every kind of message. The other tests cover what a row cannot: they answer single steps of
 * a task through reply_of, look at what a mapper was told, follow panes between layouts, and wait
 * for work that runs on another thread.
 */
#include "ui/app/update.h"

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "support/app_update_fixtures.h"
#include "support/log_capture.h"
#include "ui/app/map_editor_messages.h"
#include "ui/app/settings_messages.h"
#include "ui/app/update_rows.h"
#include "ui/sessions/managed_session.h"

namespace korvel::ui::app {

using window_kit::WindowOpened;
using window_kit::WindowRawId;
using window::ResizeEdge;
namespace {

using korvel_window::kDownloadPageUrl;
using test::describe;
using test::make_state;
using test::name_of;
using test::reply_of;

using update_rows::add_main;
using update_rows::Effects;
using update_rows::kArea;
using update_rows::kAtlas;
using update_rows::Row;
using update_rows::text;

// Rows name their expected effects in full, so an extra effect fails a row just as a missing one
// does. To add a message to the application, add at least one row for it here or in later_rows.
TEST(UpdateTest, EveryApplicationMessage) {
  std::vector<Row> rows = {
      {"closing the last main window exits, dropping other windows",
       [](Korvel& s) {
         // Window 1 is the only main window, while automations window 2 is still open. The
         // expected "exit" shows that only main windows keep the application running. The tracker
         // and closing_windows also mention window 1, so the check can see both entries go.
         add_main(s, 1);
         s.automations_windows.emplace(2, AutomationsWindow{text("dune"), 7});
         s.window_tracker.record(1, window::Focused{});
         s.closing_windows.insert(1);
       },
       [] { return message::WindowClosed{1}; },
       [](const Korvel& s) {
         EXPECT_TRUE(s.main_windows.empty());
         EXPECT_EQ(s.window_tracker.get(1), nullptr);
         EXPECT_TRUE(s.closing_windows.empty());
       },
       {"exit"}},
      {"closing one of two main windows keeps running",
       [](Korvel& s) {
         add_main(s, 1);
         // With window 1 left, closing window 2 must not produce "exit", hence the empty effects.
         add_main(s, 2);
       },
       [] { return message::WindowClosed{2}; },
       [](const Korvel& s) { EXPECT_EQ(s.main_windows.size(), 1U); },
       {}},
      {"closing a settings window",
       [](Korvel& s) {
         add_main(s, 1);
         // The main window beside it shows that the close takes only the window it names.
         s.settings_windows.emplace(3, SettingsWindow(test::scratch_home()));
       },
       [] { return message::WindowClosed{3}; },
       [](const Korvel& s) {
         EXPECT_TRUE(s.settings_windows.empty());
         EXPECT_EQ(s.main_windows.size(), 1U);
       },
       {}},
      {"a pane drag from a closed window ends",
       [](Korvel& s) {
         add_main(s, 1);
         add_main(s, 2);
         // The drag began in window 2, the one that closes. Window 1 stays, so this is not the
         // case in which the application exits.
         s.pane_drag = PaneDrag{2, 0, {}, std::nullopt};
       },
       [] { return message::WindowClosed{2}; }, [](const Korvel& s) { EXPECT_FALSE(s.pane_drag); }, {}},
      {"account results", [](Korvel&) {}, [] { return message::Account{}; }, [](const Korvel&) {}, {}},
      {"session refresh", [](Korvel&) {}, [] { return message::RefreshSession{}; }, [](const Korvel&) {}, {}},
      {"update check", [](Korvel&) {}, [] { return message::CheckForUpdates{}; }, [](const Korvel&) {},
       {"await 0"}},
      {"update check with automatic checks off", [](Korvel& s) { s.account.set_auto_check_for_updates(false); },
       [] { return message::CheckForUpdates{}; }, [](const Korvel&) {}, {}},
      {"a main-window message for an unknown window is dropped", [](Korvel&) {},
       [] { return message::Main{9, korvel_window::Toolbar{chrome::toolbar::Message::ClosePressed}}; },
       [](const Korvel& s) { EXPECT_TRUE(s.main_windows.empty()); }, {}},
      {"the menu button toggles the menu", [](Korvel& s) { add_main(s, 1); },
       [] { return message::Main{1, korvel_window::Toolbar{chrome::toolbar::Message::MenuPressed}}; },
       [](const Korvel& s) {
         // The menu starts open in a window made by add_main, so one press closes it.
         EXPECT_FALSE(s.main_windows.at(1).menu_open);
         // add_main gives the window the same remembered object that the state holds, which is why
         // a press in window 1 can be read back from the state.
         EXPECT_FALSE(s.remembered->menu_open) << "kept for new windows and the next start";
       },
       {"spawn"}},
      {"Connect opens the dialog slot", [](Korvel& s) { add_main(s, 1); },
       [] { return message::Main{1, korvel_window::Toolbar{chrome::toolbar::Message::ConnectPressed}}; },
       [](const Korvel& s) { EXPECT_TRUE(s.main_windows.at(1).modal); }, {}},
      {"Settings becomes the application's open-settings", [](Korvel& s) { add_main(s, 1); },
       [] { return message::Main{1, korvel_window::Toolbar{chrome::toolbar::Message::SettingsPressed}}; },
       [](const Korvel&) {}, {"emit OpenSettings"}},
      {"the window controls become window commands", [](Korvel& s) { add_main(s, 4); },
       [] { return message::Main{4, korvel_window::Toolbar{chrome::toolbar::Message::ClosePressed}}; },
       [](const Korvel&) {}, {"close 4"}},
      {"a resize grip starts a native resize", [](Korvel& s) { add_main(s, 4); },
       [] { return message::Main{4, korvel_window::StartResize{ResizeEdge::NorthWest}}; }, [](const Korvel&) {},
       {"resize 4 edge 5"}},
      {"a resize of this window asks whether it is maximised", [](Korvel& s) { add_main(s, 4); },
       [] { return message::Main{4, korvel_window::WindowResized{4}}; }, [](const Korvel&) {},
       {"query-maximized 4"}},
      {"the grid's new size reaches its window's state", [](Korvel& s) { add_main(s, 4); },
       [] { return message::Main{4, korvel_window::GridResized{{800.0F, 500.0F}}}; },
       [](const Korvel& s) { EXPECT_EQ(s.main_windows.at(4).grid_size, (window::Size{800.0F, 500.0F})); }, {}},
      {"a session's close closes the session everywhere",
       [](Korvel& s) {
         add_main(s, 1);
         s.main_windows.at(1).layout.push_cluster({5, 0});
         s.main_windows.at(1).active_session = 5;
         // Session 5 is now named in three places: the layout of window 1, its active session and
         // the session table. The close has to clear all three, or the window would go on pointing
         // at a session that no longer exists.
         s.sessions.insert({5, text("dune"), nullptr, std::nullopt});
       },
       [] { return message::Main{1, korvel_window::Session{sessions::Close{}, 5}}; },
       [](const Korvel& s) {
         EXPECT_FALSE(s.sessions.contains(5));
         EXPECT_TRUE(s.main_windows.at(1).layout.clusters.empty());
         EXPECT_FALSE(s.main_windows.at(1).active_session);
       },
       {}},
      {"the download page opens on a thread of its own", [](Korvel& s) { add_main(s, 1); },
       [] { return message::Main{1, korvel_window::OpenDownloadPage{}}; }, [](const Korvel&) {}, {}},
      {"an event of an unknown session is dropped", [](Korvel&) {},
       [] { return message::SessionEvent{3, session::SessionEvent{session::SessionEvent::Connected{}}}; },
       [](const Korvel&) {}, {}},
  };
  // The loop keeps the returned vector alive until it ends, so its rows can be moved out one by
  // one.
  for (Row& row : update_rows::later_rows()) rows.push_back(std::move(row));
  // Holds the variant index of each message sent. Rows that send the same kind, such as the two
  // update checks, count once.
  std::set<std::size_t> covered;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new state for each row keeps windows and sessions of one row out of the next.
    Korvel state = make_state();
    row.setup(state);
    // The message is built only now, after the setup, and is given away to update two lines below.
    Message message = row.message();
    covered.insert(message.index());
    const AppTask task = update(state, std::move(message));
    // An ASSERT inside a check only leaves that check's lambda, so the effects below are still
    // compared for the same row.
    row.check(state);
    EXPECT_EQ(describe(task), row.effects);
  }
  // Equal only when each alternative of Message was sent by some row. A new alternative without a
  // row fails here, though every row passes.
  EXPECT_EQ(covered.size(), std::variant_size_v<VariantOf<Message>>);
}

// Plays the toolkit's part: reply_of hands a result to one numbered step of the task and returns
// the message which that step makes of it. Each block uses another window id, 12 to 15, so an id
// can only have come from its own reply.
TEST(UpdateTest, OpenedWindowsAnswerWithTheirOpenedMessages) {
  Korvel state = make_state();
  {
    const AppTask task = update(state, message::OpenMainWindow{});
    const Message opened = reply_of(task, 0, WindowOpened{12});
    // Checked first so that a wrong message is reported by name; std::get would throw for it.
    ASSERT_EQ(name_of(opened), "MainWindowOpened");
    EXPECT_EQ(std::get<message::MainWindowOpened>(opened).window, 12U);
  }
  {
    const AppTask task = update(state, message::OpenAutomations{text("dune"), 4});
    const auto opened = std::get<message::AutomationsOpened>(reply_of(task, 0, WindowOpened{13}));
    // The server and the session travel from the request into the opened message, while the window
    // id comes from the reply.
    EXPECT_EQ(*opened.server, "dune");
    EXPECT_EQ(opened.window, 13U);
    EXPECT_EQ(opened.session, 4U);
  }
  {
    auto mapper = std::make_shared<test::RecordingMapper>();
    const AppTask task = update(state, message::OpenMapEditor{mapper, text("dune")});
    const auto opened = std::get<message::MapEditorOpened>(reply_of(task, 0, WindowOpened{14}));
    // Compares pointers: the opened message must carry the very mapper of the request.
    EXPECT_EQ(opened.mapper, mapper);
    EXPECT_EQ(opened.window, 14U);
  }
  {
    const AppTask task = update(state, message::OpenSettings{});
    EXPECT_EQ(std::get<message::SettingsOpened>(reply_of(task, 0, WindowOpened{15})).window, 15U);
  }
  {
    // The measurements of an adopted window come back as tracking messages.
    const AppTask task = update(state, message::MainWindowOpened{12, std::nullopt, std::nullopt});
    // Steps are numbered in the order of the effects: for a new main window 0 is the geometry
    // query and 1 the raw identifier.
    const Message size = reply_of(task, 0, window::TrackingEvent{window::Resized{{800.0F, 600.0F}}});
    ASSERT_EQ(name_of(size), "WindowTracking");
    EXPECT_EQ(std::get<message::WindowTracking>(size).window, 12U);
    const Message raw = reply_of(task, 1, WindowRawId{0xabc});
    EXPECT_EQ(std::get<message::HookWindowForShutdown>(raw).raw, 0xabcU);
  }
}

// The exclusions depend on the server. The area has an entry for "other" only, so it is excluded
// for "dune"; the atlas has an entry for "dune" itself, so it is not.
TEST(UpdateTest, AMapEditorOpensWithTheMappersExclusionsForItsServer) {
  Korvel state = make_state();
  state.map_scopes.set_area_entry(kArea, "other", true);
  state.map_scopes.set_atlas_entry(kAtlas, "dune", true);
  // Disabled areas are kept apart from the scopes and reach the mapper as a set of their own.
  state.disabled_areas.insert(kArea);
  auto mapper = std::make_shared<test::RecordingMapper>();
  const AppTask task = update(state, message::MapEditorOpened{mapper, text("dune"), 5});
  // The mapper is told during update itself, so nothing is left for a task to do.
  EXPECT_TRUE(task.empty());
  EXPECT_EQ(mapper->disabled, config::AreaIdSet{kArea});
  EXPECT_EQ(mapper->excluded_areas, config::AreaIdSet{kArea});
  EXPECT_TRUE(mapper->excluded_atlases.empty());
}

// A pane is written as session and pane number, with 0 for the session's main pane. Window 1 holds
// the main panes of sessions 3 and 1, which therefore end with it. Of session 2 it holds only pane
// 4, so that session lives on and its pane needs a new home.
TEST(UpdateTest, ClosingAWindowShutsDownTheSessionsWhoseMainPaneItHeld) {
  Korvel state = make_state();
  add_main(state, 1);
  add_main(state, 2);
  // Refers into the entry of window 1, which update removes, so it is used only to prepare the
  // layout.
  auto& closing = state.main_windows.at(1).layout;
  closing.push_cluster({3, 0});
  closing.push_cluster({1, 0});
  closing.push_cluster({3, 0});  // twice in the layout, shut down once
  closing.push_cluster({2, 4});  // a secondary pane of a session living in window 2
  state.main_windows.at(2).layout.push_cluster({2, 0});
  state.main_windows.at(2).layout.push_cluster({1, 7});  // a pane of a closing session
  // All three sessions exist beforehand, so those absent afterwards were removed by the close.
  for (session::SessionId id : {1U, 2U, 3U}) state.sessions.insert({id, text("dune"), nullptr, std::nullopt});

  const AppTask task = update(state, message::WindowClosed{1});
  // Window 2 lost a pane: its remaining session becomes active.
  EXPECT_EQ(describe(task), (Effects{"focus-input 2 session-input-2"}));
  EXPECT_FALSE(state.sessions.contains(1));
  EXPECT_TRUE(state.sessions.contains(2));
  EXPECT_FALSE(state.sessions.contains(3));
  std::vector<layout::PaneRef> left;
  // Panes are gathered cluster by cluster, so the comparison fixes their order too: the pane that
  // moved in comes after the one already there.
  for (const auto& cluster : state.main_windows.at(2).layout.clusters) cluster.node.collect_into(left);
  // The closing session's pane went; the orphan moved in.
  EXPECT_EQ(left, (std::vector<layout::PaneRef>{{2, 0}, {2, 4}}));
}

TEST(UpdateTest, TheDownloadPageOpensOnAThreadAndAFailureIsOnlyLogged) {
  korvel::test::LogCapture log;
  // Carries the address from the launcher's thread to this one. A promise takes a value once, so a
  // second call of the launcher would throw.
  std::promise<std::string> asked;
  window_kit::set_url_launcher([&asked](const std::string& url) -> Status {
    asked.set_value(url);
    // The launcher reports failure after noting the address, which leads to the warning awaited
    // below.
    return make_error("no browser");
  });
  Korvel state = make_state();
  add_main(state, 1);
  // The task is empty because the launch is not part of it; a failure can therefore be seen only
  // in the log.
  EXPECT_TRUE(update(state, message::Main{1, korvel_window::OpenDownloadPage{}}).empty());
  // The launcher may already have run by now; the promise keeps its value until the future asks
  // for it.
  auto opened = asked.get_future();
  // Bounds the wait, since get would block for as long as no value is set.
  ASSERT_EQ(opened.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(opened.get(), kDownloadPageUrl);
  const std::string warning = fmt::format("failed to open the download page ({}): no browser", kDownloadPageUrl);
  // The warning is written after the launcher returns, so it can come later than the address.
  // Looks up to 500 times, 10 ms apart, which is about 5 seconds.
  for (int i = 0; i < 500 && log.text().find(warning) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(log.text().find(fmt::format("opening the download page ({})", kDownloadPageUrl)), std::string::npos);
  EXPECT_NE(log.text().find(warning), std::string::npos) << log.text();
  // The installed lambda refers to this test's promise and must not be called once that is gone.
  window_kit::set_url_launcher({});
}

}  // namespace
}  // namespace korvel::ui::app
