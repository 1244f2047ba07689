// The region helper: parts rebuilt only for a new key, and live inputs set
// in place without taking the user's focus, cursor or selection.

#include "ui/view_kit/region.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QVBoxLayout>

#include "ui/qt_app.h"

namespace korvel::ui::view_kit {
namespace {

// The rows form one sequence, not separate cases: each expectation depends on the key the rows
// before it left in the region, so moving or inserting a row can change the ones after it.
TEST(RegionTest, RebuildsOnlyWhenTheKeyChanges) {
  // One region through a run of steps; each row says whether it rebuilt.
  enum class Step { Update, Assume, Reset };
  // rebuilt is false for Assume and Reset as well, since neither may run a builder; key is not
  // read for Reset.
  struct Row {
    Step step;
    std::string key;
    bool rebuilt;
    const char* why;
  };
  const Row rows[] = {
      {Step::Update, "a", true, "the first update always builds"},
      {Step::Update, "a", false, "same key"},
      {Step::Update, "b", true, "new key"},
      {Step::Update, "a", true, "an earlier key is a change too"},
      {Step::Reset, "", false, ""},
      {Step::Update, "a", true, "after a reset the same key builds again"},
      {Step::Assume, "c", false, ""},
      {Step::Update, "c", false, "assumed as shown"},
      {Step::Update, "", true, "an empty key is a key"},
  };
  Region<std::string> region;
  int builds = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    const int before = builds;
    switch (row.step) {
      case Step::Update:
        EXPECT_EQ(region.update(row.key, [&] { ++builds; }), row.rebuilt);
        break;
      case Step::Assume:
        region.assume(row.key);
        break;
      case Step::Reset:
        region.reset();
        break;
    }
    // Counted apart from update's return value, so a builder that ran twice, or ran while update
    // reported false, is caught too.
    EXPECT_EQ(builds - before, row.rebuilt ? 1 : 0);
  }
}

TEST(RegionTest, ComparesAViewOfTheStateAndTakesTheKeyBeforeRebuilding) {
  Region<std::string> region;
  int builds = 0;
  const std::string state = "hero";
  // A rebuild that shows the view again with the same state, as a press
  // handled inside a rebuild might.
  const auto rebuild = [&] {
    ++builds;
    // This is false only because the outer update stores its key before it calls the builder.
    // Stored afterwards, the key would still look new here and the inner builder would run as
    // well.
    EXPECT_FALSE(region.update(std::string_view(state), [&] { ++builds; }));
  };
  EXPECT_TRUE(region.update(std::string_view(state), rebuild));
  // A view of other memory with the same characters: keys are compared by content, not by address.
  EXPECT_FALSE(region.update(std::string_view("hero"), [&] { ++builds; }));
  EXPECT_EQ(builds, 1);
}

TEST(RegionTest, AReplacedWidgetTakesTheOldOnesPlaceAndShowsAtOnce) {
  korvel::test::qt_app();
  QWidget holder;
  auto* column = new QVBoxLayout(&holder);
  column->addWidget(new QLabel("below"));
  // The holder is visible before any replacement, since a child can only be visible when its
  // parent is.
  holder.show();

  QWidget* shown = nullptr;
  auto* first = new QLabel("first");
  // shown is still null here, so there is nothing to take out; the call inserts the label and
  // points shown at it.
  replace_widget(column, shown, first, 0);
  EXPECT_EQ(shown, first);
  EXPECT_EQ(column->indexOf(first), 0) << "placed at the index asked for";
  EXPECT_TRUE(first->isVisible()) << "shown now, not when the layout gets round to it";

  // A QPointer turns null when its widget is destroyed, so the checks below can ask whether the
  // old label still exists without touching freed memory.
  QPointer<QWidget> old = first;
  auto* second = new QLabel("second");
  replace_widget(column, shown, second, 0);
  EXPECT_EQ(shown, second);
  EXPECT_EQ(column->indexOf(second), 0);
  EXPECT_EQ(column->count(), 2) << "the old item left the layout";
  EXPECT_TRUE(second->isVisible());
  ASSERT_FALSE(old.isNull()) << "deleted later: it may be sending the signal being handled";
  EXPECT_FALSE(old->isVisible());
  // No event loop runs in this test, so the pending deletion is delivered by hand.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(old.isNull());
}

// A line edit's cursor and selection: the anchor is where the selection
// began, the cursor where it ends (equal when nothing is selected).
struct Caret {
  int anchor, cursor;
  friend bool operator==(const Caret&, const Caret&) = default;
};

// QLineEdit offers no anchor, so it is worked out as the end of the selection where the cursor is
// not: with 1 to 4 selected and the cursor at 1, the result is {4, 1}. The early return is needed
// because selectionStart gives -1 when nothing is selected.
Caret caret_of(const QLineEdit& input) {
  if (!input.hasSelectedText()) return {input.cursorPosition(), input.cursorPosition()};
  const int start = input.selectionStart();
  const int end = input.selectionEnd();
  return {input.cursorPosition() == start ? end : start, input.cursorPosition()};
}

Caret caret_of(const QPlainTextEdit& editor) { return {editor.textCursor().anchor(), editor.textCursor().position()}; }

// A negative length selects leftwards: {4, 1} becomes setSelection(4, -3) and leaves the cursor at
// 1. A length of 0 only moves the cursor.
void place(QLineEdit& input, Caret caret) { input.setSelection(caret.anchor, caret.cursor - caret.anchor); }

// The first setPosition moves anchor and cursor together, the second moves the cursor alone, so
// their order matters. textCursor returns a copy, which has no effect on the editor until it is
// set back.
void place(QPlainTextEdit& editor, Caret caret) {
  QTextCursor cursor = editor.textCursor();
  cursor.setPosition(caret.anchor);
  cursor.setPosition(caret.cursor, QTextCursor::KeepAnchor);
  editor.setTextCursor(cursor);
}

// One call of set_live_text: the input holds before with its caret placed, receives value, and
// must end with the expected caret. In every row value differs from before, so the tests can
// expect true from each call.
struct LiveCase {
  QString before;
  Caret caret;
  QString value;
  Caret expected;
  const char* why;
};

// Every row for both kinds of input; line breaks only where the row says.
const LiveCase kLiveCases[] = {
    {"hello", {2, 2}, "hello world", {2, 2}, "the cursor stays where the user left it"},
    {"hello", {1, 4}, "help me", {1, 4}, "a selection stays"},
    {"hello", {4, 1}, "help me", {4, 1}, "a selection made leftwards stays leftwards"},
    {"hello world", {11, 11}, "hi", {2, 2}, "a cursor past the new end goes to the end"},
    {"hello world", {3, 9}, "hi", {2, 2}, "so does a selection past it"},
    {"hello", {5, 5}, "", {0, 0}, "emptied"},
    {"h\u00e9llo", {2, 2}, "h\u00e9llo!", {2, 2}, "positions count characters, not bytes"},
};

// Puts both kinds of input in a real window. The window has to be active, because hasFocus is
// false for a widget in an inactive one; if activation fails, the fatal assertion in SetUp keeps
// the test body from running. The layout hands both inputs to window_, which deletes them, so the
// raw pointers own nothing.
class LiveTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto* column = new QVBoxLayout(&window_);
    column->addWidget(line_ = new QLineEdit);
    column->addWidget(editor_ = new QPlainTextEdit);
    window_.show();
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  }

  // The application comes first: the window below is made with the fixture.
  QApplication& app_ = korvel::test::qt_app();
  QWidget window_;
  QLineEdit* line_ = nullptr;
  QPlainTextEdit* editor_ = nullptr;
};

TEST_F(LiveTextTest, ALineEditKeepsFocusCursorAndSelection) {
  for (const LiveCase& c : kLiveCases) {
    SCOPED_TRACE(c.why);
    line_->setText(c.before);
    line_->setFocus();
    place(*line_, c.caret);
    // Made after the text and caret are in place, so that it counts only what set_live_text
    // causes.
    QSignalSpy edited(line_, &QLineEdit::textEdited);
    EXPECT_TRUE(set_live_text(line_, c.value));
    EXPECT_EQ(line_->text(), c.value);
    EXPECT_EQ(caret_of(*line_), c.expected);
    EXPECT_TRUE(line_->hasFocus());
    EXPECT_EQ(edited.count(), 0) << "the state's value is no typing of the user's";
  }
}

TEST_F(LiveTextTest, APlainTextEditKeepsFocusAndCursorAndTellsNoOne) {
  for (const LiveCase& c : kLiveCases) {
    SCOPED_TRACE(c.why);
    editor_->setPlainText(c.before);
    editor_->setFocus();
    place(*editor_, c.caret);
    // Unlike a line edit's textEdited, this signal also fires for changes made by code, so a count
    // of 0 means the new text was set without announcing it.
    QSignalSpy changed(editor_, &QPlainTextEdit::textChanged);
    EXPECT_TRUE(set_live_text(editor_, c.value));
    EXPECT_EQ(editor_->toPlainText(), c.value);
    EXPECT_EQ(caret_of(*editor_), c.expected);
    EXPECT_TRUE(editor_->hasFocus());
    EXPECT_EQ(changed.count(), 0);
  }
  // Lines count one position for each break.
  editor_->setPlainText("north\nsouth");
  // The break after "north" is position 5 and "south" starts at 6, so 7 to 9 selects "ou".
  place(*editor_, {7, 9});
  EXPECT_TRUE(set_live_text(editor_, "north\nsouth\neast"));
  EXPECT_EQ(caret_of(*editor_), (Caret{7, 9}));
}

TEST_F(LiveTextTest, AnUnchangedValueTouchesNothing) {
  line_->setText("hero");
  line_->setFocus();
  place(*line_, {3, 1});
  // Has to follow setText, which clears the flag.
  line_->setModified(true);
  editor_->setPlainText("hero\n$PASSWORD");
  place(*editor_, {2, 7});
  auto* label = new QLabel("Saved", &window_);
  QSignalSpy line_changed(line_, &QLineEdit::textChanged);
  QSignalSpy editor_changed(editor_, &QPlainTextEdit::textChanged);
  // Catches a version that sets the same text again and then restores the cursor: the caret would
  // end up right, but it would have moved on the way.
  QSignalSpy editor_moved(editor_, &QPlainTextEdit::cursorPositionChanged);

  EXPECT_FALSE(set_live_text(line_, "hero"));
  EXPECT_FALSE(set_live_text(editor_, "hero\n$PASSWORD"));
  EXPECT_FALSE(set_live_text(label, "Saved"));

  EXPECT_EQ(line_changed.count(), 0);
  EXPECT_EQ(caret_of(*line_), (Caret{3, 1}));
  EXPECT_TRUE(line_->isModified()) << "setText would clear the flag";
  EXPECT_EQ(editor_changed.count(), 0);
  EXPECT_EQ(editor_moved.count(), 0);
  EXPECT_EQ(caret_of(*editor_), (Caret{2, 7}));
  EXPECT_TRUE(line_->hasFocus());

  EXPECT_TRUE(set_live_text(label, "Password saved"));
  EXPECT_EQ(label->text(), "Password saved");
  // A page without the input: nothing to set.
  EXPECT_FALSE(set_live_text(static_cast<QLineEdit*>(nullptr), "x"));
  // The cast chooses the kind of widget, which a bare nullptr could not do.
  EXPECT_FALSE(set_live_text(static_cast<QLabel*>(nullptr), "x"));
}

}  // namespace
}  // namespace korvel::ui::view_kit
