// The Automations window's view driven as the user drives it: keys and
// clicks become messages, the window's update runs them, the view follows
// in place.

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "core/store/runtime_catalogue.h"
#include "core/store/store_node.h"
#include "ui/qt_app.h"
#include "ui/view_kit/row_list.h"
#include "ui/windows/automations_window/palette/palette.h"
#include "ui/windows/automations_window/view/automations_view.h"
#include "ui/windows/automations_window/window_fixture.h"

namespace korvel::ui::automations_window {
namespace {

// Messages the view emits collect in pending, and pump hands them to update along with the state
// w, runs the tasks that come back, queues what those deliver and calls view.sync so the widgets
// match w again. A test therefore gives input through QTest or send, pumps, and only then checks w
// and the widgets, which it looks up by object name. Input without a pump leaves the message
// waiting. StoreRowsTest builds on this for the store list, where a redraw may also come later by
// itself, so those checks wait with QTRY_COMPARE_WITH_TIMEOUT.
class AutomationsViewTest : public AutomationsWindowTest {
 protected:
  AutomationsViewTest() : view([this](Message m) { pending.push_back(std::move(m)); }) {
    test::qt_app();
    view.resize(1024, 768);
    view.show();
    view.sync(w);
  }
  // Runs what the view sent, then brings the view up to date, as the
  // application's loop does.
  void pump() {
    // The bound of ten rounds keeps messages that go on causing messages from hanging the test;
    // what is left stays in pending for the next pump. With nothing pending the loop is skipped
    // and the view is not synced.
    for (int round = 0; round < 10 && !pending.empty(); ++round) {
      // The batch is taken out first because update, a focus change or sync can make the view push
      // into pending, which would invalidate the iterators of a loop running over it. The clear
      // gives the moved-from vector a known empty state.
      auto batch = std::move(pending);
      pending.clear();
      for (auto& m : batch) {
        auto out = update(w, std::move(m));
        auto run = test::run_task(std::move(out.task));
        for (auto& more : run.messages) {
          // ClearToast is dropped, or a toast would be gone again before a test could read it.
          if (!holds<message::ClearToast>(more)) pending.push_back(std::move(more));
        }
        for (auto& command : run.commands) {
          // The command names its input by object name; when no such widget exists the focus stays
          // where it is.
          if (const auto* focus = std::get_if<window_kit::window_command::FocusInput>(&command.command)) {
            if (auto* input = view.findChild<QWidget*>(QString::fromStdString(focus->input))) input->setFocus();
          }
        }
      }
      // Syncing after every round lets the next round's messages meet widgets that already show
      // this round's state.
      view.sync(w);
    }
    // Runs the events Qt has queued. Messages they raise wait for the next pump.
    QApplication::processEvents();
  }
  void send(Message m) {
    pending.push_back(std::move(m));
    pump();
  }
  template <class T = QWidget>
  T* find(const char* name) {
    // Several widgets can carry one name while replaced ones await deletion, so hidden ones are
    // passed over. isVisibleTo asks about visibility relative to the view, which does not depend
    // on the window really being on screen. The result is null when nothing visible matches.
    for (auto* widget : view.findChildren<T*>(QString::fromLatin1(name))) {
      if (widget->isVisibleTo(&view)) return widget;
    }
    return nullptr;
  }
  // Widgets a rebuild replaced are hidden at once and deleted later.
  int count(const char* name) {
    int n = 0;
    for (auto* widget : view.findChildren<QWidget*>(QString::fromLatin1(name))) n += widget->isVisibleTo(&view) ? 1 : 0;
    return n;
  }
  std::size_t palette_size() { return palette::palette_items(w).size(); }
  std::vector<std::string> crumbs() {
    std::vector<std::string> out;
    for (auto* l : view.findChildren<QLabel*>(QStringLiteral("crumb"))) {
      if (l->isVisibleTo(&view)) out.push_back(l->text().toStdString());
    }
    return out;
  }

  // The application exists before the first widget.
  bool app_ready = (test::qt_app(), true);
  // Declared before view so that it is built first and destroyed last: the view's callback pushes
  // into it.
  std::vector<Message> pending;
  view::AutomationsView view;
};

TEST_F(AutomationsViewTest, TypingKeepsTheFieldItsFocusAndCursor) {
  send(message::NewAlias{});
  auto* name = find<QLineEdit>("automations-name");
  ASSERT_NE(name, nullptr);
  view.activateWindow();
  name->setFocus();
  QTest::keyClicks(name, "kk");
  pump();
  // With the cursor at 1 in "kk", typing x gives "kxk" and cursor 2. A sync that called setText
  // again would throw the cursor to the end, at 3.
  name->setCursorPosition(1);
  QTest::keyClicks(name, "x");
  pump();
  EXPECT_EQ(find<QLineEdit>("automations-name"), name);  // the same widget, not a rebuilt one
  EXPECT_EQ(name->text(), "kxk");
  EXPECT_EQ(name->cursorPosition(), 2);
  EXPECT_EQ(draft().name, "kxk");
  EXPECT_TRUE(w.editor_dirty);

  auto* code = find<QPlainTextEdit>("automations-code");
  ASSERT_NE(code, nullptr);
  code->setFocus();
  QTest::keyClicks(code, "kill $1");
  pump();
  QTest::keyClick(code, Qt::Key_Backspace);
  for (const QChar c : QStringLiteral("2 é")) {
    // Key code 0 makes the event carry just its text, so é, which has no ASCII key, arrives as
    // typed text. After the Backspace the code is "kill $", and these three characters make it
    // "kill $2 é".
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(code, &press);
  }
  pump();
  EXPECT_EQ(w.code.text, "kill $2 é");
  EXPECT_EQ(find<QPlainTextEdit>("automations-code"), code);
}

TEST_F(AutomationsViewTest, TheTesterAnswersAsYouType) {
  send(message::NewTrigger{});
  auto* pattern = find<QLineEdit>("automations-trigger-pattern-0");
  ASSERT_NE(pattern, nullptr);
  QTest::keyClicks(pattern, "^(\\w+) arrives\\.$");
  auto* sample = find<QLineEdit>("automations-tester-input");
  QTest::keyClicks(sample, "Goblin arrives.");
  pump();
  // The label is looked up anew after each pump, since a sync may have put another widget in its
  // place.
  EXPECT_EQ(find<QLabel>("tester-status")->text(), "Would fire");
  sample->clear();
  QTest::keyClicks(sample, "Goblin leaves.");
  pump();
  EXPECT_EQ(find<QLabel>("tester-status")->text(), "No match");
  pattern->setText({});
  // The group is never closed, so the pattern cannot compile, and that outranks the sample still
  // standing in the other field.
  QTest::keyClicks(pattern, "(unclosed");
  pump();
  EXPECT_EQ(find<QLabel>("tester-status")->text(), "Invalid pattern");
  EXPECT_TRUE(find("error-bar"));
}

TEST_F(AutomationsViewTest, ThePaletteOpensWithCtrlPFiltersAndJumps) {
  put("kk", alias("^kk (.+)$", "combat"));
  pump();
  view.activateWindow();
  QTest::keyClick(&view, Qt::Key_P, Qt::ControlModifier);
  pump();
  ASSERT_TRUE(w.palette_open);
  auto* input = find<QLineEdit>("automations-palette-input");
  ASSERT_NE(input, nullptr);
  QTest::keyClicks(input, "kk");
  pump();
  // With nothing selected there are no Move entries for kk, so the query leaves the script's own
  // row, and Return runs that one.
  EXPECT_EQ(count("palette-row"), 1);
  QTest::keyClick(input, Qt::Key_Return);
  pump();
  EXPECT_FALSE(w.palette_open);
  EXPECT_EQ(crumbs(), (std::vector<std::string>{"combat", "kk"}));
  EXPECT_EQ(find<QLineEdit>("automations-name")->text(), "kk");
}

TEST_F(AutomationsViewTest, DeletingAScriptAsksFirst) {
  put("kk", alias("^kk$"));
  send(message::OpenScript{{"kk", std::nullopt}});
  send(message::SaveOpen{});
  // The first click only sets confirm_delete and the script stays in the tree; the second, on the
  // button looked up again, removes it.
  QTest::mouseClick(find<QPushButton>("save-bar-delete"), Qt::LeftButton);
  pump();
  EXPECT_TRUE(w.confirm_delete);
  EXPECT_TRUE(model::find_script(w.scripts, "kk"));
  QTest::mouseClick(find<QPushButton>("save-bar-delete"), Qt::LeftButton);
  pump();
  EXPECT_FALSE(model::find_script(w.scripts, "kk"));
  EXPECT_EQ(w.toast, "Deleted kk.");
  EXPECT_EQ(find<QLabel>("automations-toast-text")->text(), "Deleted kk.");
}

TEST_F(AutomationsViewTest, ThePalettesKeysWorkWhereverTheFocusIs) {
  put("kk", alias("^kk$"));
  send(message::OpenPalette{});
  // Takes the focus off the palette's input, so the keys below reach the view itself.
  view.setFocus();
  QTest::keyClick(&view, Qt::Key_Up);
  pump();
  // Up from entry 0 wraps round to the last entry.
  EXPECT_EQ(w.palette_active, palette_size() - 1);
  QTest::keyClick(&view, Qt::Key_Escape);
  pump();
  EXPECT_FALSE(w.palette_open);
  EXPECT_FALSE(find("automations-palette"));
}

TEST_F(AutomationsViewTest, TheUnsavedBarShowsWhileANavigationWaits) {
  put("kk", alias("^kk$"));
  send(message::OpenScript{{"kk", std::nullopt}});
  QTest::keyClicks(find<QLineEdit>("automations-pattern"), " changed");
  pump();
  // A changed draft alone does not bring up the bar; it appears once the click on crumb-root asks
  // to leave. Keeping the draft drops that navigation, so the crumbs still read kk.
  EXPECT_FALSE(find("unsaved-bar"));
  QTest::mouseClick(find<QPushButton>("crumb-root"), Qt::LeftButton);
  pump();
  ASSERT_TRUE(find("unsaved-bar"));
  QTest::mouseClick(find<QPushButton>("unsaved-keep"), Qt::LeftButton);
  pump();
  EXPECT_FALSE(find("unsaved-bar"));
  EXPECT_EQ(crumbs(), (std::vector<std::string>{"kk"}));
}

// The value rows of the store, as the list paints them.
class StoreRowsTest : public AutomationsViewTest {
 protected:
  // Null until the store is open. texts turns that into an empty list, while click_row needs the
  // list to be there and i to be one of its rows.
  view_kit::RowList* values() { return find<view_kit::RowList>("store-values"); }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    if (auto* list = values()) {
      for (std::size_t i = 0; i < list->size(); ++i) out.push_back(list->row_text(i).toStdString());
    }
    return out;
  }
  void click_row(std::size_t i) {
    // Rows are not widgets of their own, so the click goes to the list at the middle of the row's
    // rectangle.
    QTest::mouseClick(values(), Qt::LeftButton, {}, values()->row_rect(i).center());
    pump();
  }
};

TEST_F(StoreRowsTest, StoreRowsStopAtTwoHundredChildrenAndFold) {
  std::vector<store::Node> items;
  for (int i = 0; i < 250; ++i) items.push_back(store::Node::unsigned_number(static_cast<std::uint64_t>(i)));
  auto snapshot = std::make_shared<store::CatalogueSnapshot>();
  snapshot->producers.push_back({"user", store::Node::array(std::move(items)), {}});
  send(message::OpenStore{});
  send(message::CatalogueUpdated{snapshot});
  auto rows = texts();
  // One row for the container, 200 children and the closing note make 202. The container is row 0,
  // so child 199 sits at row 200.
  ASSERT_EQ(rows.size(), 202U);
  EXPECT_EQ(rows[0], "user [250]");
  EXPECT_EQ(rows[1], "0");
  EXPECT_EQ(rows[200], "199");
  EXPECT_EQ(rows[201], "… 50 more not shown");
  // Only a container reacts; the top one folds at once.
  click_row(1);
  EXPECT_EQ(texts().size(), 202U);
  click_row(0);
  EXPECT_EQ(texts(), (std::vector<std::string>{"user [250]"}));

  // Twenty open lists of 200: past its limit the scene counts rows.
  auto wide = store::ObjectNode::make();
  bool collided = false;
  for (int list = 0; list < 20; ++list) {
    std::vector<store::Node> many(200, store::Node::boolean(true));
    wide->put("list" + std::to_string(list), store::Node::array(std::move(many)), collided);
  }
  auto big = std::make_shared<store::CatalogueSnapshot>();
  big->producers.push_back({"gmcp", store::Node::object(std::move(wide)), {}});
  send(message::CatalogueUpdated{big});
  // A snapshot right after another waits for the scene's next redraw.
  QTRY_COMPARE_WITH_TIMEOUT(texts().front(), std::string("gmcp {20}"), 2000);
  rows = texts();
  // Fully open this would be 1 + 20 + 20 * 200 = 4021 rows. The list stops at 1500 and adds a
  // note, hence 1501 rows, and the note counts 4021 - 1500 = 2521. The fold made on "user" has no
  // effect here, as this producer is "gmcp".
  EXPECT_EQ(rows.size(), 1501U);
  EXPECT_EQ(rows.back(), "… 2521 more rows not shown; fold a container to see the ones below it");
}

TEST_F(StoreRowsTest, SnapshotsAreDrawnAFewTimesASecondAndAgesMoveOn) {
  const auto now = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  // Every snapshot shares the one value of now, so the sample's stamp stays the same while the
  // producer's number changes with tick.
  const auto generation = [&](int tick) {
    auto snapshot = std::make_shared<store::CatalogueSnapshot>();
    snapshot->producers.push_back({"user", store::Node::unsigned_number(static_cast<std::uint64_t>(tick)), {}});
    store::CatalogueEntryView e;
    e.producer = "user";
    e.name = std::make_shared<const std::string>("hp");
    e.count = 1;
    // The stamp lies 48.1 seconds before now, which reads as 48s. The age passes 50 seconds about
    // 1.9 seconds later, inside the 3000 ms wait at the end.
    e.samples.push_back(std::make_shared<const store::CatalogueSample>(
        store::CatalogueSample{"1", std::make_shared<const std::string>("user"), now - 48'100, false}));
    snapshot->entries.push_back(std::move(e));
    return snapshot;
  };
  send(message::OpenStore{});
  send(message::CatalogueUpdated{generation(0)});
  EXPECT_EQ(texts(), (std::vector<std::string>{"user: 0"}));
  // Twenty updates in a burst: the scene shows the last one, once, soon.
  for (int tick = 1; tick <= 20; ++tick) send(message::CatalogueUpdated{generation(tick)});
  // The sends have updated the state, but the list still shows the first snapshot until its next
  // redraw is due. The wait below runs the event loop, which lets that redraw happen and skip
  // straight to 20.
  EXPECT_EQ(texts(), (std::vector<std::string>{"user: 0"}));
  QTRY_COMPARE_WITH_TIMEOUT(texts(), (std::vector<std::string>{"user: 20"}), 2000);

  // An open scene's stamps advance with the clock, with no new snapshot.
  const auto meta = [&] { return find<QLabel>("store-sample-meta")->text().toStdString(); };
  EXPECT_EQ(meta(), "48s ago · user");
  QTRY_COMPARE_WITH_TIMEOUT(meta(), std::string("50s ago · user"), 3000);
}

}  // namespace
}  // namespace korvel::ui::automations_window
