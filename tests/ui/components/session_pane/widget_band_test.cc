// Script widgets on a pane that shows a terminal: a panel without a
// background of its own, mounted with no pane named, takes a band above the
// scrollback on the theme's background and never lies over its text, at the
// window's default and smallest sizes; a modal still covers the terminal.

#include <QApplication>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include "../../qt_app.h"
#include "../../terminal/buffer_fixtures.h"
#include "core/widgets/element.h"
#include "core/widgets/markdown.h"
#include "theme/qt_style.h"
#include "ui/components/session_pane/pane_body.h"
#include "ui/components/session_pane/session_pane_view.h"
#include "ui/script_widgets/widget_layer.h"
#include "ui/terminal/split_terminal_pane.h"

namespace korvel::ui::session_pane {
namespace {

using widgets::DynProp;
using widgets::Length;

template <class Kind>
widgets::ElementPtr element(Kind kind) {
  return std::make_shared<widgets::ElementNode>(widgets::ElementNode{std::move(kind)});
}

widgets::ElementPtr text(std::string content) {
  widgets::TextNode node;
  node.joined = std::move(content);
  return element(std::move(node));
}

// What a script gets from Column, Text and a ProgressBar with no props: no
// background anywhere, a white bar across the whole width.
widgets::ElementPtr bare_panel() {
  widgets::ProgressBarNode bar;
  bar.value = DynProp<float>::of(100.0F);
  widgets::ColumnNode column;
  column.spacing = DynProp<float>::of(4.0F);
  column.children = {text("HP 72/100   MP 40/100"), element(std::move(bar))};
  return element(std::move(column));
}

widgets::ElementPtr modal() {
  widgets::ModalNode node;
  node.child = text("Really quit?");
  return element(std::move(node));
}

QRect in(const QWidget* w, const QWidget* view) { return {w->mapTo(view, QPoint(0, 0)), w->size()}; }

struct BandTest : ::testing::Test {
  QApplication& qt = korvel::test::qt_app();
  sessions::ManagedSession session{7, std::make_shared<const std::string>("mud"), nullptr, std::nullopt};
  std::unique_ptr<SessionPaneView> view;
  PaneState state;

  BandTest() {
    session.profile_name = "hero";
    session.connected = session.ever_connected = true;
    state.session = &session;
    for (int i = 0; i < 60; ++i) {
      session.main_buffer->close_line();
      session.main_buffer->extend_line(testing::plain("A cold wind blows from the north, line " + std::to_string(i)));
    }
  }
  void show(std::uint32_t key, QSize size) {
    PaneEvents events;
    events.session = [](sessions::Message) {};
    events.toggle_hidden = [] {};
    events.drag = [] {};
    events.link = [](const lines::LinkAction&, bool, bool, bool) {};
    view = std::make_unique<SessionPaneView>(layout::PaneRef{7, key}, std::move(events));
    view->setPalette(theme::application_palette(theme::korvel()));
    view->setAutoFillBackground(true);
    view->resize(size);
    view->show();
    for (int i = 0; i < 3; ++i) {
      view->sync(state, theme::korvel());
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QApplication::processEvents();
    }
  }
};

TEST_F(BandTest, APanelWithoutBackgroundTakesABandAboveTheTextAtEverySize) {
  session::PaneDef chat;
  chat.key = 2;
  chat.name_id = 3;
  auto chat_buffer = std::make_shared<TerminalBuffer>(TerminalBuffer::new_with_max_lines(100));
  for (int i = 0; i < 40; ++i) {
    chat_buffer->close_line();
    chat_buffer->extend_line(testing::plain("Someone says hello, line " + std::to_string(i)));
  }
  session.panes.emplace(2, sessions::PaneDisplay{chat_buffer, chat});
  session.widgets.insert(R"({"kind":"user"})", "vitals", bare_panel(), std::nullopt);
  session.widgets.insert(R"({"kind":"user"})", "chat-vitals", bare_panel(), 3);
  struct Case {
    const char* what;
    std::uint32_t pane;
    QSize size;
  } cases[] = {
      {"main pane, default window", 0, {1024, 700}},
      {"main pane, smallest window", 0, {640, 330}},
      {"a pane of its own with a terminal, smallest window", 2, {320, 330}},
  };
  const QColor background = theme::to_qcolor(theme::korvel().background);
  for (const auto& c : cases) {
    show(c.pane, c.size);
    script_widgets::WidgetLayer* layer = c.pane == 0 ? view->main_body()->widget_layer() : view->other_body()->widget_layer();
    SplitTerminalPane* terminal = c.pane == 0 ? view->main_body()->terminal() : view->other_body()->terminal();
    ASSERT_TRUE(layer->isVisible()) << c.what;
    const QRect band = in(layer, view.get());
    const QRect text_room = in(terminal, view.get());
    EXPECT_GT(band.height(), 20) << c.what << ": the panel has its room";
    EXPECT_FALSE(band.intersects(text_room)) << c.what << ": the panel lies over no text";
    EXPECT_GE(text_room.height(), (band.height() + text_room.height()) / 2) << c.what << ": the text keeps most room";
    const QImage shot = view->grab().toImage();
    (void)shot.save(QString::fromLatin1("/tmp/korvel_widget_band_%1x%2_pane%3.png")
                        .arg(c.size.width())
                        .arg(c.size.height())
                        .arg(c.pane));
    // Right of the text, inside the band: the theme's background, not the
    // scrollback seen through it.
    const QPoint probe = band.topLeft() + QPoint(band.width() - 8, 4);
    EXPECT_EQ(shot.pixelColor(probe).rgb(), background.rgb()) << c.what;
  }
}

// A Markdown document is laid out on a pool thread: the band grows to it
// when it arrives, and the text below moves down with it.
TEST_F(BandTest, TheBandGrowsToAMarkdownDocumentWhenItArrives) {
  widgets::MarkdownNode md;
  md.document = widgets::intern_markdown("# Room notes\n\nThe gate is *locked*.\n\n- north: the keep\n- south: the harbour");
  session.widgets.insert(R"({"kind":"user"})", "notes", element(std::move(md)), std::nullopt);
  show(0, {640, 330});
  script_widgets::WidgetLayer* layer = view->main_body()->widget_layer();
  for (int i = 0; i < 500 && layer->height() < 60; ++i) QTest::qWait(10);
  const QRect band = in(layer, view.get());
  const QRect text_room = in(view->main_body()->terminal(), view.get());
  EXPECT_GE(band.height(), 60) << "a heading, a paragraph and two items";
  EXPECT_FALSE(band.intersects(text_room));
  (void)view->grab().save(QStringLiteral("/tmp/korvel_widget_band_markdown.png"));
}

TEST_F(BandTest, AModalStillCoversTheWholeTerminal) {
  session.widgets.insert(R"({"kind":"user"})", "ask", modal(), std::nullopt);
  show(0, {640, 330});
  const QRect layer = in(view->main_body()->widget_layer(), view.get());
  const QRect text_room = in(view->main_body()->terminal(), view.get());
  EXPECT_TRUE(layer.contains(text_room)) << "the modal dims the scrollback it asks over";
}

}  // namespace
}  // namespace korvel::ui::session_pane
