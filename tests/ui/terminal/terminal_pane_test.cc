#include "ui/terminal/terminal_pane.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>

#include "ui/palette_scope.h"
#include "ui/terminal/buffer_fixtures.h"
#include "ui/terminal/pane_fixture.h"

namespace korvel::ui {
namespace {

using lines::LinkAction;
using lines::Style;
using lines::StyleColor;
using testing::click;
using testing::linked;
using testing::PaneGeometry;
using testing::plain;
using testing::send_mouse;

lines::SharedStyledLine styled(std::string text, Style style) {
  lines::StyledLine l;
  l.spans.push_back({style, 0, text.size()});
  l.text = std::move(text);
  return lines::share(std::move(l));
}

class TerminalPaneTest : public ::testing::Test {
 protected:
  void SetUp() override { geometry = PaneGeometry::current(); }

  void add(lines::SharedStyledLine line) {
    buffer.extend_line(std::move(line));
    buffer.close_line();
  }

  void show(int width, int height) {
    pane.set_buffer(&buffer);
    pane.set_selection_cell(selection);
    pane.resize(width, height);
    pane.relayout();
  }

  void copy() {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
    QApplication::sendEvent(&pane, &press);
  }

  QApplication& app = test::qt_app();  // before any widget
  PaneGeometry geometry{};
  TerminalBuffer buffer = TerminalBuffer::new_with_max_lines(1000);
  std::shared_ptr<PaneSelection> selection = std::make_shared<PaneSelection>();
  TerminalPane pane;
};

TEST_F(TerminalPaneTest, DrawsColouredLinesAtTheBottom) {
  const auto& palette = *prefs::current()->palette;
  add(styled("RED RED RED", {StyleColor::ansi(1, true), StyleColor::default_background()}));
  add(styled("on blue", {StyleColor::ansi(7, false), StyleColor::ansi(4, false)}));
  show(300, 60);
  ASSERT_EQ(pane.cache().size(), 2U);

  QImage image(pane.size(), QImage::Format_ARGB32);
  const QColor background = QColor::fromRgbF(palette.background.r, palette.background.g, palette.background.b);
  image.fill(background);
  pane.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);  // no window background

  // The highlight fills the whole row of the newest line, glyphs or not.
  EXPECT_EQ(image.pixelColor(TerminalPane::kPadding + 1, 41), QColor(0x00, 0x00, 0xaa));
  // Bright red glyphs on the row above.
  int red = 0;
  for (int y = 20; y < 40; ++y) {
    for (int x = 0; x < 300; ++x) {
      const QColor c = image.pixelColor(x, y);
      red += (c.red() > 200 && c.green() < 120 && c.blue() < 120) ? 1 : 0;
    }
  }
  EXPECT_GT(red, 20);
  // Fewer lines than fit: the top row stays empty.
  for (int x = 0; x < 300; x += 7) ASSERT_EQ(image.pixelColor(x, 10), background) << x;
  EXPECT_FALSE(pane.hit_test(QPointF(5, 10)).has_value());
  EXPECT_EQ(pane.hit_test(geometry.at(2, 60)), (BufferPosition{2, 2}));
}

// Under any palette the whole pane shows the palette's background: beside
// short lines, in empty rows and in the margin, never the window's colour.
TEST_F(TerminalPaneTest, PaletteBackgroundFillsThePaneAroundTheText) {
  testing::LightPaletteScope scope;
  const QColor background = testing::to_qcolor(scope.palette().background.with_alpha(1.0F));
  add(plain("short"));
  show(300, 60);
  QImage image(pane.size(), QImage::Format_ARGB32);
  const QColor window_grey(0x80, 0x80, 0x80);
  image.fill(window_grey);
  pane.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  const int row = 60 - TerminalPane::kPadding - 10;  // the middle of the only line
  for (const QPoint p : {QPoint(290, row), QPoint(150, 10), QPoint(299, 59), QPoint(0, row)}) {
    EXPECT_EQ(image.pixelColor(p), background) << p.x() << "," << p.y();
  }
  // The text keeps off the edge: nothing but background in the margin.
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < TerminalPane::kPadding; ++x) ASSERT_EQ(image.pixelColor(x, y), background) << x << "," << y;
  }
  int ink = 0;
  for (int x = TerminalPane::kPadding; x < 100; ++x) ink += image.pixelColor(x, row) != background ? 1 : 0;
  EXPECT_GT(ink, 0) << "the line is drawn";
}

TEST_F(TerminalPaneTest, DragOverThreeLinesCopiesTheExactText) {
  add(plain("alpha one"));
  add(plain("beta two"));
  add(plain("gamma three"));
  show(400, 100);
  // Rows from the bottom: line 3 ends at 100, line 2 at 80, line 1 at 60.
  // Dragging upwards still selects from the upper point to the lower one.
  send_mouse(&pane, QEvent::MouseButtonPress, geometry.at(3, 100));
  send_mouse(&pane, QEvent::MouseMove, geometry.at(2, 60));
  ASSERT_TRUE(selection->dragging());
  send_mouse(&pane, QEvent::MouseButtonRelease, geometry.at(2, 60));
  const auto* done = std::get_if<PaneSelection::Done>(&selection->state);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->start, (BufferPosition{1, 2}));
  EXPECT_EQ(done->end, (BufferPosition{3, 3}));

  QGuiApplication::clipboard()->setText("before");
  copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "pha one\nbeta two\ngam");

  // The middle line is selected whole, the outer ones are cut.
  pane.relayout();
  const auto& cache = pane.cache();
  ASSERT_EQ(cache.size(), 3U);
  EXPECT_FALSE(cache[1].spans.split.has_value());
  EXPECT_EQ(cache[1].spans.selected.size(), 1U);
  ASSERT_TRUE(cache[0].spans.split.has_value());
  EXPECT_EQ(cache[0].spans.displayed()[cache[0].spans.selected[0]].text, "gam");
}

TEST_F(TerminalPaneTest, SelectionInsideMultiByteTextMatchesTheCopy) {
  add(plain("héllo wörld"));
  show(400, 40);
  send_mouse(&pane, QEvent::MouseButtonPress, geometry.at(1, 40));
  send_mouse(&pane, QEvent::MouseMove, geometry.at(8, 40));
  send_mouse(&pane, QEvent::MouseButtonRelease, geometry.at(8, 40));
  copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "éllo wö");
  pane.relayout();
  const auto& spans = pane.cache()[0].spans;
  ASSERT_EQ(spans.selected.size(), 1U);
  EXPECT_EQ(spans.displayed()[spans.selected[0]].text, "éllo wö");
}

TEST_F(TerminalPaneTest, CopyNeedsAPressInThisPane) {
  add(plain("secret"));
  show(400, 40);
  selection->state = PaneSelection::Done{{1, 0}, {1, 6}};
  QGuiApplication::clipboard()->setText("unchanged");
  copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "unchanged");
  // A press above the oldest line hits nothing: the selection stays, but
  // the pane becomes the one that copies.
  send_mouse(&pane, QEvent::MouseButtonPress, QPointF(5, 5));
  send_mouse(&pane, QEvent::MouseButtonRelease, QPointF(5, 5));
  EXPECT_EQ(*selection, (PaneSelection{PaneSelection::Done{{1, 0}, {1, 6}}}));
  copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "secret");
}

TEST_F(TerminalPaneTest, ClickOnALinkFollowsIt) {
  add(linked("go north now", 3, 8, LinkAction::send("north")));
  show(400, 40);
  std::vector<std::pair<LinkAction, bool>> followed;
  pane.set_on_link([&](const LinkAction& a, bool shift, bool, bool) { followed.emplace_back(a, shift); });

  click(&pane, geometry.at(4, 40), Qt::ShiftModifier);
  ASSERT_EQ(followed.size(), 1U);
  EXPECT_EQ(followed[0].first, LinkAction::send("north"));
  EXPECT_TRUE(followed[0].second);
  EXPECT_EQ(*selection, (PaneSelection{PaneSelection::Done{{1, 4}, {1, 4}}}));

  // Released one character away: no link, a one-character selection.
  send_mouse(&pane, QEvent::MouseButtonPress, geometry.at(4, 40));
  send_mouse(&pane, QEvent::MouseMove, geometry.at(5, 40));
  send_mouse(&pane, QEvent::MouseButtonRelease, geometry.at(5, 40));
  EXPECT_EQ(followed.size(), 1U);
  EXPECT_EQ(*selection, (PaneSelection{PaneSelection::Done{{1, 4}, {1, 5}}}));

  // Plain text follows nothing.
  click(&pane, geometry.at(0, 40));
  EXPECT_EQ(followed.size(), 1U);
}

TEST_F(TerminalPaneTest, LinkCursorOnlyWithAHandler) {
  add(linked("go north", 3, 8, LinkAction::send("north")));
  show(400, 40);
  send_mouse(&pane, QEvent::MouseMove, geometry.at(4, 40));
  EXPECT_EQ(pane.cursor().shape(), Qt::IBeamCursor);
  pane.set_on_link([](const LinkAction&, bool, bool, bool) {});
  send_mouse(&pane, QEvent::MouseMove, geometry.at(4, 40));
  EXPECT_EQ(pane.cursor().shape(), Qt::PointingHandCursor);
  send_mouse(&pane, QEvent::MouseMove, geometry.at(1, 40));
  EXPECT_EQ(pane.cursor().shape(), Qt::IBeamCursor);
}

TEST_F(TerminalPaneTest, FixedLineLengthWrapsInsideAWidePane) {
  const auto old = prefs::current();
  auto fixed = std::make_shared<prefs::TerminalPrefs>(*old);
  fixed->line_length = 20;
  fixed->version = old->version + 1;
  prefs::detail::publish(fixed);
  add(plain(std::string(30, 'x')));
  add(plain("short words that wrap at word boundaries"));
  show(1000, 200);
  ASSERT_EQ(pane.cache().size(), 2U);
  EXPECT_EQ(pane.cache()[1].paragraph->rows(), 2);
  EXPECT_NEAR(pane.cache()[1].paragraph->text_width(), 20 * geometry.char_width, 0.5);
  EXPECT_EQ(pane.cache()[0].paragraph->rows(), 3);
  // A point right of a wrapped row's text hits the end of that row's last span.
  EXPECT_EQ(pane.hit_test(QPointF(900, 200 - 50)), (BufferPosition{2, 40}));
  prefs::detail::publish(old);
}

// A line's first paint draws it straight onto the pane, later paints copy
// the image kept of it: both must leave the same pixels, whatever the line
// holds (colour runs, backgrounds, a link's underline and tint, a cut
// through the selection, rows of a wrapped line).
TEST_F(TerminalPaneTest, FirstPaintInPlaceMatchesTheKeptImage) {
  lines::StyledLine runs;
  runs.text = "red green on-blue plain";
  runs.spans = {{{StyleColor::ansi(1, true), StyleColor::default_background()}, 0, 4},
                {{StyleColor::ansi(2, false), StyleColor::default_background()}, 4, 10},
                {{StyleColor::ansi(7, false), StyleColor::ansi(4, false)}, 10, 18},
                {lines::kDefaultStyle, 18, 23}};
  add(lines::share(std::move(runs)));
  add(linked("see the map at the gate", 8, 11, LinkAction::send("map")));
  add(plain("a long line that wraps over several rows of the narrow pane, word after word after word"));
  add(plain("selected in its middle"));
  selection->state = PaneSelection::Done{{4, 3}, {4, 12}};
  show(240, 160);
  ASSERT_EQ(pane.cache().size(), 4U);

  const auto render = [&] {
    QImage image(pane.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    pane.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  };
  const QImage in_place = render();
  for (const ParagraphCache& entry : pane.cache()) EXPECT_TRUE(entry.image.isNull()) << "drawn in place";
  const QImage copied = render();
  for (const ParagraphCache& entry : pane.cache()) EXPECT_FALSE(entry.image.isNull()) << "drawn from its image";
  ASSERT_EQ(in_place.size(), copied.size());
  const auto& palette = *prefs::current()->palette;
  const QRgb background = QColor::fromRgbF(palette.background.r, palette.background.g, palette.background.b).rgb();
  int differ = 0;
  int ink = 0;
  for (int y = 0; y < in_place.height(); ++y) {
    for (int x = 0; x < in_place.width(); ++x) {
      differ += in_place.pixel(x, y) != copied.pixel(x, y) ? 1 : 0;
      ink += in_place.pixel(x, y) != background ? 1 : 0;
    }
  }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(ink, 500) << "the lines are drawn";
}

// The paragraphs of lines that scrolled away are laid out again for new
// lines: a reused one must draw and map points exactly as a new one would,
// whatever line it held before (longer, in more runs, wrapped, or none at
// all in place of an empty line).
TEST_F(TerminalPaneTest, AReusedParagraphShowsItsNewLineAsANewOneWould) {
  const auto coloured = [](std::string text, int runs) {
    lines::StyledLine l;
    const std::size_t step = text.size() / static_cast<std::size_t>(runs);
    for (int r = 0; r < runs; ++r) {
      const std::size_t end = r + 1 == runs ? text.size() : (static_cast<std::size_t>(r) + 1) * step;
      l.spans.push_back({{StyleColor::ansi(static_cast<std::uint8_t>(r % 7 + 1), r % 2 == 0),
                          r == 1 ? StyleColor::ansi(4, false) : StyleColor::default_background()},
                         static_cast<std::size_t>(r) * step, end});
    }
    l.text = std::move(text);
    return lines::share(std::move(l));
  };
  const auto screenful = [&](int from) {
    for (int i = from; i < from + 8; ++i) {
      add(i % 2 == 0 ? coloured("an older line " + std::to_string(i) + " that wraps over more than one row here", 5)
                     : plain("short " + std::to_string(i)));
    }
  };
  screenful(0);
  show(240, 160);
  std::vector<const Paragraph*> first;
  for (const ParagraphCache& entry : pane.cache()) first.push_back(entry.paragraph.get());
  screenful(8);
  pane.relayout();
  add(plain(""));
  add(coloured("new", 2));
  add(plain("a new line, plain"));
  add(coloured("déjà vu in three runs", 3));
  add(plain(""));
  add(linked("the gate", 4, 8, LinkAction::send("gate")));
  pane.relayout();
  int reused = 0;
  for (const ParagraphCache& entry : pane.cache()) reused += std::ranges::count(first, entry.paragraph.get());
  EXPECT_GT(reused, 0);

  TerminalPane fresh;
  fresh.set_buffer(&buffer);
  fresh.set_selection_cell(selection);
  fresh.resize(240, 160);
  fresh.relayout();
  ASSERT_EQ(fresh.cache().size(), pane.cache().size());
  for (std::size_t i = 0; i < pane.cache().size(); ++i) {
    SCOPED_TRACE(i);
    const Paragraph& a = *pane.cache()[i].paragraph;
    const Paragraph& b = *fresh.cache()[i].paragraph;
    EXPECT_EQ(a.rows(), b.rows());
    EXPECT_EQ(a.extent(), b.extent());
    EXPECT_EQ(a.text_length(), b.text_length());
  }
  for (double y = 2; y < 160; y += 7) {
    for (double x = 2; x < 240; x += 5) ASSERT_EQ(pane.hit_test({x, y}), fresh.hit_test({x, y})) << x << "," << y;
  }
  const auto render = [](TerminalPane& p) {
    QImage image(p.size(), QImage::Format_RGB32);
    p.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  };
  EXPECT_EQ(render(pane), render(fresh));
}

TEST_F(TerminalPaneTest, ReusesParagraphsOfUnchangedLines) {
  add(plain("one"));
  add(plain("two"));
  show(400, 100);
  const Paragraph* two = pane.cache()[0].paragraph.get();
  add(plain("three"));
  pane.relayout();
  ASSERT_EQ(pane.cache().size(), 3U);
  EXPECT_EQ(pane.cache()[1].paragraph.get(), two);
}

// A line far taller than the pane is laid out by its last rows only, and
// still maps every point to its exact byte: four characters are five bytes
// wherever the laid-out part starts, and right of the bottom row is the
// line's end. A taller pane lays it out again with enough rows.
TEST_F(TerminalPaneTest, ALineTallerThanThePaneIsLaidOutByItsLastRowsWithExactBytes) {
  lines::StyledLine l;
  while (l.text.size() < 200'000) {
    const std::size_t start = l.text.size();
    for (int i = 0; i < 250; ++i) l.text += "abc\u00e9";
    l.spans.push_back({Style{StyleColor::ansi(static_cast<std::uint8_t>(start % 7), false),
                             StyleColor::default_background()},
                       start, l.text.size()});
  }
  const std::size_t size = l.text.size();
  const std::string text(l.text);
  add(plain("before"));
  add(lines::share(std::move(l)));
  show(400, 200);
  ASSERT_EQ(pane.cache().size(), 1U);
  const Paragraph& cut = *pane.cache()[0].paragraph;
  const int shown = static_cast<int>(200 / geometry.line_height);
  EXPECT_TRUE(cut.cut());
  EXPECT_GT(cut.rows(), shown);
  EXPECT_LE(cut.rows(), 3 * (shown + 2)) << "rows above the pane were laid out";

  const auto first = pane.hit_test(geometry.at(0, 200));
  const auto fifth = pane.hit_test(geometry.at(4, 200));
  ASSERT_TRUE(first && fifth);
  EXPECT_EQ(first->line, 2U);
  EXPECT_NE(static_cast<unsigned char>(text[first->byte]) & 0xC0, 0x80) << "inside a character";
  EXPECT_EQ(fifth->byte, first->byte + 5);
  EXPECT_EQ(pane.hit_test(QPointF(395, 200 - TerminalPane::kPadding - 5)), (BufferPosition{2, size}));

  pane.resize(400, 600);
  pane.relayout();
  ASSERT_EQ(pane.cache().size(), 1U);
  EXPECT_GT(pane.cache()[0].paragraph->rows(), static_cast<int>(600 / geometry.line_height));
}

}  // namespace
}  // namespace korvel::ui
