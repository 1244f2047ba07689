// How layout and scrolling elements place what they hold, offscreen.

#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "element_fixtures.h"
#include "ui/script_widgets/element_widgets.h"

namespace korvel::ui::script_widgets::testing {
namespace {

// Widgets may sit several parents deep, so positions are mapped to the layer before they are
// compared.
QRect in_layer(const QWidget* w, const QWidget* layer) { return QRect(w->mapTo(layer, QPoint(0, 0)), w->size()); }

TEST_F(LayerTest, AContainerPlacesItsChildAndPaintsOnlyWhenItHasABackground) {
  widgets::ContainerNode box;
  box.child = text("corner");
  box.width = DynProp<Length>::of(Length::fixed(200.0F));
  box.height = DynProp<Length>::of(Length::fixed(100.0F));
  box.align_x = widgets::Align::Center;
  box.align_y = widgets::Align::End;
  // element takes its node by value, so box can be changed and mounted again further down.
  mount("box", element(box));
  sync();
  QLabel* corner = label("corner");
  ASSERT_NE(corner, nullptr);
  const QRect r = in_layer(corner, layer);
  EXPECT_NEAR(r.center().x(), 100, 1);
  // QRect::bottom() is top + height - 1, so a child flush with the end of a box 100 pixels high
  // ends at 99.
  EXPECT_EQ(r.bottom(), 99);
  auto* panel = shown<PanelWidget>().at(0);
  EXPECT_EQ(panel->size(), QSize(200, 100));
  const QImage plain = panel->grab().toImage();
  EXPECT_EQ(plain.pixelColor(2, 2), panel->palette().color(QPalette::Window))
      << "no background: only the window's own behind the child";

  box.background = DynProp<widgets::Color>::of(*map::color::parse_css_color("#336699"));
  mount("box", element(box));
  sync();
  // The panel is looked up again, since the second sync may have replaced the widget found
  // earlier.
  EXPECT_EQ(shown<PanelWidget>().at(0)->grab().toImage().pixelColor(2, 2), QColor(0x33, 0x66, 0x99));
}

TEST_F(LayerTest, LaterWidgetsAndLaterStackChildrenLieOnTop) {
  widgets::StackNode stack;
  stack.children = {text("under"), text("over")};
  mount("a", element(stack));
  sync();
  QLabel* under = label("under");
  QLabel* over = label("over");
  ASSERT_TRUE(under && over);
  EXPECT_EQ(in_layer(under, layer).topLeft(), in_layer(over, layer).topLeft());
  // Qt keeps child widgets in stacking order and moves a raised one to the end of the list, so a
  // higher index means further on top.
  const auto siblings = under->parentWidget()->children();
  EXPECT_GT(siblings.indexOf(over), siblings.indexOf(under)) << "the later child is raised above";
  // Only what widgets cover takes presses; the rest reaches the terminal.
  EXPECT_TRUE(layer->mask().contains(QPoint(1, 1)));
  EXPECT_FALSE(layer->mask().contains(QPoint(390, 290)));
}

TEST_F(LayerTest, AScrollableKeepsItsNewestContentInViewWhenAnchoredAtTheEnd) {
  widgets::ColumnNode lines;
  // Forty lines need far more than the 120 pixels given below, so there is something to scroll.
  for (int i = 0; i < 40; ++i) lines.children.push_back(text("line " + std::to_string(i)));
  widgets::ScrollableNode scroll;
  scroll.child = element(lines);
  scroll.height = DynProp<Length>::of(Length::fixed(120.0F));
  scroll.anchor_end = true;
  mount("s", element(scroll));
  sync();
  auto* area = shown<QScrollArea>().at(0);
  EXPECT_EQ(area->height(), 120);
  // Without this check the next one could pass with both value and maximum at 0.
  EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(area->verticalScrollBar()->value(), area->verticalScrollBar()->maximum());
  EXPECT_EQ(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

  scroll.anchor_end = false;
  scroll.direction = widgets::ScrollDirection::Both;
  mount("s", element(scroll));
  sync();
  area = shown<QScrollArea>().at(0);
  // The view starts at the top again, so the earlier position at the end is not carried over once
  // the anchor is off.
  EXPECT_EQ(area->verticalScrollBar()->value(), 0);
  EXPECT_EQ(area->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

}  // namespace
}  // namespace korvel::ui::script_widgets::testing
