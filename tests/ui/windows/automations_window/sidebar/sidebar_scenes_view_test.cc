// The sidebar, the dashboard and the read-only scenes as the user meets
// them: clicks and typing become messages, the update runs them, the view
// follows in place.

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <fmt/format.h>

#include "core/store/runtime_catalogue.h"
#include "ui/qt_app.h"
#include "ui/windows/automations_window/sidebar/sidebar_rows.h"
#include "ui/windows/automations_window/sidebar/sidebar_view.h"
#include "ui/windows/automations_window/view/automations_view.h"
#include "ui/windows/automations_window/scene_look.h"
#include "ui/windows/automations_window/window_fixture.h"

namespace korvel::ui::automations_window {
namespace {

using dashboard::SessionLink;

// Drives the real view the way a user does, with mouse clicks and key presses, and checks both the
// window state and the widgets. The view's messages are only queued in pending; pump runs them
// through update, runs the tasks that come back, queues their messages in turn and then syncs the
// view. After a raw QTest event or a direct edit of w a test must therefore call pump, while send
// and click do so themselves. Widgets are looked up by object name and only visible ones count.
class SidebarScenesViewTest : public AutomationsWindowTest {
 protected:
  // Because the message is only queued, update and sync run after the widget's own event handler
  // has returned and cannot change the widget under it.
  SidebarScenesViewTest() : view([this](Message m) { pending.push_back(std::move(m)); }) {
    view.resize(1024, 768);
    view.show();
    view.sync(w, link);
  }
  // Each round handles the messages queued by the one before. The limit of 10 stops messages that
  // keep causing new ones from hanging the test; what is left then stays in pending.
  void pump() {
    for (int round = 0; round < 10 && !pending.empty(); ++round) {
      auto batch = std::move(pending);
      // A vector that was moved from has no promised contents, so it is cleared before new
      // messages are added.
      pending.clear();
      for (auto& m : batch) {
        auto out = update(w, std::move(m));
        for (auto& more : test::run_task(std::move(out.task)).messages) {
          // ClearToast is dropped, since the task's delay does not count here and a toast would be
          // gone before a test could look at it.
          if (!holds<message::ClearToast>(more)) pending.push_back(std::move(more));
        }
      }
    }
    // The sync runs even when nothing was queued, which is how changes to w or link made by a test
    // reach the view.
    view.sync(w, link);
    QApplication::processEvents();
  }
  void send(Message m) {
    pending.push_back(std::move(m));
    pump();
  }
  // Visibility is judged relative to the view, so children hidden inside it are left out whether
  // or not the window itself is on screen.
  template <class T = QWidget>
  std::vector<T*> visible(const char* name) {
    std::vector<T*> out;
    for (auto* widget : view.findChildren<T*>(QString::fromLatin1(name))) {
      if (widget->isVisibleTo(&view)) out.push_back(widget);
    }
    return out;
  }
  // Gives the first match, or nullptr when none is visible; the tests use that to check that
  // something is absent.
  template <class T = QWidget>
  T* find(const char* name) {
    auto all = visible<T>(name);
    return all.empty() ? nullptr : all.front();
  }
  sidebar::SidebarView* sidebar() { return view.findChild<sidebar::SidebarView*>(QStringLiteral("automations-sidebar")); }
  // The item rows of the list (not the group and "Show more" rows).
  std::vector<const sidebar::Row*> items() {
    std::vector<const sidebar::Row*> out;
    // The pointers belong to the sidebar's current list, so the tests look rows up again after a
    // pump instead of keeping them.
    for (const auto* r : sidebar()->shown_rows()) {
      if (r->kind == sidebar::Row::Kind::Tree || r->kind == sidebar::Row::Kind::Package) out.push_back(r);
    }
    return out;
  }
  std::vector<std::string> row_labels() {
    std::vector<std::string> out;
    for (const auto* r : items()) out.push_back(r->label);
    return out;
  }
  // Labels need not be unique across folders; the first match in display order is returned.
  const sidebar::Row* row(std::string_view label) {
    for (const auto* r : items()) {
      if (r->label == label) return r;
    }
    return nullptr;
  }
  // A click on the row, `x` px from its left edge (its middle when none).
  void click(const sidebar::Row* r, std::optional<int> x = std::nullopt) {
    // A failed ASSERT leaves only this helper, and the test that called it carries on.
    ASSERT_NE(r, nullptr);
    const QRect rect = sidebar()->row_rect(r);
    ASSERT_FALSE(rect.isEmpty());
    // A row is an area of the list and not a widget of its own, so the click goes to the list at a
    // point inside the row's rectangle.
    QTest::mouseClick(sidebar()->list(), Qt::LeftButton, {},
                      x ? QPoint(rect.left() + *x, rect.center().y()) : rect.center());
    pump();
  }
  std::string text(const char* name) {
    auto* l = find<QLabel>(name);
    return l ? l->text().toStdString() : std::string("<none>");
  }

  // Must stay above view, as Qt needs the application object before the first widget is built.
  bool app_ready = (test::qt_app(), true);
  std::vector<Message> pending;
  // Read at each sync; a test sets it and pumps to change the connection state without any
  // message.
  SessionLink link = SessionLink::None;
  view::AutomationsView view;
};

TEST_F(SidebarScenesViewTest, SearchKeepsTheFocusAndFoldsCaseAcrossTheTree) {
  put("Élan", alias("e", "combat"));
  put("heal", alias("h"));
  w.folder_tree["combat"].enabled = true;
  // Folding combat hides Élan, so the search further down has to find it inside a closed folder.
  send(message::ToggleFolderCollapsed{"combat"});
  EXPECT_EQ(row_labels(), (std::vector<std::string>{"combat", "heal"}));

  auto* search = find<QLineEdit>("sidebar-search");
  ASSERT_NE(search, nullptr);
  search->setFocus();
  // The test library's key table is ASCII: the accented key goes as the event the keyboard sends.
  QKeyEvent accented(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QStringLiteral("é"));
  // sendEvent delivers the key at once, so the accented letter is in the field before the L is
  // typed.
  QApplication::sendEvent(search, &accented);
  QTest::keyClicks(search, "L");
  pump();
  // Neither letter has the case used in "Élan": é is matched to É and L to l.
  EXPECT_EQ(w.search, "éL");
  // The field must be the same widget after the sync. Building a new one would lose the focus and
  // the cursor and leave this pointer dangling.
  EXPECT_TRUE(search->hasFocus());
  EXPECT_EQ(search->cursorPosition(), 2);
  // The collapsed folder opens for the search.
  EXPECT_EQ(row_labels(), (std::vector<std::string>{"combat", "Élan"}));
  ASSERT_NE(find<QPushButton>("sidebar-search-clear"), nullptr);
  QTest::mouseClick(find<QPushButton>("sidebar-search-clear"), Qt::LeftButton);
  pump();
  EXPECT_EQ(search->text(), "");
  // The search opened combat for display only; with the text gone the folder is closed again, as
  // collapsed_folders was not changed.
  EXPECT_EQ(row_labels(), (std::vector<std::string>{"combat", "heal"}));
}

// Items of an older file with no pattern to match: the session skips them,
// so the sidebar shows them in the error state, not as running.
TEST_F(SidebarScenesViewTest, AnItemWithNoPatternShowsTheErrorState) {
  config::AliasDefinition empty;
  config::AliasDefinition fine;
  fine.pattern = "^f$";
  // The items are written to disk and loaded from there, so the check covers what the loader makes
  // of such files.
  ASSERT_TRUE(config::save_aliases(korvel_home(), "srv", {{"bare", empty}, {"fine", fine}}));
  config::TriggerDefinition anti_only;
  // An anti-pattern alone gives the trigger nothing to match.
  anti_only.anti_patterns = std::vector<std::string>{"^x$"};
  config::TriggerDefinition blank;
  // The list is not empty, but its only pattern is, and that counts as having none.
  blank.patterns = std::vector<std::string>{""};
  ASSERT_TRUE(config::save_triggers(korvel_home(), "srv", {{"guard", anti_only}, {"blank", blank}}));
  send(load_scripts_message(*w.home, w.server));
  for (const char* name : {"bare", "guard", "blank"}) {
    ASSERT_NE(row(name), nullptr) << name;
    EXPECT_EQ(row(name)->status, model::NodeStatus::Error) << name;
  }
  EXPECT_EQ(row("fine")->status, model::NodeStatus::Enabled);
  EXPECT_EQ(text("sidebar-errors"), "3 errors");
  for (const auto& size : scene_look::kSizes) {
    view.resize(size.width, size.height);
    pump();
    scene_look::keep_shot(view, std::string("sidebar-no-pattern") + size.suffix);
  }
}

TEST_F(SidebarScenesViewTest, ChipsShowCountsAndFilterAndRowsOpenWhatTheyShow) {
  put("heal", alias("h"));
  put("broken", alias("("));
  config::TriggerDefinition hp;
  hp.patterns = std::vector<std::string>{"^hp$"};
  put("hp", model::Script{hp});
  pump();
  std::vector<std::string> chip_counts;
  for (auto* l : visible<QLabel>("sidebar-chip-count")) chip_counts.push_back(l->text().toStdString());
  // Six counts for the filters 1 to 6, beginning with two aliases and one trigger. The first chip,
  // filter 0, shows no count.
  EXPECT_EQ(chip_counts, (std::vector<std::string>{"2", "1", "0", "0", "0", "0"}));
  EXPECT_EQ(text("sidebar-errors"), "1 error");
  EXPECT_EQ(row("broken")->status, model::NodeStatus::Error);
  // With all kinds shown there is no single kind to create, so the button is absent until a chip
  // is chosen.
  EXPECT_EQ(find("sidebar-create-new"), nullptr);

  // The chips stand in filter order, so index 2 is the triggers chip.
  QTest::mouseClick(visible<QPushButton>("sidebar-chip")[2], Qt::LeftButton);
  pump();
  EXPECT_EQ(w.sidebar_filter, 2);
  EXPECT_EQ(row_labels(), (std::vector<std::string>{"hp"}));
  ASSERT_NE(find<QPushButton>("sidebar-create-new"), nullptr);
  QTest::mouseClick(find<QPushButton>("sidebar-create-new"), Qt::LeftButton);
  pump();
  EXPECT_TRUE(std::holds_alternative<TriggerDraft>(draft().kind));

  // Back to all kinds: heal is an alias and has no row to click under the triggers filter.
  send(message::SetSidebarFilter{0});
  click(row("heal"));
  EXPECT_EQ(draft().name, "heal");
  EXPECT_TRUE(row("heal")->selected);
}

TEST_F(SidebarScenesViewTest, TwoThousandRowsFollowSearchSelectionFoldingAndFilter) {
  // Straight into the tree; the last put writes the files once.
  for (int i = 0; i < 2000; ++i) w.scripts.insert_or_assign(fmt::format("a{:04}", i), alias("^x$"));
  put("t1", model::Script{config::TriggerDefinition{}});
  {
    config::TriggerDefinition t;
    t.package = "grp";
    put("t2", model::Script{t});
  }
  w.folder_tree["grp"].enabled = true;
  pump();
  auto labels = row_labels();
  // The 2000 aliases, t1, the folder grp and t2 inside it.
  ASSERT_EQ(labels.size(), 2003U);
  // Folders first, each with its contents, then the level's scripts by name.
  EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 3),
            (std::vector<std::string>{"grp", "t2", "a0000"}));
  EXPECT_EQ(labels.back(), "t1");
  EXPECT_EQ(row("t2")->depth, 1U);

  // A click on a row far down the list opens it; only it is selected.
  click(row("a1500"));
  EXPECT_EQ(draft().name, "a1500");
  std::vector<std::string> selected;
  for (const auto* r : items()) {
    if (r->selected) selected.push_back(r->label);
  }
  EXPECT_EQ(selected, (std::vector<std::string>{"a1500"}));

  auto* search = find<QLineEdit>("sidebar-search");
  search->setFocus();
  // Folded to "a15", this matches a1500 to a1599 and nothing else: a0150 contains "a01", not
  // "a15".
  QTest::keyClicks(search, "A15");
  pump();
  labels = row_labels();
  ASSERT_EQ(labels.size(), 100U);
  EXPECT_EQ(labels.front(), "a1500");
  EXPECT_EQ(labels.back(), "a1599");
  EXPECT_TRUE(row("a1500")->selected);
  QTest::mouseClick(find<QPushButton>("sidebar-search-clear"), Qt::LeftButton);
  pump();
  EXPECT_EQ(row_labels().size(), 2003U);

  // The chevron folds the folder; the rest of the row opens it.
  click(row("grp"), 6 + 8);
  EXPECT_EQ(w.collapsed_folders, (std::set<std::string>{"grp"}));
  EXPECT_EQ(row("t2"), nullptr);
  // Without an offset the click lands in the middle of the row, away from the chevron, and opens
  // the folder's editor.
  click(row("grp"));
  EXPECT_TRUE(std::holds_alternative<pane::FolderEditor>(w.pane));
  EXPECT_TRUE(row("grp")->selected);

  // A script saved elsewhere and loaded in shows up in place.
  auto tree = std::make_shared<model::ScriptTree>(w.scripts);
  tree->insert_or_assign("a0999x", alias("^y$"));
  send(message::ScriptsLoaded{{}, tree, {}});
  labels = row_labels();
  // The same total as before by coincidence of two changes: a0999x is added, and t2 is hidden in
  // the folded grp.
  EXPECT_EQ(labels.size(), 2003U);
  // The new script must stand right after a0999, so it was sorted in and not appended.
  EXPECT_EQ(*std::next(std::find(labels.begin(), labels.end(), "a0999")), "a0999x");

  // A kind's flat list shows no chevrons: a folded folder hides nothing there.
  send(message::SetSidebarFilter{2});
  // The tree's order is kept, so t2 from the folder comes before the top-level t1.
  EXPECT_EQ(row_labels(), (std::vector<std::string>{"t2", "t1"}));
  EXPECT_EQ(row("t2")->depth, 0U);
}

TEST_F(SidebarScenesViewTest, TheDashboardShowsTheSessionsRealStateAndItsCounts) {
  put("ok", alias("a"));
  put("bad", alias("(", "f"));
  w.folder_tree["f"].enabled = true;
  // The put calls leave another scene open or none chosen, so the dashboard is asked for before
  // its labels are read.
  send(message::ShowDashboard{});
  EXPECT_EQ(text("dashboard-link"), "No session");
  // Only link changes from here to the last state; the label has to follow from the sync alone.
  link = SessionLink::Connecting;
  pump();
  EXPECT_EQ(text("dashboard-link"), "Connecting…");
  link = SessionLink::Connected;
  pump();
  EXPECT_EQ(text("dashboard-link"), "Connected");
  link = SessionLink::Disconnected;
  pump();
  EXPECT_EQ(text("dashboard-link"), "Disconnected");

  std::vector<std::string> counts;
  for (auto* l : visible<QLabel>("stat-count")) counts.push_back(l->text().toStdString());
  EXPECT_EQ(counts, (std::vector<std::string>{"1", "1", "0", "0"}));
  EXPECT_EQ(text("dashboard-profile"), "Profile · srv (—)");
  EXPECT_NE(find("dashboard-discover-notice"), nullptr);
  EXPECT_EQ(visible("dashboard-tile").size(), 7U);

  // The Errors card opens the failing script.
  QTest::mouseClick(find<QPushButton>("stat-errors"), Qt::LeftButton);
  pump();
  EXPECT_EQ(draft().name, "bad");
  // Opening the failing script left the dashboard, and the packages card is only there to click
  // once the test has gone back.
  QTest::mouseClick(find<QPushButton>("crumb-root"), Qt::LeftButton);
  pump();
  QTest::mouseClick(find<QPushButton>("stat-packages"), Qt::LeftButton);
  pump();
  EXPECT_EQ(w.sidebar_filter, 6);
}

TEST_F(SidebarScenesViewTest, LoadErrorsAndRunTimeAutomationsAreShownAsPlainText) {
  // The tags must appear as typed: as rich text, the label would turn the first message bold and
  // lose its markup.
  w.pane = pane::LoadErrors{std::make_shared<const std::vector<std::string>>(
      std::vector<std::string>{"<b>bad</b> aliases.json", "second"})};
  pump();
  auto errors = visible<QLabel>("load-error");
  ASSERT_EQ(errors.size(), 2U);
  EXPECT_EQ(errors[0]->text(), "<b>bad</b> aliases.json");
  EXPECT_EQ(errors[0]->textFormat(), Qt::PlainText);

  session::AutomationSummary s;
  s.origin = session::Origin::package("ann", "combat", "1.0.0");
  s.name = "<i>flee</i>";
  s.kind = session::AutomationKind::Trigger;
  s.enabled = false;
  s.patterns = std::make_shared<const std::string>("^You flee");
  // A handler written as code has no text to show, so the second block holds a notice in its
  // place.
  s.body.value = session::AutomationBody::Code{};
  w.live.reset({s});
  // The key names the package without its version 1.0.0, and the final 1 asks for a trigger.
  send(message::OpenCreatorAutomation{"package:korvel://ann/combat", "<i>flee</i>", 1});
  EXPECT_EQ(text("scene-title"), "<i>flee</i>");
  EXPECT_EQ(text("scene-subtitle"), "Read-only trigger · created by package combat");
  EXPECT_EQ(text("creator-badge"), "Disabled");
  std::vector<std::string> blocks;
  for (auto* l : visible<QLabel>("code-block")) blocks.push_back(l->text().toStdString());
  EXPECT_EQ(blocks, (std::vector<std::string>{"^You flee", "(JavaScript handler — source not available)"}));
  QTest::mouseClick(find<QPushButton>("creator-open"), Qt::LeftButton);
  // There is no pump after the click, so the message is still queued and can be inspected before
  // update handles it.
  ASSERT_EQ(pending.size(), 1U);
  // If the message belongs to another group, the inner get_if gives nullptr, and the outer one
  // passes that on.
  const auto* open = std::get_if<message::OpenInstalledPackage>(std::get_if<group::Installed>(&pending.front()));
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->specifier, "korvel://ann/combat");
  // Otherwise the next send would also run the message that was only meant to be inspected.
  pending.clear();

  // The same name as a hotkey, or once the package dropped it.
  send(message::OpenCreatorAutomation{"package:korvel://ann/combat", "<i>flee</i>", 2});
  // The package made a trigger of this name but no hotkey, so kind 2 finds nothing although the
  // name exists.
  EXPECT_EQ(text("creator-gone"), "<i>flee</i> is no longer available.");
}

TEST_F(SidebarScenesViewTest, TheStoreSceneWaitsThenShowsEntriesNewestSampleFirst) {
  send(message::OpenStore{});
  EXPECT_NE(find("store-waiting"), nullptr);
  EXPECT_EQ(find("store-producer"), nullptr);

  auto snapshot = std::make_shared<store::CatalogueSnapshot>();
  snapshot->producers.push_back({"gmcp", store::Node::boolean(true), store::Usage{3, 1024}});
  const auto now = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  // Two entries for user and one for gmcp: three entries under two owners.
  for (const char* owner : {"user", "user", "gmcp"}) {
    store::CatalogueEntryView e;
    e.producer = owner;
    e.name = std::make_shared<const std::string>(std::string(owner) + ".hp");
    e.count = 7;
    for (int i = 0; i < 7; ++i) {
      // Sample times lie 200 s back and 1 ms apart, so sample 6 is the newest. 200 s reads as "3m
      // ago", with about 40 s to spare before it would turn to 4.
      e.samples.push_back(std::make_shared<const store::CatalogueSample>(store::CatalogueSample{
          "<b>" + std::to_string(i) + "</b>", std::make_shared<const std::string>("gmcp"), now - 200'000 + i, false}));
    }
    snapshot->entries.push_back(std::move(e));
  }
  send(message::CatalogueUpdated{snapshot});
  EXPECT_EQ(find("store-waiting"), nullptr);
  EXPECT_EQ(text("store-producer-usage"), "3 entries · 1.0 KiB");
  std::vector<std::string> owners;
  for (auto* l : visible<QLabel>("store-owner")) owners.push_back(l->text().toStdString());
  // The two entries of user share one owner heading.
  EXPECT_EQ(owners, (std::vector<std::string>{"user", "gmcp"}));
  auto payloads = visible<QLabel>("store-sample-payload");
  // Each of the three entries shows its five newest samples, 3 * 5.
  ASSERT_EQ(payloads.size(), 15U);
  EXPECT_EQ(payloads[0]->text(), "<b>6</b>");
  EXPECT_EQ(payloads[0]->textFormat(), Qt::PlainText);
  // The fifth shown is sample 2, after 6, 5, 4 and 3; samples 1 and 0 are left out.
  EXPECT_EQ(payloads[4]->text(), "<b>2</b>");
  EXPECT_EQ(text("store-sample-meta"), "3m ago · gmcp");
  // The count comes from the entry and covers all seven, including the two samples that are not
  // listed.
  EXPECT_EQ(text("store-entry-count"), "×7");
}

}  // namespace
}  // namespace korvel::ui::automations_window
