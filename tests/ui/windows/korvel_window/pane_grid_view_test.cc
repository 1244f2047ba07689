/*
 * Drives the pane grid, and then the whole window view around it, with synthetic mouse events and
 * checks the messages that come back. In the grid tests the messages collect in a vector and
 * change the window only when deliver() hands them over. Layout changes go the other way: the
 * window rebuilds its pane grid, and a sync makes the widgets follow. The last test feeds a
 * KorvelWindowView account snapshots, sessions and a pane, and syncs after each change. Deferred
 * deletions are flushed by hand, so that lookups by name or type don't find widgets that were
 * already replaced.
 */
#include "ui/windows/korvel_window/pane_grid_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTest>
#include <gtest/gtest.h>

#include "support/app_update_fixtures.h"
#include "../../qt_app.h"
#include "theme/color.h"
#include "ui/sessions/managed_session.h"
#include "ui/windows/korvel_window/korvel_window_view.h"

namespace korvel::ui::korvel_window {
namespace {

PaneRef pane(std::uint32_t session, std::uint32_t key = 0) { return {session, key}; }

// Sends the event straight to the target, whatever widget lies at that point, so a position
// outside the target can be tested too. The buttons argument is what is held during the event: the
// left button for a press or a move, none for a release.
void mouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
  QMouseEvent event(type, QPointF(local), QPointF(target->mapToGlobal(local)), Qt::LeftButton, buttons,
                    Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

// Panes sit inside nested splitters, so their own positions are relative to different parents.
// Mapping them all to the grid makes them comparable.
QRect in_grid(const PaneGridView& grid, const QWidget* widget) {
  return {widget->mapTo(&grid, QPoint(0, 0)), widget->size()};
}

// A window showing sessions 1 and 2 side by side in one cluster and 3 in a
// second, drawn by a grid of 900 by 600 whose messages go back to the window.
struct GridViewTest : ::testing::Test {
  QApplication& qt = korvel::test::qt_app();  // before the first widget
  app::Korvel app = app::test::make_state();
  KorvelWindow window{3, app.account.handles(), app.home};
  std::vector<Message> sent;
  // Stays empty until the grid first reports a size, which lets a test tell "no report" from a
  // report of zero.
  std::optional<window::Size> size;
  // The callbacks write to sent and size, so the view is declared after both: it is built later
  // and destroyed earlier than they are.
  PaneGridView view{[this](Message m) { sent.push_back(std::move(m)); },
                    [](PaneRef p) {
                      auto* w = new QWidget;
                      // The name holds the session and the key, so pane(2) is found as "pane-2-0".
                      w->setObjectName(QStringLiteral("pane-%1-%2").arg(p.session).arg(p.pane));
                      return w;
                    },
                    [this](window::Size s) { size = s; }};

  GridViewTest() {
    // The first cluster is split in half between panes 1 and 2. Only rebuild_grid() turns this
    // layout into the pane grid that show() passes to the view.
    window.layout.clusters.push_back({layout::LayoutNode(layout::Axis::Vertical, layout::LayoutNode(pane(1)),
                                                         layout::LayoutNode(pane(2)), layout::Ratio{0.5F}),
                                      1.0F});
    window.layout.push_cluster(pane(3));
    window.rebuild_grid();
    view.resize(900, 600);
    view.show();
    show();
  }
  // The order matters: the sync may replace widgets, the flush then really deletes the old ones,
  // and the last call lets the new ones be laid out before a test measures them.
  void show() {
    view.sync(window.pane_grid);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
  // Hands every message sent so far to the window, then redraws.
  void deliver() {
    // The messages are moved from, so the vector is cleared before anything reads it again.
    // Clearing also lets the next step count its messages from zero.
    for (Message& m : sent) (void)window.update(std::move(m), app.sessions);
    sent.clear();
    show();
  }
  QWidget* widget(PaneRef p) const { return view.pane_widget(p); }
  // The pane must be in the current grid, because the result of the lookup is unwrapped without a
  // check.
  PaneHandle handle(PaneRef p) const { return window.pane_grid->handle_of(p).value(); }
};

TEST_F(GridViewTest, SplittersFollowTheLayoutAndReportTheGridSize) {
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, (window::Size{900.0F, 600.0F}));
  const QRect a = in_grid(view, widget(pane(1)));
  const QRect b = in_grid(view, widget(pane(2)));
  const QRect c = in_grid(view, widget(pane(3)));
  // Half of 900 is 450 for each cluster, and half of that is 225 for panes 1 and 2. The expected
  // 448 and 223 leave a little room for the dividers.
  EXPECT_NEAR(a.width(), 223, 3);
  EXPECT_NEAR(c.width(), 448, 3);
  EXPECT_LT(a.right(), b.left());
  EXPECT_LT(b.right(), c.left());
  EXPECT_EQ(a.height(), 600);
  // The same grid again rebuilds nothing.
  QPointer<QWidget> first = widget(pane(1));
  // A QPointer turns null when its object is deleted, so a rebuilt splitter can't pass for the old
  // one by reusing its address.
  QPointer<QSplitter> root = view.findChild<QSplitter*>();
  show();
  EXPECT_EQ(widget(pane(1)), first.data());
  EXPECT_EQ(view.findChild<QSplitter*>(), root.data());
}

TEST_F(GridViewTest, ADividerDraggedByTheUserIsWrittenBackWithoutARebuild) {
  // The divider between the two clusters.
  layout::SplitId between = 0;
  // With two clusters there is one divider between groups, so the loop finds a single id. The
  // split between panes 1 and 2 has another kind of target.
  for (const auto& [id, target] : window.split_targets) {
    if (std::holds_alternative<layout::GroupTarget>(target)) between = id;
  }
  auto* splitter = view.findChild<QSplitter*>(QStringLiteral("pane-split-%1").arg(between));
  ASSERT_NE(splitter, nullptr);
  // Qt numbers a handle by the widget to its right or below it, and handle 0 is always hidden, so
  // the first divider a user can drag is handle 1.
  QSplitterHandle* divider = splitter->handle(1);
  const QPoint middle = divider->rect().center();
  mouse(divider, QEvent::MouseButtonPress, middle, Qt::LeftButton);
  // A move of 225 pixels is a quarter of the 900, which takes the divider from 0.5 to 0.75.
  mouse(divider, QEvent::MouseMove, middle + QPoint(225, 0), Qt::LeftButton);
  mouse(divider, QEvent::MouseButtonRelease, middle + QPoint(225, 0), Qt::NoButton);
  ASSERT_FALSE(sent.empty());
  // A drag may report more than once; the last message holds the final ratio.
  const auto* resized = std::get_if<PaneResized>(&sent.back());
  ASSERT_NE(resized, nullptr);
  EXPECT_EQ(resized->split, between);
  EXPECT_NEAR(resized->ratio, 0.75F, 0.01F);

  QPointer<QSplitter> kept = splitter;
  deliver();
  EXPECT_NEAR(window.layout.clusters[0].weight / (window.layout.clusters[0].weight + window.layout.clusters[1].weight),
              0.75F, 0.01F);
  // The pointer is still set after the window took the new ratio and the view was synced, so the
  // splitter under the user's mouse was not replaced. Pane 3 keeps the remaining quarter, 225
  // pixels less its share of the divider.
  ASSERT_FALSE(kept.isNull());
  EXPECT_NEAR(in_grid(view, widget(pane(3))).width(), 223, 4);
  // The next rebuild draws the same proportions from the layout.
  window.rebuild_grid();
  show();
  // A rebuilt pane grid does replace the splitters. The old one is gone because show() flushes
  // deferred deletions, and the new one must take its proportions from the stored weights.
  EXPECT_TRUE(kept.isNull());
  EXPECT_NEAR(in_grid(view, widget(pane(3))).width(), 223, 4);
}

TEST_F(GridViewTest, ADraggedPaneLandsWhereTheOverlayShowedIt) {
  // The drop point is a function because it depends on where the widgets are, which is known only
  // once the case's layout has been drawn.
  struct Case {
    const char* what;
    PaneRef dragged;
    std::function<QPoint(const GridViewTest&)> at;
    std::vector<PaneRef> order_after;  // the grid's panes afterwards
  };
  // In the first case pane 1 is about 223 wide, so its centre is near 111 and the drop lands near
  // 51, inside the left third that ends at about 74.
  const Case cases[] = {
      {"the left third of another pane: left of it", pane(3),
       [](const GridViewTest& t) { return in_grid(t.view, t.widget(pane(1))).center() - QPoint(60, 0); },
       {pane(3), pane(1), pane(2)}},
      {"the middle of another pane: the two swap", pane(1),
       [](const GridViewTest& t) { return in_grid(t.view, t.widget(pane(3))).center(); },
       {pane(3), pane(2), pane(1)}},
      {"the grid's left edge: a cluster of its own, first", pane(2), [](const GridViewTest&) { return QPoint(3, 300); },
       {pane(2), pane(1), pane(3)}},
      {"its own pane: nothing moves", pane(2),
       [](const GridViewTest& t) { return in_grid(t.view, t.widget(pane(2))).center(); },
       {pane(1), pane(2), pane(3)}},
  };
  for (const Case& c : cases) {
    GridViewTest* t = this;
    // Each case starts from the fixture's layout.
    t->window.layout = {};
    t->window.layout.clusters.push_back({layout::LayoutNode(layout::Axis::Vertical, layout::LayoutNode(pane(1)),
                                                            layout::LayoutNode(pane(2)), layout::Ratio{0.5F}),
                                         1.0F});
    t->window.layout.push_cluster(pane(3));
    t->window.rebuild_grid();
    show();
    QPointer<QWidget> moved = widget(c.dragged);

    // Starting the drag reports the pick at once and shows the overlay, which takes the mouse
    // events from then on.
    view.begin_drag(handle(c.dragged));
    ASSERT_EQ(sent.size(), 1U) << c.what;
    EXPECT_TRUE(std::holds_alternative<drag::Picked>(std::get<PaneDragged>(sent[0]).event)) << c.what;
    auto* overlay = view.findChild<QWidget*>(QStringLiteral("pane-drop-overlay"));
    ASSERT_TRUE(overlay != nullptr && overlay->isVisible()) << c.what;
    const QPoint point = c.at(*this);
    // The point is in the grid's coordinates but is sent as the overlay's own, which works because
    // the overlay starts at the grid's top left corner.
    mouse(overlay, QEvent::MouseMove, point, Qt::LeftButton);
    mouse(overlay, QEvent::MouseButtonRelease, point, Qt::NoButton);
    EXPECT_FALSE(overlay->isVisible()) << c.what;
    // The move sends nothing to the outside; the pick and the drop are the only two messages.
    ASSERT_EQ(sent.size(), 2U) << c.what;
    EXPECT_TRUE(std::holds_alternative<drag::Dropped>(std::get<PaneDragged>(sent[1]).event)) << c.what;
    // Only the drop is delivered. deliver() then empties the vector, which the next case relies on
    // when it expects exactly one message after its pick.
    sent.erase(sent.begin());  // the pick is the application's
    deliver();
    std::vector<PaneRef> order;
    for (const auto& [h, p] : window.pane_grid->panes) order.push_back(p);
    EXPECT_EQ(order, c.order_after) << c.what;
    // The pane's widget survived the rebuild and sits where the layout says.
    EXPECT_EQ(widget(c.dragged), moved.data()) << c.what;
    // Compares the model with the screen: going through the panes in the grid's order, their left
    // edges must not decrease. After the first case that order is 3, 1, 2.
    std::vector<int> lefts;
    for (PaneRef p : order) lefts.push_back(in_grid(view, widget(p)).left());
    EXPECT_TRUE(std::ranges::is_sorted(lefts)) << c.what;
  }
}

TEST_F(GridViewTest, ReleasedOutsideTheGridTheDragIsGivenUp) {
  view.begin_drag(handle(pane(2)));
  auto* overlay = view.findChild<QWidget*>(QStringLiteral("pane-drop-overlay"));
  // The grid is 900 wide, so x = 950 lies past its right edge. The overlay still gets the event
  // because it is sent to it directly.
  mouse(overlay, QEvent::MouseButtonRelease, QPoint(950, 300), Qt::NoButton);
  ASSERT_EQ(sent.size(), 2U);
  const auto& canceled = std::get<drag::Canceled>(std::get<PaneDragged>(sent[1]).event);
  // The cancellation names the dragged pane, so the receiver can tell which drag has ended.
  EXPECT_EQ(canceled.pane, handle(pane(2)));
  // A pane that leaves the window takes its widget with it; an empty
  // window shows no panes.
  (void)window.remove_pane_slot(pane(2));
  // No rebuild_grid() call is made here: after remove_pane_slot() a plain sync must be enough to
  // drop the widget.
  show();
  EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("pane-2-0")), nullptr);
  (void)window.remove_pane_slot(pane(1));
  (void)window.remove_pane_slot(pane(3));
  show();
  // With no pane left there is nothing to divide, so no splitter may remain, not even an empty
  // one.
  EXPECT_EQ(view.findChildren<QSplitter*>().size(), 0);
  EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("pane-3-0")), nullptr);
}

TEST_F(GridViewTest, APressAnywhereInAPaneIsOneClickOnIt) {
  // A label ignores the press, which then travels up through the pane.
  auto* label = new QLabel(QStringLiteral("inside"), widget(pane(2)));
  label->setGeometry(10, 10, 80, 20);
  label->show();
  QTest::mousePress(label, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(5, 5));
  // The press passes through more than one widget on its way up and must still be reported once.
  // The release adds nothing.
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(std::get<PaneClicked>(sent[0]).pane, handle(pane(2)));
  // A second press at the same place is a second click.
  QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 5));
  // One more click brings the total to two. The right click and the press on the divider below
  // must leave it there.
  EXPECT_EQ(sent.size(), 2U);
  // A right press and a press on a divider are no clicks on a pane.
  QTest::mouseClick(label, Qt::RightButton, {}, QPoint(5, 5));
  QSplitterHandle* divider = view.findChild<QSplitter*>()->handle(1);
  QTest::mousePress(divider, Qt::LeftButton, {}, divider->rect().center());
  QTest::mouseRelease(divider, Qt::LeftButton, {}, divider->rect().center());
  EXPECT_EQ(sent.size(), 2U);
}

}  // namespace
}  // namespace korvel::ui::korvel_window

namespace korvel::ui::korvel_window {
namespace {

TEST(KorvelWindowViewTest, EmptyStateAndBannersFollowTheWindowAndTheAccount) {
  korvel::test::qt_app();
  app::Korvel app = app::test::make_state();
  KorvelWindow window{3, app.account.handles(), app.home};
  std::vector<Message> sent;
  std::vector<window::Size> grid_sizes;
  // Size reports arrive whenever the grid is laid out, so they are kept apart; mixed into sent
  // they would upset the exact counts checked below.
  KorvelWindowView view([&](Message m) {
    if (const auto* resized = std::get_if<GridResized>(&m)) {
      grid_sizes.push_back(resized->size);
    } else {
      sent.push_back(std::move(m));
    }
  });
  view.resize(1024, 768);
  view.show();
  view.sync(window, app.sessions, {}, theme::korvel());
  QApplication::processEvents();
  auto* empty = view.findChild<QWidget*>(QStringLiteral("empty-state"));
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->isVisible());
  EXPECT_FALSE(view.pane_grid()->isVisible());
  QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("empty-state-connect")), Qt::LeftButton);
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(std::get<Toolbar>(sent[0]).message, chrome::toolbar::Message::ConnectPressed);

  // The first four fields go into the snapshot and the last two are the expected banners. In these
  // rows the email banner needs an account that is signed in, unverified and no longer being
  // checked, while the other banner follows outdated.
  struct Case {
    bool signed_in, verified, checking, outdated;
    bool email_shown, outdated_shown;
  };
  const Case cases[] = {
      {true, false, false, true, true, true},
      {false, false, false, false, false, false},  // signed out: no email banner
      {true, true, false, false, false, false},
      // At start, before this run's profile answers, nothing is claimed.
      {true, false, true, false, false, false},
  };
  for (const Case& c : cases) {
    // A new snapshot for each case keeps values of the case before from leaking in.
    window_kit::AccountSnapshot snapshot;
    snapshot.signed_in = c.signed_in;
    snapshot.email_verified = c.verified;
    snapshot.checking = c.checking;
    if (!c.checking) snapshot.email = "ada@example.com";
    snapshot.upgrade_required = c.outdated;
    // Storing the snapshot alone isn't what the test relies on; the sync after it brings the
    // banners up to date.
    window.cloud.snapshot->store(snapshot);
    view.sync(window, app.sessions, {}, theme::korvel());
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("email-banner"))->isVisible(), c.email_shown);
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("outdated-banner"))->isVisible(), c.outdated_shown);
  }

  // The session buttons need the active session to be open.
  const auto labels = [&] {
    // Until they are deleted, the old title bar's buttons are still children of the view and would
    // be counted along with the new ones.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the replaced title bar
    std::vector<QString> out;
    for (auto* b : view.findChildren<QAbstractButton*>()) out.push_back(b->text());
    return out;
  };
  // Session 8 is named as active before it exists, so the buttons must stay away. Once it is
  // inserted, the next sync shows each of them once.
  window.active_session = 8;
  view.sync(window, app.sessions, {}, theme::korvel());
  QApplication::processEvents();
  EXPECT_EQ(std::ranges::count(labels(), QStringLiteral("Automations")), 0);
  app.sessions.insert({8, std::make_shared<const std::string>("dune"), nullptr, std::nullopt});
  view.sync(window, app.sessions, {}, theme::korvel());
  QApplication::processEvents();
  EXPECT_EQ(std::ranges::count(labels(), QStringLiteral("Automations")), 1);
  EXPECT_EQ(std::ranges::count(labels(), QStringLiteral("Map Editor")), 1);
  window.active_session.reset();

  // An announced version: the card lies over everything, the connect
  // dialog too; a press on the dimmed area around it means "later".
  (void)window.update(Toolbar{chrome::toolbar::Message::ConnectPressed}, app.sessions);
  window_kit::AccountSnapshot announced;
  announced.upgrade_prompt_version = "2.4.0";
  window.cloud.snapshot->store(announced);
  view.sync(window, app.sessions, {}, theme::korvel());
  QApplication::processEvents();
  auto* card = view.findChild<QWidget*>(QStringLiteral("update-overlay"));
  ASSERT_TRUE(card != nullptr && card->isVisible());
  // childAt() returns the topmost visible child at a point, so this checks the stacking order and
  // not just that the card is shown.
  EXPECT_EQ(view.childAt(5, 5), card);
  bool ready_shown = false;
  // The text may be in any of the card's labels, so the results are combined with "or".
  for (auto* label : card->findChildren<QLabel*>()) ready_shown |= label->text() == "korvel 2.4.0 is ready to download.";
  EXPECT_TRUE(ready_shown);
  sent.clear();
  // Three clicks give two messages: the dimmed area means later, the card's own surface does
  // nothing, and the skip button skips the version.
  QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseClick(card->findChild<QWidget*>(QStringLiteral("update-card")), Qt::LeftButton, {}, QPoint(3, 3));
  QTest::mouseClick(card->findChild<QPushButton*>(QStringLiteral("update-skip")), Qt::LeftButton);
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_TRUE(std::holds_alternative<RemindUpgradeLater>(sent[0]));
  EXPECT_TRUE(std::holds_alternative<SkipUpgradeVersion>(sent[1]));
  // An empty snapshot takes back the announced version, and CloseModal closes the connect dialog
  // opened above, so the next part starts without either.
  window.cloud.snapshot->store(window_kit::AccountSnapshot{});
  (void)window.update(CloseModal{}, app.sessions);
  view.sync(window, app.sessions, {}, theme::korvel());
  // This reads the pointer found earlier, so it counts on the sync hiding the card and not
  // deleting it.
  EXPECT_FALSE(card->isVisible());

  // A pane in the window: the grid takes the empty state's place and is
  // told its size.
  window.layout.push_cluster({1, 0});
  window.rebuild_grid();
  // Reports from before the pane was added are dropped, so that the check below proves a new one
  // arrived.
  grid_sizes.clear();
  view.sync(window, app.sessions, {}, theme::korvel());
  QApplication::processEvents();
  EXPECT_FALSE(empty->isVisible());
  EXPECT_TRUE(view.pane_grid()->isVisible());
  EXPECT_NE(view.findChild<QWidget*>(QStringLiteral("pane-1-0")), nullptr);
  // Its size reaches the window only as a message; the view wrote nothing.
  ASSERT_FALSE(grid_sizes.empty());
  const QSize shown = view.pane_grid()->size();
  EXPECT_EQ(grid_sizes.back(), (window::Size{static_cast<float>(shown.width()), static_cast<float>(shown.height())}));
  // The callback only recorded the reports and never passed them to the window, so its size must
  // still be the default.
  EXPECT_EQ(window.grid_size, window::Size{});
}

}  // namespace
}  // namespace korvel::ui::korvel_window
