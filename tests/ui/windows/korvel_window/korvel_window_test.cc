/*
 * Drives a KorvelWindow without a view: a test hands it messages and reads the returned task as
 * text, the returned event meant for the application, and the window's own state. The layout holds
 * the lasting arrangement of panes, and rebuild_grid makes the pane grid from it with new handles,
 * so a handle has to be looked up again after a rebuild. Which sessions have panes in the layout
 * and which are in the session store are separate facts, and several tests set them apart on
 * purpose. Tasks are mostly described rather than run; the menu test runs one because its result
 * is a file.
 */
#include "ui/windows/korvel_window/korvel_window.h"

#include <gtest/gtest.h>

#include "support/app_update_fixtures.h"
#include "support/run_task.h"
#include "support/temp_home.h"
#include "ui/prefs/terminal_prefs.h"
#include "core/session/action_sender.h"
#include "ui/sessions/managed_session.h"

namespace korvel::ui::korvel_window {
namespace {

using app::test::describe;

// The window has id 3, so messages carrying 4 below belong to another window. The order of members
// matters: window and sessions are both initialised from app.
struct Fixture {
  app::Korvel app = app::test::make_state();
  KorvelWindow window{3, app.account.handles(), app.home};
  sessions::OpenSessions& sessions = app.sessions;
};

// Checks for each button the window commands and the action it gives. A button leads to one or the
// other, or to neither when it needs a session that is not there.
TEST(KorvelWindowTest, ToolbarButtons) {
  struct Case {
    chrome::toolbar::Message button;
    std::vector<std::string> effects;
    std::optional<Action> action;
  };
  const Case cases[] = {
      {chrome::toolbar::Message::SettingsPressed, {}, action::OpenSettings{}},
      {chrome::toolbar::Message::DragPressed, {"drag 3"}, std::nullopt},
      {chrome::toolbar::Message::MinimizePressed, {"minimize 3"}, std::nullopt},
      {chrome::toolbar::Message::MaximizePressed, {"toggle-maximize 3"}, std::nullopt},
      {chrome::toolbar::Message::ClosePressed, {"close 3"}, std::nullopt},
      // Without an active session these presses are ignored.
      {chrome::toolbar::Message::AutomationsPressed, {}, std::nullopt},
      {chrome::toolbar::Message::MapEditorPressed, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    // A fresh window for each case, so that no press can influence the next.
    Fixture f;
    auto out = f.window.update(Toolbar{c.button}, f.sessions);
    EXPECT_EQ(describe(out.task), c.effects) << static_cast<int>(c.button);
    EXPECT_EQ(out.event.has_value(), c.action.has_value()) << static_cast<int>(c.button);
    if (out.event && c.action) {
      // index() compares only the kind of action, not its contents; the tests below look at those.
      EXPECT_EQ(out.event->index(), c.action->index()) << static_cast<int>(c.button);
    }
  }
}

// Adds the conditions one at a time: first only an active id, then the session in the store, and
// last a mapper, without which the map editor stays shut.
TEST(KorvelWindowTest, AutomationsAndMapEditorNeedTheActiveSessionInTheStore) {
  Fixture f;
  f.window.active_session = 8;
  // The window names session 8 as active, but the store does not hold it yet, so the press gives
  // no action.
  EXPECT_FALSE(f.window.update(Toolbar{chrome::toolbar::Message::AutomationsPressed}, f.sessions).event);

  auto server = std::make_shared<const std::string>("dune");
  f.sessions.insert({8, server, nullptr, std::nullopt});
  auto out = f.window.update(Toolbar{chrome::toolbar::Message::AutomationsPressed}, f.sessions);
  ASSERT_TRUE(out.event);
  const auto& open = std::get<action::OpenAutomations>(*out.event);
  // Comparing shared pointers compares addresses, so the action has to carry the very name object
  // the store holds and not an equal copy.
  EXPECT_EQ(open.server, server);
  EXPECT_EQ(open.session, 8U);
  // A session without a map opens no map editor.
  EXPECT_FALSE(f.window.update(Toolbar{chrome::toolbar::Message::MapEditorPressed}, f.sessions).event);

  auto mapper = std::make_shared<app::test::RecordingMapper>();
  // Changes the session inside the store; the next press finds the mapper there without the window
  // being told.
  f.sessions.get_mut(8)->mapper = mapper;
  out = f.window.update(Toolbar{chrome::toolbar::Message::MapEditorPressed}, f.sessions);
  ASSERT_TRUE(out.event);
  EXPECT_EQ(std::get<action::OpenMapEditor>(*out.event).mapper, mapper);
}

// Escape carries the id of the window it was pressed in, and only a match closes the dialog.
// CloseModal carries no id and closes it in the window that gets it.
TEST(KorvelWindowTest, DialogOpensAndClosesOnlyForItsOwnWindow) {
  Fixture f;
  (void)f.window.update(Toolbar{chrome::toolbar::Message::ConnectPressed}, f.sessions);
  ASSERT_TRUE(f.window.modal);
  (void)f.window.update(EscapePressed{4}, f.sessions);  // another window's Escape
  EXPECT_TRUE(f.window.modal);
  (void)f.window.update(EscapePressed{3}, f.sessions);
  EXPECT_FALSE(f.window.modal);
  (void)f.window.update(Toolbar{chrome::toolbar::Message::ConnectPressed}, f.sessions);
  (void)f.window.update(CloseModal{}, f.sessions);
  EXPECT_FALSE(f.window.modal);
}

// A resize does not say whether the window is maximised. The window asks with a command, and its
// state changes only when the answer comes back as a message.
TEST(KorvelWindowTest, MaximisedStateFollowsTheWindow) {
  Fixture f;
  EXPECT_TRUE(f.window.update(WindowResized{4}, f.sessions).task.empty());
  auto out = f.window.update(WindowResized{3}, f.sessions);
  ASSERT_EQ(describe(out.task), (std::vector<std::string>{"query-maximized 3"}));
  // Builds the message that the task's first command would produce if the platform answered true.
  const Message answer = app::test::reply_of(out.task, 0, window_kit::WindowMaximized{true});
  (void)f.window.update(answer, f.sessions);
  EXPECT_TRUE(f.window.maximized);
}

// Session 5 is not added to the store here, and both messages still become actions, since the ids
// they need travel in the message itself.
TEST(KorvelWindowTest, SessionCloseAndLocationBecomeActions) {
  Fixture f;
  auto out = f.window.update(Session{sessions::Close{}, 5}, f.sessions);
  ASSERT_TRUE(out.event);
  EXPECT_EQ(std::get<action::CloseSession>(*out.event).session, 5U);
  // The session is gone, and its location is still announced.
  const map::AreaId area{{{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}}};
  out = f.window.update(Session{sessions::MapLocation{area, 4}, 5}, f.sessions);
  ASSERT_TRUE(out.event);
  EXPECT_EQ(std::get<action::BroadcastLocation>(*out.event).room, 4);
}

// These messages hold no data, so the kind of action is all there is to check.
TEST(KorvelWindowTest, BannerButtonsBecomeActions) {
  Fixture f;
  EXPECT_TRUE(std::holds_alternative<action::OpenDownloadPage>(*f.window.update(OpenDownloadPage{}, f.sessions).event));
  EXPECT_TRUE(
      std::holds_alternative<action::RemindUpgradeLater>(*f.window.update(RemindUpgradeLater{}, f.sessions).event));
  EXPECT_TRUE(
      std::holds_alternative<action::SkipUpgradeVersion>(*f.window.update(SkipUpgradeVersion{}, f.sessions).event));
  EXPECT_TRUE(std::holds_alternative<action::OpenSettings>(*f.window.update(OpenSettings{}, f.sessions).event));
}

// Key 0 stands for a session's main pane, the one whose input can take the focus; another key, as
// in pane(4, 2) below, is a side pane.
PaneRef pane(std::uint32_t session, std::uint32_t key = 0) { return {session, key}; }

// The session starts with no mapper and nothing listening for its actions; a test that needs
// either sets it through get_mut.
void add_session(sessions::OpenSessions& sessions, SessionId id) {
  sessions.insert({id, std::make_shared<const std::string>("dune"), nullptr, std::nullopt});
}

// The panes the grid shows, in its order.
std::vector<PaneRef> shown(const KorvelWindow& window) {
  std::vector<PaneRef> out;
  // A window without a grid reads as showing no panes.
  if (!window.pane_grid) return out;
  for (const auto& [handle, p] : window.pane_grid->panes) out.push_back(p);
  return out;
}

// Needs a grid. value() throws when the pane is not in it, so a test cannot carry on with a
// made-up handle.
PaneHandle handle(const KorvelWindow& window, PaneRef p) { return window.pane_grid->handle_of(p).value(); }

// Three sessions: 1 and 2 side by side in one cluster, 3 in a second.
struct GridFixture : Fixture {
  // Writes the layout directly instead of sending messages, so it has to rebuild the grid itself.
  // The size is set first because the rebuild works from it.
  GridFixture() {
    for (SessionId s : {1U, 2U, 3U}) add_session(sessions, s);
    window.layout.clusters.push_back({layout::LayoutNode(layout::Axis::Vertical, layout::LayoutNode(pane(1)),
                                                         layout::LayoutNode(pane(2)), layout::Ratio{0.5F}),
                                      1.0F});
    window.layout.push_cluster(pane(3));
    window.grid_size = {900.0F, 600.0F};
    window.rebuild_grid();
  }
};

// The view reports the grid's size as a message; the window keeps it for
// the layout's next rebuild and leaves the grid on show as it is.
TEST(KorvelWindowTest, TheGridsSizeIsKeptWithoutARebuild) {
  GridFixture f;
  // Rebuilding would give the same panes new handles, so comparing handles and panes together
  // reveals a rebuild that comparing panes alone would miss.
  const auto before = f.window.pane_grid->panes;
  auto out = f.window.update(GridResized{{450.0F, 300.0F}}, f.sessions);
  EXPECT_TRUE(out.task.empty());
  EXPECT_FALSE(out.event);
  EXPECT_EQ(f.window.grid_size, (window::Size{450.0F, 300.0F}));
  EXPECT_EQ(f.window.pane_grid->panes, before) << "new handles: the grid was rebuilt";
}

// A link clicked in a pane reaches its session through the window's update;
// a click in a pane whose session has gone changes nothing.
TEST(KorvelWindowTest, ALinkClickedInAPaneGoesToItsSession) {
  GridFixture f;
  auto [tx, rx] = session::make_action_channel();
  // Only session 2 gets the sending end, so whatever arrives at rx was sent to that session.
  f.sessions.get_mut(2)->action_tx = tx;
  auto out = f.window.update(Session{sessions::LinkClicked{lines::LinkAction::send("smile")}, 2}, f.sessions);
  EXPECT_TRUE(out.task.empty());
  // try_receive does not wait: the line has to be in the channel by the time update returns,
  // without any task being run.
  auto sent = rx.try_receive();
  ASSERT_TRUE(sent);
  ASSERT_NE(sent->get_if<session::RuntimeAction::SubmitLine>(), nullptr);
  EXPECT_EQ(*sent->get_if<session::RuntimeAction::SubmitLine>()->text, "smile");
  // Session 9 is not in the store, so the click is dropped and the channel stays empty.
  out = f.window.update(Session{sessions::LinkClicked{lines::LinkAction::send("wave")}, 9}, f.sessions);
  EXPECT_TRUE(out.task.empty());
  EXPECT_FALSE(rx.try_receive());
}

// A click on another session's pane makes that session active, remembers the one before it and
// focuses its input. With 1 active, a click on pane 2 leaves 2 active and 1 as the previous
// session.
TEST(KorvelWindowTest, PaneClicksChooseTheActiveSession) {
  struct Case {
    const char* what;
    std::optional<SessionId> active;
    PaneRef clicked;
    std::vector<std::string> effects;
    std::optional<SessionId> active_after;
    std::optional<SessionId> previous_after;
  };
  const Case cases[] = {
      {"another session's pane becomes active and takes the focus", 1, pane(2), {"focus-input 3 session-input-2"}, 2, 1},
      {"the active session's pane moves nothing", 1, pane(1), {}, 1, std::nullopt},
      {"from no active session", std::nullopt, pane(3), {"focus-input 3 session-input-3"}, 3, std::nullopt},
  };
  for (const Case& c : cases) {
    GridFixture f;
    f.window.active_session = c.active;
    auto out = f.window.update(PaneClicked{handle(f.window, c.clicked)}, f.sessions);
    EXPECT_EQ(describe(out.task), c.effects) << c.what;
    EXPECT_EQ(f.window.active_session, c.active_after) << c.what;
    EXPECT_EQ(f.window.previous_active_session, c.previous_after) << c.what;
  }
  // A handle of an older grid, or no grid at all, is ignored.
  GridFixture f;
  const PaneHandle old = handle(f.window, pane(2));
  // The layout has not changed, but the rebuild gives pane 2 a new handle, so the old one no
  // longer leads to a pane.
  f.window.rebuild_grid();
  EXPECT_TRUE(f.window.update(PaneClicked{old}, f.sessions).task.empty());
  EXPECT_FALSE(f.window.active_session);
}

// Becoming active and taking the focus are separate: the session becomes active in both cases
// here, while the focus task stays empty unless both conditions in the name hold.
TEST(KorvelWindowTest, ActiveSessionFocusNeedsItsMainPaneHereAndTheSessionInTheStore) {
  GridFixture f;
  // Session 4 shows only a side pane here; session 5 is not in the store.
  add_session(f.sessions, 4);
  f.window.layout.push_cluster(pane(4, 2));
  f.window.layout.push_cluster(pane(5));
  EXPECT_TRUE(f.window.set_active_session(4, f.sessions).empty());
  EXPECT_EQ(f.window.active_session, 4U);
  // Session 5 has its main pane in the layout, so only its absence from the store holds the focus
  // back.
  EXPECT_TRUE(f.window.set_active_session(5, f.sessions).empty());
  EXPECT_EQ(f.window.previous_active_session, 4U);
  // Making the active session active again keeps the previous one.
  (void)f.window.set_active_session(5, f.sessions);
  // Without this rule the previous session would become 5 itself, and there would be nothing to
  // fall back on when 5 leaves.
  EXPECT_EQ(f.window.previous_active_session, 4U);
}

// Repair keeps the active session while it has a pane here. Otherwise it takes the previous
// session if that one has a pane, or else the lowest id left, then clears the previous session and
// moves the focus. With 2 active, 9 previous and panes 2 and 1 removed, 9 has no pane, so 3 is
// chosen.
TEST(KorvelWindowTest, RepairAfterPanesLeft) {
  struct Case {
    const char* what;
    std::optional<SessionId> active;
    std::optional<SessionId> previous;
    std::vector<PaneRef> removed;
    std::optional<SessionId> active_after;
    std::optional<SessionId> previous_after;
    std::vector<std::string> effects;
  };
  const Case cases[] = {
      {"the active session keeps a pane", 2, 1, {pane(3)}, 2, 1, {}},
      {"the previous session takes over", 2, 3, {pane(2)}, 3, std::nullopt, {"focus-input 3 session-input-3"}},
      {"else the lowest session present", 2, 2, {pane(2)}, 1, std::nullopt, {"focus-input 3 session-input-1"}},
      {"a gone previous session is passed over", 2, 9, {pane(2), pane(1)}, 3, std::nullopt,
       {"focus-input 3 session-input-3"}},
      {"an empty window has no active session", 2, 1, {pane(1), pane(2), pane(3)}, std::nullopt, 1, {}},
  };
  for (const Case& c : cases) {
    GridFixture f;
    f.window.active_session = c.active;
    f.window.previous_active_session = c.previous;
    // Removing panes does not choose a new active session. Repair runs once after the last
    // removal, so it sees the final set of panes.
    for (PaneRef p : c.removed) (void)f.window.remove_pane_slot(p);
    auto task = f.window.repair_active_session(f.sessions);
    EXPECT_EQ(describe(task), c.effects) << c.what;
    EXPECT_EQ(f.window.active_session, c.active_after) << c.what;
    EXPECT_EQ(f.window.previous_active_session, c.previous_after) << c.what;
  }
}

// The menu shows or hides as the user chose with its button, and nothing
// else changes that: a click in a pane leaves it open even where title bars
// always show. The choice goes to the record the windows share and, by the
// button's task, to main-window.json, which a start reads back; a file that
// is no JSON object reads as the defaults.
TEST(KorvelWindowTest, TheMenuStaysAsTheUserLeftItAndIsRemembered) {
  config::Settings headers_shown;
  headers_shown.hide_pane_headers = false;
  // Preferences are set for the whole process, not for one window, so the defaults are put back
  // below before other tests run.
  prefs::apply(headers_shown);
  GridFixture f;
  ASSERT_TRUE(f.window.menu_open);
  (void)f.window.update(PaneClicked{handle(f.window, pane(2))}, f.sessions);
  EXPECT_TRUE(f.window.menu_open);
  prefs::apply(config::Settings{});

  const std::filesystem::path file = *f.app.home.dir() / kRememberedFile;
  // Set so that the check on the file shows the whole record being saved, not just the menu's
  // state.
  f.window.remembered->last_server = "dune";
  // The window and the shared record change at once, but the file is written only when the
  // returned task runs.
  auto out = f.window.update(Toolbar{chrome::toolbar::Message::MenuPressed}, f.sessions);
  EXPECT_FALSE(f.window.menu_open);
  EXPECT_FALSE(f.window.remembered->menu_open);
  (void)test::run_task(std::move(out.task));
  EXPECT_EQ(load_remembered(f.app.home), (Remembered{false, "dune"}));

  // Valid JSON but an array, so it reads as the defaults just as a missing file does.
  korvel::test::write_text_file(file, "[true]");
  EXPECT_EQ(load_remembered(f.app.home), Remembered{});
  std::filesystem::remove(file);
  EXPECT_EQ(load_remembered(f.app.home), Remembered{});
}

// Hiding marks a pane, and the mark takes effect only while the menu is closed. Pane 2 is marked
// with the menu open and still shows; closing the menu then drops it from the grid.
TEST(KorvelWindowTest, HiddenPanesLeaveTheGridOnlyWhileTheMenuIsClosed) {
  GridFixture f;
  ASSERT_TRUE(f.window.menu_open);
  (void)f.window.update(TogglePaneHidden{pane(2)}, f.sessions);
  EXPECT_EQ(shown(f.window), (std::vector<PaneRef>{pane(1), pane(2), pane(3)}));
  (void)f.window.update(Toolbar{chrome::toolbar::Message::MenuPressed}, f.sessions);
  EXPECT_EQ(shown(f.window), (std::vector<PaneRef>{pane(1), pane(3)}));
  // The last pane in view stays: hiding it would take the command line
  // with it. Showing one again shows it.
  (void)f.window.update(TogglePaneHidden{pane(1)}, f.sessions);
  EXPECT_EQ(shown(f.window), (std::vector<PaneRef>{pane(3)}));
  (void)f.window.update(TogglePaneHidden{pane(3)}, f.sessions);
  EXPECT_EQ(shown(f.window), (std::vector<PaneRef>{pane(3)}));
  // The refused request must leave no mark either, or pane 3 could disappear at a later rebuild.
  EXPECT_FALSE(f.window.hidden_panes.contains(pane(3)));
  (void)f.window.update(TogglePaneHidden{pane(2)}, f.sessions);
  // Only pane 2 comes back; pane 1 is still marked as hidden.
  EXPECT_EQ(shown(f.window), (std::vector<PaneRef>{pane(2), pane(3)}));
  // Removing a hidden pane forgets that it was hidden.
  EXPECT_FALSE(f.window.remove_pane_slot(pane(1)));
  EXPECT_FALSE(f.window.hidden_panes.contains(pane(1)));
  // Pane 7 was never in the layout. Asking to remove it gives the same false as removing pane 1
  // while other panes remain.
  EXPECT_FALSE(f.window.remove_pane_slot(pane(7)));
}

// Works through pick-up, drop and cancel on one window. Handles are looked up again after the
// swap, because the arrangement has changed by then.
TEST(KorvelWindowTest, DragsInsideTheGrid) {
  GridFixture f;
  auto out = f.window.update(PaneDragged{drag::Picked{handle(f.window, pane(3))}}, f.sessions);
  ASSERT_TRUE(out.event);
  // The message names the pane by its handle in the grid, while the action names it by session and
  // key.
  EXPECT_EQ(std::get<action::PaneDragStarted>(*out.event).pane_ref, pane(3));
  EXPECT_FALSE(f.window.update(PaneDragged{drag::Picked{9999}}, f.sessions).event);

  // Onto the centre of a pane of another cluster: the two swap.
  out = f.window.update(
      PaneDragged{drag::Dropped{handle(f.window, pane(3)), DropOnPane{handle(f.window, pane(1)), layout::DropEdge::Centre}}},
      f.sessions);
  EXPECT_TRUE(std::holds_alternative<action::PaneDragEnded>(*out.event));
  // Panes 1 and 3 trade places across their clusters and pane 2 stays put, so 1, 2, 3 becomes 3,
  // 2, 1.
  EXPECT_EQ(shown(f.window), (std::vector<PaneRef>{pane(3), pane(2), pane(1)}));
  // Onto itself: nothing moves.
  const PaneHandle h2 = handle(f.window, pane(2));
  (void)f.window.update(PaneDragged{drag::Dropped{h2, DropOnPane{h2, layout::DropEdge::Left}}}, f.sessions);
  EXPECT_EQ(shown(f.window), (std::vector<PaneRef>{pane(3), pane(2), pane(1)}));
  // Onto the top edge of the grid: one cluster, the pane above the rest.
  (void)f.window.update(PaneDragged{drag::Dropped{handle(f.window, pane(1)), layout::DropOnOuterEdge{layout::DropEdge::Top}}},
                        f.sessions);
  // The two clusters become one, with pane 1 split off along its top and a weight of 1 again.
  ASSERT_EQ(f.window.layout.clusters.size(), 1U);
  EXPECT_EQ(f.window.layout.clusters[0].weight, 1.0F);
  EXPECT_EQ(shown(f.window).front(), pane(1));

  out = f.window.update(PaneDragged{drag::Canceled{h2}}, f.sessions);
  // A cancel hands back the handle it was given.
  EXPECT_EQ(std::get<action::PaneDragCanceled>(*out.event).pane, h2);
}

TEST(KorvelWindowTest, ResizesAreWrittenBackWithoutRebuilding) {
  GridFixture f;
  // With a third cluster the first divider has two clusters behind it, which shows how the
  // remaining weight is shared between them.
  f.window.layout.push_cluster(pane(4));
  f.window.layout.clusters[2].weight = 2.0F;
  // Clusters and weights were changed directly, so the grid and its split targets must be made
  // anew before they are used.
  f.window.rebuild_grid();
  const auto panes_before = f.window.pane_grid->panes;
  // The split between cluster 0 and the rest, and the split inside cluster 0.
  std::optional<layout::SplitId> between;
  std::optional<layout::SplitId> within;
  // split_targets leads from a split in the grid back to the part of the layout it stands for: a
  // GroupTarget divides clusters, a NodeTarget lies inside one. Only cluster 0 holds two panes, so
  // there is just one NodeTarget to find.
  for (const auto& [id, target] : f.window.split_targets) {
    if (const auto* g = std::get_if<layout::GroupTarget>(&target); g != nullptr && g->cluster == 0) between = id;
    if (std::holds_alternative<layout::NodeTarget>(target)) within = id;
  }
  ASSERT_TRUE(between && within);
  (void)f.window.update(PaneResized{*between, 0.5F}, f.sessions);
  // The weights 1, 1 and 2 add up to 4. A ratio of 0.5 gives cluster 0 half of that, 2, and the
  // other 2 is shared in the old proportion of 1 to 2, making 2/3 and 4/3. The total stays 4.
  EXPECT_FLOAT_EQ(f.window.layout.clusters[0].weight, 2.0F);
  EXPECT_FLOAT_EQ(f.window.layout.clusters[1].weight, 2.0F / 3.0F);
  EXPECT_FLOAT_EQ(f.window.layout.clusters[2].weight, 4.0F / 3.0F);
  (void)f.window.update(PaneResized{*within, 0.25F}, f.sessions);
  EXPECT_EQ(f.window.layout.clusters[0].node.split()->size, layout::SplitSize(layout::Ratio{0.25F}));
  // The grid moved in place: same handles, the split at its new ratio.
  EXPECT_EQ(f.window.pane_grid->panes, panes_before);
  const auto regions = f.window.pane_grid->regions(900.0F, 600.0F, 0.0F, 0.0F);
  // Regions 0 and 1 are panes 1 and 2, which share the inner split, so pane 1 should have a
  // quarter of their joint width. The tolerance leaves room for rounding.
  EXPECT_NEAR(regions[0].width / (regions[0].width + regions[1].width), 0.25F, 0.01F);
  // An unknown split changes nothing.
  (void)f.window.update(PaneResized{987654, 0.9F}, f.sessions);
  EXPECT_FLOAT_EQ(f.window.layout.clusters[0].weight, 2.0F);
}

// Focus keys carry a window id and are ignored by a window with another one. The dialog's own
// Closed event takes the dialog away just as CloseModal does.
TEST(KorvelWindowTest, FocusKeysAndConnectEventsOfTheirOwnWindow) {
  Fixture f;
  EXPECT_TRUE(f.window.update(FocusNext{4}, f.sessions).task.empty());
  EXPECT_EQ(describe(f.window.update(FocusNext{3}, f.sessions).task), (std::vector<std::string>{"focus-next 3"}));
  EXPECT_EQ(describe(f.window.update(FocusPrevious{3}, f.sessions).task),
            (std::vector<std::string>{"focus-previous 3"}));
  (void)f.window.update(Toolbar{chrome::toolbar::Message::ConnectPressed}, f.sessions);
  (void)f.window.update(ConnectEvent{connect::event::Closed{}}, f.sessions);
  EXPECT_FALSE(f.window.modal);
}

}  // namespace
}  // namespace korvel::ui::korvel_window
