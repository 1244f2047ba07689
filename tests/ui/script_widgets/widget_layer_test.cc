// Script widgets as a pane draws them, offscreen: layout props, presses and
// dismissals reaching the messages, bound values applied in place, editor
// buffers kept across redraws, Markdown links, and the empty states.

#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <gmock/gmock.h>

#include "base/debug_quote.h"
#include "core/widgets/markdown.h"
#include "element_fixtures.h"
#include "ui/script_widgets/element_widgets.h"
#include "ui/script_widgets/rich_views.h"

namespace korvel::ui::script_widgets::testing {
namespace {

using widgets::WidgetMessage;

// QWidget::mapTo needs the layer to be an ancestor of the widget, so this holds only for widgets
// drawn inside the layer.
QRect in_layer(const QWidget* w, const QWidget* layer) { return QRect(w->mapTo(layer, QPoint(0, 0)), w->size()); }

TEST_F(LayerTest, AColumnSpacesAndPadsItsChildrenAndTheLayerShowsOnlyItsPane) {
  widgets::ColumnNode column;
  column.children = {text("one"), text("two"), text("three")};
  column.spacing = DynProp<float>::of(8.0F);
  column.padding = DynProp<float>::of(4.0F);
  mount("c", element(std::move(column)));
  mount("elsewhere", text("other pane"), 5);
  sync();
  ASSERT_TRUE(layer->isVisible());
  QLabel* one = label("one");
  QLabel* two = label("two");
  QLabel* three = label("three");
  ASSERT_TRUE(one && two && three);
  EXPECT_EQ(label("other pane"), nullptr);
  // All three rectangles are in the layer's coordinates, so the column's padding shows directly as
  // the first label's offset and the spacing as the gaps between them.
  const QRect a = in_layer(one, layer), b = in_layer(two, layer), c = in_layer(three, layer);
  EXPECT_EQ(a.topLeft(), QPoint(4, 4));
  // QRect::bottom() is the last row inside the rectangle, top + height - 1, hence the extra 1. A
  // label 16 high at y 4 has bottom 19; with 8 between them the next starts at 28, and 28 - 19 - 1
  // is 8.
  EXPECT_EQ(b.top() - a.bottom() - 1, 8);
  EXPECT_EQ(c.top() - b.bottom() - 1, 8);
  EXPECT_LT(a.width(), 200) << "a shrinking column hugs its text";

  // Nothing is mounted in between: the same tree is drawn for another pane, so what was mounted
  // for pane 5 appears and the column goes.
  sync(5);
  EXPECT_NE(label("other pane"), nullptr);
  EXPECT_EQ(label("one"), nullptr);
}

TEST_F(LayerTest, AButtonReportsEachPressOnceAndADisabledOneNothing) {
  widgets::RowNode row;
  widgets::ButtonNode live;
  live.child = text("Go");
  live.variant = widgets::ButtonVariant::Primary;
  live.on_press = widgets::Callback{kToken, function()};
  // This button gets no on_press, and that alone must make it disabled.
  widgets::ButtonNode dead;
  dead.child = text("No");
  row.children = {element(std::move(live)), element(std::move(dead))};
  row.spacing = DynProp<float>::of(10.0F);
  mount("r", element(std::move(row)));
  sync();
  auto buttons = shown<ButtonWidget>();
  ASSERT_EQ(buttons.size(), 2u);
  QTest::mouseClick(buttons[0], Qt::LeftButton);
  QTest::mouseClick(buttons[1], Qt::LeftButton);
  // Both buttons were clicked, so one message shows at once that the live one does not report
  // twice and that the other stays silent.
  ASSERT_EQ(sent.size(), 1u);
  const auto& press = std::get<WidgetMessage::Callback>(sent[0].value);
  EXPECT_EQ(press.token, kToken);
  EXPECT_TRUE(press.args.empty());
  EXPECT_EQ(buttons[1]->status(), theme::builtins::ButtonStatus::Disabled);
  // Around a label the button hugs it, with its padding.
  EXPECT_EQ(buttons[0]->height(), label("Go")->sizeHint().height() + 10);
}

TEST_F(LayerTest, AModalDimsEverythingTakesPressesAndDismissesOnlyWithAHandler) {
  mount("a", text("beneath"));
  widgets::ModalNode modal;
  modal.child = text("content");
  // The node is copied into the element, because it is mounted a second time below with a handler
  // added.
  mount("b", element(modal));
  sync();
  auto* dim = shown<ModalWidget>().at(0);
  EXPECT_EQ(dim->size(), QSize(400, 300)) << "it covers the whole layer";
  QTest::mouseClick(dim, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(sent.empty()) << "no handler: the press is taken and nothing is sent";
  // Qt passes mouse events outside a widget's mask to what lies beneath, and a widget with no mask
  // returns an empty region. The mask must therefore be set and reach every edge for the modal to
  // take all presses.
  EXPECT_EQ(layer->mask().boundingRect(), QRect(0, 0, 400, 300));

  modal.on_dismiss = widgets::Callback{kToken, function()};
  mount("b", element(modal));
  sync();
  // The modal is looked up again because the mount may have replaced the widget that dim points
  // to.
  QTest::mouseClick(shown<ModalWidget>().at(0), Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<WidgetMessage::Callback>(sent[0].value));
}

TEST_F(LayerTest, BoundValuesChangeInPlaceWithoutBuildingTheTreeAgain) {
  bool collided = false;
  // The test keeps its own reference to the cell that the label and the bar read through one
  // shared BoundProp, so a later store reaches both without touching the tree.
  auto cell = std::make_shared<store::StoreBindingCell>(*store::parse_node("120", collided));
  auto bound = std::make_shared<widgets::BoundProp>();
  bound->cell = cell;
  bound->format = "HP {}";
  widgets::ColumnNode column;
  widgets::TextNode hp;
  // The part has no literal text; what it shows comes from the binding, whose format turns 120
  // into "HP 120".
  hp.parts = {widgets::TextPart{"", bound}};
  widgets::ProgressBarNode bar;
  bar.value = DynProp<float>::of(bound, &widgets::f32_from_value);
  column.children = {element(std::move(hp)), element(std::move(bar))};
  // Without a filling column the bar would have no 400 pixels to fill: a shrinking column only
  // takes the width of its content.
  column.width = DynProp<Length>::of(Length::fill());
  mount("hp", element(std::move(column)));
  sync();
  ASSERT_NE(label("HP 120"), nullptr);
  auto* gauge = shown<BarWidget>().at(0);
  EXPECT_EQ(gauge->height(), 30);
  EXPECT_EQ(gauge->width(), 400) << "a bar fills along its axis";

  // Only the cell changes here and nothing is mounted, so the next sync has to find the new value
  // by itself.
  cell->store(*store::parse_node("75", collided));
  sync();
  EXPECT_NE(label("HP 75"), nullptr);
  // The one build is from the first sync; a second would mean that the changed value had rebuilt
  // the tree.
  EXPECT_EQ(layer->builds(), 1u);
}

TEST_F(LayerTest, AnEditorKeepsItsTextAcrossRedrawsUntilItsWidgetIsMountedAgain) {
  widgets::TextEditorNode node;
  node.key = "main\x1fnotes";
  node.token = kToken;
  node.value = "start";
  node.on_change = function();
  auto editor_element = element(std::move(node));
  mount("e", editor_element);
  sync();
  auto* editor = shown<QPlainTextEdit>().at(0);
  // Qt gives a widget the keyboard focus only while its window is active, so the activation comes
  // first.
  host->activateWindow();
  editor->setFocus();
  // A new editor's cursor stands at the start, where the typing would give " typedstart".
  editor->moveCursor(QTextCursor::End);
  QTest::keyClicks(editor, " typed");
  EXPECT_EQ(editor->toPlainText(), "start typed");
  ASSERT_FALSE(sent.empty());
  // Typing may send several messages, so the last one is read. It names the buffer by its key and
  // the text is then fetched from the store.
  const auto& action = std::get<WidgetMessage::EditorAction>(sent.back().value);
  EXPECT_EQ(action.key, "main\x1fnotes");
  EXPECT_TRUE(action.edit);
  EXPECT_EQ(editors.perform(action.key, true), "start typed");

  // Another widget changes: the editor is drawn again on the same buffer.
  mount("other", text("x"));
  sync();
  EXPECT_EQ(shown<QPlainTextEdit>().at(0)->toPlainText(), "start typed");

  // The script mounts a new editor: it starts again from its value.
  widgets::TextEditorNode again;
  again.key = "main\x1fnotes";
  again.value = "start";
  // The mount id and the key are both the ones used before, so it is the new mount itself that
  // must discard "start typed".
  mount("e", element(std::move(again)));
  sync();
  EXPECT_EQ(shown<QPlainTextEdit>().at(0)->toPlainText(), "start");
}

// A session's store goes when the session does, while its panels' widgets
// are released later: an editor in a scrolling column is laid out and drawn
// again after that on its own buffer.
TEST_F(LayerTest, AnEditorOutlivesTheStoreOfItsSession) {
  // The store is the test's own and not the fixture's, so that it can be destroyed while the
  // layer's widgets live on.
  auto store = std::make_unique<TextEditorStore>();
  widgets::TextEditorNode node;
  node.key = "main\x1fnotes";
  node.token = kToken;
  node.value = "one\ntwo";
  widgets::ColumnNode column;
  column.children = {text("Notes"), element(std::move(node))};
  widgets::ScrollableNode scrollable;
  scrollable.child = element(std::move(column));
  widgets::ContainerNode container;
  container.child = element(std::move(scrollable));
  mount("panel", element(std::move(container)));
  // The layer is synced directly in order to hand it this store. It gets a bare pointer, which
  // does not keep the store alive.
  layer->sync(root.snapshot(), 0, theme, store.get(), [this](widgets::WidgetMessage m) { sent.push_back(std::move(m)); });
  settle();
  ASSERT_EQ(shown<QPlainTextEdit>().size(), 1u);
  store.reset();
  // Each new size forces another layout of the editor inside its scroll area, now with the store
  // gone.
  for (const QSize size : {QSize(300, 200), QSize(400, 300), QSize(120, 90)}) {
    host->resize(size);
    layer->setGeometry(QRect(QPoint(), size));
    settle();
  }
  auto* editor = shown<QPlainTextEdit>().at(0);
  EXPECT_EQ(editor->toPlainText(), "one\ntwo");
  QTest::keyClicks(editor, "!");
  // "one\ntwo" has 7 characters, so the typed one makes 8 and shows that the editor still accepts
  // input.
  EXPECT_EQ(editor->toPlainText().size(), 8);
}

// The text reaches the script with the line endings it was given, and a
// line the user adds takes the ending of the line it splits.
TEST_F(LayerTest, AnEditorKeepsTheLineEndingsOfItsText) {
  // QPlainTextEdit gives back plain \n for every line break, so the endings have to be remembered
  // beside the text. The values mix \r\n, lone \r and lone \n, and put them next to each other
  // where a pair could be split or joined wrongly, as in "\r\r\n".
  for (const char* value : {"a\r\nb\rc\n\rd\ne", "", "\r\n", "one\r\n", "\r\r\n", "\n\r\n"}) {
    // A new store for each value keeps key "k" from finding the buffer of the value before.
    TextEditorStore store;
    EXPECT_EQ(text_with_endings(*store.buffer("k", value, true)), value) << text::debug_quote(value);
  }
  widgets::TextEditorNode node;
  // The literal is split because a hex escape takes every hex digit that follows: in "\x1fcrlf"
  // the c would become part of the escape.
  const std::string key = std::string("main\x1f") + "crlf";
  node.key = key;
  node.token = kToken;
  node.value = "one\r\ntwo\rthree";
  node.on_change = function();
  mount("e", element(std::move(node)));
  sync();
  auto* editor = shown<QPlainTextEdit>().at(0);
  host->activateWindow();
  editor->setFocus();
  // The cursor starts in the first line, so the character lands after "one" and before its \r\n.
  editor->moveCursor(QTextCursor::EndOfLine);
  QTest::keyClicks(editor, "!");
  EXPECT_EQ(editors.perform(key, true), "one!\r\ntwo\rthree");
  // The cursor steps back in front of the "!", so Return splits "one!" into "one" and "!". That
  // line ended in \r\n, and both halves now do.
  QTest::keyClick(editor, Qt::Key_Left);
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(editors.perform(key, true), "one\r\n!\r\ntwo\rthree");
  // The last line has no ending to hand on. The expected text shows the new break taking the \r
  // that closes the line above it, "two".
  editor->moveCursor(QTextCursor::End);
  QTest::keyClick(editor, Qt::Key_Return);
  QTest::keyClicks(editor, "four");
  EXPECT_EQ(editors.perform(key, true), "one\r\n!\r\ntwo\rthree\rfour");
}

TEST_F(LayerTest, AMarkdownLinkSendsItsOwnDestinationAndNothingWithoutAHandler) {
  widgets::MarkdownNode md;
  md.token = kToken;
  md.document = widgets::intern_markdown("# Exits\n<go north> or [flee](<flee>)");
  md.on_link = function();
  mount("m", element(md));
  sync();
  ASSERT_EQ(shown<MarkdownView>().size(), 1u);
  MarkdownView* doc = shown<MarkdownView>().at(0);
  EXPECT_THAT(doc->html().toStdString(), ::testing::HasSubstr("font-size:32px"));
  // Links are addressed by their position, counted from 0: index 1 is "flee", the second one.
  // Index 9 is past the end, and the third call passes a command where a link address belongs, so
  // neither may send.
  doc->activate_link(QStringLiteral("korvel-link:1"));
  doc->activate_link(QStringLiteral("korvel-link:9"));
  doc->activate_link(QStringLiteral("go north;kill guard"));
  ASSERT_EQ(sent.size(), 1u) << "only the document's own links send";
  EXPECT_EQ(std::get<WidgetMessage::Callback>(sent[0].value).args, std::vector<std::string>{"flee"});

  md.on_link.reset();
  mount("m", element(md));
  sync();
  for (auto* v : shown<MarkdownView>()) v->activate_link(QStringLiteral("korvel-link:0"));
  // One message is left from the first half. Without a handler the activation still sends one, but
  // of the Ignored kind, which carries no callback.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<WidgetMessage::Ignored>(sent[1].value));
}

// The document is read on a pool thread and shown when it comes back; a
// click on its link, by the user's pointer, sends that link.
TEST_F(LayerTest, AMarkdownDocumentArrivesFromThePoolAndItsLinkTakesAClick) {
  widgets::MarkdownNode md;
  md.token = kToken;
  md.document = widgets::intern_markdown("# Exits\n\nRun: [flee](<flee>)");
  md.on_link = function();
  mount("m", element(md));
  sync();
  ASSERT_EQ(shown<MarkdownView>().size(), 1u);
  MarkdownView* doc = shown<MarkdownView>().at(0);
  // qWait runs the event loop, which lets the finished document be delivered to the view. The wait
  // ends after about 5 seconds, 500 turns of 10 ms, so a lost document fails the test instead of
  // hanging it.
  for (int i = 0; i < 500 && !doc->ready(); ++i) QTest::qWait(10);
  ASSERT_TRUE(doc->ready());
  settle();
  EXPECT_GT(doc->height(), 40) << "a heading and a paragraph";
  std::optional<QPoint> on_link;
  // Where the link falls depends on the fonts, so the pointer is moved over a 3-pixel grid until
  // the cursor turns into a hand.
  for (int y = 0; y < doc->height() && !on_link; y += 3) {
    for (int x = 0; x < std::min(doc->width(), 200) && !on_link; x += 3) {
      QTest::mouseMove(doc, {x, y});
      if (doc->cursor().shape() == Qt::PointingHandCursor) on_link = QPoint(x, y);
    }
  }
  ASSERT_TRUE(on_link) << "the link shows where the pointer can reach it";
  // This point lies in the top left corner, on the heading, away from the link found above.
  QTest::mouseClick(doc, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_TRUE(sent.empty()) << "a click beside the link sends nothing";
  QTest::mouseClick(doc, Qt::LeftButton, {}, *on_link);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<WidgetMessage::Callback>(sent[0].value).args, std::vector<std::string>{"flee"});
}

// A document in a Scrollable is shown whole, when it arrives after the area
// was laid out, and on what lies beneath the layer (the terminal), not on a
// panel of the palette's window colour that the theme's light text cannot
// be read on.
TEST_F(LayerTest, AScrollableShowsItsDocumentWholeOverTheTerminal) {
  const QColor terminal_colour(10, 12, 14);
  // The palette gets a colour of its own, so that a single pixel of it in the picture betrays a
  // background painted by the scroll area.
  const QColor window_colour(230, 230, 230);
  QPalette light = host->palette();
  light.setColor(QPalette::Window, window_colour);
  host->setPalette(light);
  auto* terminal = new QWidget(host.get());
  QPalette dark = terminal->palette();
  dark.setColor(QPalette::Window, terminal_colour);
  terminal->setPalette(dark);
  // A child widget does not paint its palette's window colour unless asked to, and without it
  // there would be no terminal pixels to count.
  terminal->setAutoFillBackground(true);
  terminal->setGeometry(0, 0, 400, 300);
  terminal->show();
  // The terminal was created after the layer and would otherwise cover it.
  terminal->lower();

  widgets::MarkdownNode md;
  md.token = kToken;
  md.document = widgets::intern_markdown("# Notes\n\nThe north gate is shut at night.");
  widgets::ScrollableNode scroll;
  scroll.child = element(md);
  mount("s", element(std::move(scroll)));
  sync();
  ASSERT_EQ(shown<MarkdownView>().size(), 1u);
  for (int i = 0; i < 500 && !shown<MarkdownView>().at(0)->ready(); ++i) QTest::qWait(10);
  settle();
  const auto* area = shown<QScrollArea>().at(0);
  const auto* doc = shown<MarkdownView>().at(0);
  // The document's height depends on how its text wraps, so it is asked for at the width the
  // viewport really has.
  EXPECT_GE(area->viewport()->height(), doc->heightForWidth(area->viewport()->width()))
      << "the area grows to the document that arrived after it was laid out";
  // The picture is taken of the host, so the area's rectangle is converted to the host's
  // coordinates. Using them as image pixels relies on a device pixel ratio of 1.
  const QRect where(area->mapTo(host.get(), QPoint(0, 0)), area->size());
  const QImage shot = host->grab().toImage();
  int terminal_pixels = 0, window_pixels = 0;
  for (int y = where.top(); y <= where.bottom(); y += 2) {
    for (int x = where.left(); x <= where.right(); x += 2) {
      const QColor c = shot.pixelColor(x, y);
      // Each comparison adds 0 or 1. Text and its smoothed edges have other colours and count as
      // neither.
      terminal_pixels += c == terminal_colour;
      window_pixels += c == window_colour;
    }
  }
  // One sampled pixel of the window colour is too many, while the terminal only has to show
  // through somewhere.
  EXPECT_EQ(window_pixels, 0);
  EXPECT_GT(terminal_pixels, 0);
}

// Qt's rich text has no <del> and no form fields: what the document marks
// reaches the label in markup Qt draws.
TEST_F(LayerTest, StrikethroughTaskBoxesAndTablesReachTheLabelInMarkupQtDraws) {
  struct Case {
    const char* source;
    const char* shown;
    const char* absent;
  } cases[] = {
      {"~~old quest~~ done", "<s>old quest</s>", "<del>"},
      {"- [x] fed the cat", "\u2611 fed the cat", "<input"},
      {"- [ ] slept", "\u2610 slept", "<input"},
      {"| hp | sp |\n|---|---|\n| 10 | 4 |", "<table cellspacing=\"0\" cellpadding=", "<table>"},
  };
  for (const auto& c : cases) {
    widgets::MarkdownNode md;
    md.token = kToken;
    md.document = widgets::intern_markdown(c.source);
    // Every case is mounted under the same id and replaces the one before, which is why exactly
    // one view is expected each time.
    mount("m", element(md));
    sync();
    ASSERT_EQ(shown<MarkdownView>().size(), 1u) << c.source;
    const MarkdownView* doc = shown<MarkdownView>().at(0);
    EXPECT_THAT(doc->html().toStdString(), ::testing::HasSubstr(c.shown)) << c.source;
    // The table case looks for the bare tag with its closing bracket, so a table tag that carries
    // attributes does not match it.
    EXPECT_THAT(doc->html().toStdString(), ::testing::Not(::testing::HasSubstr(c.absent))) << c.source;
  }
}

TEST_F(LayerTest, EmptyStatesSayWhatIsMissing) {
  sync();
  EXPECT_FALSE(layer->isVisible()) << "no widgets: nothing over the terminal";
  widgets::ColumnNode column;
  column.children = {element(widgets::TextEditorNode{}), element(widgets::MapViewNode{})};
  mount("c", element(std::move(column)));
  // With false as the second argument neither node can show its real content, and each must put
  // its own notice in its place.
  sync(0, false);
  EXPECT_NE(label(kTextEditorUnavailable), nullptr);
  EXPECT_NE(label(kMapNoMapper), nullptr);
}

}  // namespace
}  // namespace korvel::ui::script_widgets::testing
