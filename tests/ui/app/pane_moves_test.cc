#include "ui/app/pane_moves.h"

#include <gtest/gtest.h>

#include "support/app_update_fixtures.h"
#include "ui/app/update.h"
#include "ui/sessions/managed_session.h"

namespace korvel::ui::app {

using window_kit::WindowOpened;
namespace {

using layout::PaneRef;
using test::describe;
using test::make_state;
using Effects = std::vector<std::string>;

PaneRef pane(std::uint32_t session, std::uint32_t key = 0) { return {session, key}; }

void add_session(Korvel& s, session::SessionId id) {
  s.sessions.insert({id, std::make_shared<const std::string>("dune"), nullptr, std::nullopt});
}

KorvelWindow& add_main(Korvel& s, WindowId id, std::vector<PaneRef> clusters = {}) {
  auto& w = s.main_windows.emplace(id, KorvelWindow(id, s.account.handles(), s.home)).first->second;
  for (PaneRef p : clusters) w.layout.push_cluster(p);
  w.rebuild_grid();
  return w;
}

std::vector<PaneRef> shown(const Korvel& s, WindowId id) {
  std::vector<PaneRef> out;
  const auto& w = s.main_windows.at(id);
  if (w.pane_grid) {
    for (const auto& [h, p] : w.pane_grid->panes) out.push_back(p);
  }
  return out;
}

TEST(PaneMovesTest, PlacingANewPane) {
  struct Case {
    const char* what;
    std::vector<std::vector<PaneRef>> windows;  // windows 1, 2, ... and their clusters
    PanePlacement placement;
    WindowId into;
    std::vector<PaneRef> expected;
  };
  const Case cases[] = {
      {"beside the anchor, in the window that shows it",
       {{pane(1)}, {pane(5)}},
       {std::nullopt, 0, PaneDirection::Right},
       2,
       {pane(5), pane(5, 3)}},
      {"left of the anchor",
       {{pane(5), pane(5, 1)}},
       {std::nullopt, 1, PaneDirection::Left},
       1,
       {pane(5), pane(5, 3), pane(5, 1)}},
      {"a closed anchor: beside the session's main pane",
       {{pane(1)}, {pane(5)}},
       {std::nullopt, 7, PaneDirection::Bottom},
       2,
       {pane(5), pane(5, 3)}},
      {"no pane of the session anywhere: a new cluster in the lowest window",
       {{pane(1)}, {pane(2)}},
       {std::nullopt, 0, PaneDirection::Right},
       1,
       {pane(1), pane(5, 3)}},
      {"already shown there: unchanged", {{pane(5), pane(5, 3)}}, {std::nullopt, 0, PaneDirection::Left}, 1,
       {pane(5), pane(5, 3)}},
  };
  for (const Case& c : cases) {
    Korvel s = make_state();
    WindowId id = 1;
    for (const auto& clusters : c.windows) add_main(s, id++, clusters);
    place_pane_in_windows(s, 5, 3, c.placement);
    EXPECT_EQ(shown(s, c.into), c.expected) << c.what;
  }
  // A size asked for is kept by the new pane's side.
  Korvel s = make_state();
  add_main(s, 1, {pane(5)});
  place_pane_in_windows(s, 5, 3, {240.0F, 0, PaneDirection::Right});
  EXPECT_EQ(s.main_windows.at(1).layout.clusters[0].node.split()->size,
            layout::SplitSize(layout::Fixed{false, 240.0F}));
  // Without any main window nothing is placed, and nothing breaks.
  Korvel none = make_state();
  place_pane_in_windows(none, 5, 3, {});
  EXPECT_TRUE(none.main_windows.empty());
}

TEST(PaneMovesTest, ClosingSessionsEmptiesAndClosesWindowsButNeverTheLast) {
  {
    // The only session of the only window: the window stays, empty.
    Korvel s = make_state();
    add_session(s, 1);
    auto& w = add_main(s, 1, {pane(1)});
    w.active_session = 1;
    EXPECT_TRUE(describe(close_session(s, 1)).empty());
    EXPECT_FALSE(s.sessions.contains(1));
    EXPECT_FALSE(w.pane_grid);
    EXPECT_FALSE(w.active_session);
    // Closing it again does nothing.
    EXPECT_TRUE(close_session(s, 1).empty());
  }
  {
    // Its panes fill two of three windows: both close.
    Korvel s = make_state();
    add_session(s, 1);
    add_session(s, 2);
    add_main(s, 1, {pane(1)});
    add_main(s, 2, {pane(1, 4)});
    add_main(s, 3, {pane(2)});
    // Window 3 repairs its active session on the way.
    EXPECT_EQ(describe(close_session(s, 1)), (Effects{"focus-input 3 session-input-2", "close 1", "close 2"}));
    EXPECT_EQ(s.closing_windows, (std::set<WindowId>{1, 2}));
  }
  {
    // They were the only two: the larger identifier stays open.
    Korvel s = make_state();
    add_session(s, 1);
    add_main(s, 1, {pane(1)});
    add_main(s, 2, {pane(1, 4)});
    EXPECT_EQ(describe(close_session(s, 1)), (Effects{"close 1"}));
  }
  {
    // Two sessions purged from one window holding both: one close.
    Korvel s = make_state();
    add_main(s, 1, {pane(1), pane(2)});
    add_main(s, 2, {pane(3)});
    s.pane_drag = PaneDrag{1, 1, pane(2), std::nullopt};
    EXPECT_EQ(describe(purge_sessions_from_windows(s, {1, 2})), (Effects{"close 1"}));
    // The dragged pane's session went: the drag is forgotten.
    EXPECT_FALSE(s.pane_drag);
  }
  {
    // A single pane removed: a window already closing is not asked again.
    Korvel s = make_state();
    add_main(s, 1, {pane(1, 2)});
    add_main(s, 2, {pane(3)});
    add_main(s, 3, {pane(4)});
    s.closing_windows.insert(1);
    EXPECT_TRUE(remove_pane_from_windows(s, 1, 2).empty());
    EXPECT_TRUE(remove_pane_from_windows(s, 9, 9).empty());
  }
}

// Window 1 (main) at (100, 100), 800 by 600, showing sessions 1 and 2 side
// by side; the pane of session 2 is being dragged, first seen at (700, 300).
struct DragFixture {
  Korvel s = make_state();
  DragFixture(float scale = 1.0F) {
    add_session(s, 1);
    add_session(s, 2);
    add_session(s, 3);
    auto& w = add_main(s, 1, {pane(1), pane(2)});
    w.grid_size = {800.0F, 566.0F};
    w.rebuild_grid();
    track(1, {100.0F, 100.0F}, {800.0F, 600.0F}, scale);
    s.pane_drag = PaneDrag{1, w.pane_grid->handle_of(pane(2)).value(), pane(2), window::Point{700.0F, 300.0F}};
  }
  void track(WindowId id, window::Point position, window::Size size, float scale = 1.0F) {
    s.window_tracker.record(id, window::Opened{position, size});
    s.window_tracker.record(id, window::Rescaled{scale});
  }
  // The cursor leaves the source window at this point; the drag is given up.
  AppTask release(window::Point cursor) {
    s.window_tracker.record(1, window::CursorMoved{cursor});
    return finish_drag_canceled(s, 1, s.pane_drag->handle);
  }
};

TEST(PaneMovesTest, WhereTheReleaseHappensDecidesWhetherThePaneMoves) {
  struct Case {
    const char* what;
    std::optional<window::Point> start;
    window::Point cursor;
    bool moves;
  };
  const Case cases[] = {
      {"inside the source window, over its toolbar", window::Point{400.0F, 300.0F}, {400.0F, 10.0F}, false},
      {"outside, 10 pixels from the start", window::Point{400.0F, 0.0F}, {400.0F, -10.0F}, false},
      {"outside, 12 pixels from the start", window::Point{400.0F, 0.0F}, {400.0F, -12.0F}, true},
      {"no cursor movement seen since the pick", std::nullopt, {400.0F, -300.0F}, false},
  };
  for (const Case& c : cases) {
    DragFixture f;
    f.s.pane_drag->first_cursor = c.start;
    const bool moved = !f.release(c.cursor).empty();
    EXPECT_EQ(moved, c.moves) << c.what;
    EXPECT_EQ(shown(f.s, 1).size(), c.moves ? 1U : 2U) << c.what;
    EXPECT_FALSE(f.s.pane_drag) << c.what;
  }
  // A cancel from another window, or for another pane, only ends the drag.
  DragFixture f;
  EXPECT_TRUE(finish_drag_canceled(f.s, 2, f.s.pane_drag->handle).empty());
  EXPECT_FALSE(f.s.pane_drag);
  EXPECT_TRUE(finish_drag_canceled(f.s, 1, 0).empty());
}

TEST(PaneMovesTest, APickedPaneStartsTheDragAndMeasuresEveryMainWindow) {
  Korvel s = make_state();
  add_session(s, 1);
  const auto& w = add_main(s, 1, {pane(1)});
  add_main(s, 4);
  const auto handle = w.pane_grid->handle_of(pane(1)).value();
  const AppTask task = update(s, message::Main{1, korvel_window::PaneDragged{korvel_window::drag::Picked{handle}}});
  EXPECT_EQ(describe(task), (Effects{"query-geometry 1", "query-geometry 4"}));
  ASSERT_TRUE(s.pane_drag);
  EXPECT_EQ(s.pane_drag->pane, pane(1));
  EXPECT_EQ(s.pane_drag->handle, handle);
  // The first cursor position in the source window is the drag's start.
  (void)update(s, message::WindowTracking{4, window::CursorMoved{{1.0F, 1.0F}}});
  (void)update(s, message::WindowTracking{1, window::CursorMoved{{30.0F, 40.0F}}});
  (void)update(s, message::WindowTracking{1, window::CursorMoved{{50.0F, 60.0F}}});
  EXPECT_EQ(s.pane_drag->first_cursor, (window::Point{30.0F, 40.0F}));
  // A drop inside the grid ends it.
  (void)update(s, message::Main{1, korvel_window::PaneDragged{korvel_window::drag::Dropped{
                                        handle, korvel_window::DropOnPane{handle, layout::DropEdge::Centre}}}});
  EXPECT_FALSE(s.pane_drag);
}

TEST(PaneMovesTest, TearingOffOpensAWindowAtTheCursor) {
  DragFixture f;
  const AppTask task = f.release({900.0F, 300.0F});
  // The pane's region was about 398 by 566: the window grows to the minimum
  // width and the region's height plus the title bar.
  // The source's remaining session becomes active there.
  EXPECT_EQ(describe(task), (Effects{"focus-input 1 session-input-1", "open 640x600 min 640x400 frameless at 960,388"}));
  EXPECT_EQ(shown(f.s, 1), (std::vector<PaneRef>{pane(1)}));

  const Message opened = test::reply_of(task, 1, WindowOpened{7});
  const AppTask after = update(f.s, opened);
  const auto& torn = f.s.main_windows.at(7);
  EXPECT_EQ(shown(f.s, 7), (std::vector<PaneRef>{pane(2)}));
  EXPECT_TRUE(torn.menu_open) << "the menu as the user left it";
  EXPECT_EQ(torn.remembered, f.s.remembered);
  EXPECT_EQ(describe(after).front(), "emit Main");
  EXPECT_TRUE(f.s.closing_windows.empty());

  // On a display with scale 2 the position is taken back to logical pixels.
  // Released at logical screen point (500, 300), over no window.
  DragFixture hi(2.0F);
  hi.s.window_tracker.record(1, window::Moved{{200.0F, 100.0F}});
  hi.s.window_tracker.record(1, window::Resized{{250.0F, 150.0F}});
  hi.s.pane_drag->first_cursor = window::Point{150.0F, 50.0F};
  EXPECT_EQ(describe(hi.release({300.0F, 200.0F})).at(1), "open 640x600 min 640x400 frameless at 460,288");
}

TEST(PaneMovesTest, TornOffSizeFollowsThePaneRegion) {
  struct Case {
    window::Size grid;
    std::string size;
  };
  const Case cases[] = {{{300.0F, 200.0F}, "640x400"}, {{900.0F, 500.0F}, "900x534"}, {{0.0F, 0.0F}, "1024x768"}};
  for (const Case& c : cases) {
    Korvel s = make_state();
    add_session(s, 1);
    auto& w = add_main(s, 1, {pane(1)});
    w.grid_size = c.grid;
    w.rebuild_grid();
    const Effects effects = describe(tear_out_pane(s, PaneDrag{1, 0, pane(1), std::nullopt}, std::nullopt));
    ASSERT_EQ(effects.size(), 1U);
    EXPECT_EQ(effects[0], "open " + c.size + " min 640x400 frameless") << c.size;
  }
}

TEST(PaneMovesTest, TheLastPaneOfTheOnlyWindowLeavesItOnceTheNewWindowIsThere) {
  Korvel s = make_state();
  add_session(s, 1);
  auto& w = add_main(s, 1, {pane(1)});
  w.active_session = 1;
  const AppTask task = tear_out_pane(s, PaneDrag{1, 0, pane(1), std::nullopt}, window::Point{500.0F, 300.0F});
  EXPECT_FALSE(w.active_session);
  EXPECT_TRUE(s.closing_windows.empty());
  const AppTask after = update(s, test::reply_of(task, 0, WindowOpened{2}));
  EXPECT_EQ(shown(s, 2), (std::vector<PaneRef>{pane(1)}));
  EXPECT_TRUE(s.closing_windows.contains(1));
  const Effects effects = describe(after);
  EXPECT_NE(std::ranges::find(effects, "close 1"), effects.end());
}

TEST(PaneMovesTest, TransplantingIntoTheWindowUnderTheCursor) {
  struct Case {
    const char* what;
    window::Point cursor;         // in the source window
    std::vector<PaneRef> target;  // what window 2 shows afterwards
    WindowId receiver;
  };
  // Window 2 at (1000, 100), 600 by 400, its grid 600 by 366 below a 34-pixel
  // toolbar, showing session 3. Window 1's cursor x = 900 is screen x 1000.
  const Case cases[] = {
      {"the middle of a wide pane: to its right", {1200.0F, 217.0F}, {pane(3), pane(2)}, 2},
      {"its left third: to its left", {950.0F, 217.0F}, {pane(2), pane(3)}, 2},
      {"its top third: above it", {1200.0F, 80.0F}, {pane(2), pane(3)}, 2},
  };
  for (const Case& c : cases) {
    DragFixture f;
    auto& b = add_main(f.s, 2, {pane(3)});
    b.grid_size = {600.0F, 366.0F};
    b.rebuild_grid();
    f.track(2, {1000.0F, 100.0F}, {600.0F, 400.0F});
    const Effects effects = describe(f.release(c.cursor));
    EXPECT_EQ(shown(f.s, 2), c.target) << c.what;
    EXPECT_EQ(shown(f.s, 1), (std::vector<PaneRef>{pane(1)})) << c.what;
    EXPECT_EQ(effects, (Effects{"focus-input 1 session-input-1", "emit Main"})) << c.what;
  }
  {
    // Two main windows overlap under the cursor: the one used last takes it.
    DragFixture f;
    add_main(f.s, 2, {pane(3)});
    add_main(f.s, 3);
    f.track(2, {1000.0F, 100.0F}, {600.0F, 400.0F});
    f.track(3, {1000.0F, 100.0F}, {600.0F, 400.0F});
    f.s.window_tracker.record(3, window::Focused{});
    (void)f.release({1200.0F, 217.0F});
    // An empty window takes the pane as its only cluster.
    EXPECT_EQ(shown(f.s, 3), (std::vector<PaneRef>{pane(2)}));
    EXPECT_EQ(shown(f.s, 2), (std::vector<PaneRef>{pane(3)}));
  }
  {
    // Over a window that is not a main window: torn off.
    DragFixture f;
    f.s.automations_windows.emplace(4, AutomationsWindow{std::make_shared<const std::string>("dune"), 1});
    f.track(4, {1000.0F, 100.0F}, {600.0F, 400.0F});
    const Effects effects = describe(f.release({1200.0F, 217.0F}));
    ASSERT_EQ(effects.size(), 2U);
    EXPECT_TRUE(effects[1].starts_with("open ")) << effects[1];
  }
  {
    // The only pane of the source goes: the emptied source closes.
    DragFixture f;
    f.s.main_windows.at(1).layout.clusters.erase(f.s.main_windows.at(1).layout.clusters.begin());
    f.s.main_windows.at(1).rebuild_grid();
    f.s.pane_drag->handle = f.s.main_windows.at(1).pane_grid->handle_of(pane(2)).value();
    add_main(f.s, 2, {pane(3)});
    f.track(2, {1000.0F, 100.0F}, {600.0F, 400.0F});
    const Effects effects = describe(f.release({1200.0F, 217.0F}));
    EXPECT_NE(std::ranges::find(effects, "close 1"), effects.end());
  }
}

}  // namespace
}  // namespace korvel::ui::app
