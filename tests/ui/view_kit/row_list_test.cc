// The row list: which row a point is over (gaps belong to none), which rows
// a repaint touches, and a click that counts only where it was pressed.

#include "ui/view_kit/row_list.h"

#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include "ui/qt_app.h"

namespace korvel::ui::view_kit {
namespace {

// Members are built in declaration order, so `app` comes first: a RowList is a QWidget and needs
// the application to exist. The callbacks hold `this`, so a Probe has to stay where it was built.
struct Probe {
  QApplication& app = korvel::test::qt_app();
  std::vector<std::size_t> painted;
  std::vector<std::pair<std::size_t, QPoint>> pressed;
  RowList list{[this](QPainter&, const QRect&, std::size_t i, RowList::RowState) { painted.push_back(i); },
               [this](std::size_t i, QPoint at) { pressed.emplace_back(i, at); },
               [](std::size_t i) { return i != 2; }};
  Probe() {
    // Rows at 0-9, 14-33, 38-47, 52-61.
    list.set_rows({10, 20, 10, 10}, 4);
    // The hint is the rows plus the gaps between them, 10 + 20 + 10 + 10 + 3 * 4 = 62, with no gap
    // after the last row.
    list.resize(100, list.sizeHint().height());
  }
};

TEST(RowListTest, FindsTheRowsAPointAndARepaintTouch) {
  Probe p;
  EXPECT_EQ(p.list.height(), 62);
  EXPECT_EQ(p.list.row_rect(1), QRect(0, 14, 100, 20));
  EXPECT_EQ(p.list.row_rect(3), QRect(0, 52, 100, 10));

  struct Case {
    QPoint at;
    std::optional<std::size_t> row;
  };
  // The right and bottom edges are outside: a width of 100 ends at x 99, and row 3 ends at y 61.
  for (const auto& c : std::vector<Case>{{{5, 0}, 0},
                                         {{5, 9}, 0},
                                         {{5, 10}, std::nullopt},  // the gap
                                         {{5, 13}, std::nullopt},
                                         {{5, 14}, 1},
                                         {{5, 61}, 3},
                                         {{5, 62}, std::nullopt},
                                         {{5, -1}, std::nullopt},
                                         {{100, 20}, std::nullopt}}) {
    EXPECT_EQ(p.list.row_at(c.at), c.row) << c.at.x() << "," << c.at.y();
  }

  EXPECT_EQ(p.list.rows_in(QRect(0, 0, 100, 62)), std::make_pair(std::size_t{0}, std::size_t{4}));
  // The pair is the first row and one past the last. This area covers y 20 to 39, which touches
  // row 1 (14-33) and row 2 (38-47), hence 1 and 3.
  EXPECT_EQ(p.list.rows_in(QRect(0, 20, 100, 20)), std::make_pair(std::size_t{1}, std::size_t{3}));
  // Unlike row_at, a repaint that lies wholly in a gap still gets the row above it.
  EXPECT_EQ(p.list.rows_in(QRect(0, 11, 100, 2)), std::make_pair(std::size_t{0}, std::size_t{1}));

  p.list.set_rows({}, 4);
  EXPECT_EQ(p.list.size(), 0U);
  EXPECT_EQ(p.list.height(), 0);
  EXPECT_FALSE(p.list.row_at({5, 0}));
  EXPECT_EQ(p.list.rows_in(QRect(0, 0, 100, 60)), std::make_pair(std::size_t{0}, std::size_t{0}));
}

TEST(RowListTest, PaintsOnlyTheRowsShown) {
  Probe p;
  p.list.set_rows(std::vector<int>(25'000, 20), 0);
  p.list.resize(100, 200);
  QImage image(100, 40, QImage::Format_ARGB32);
  p.painted.clear();
  // At 20 pixels a row with no gaps, y 100 to 139 is rows 5 and 6 out of 25,000.
  p.list.render(&image, {}, QRegion(0, 100, 100, 40));
  EXPECT_EQ(p.painted, (std::vector<std::size_t>{5, 6}));
}

TEST(RowListTest, AClickCountsOnlyOnThePressableRowItWasPressedOn) {
  Probe p;
  QTest::mouseClick(&p.list, Qt::LeftButton, {}, {30, 20});
  ASSERT_EQ(p.pressed.size(), 1U);
  EXPECT_EQ(p.pressed[0].first, 1U);
  // Row 1 starts at y 14, so a click at y 20 is 6 into it.
  EXPECT_EQ(p.pressed[0].second, QPoint(30, 6)) << "relative to the row";

  p.pressed.clear();
  // Pressed on row 0 and released on row 1, both of them pressable: neither gets the click.
  QTest::mousePress(&p.list, Qt::LeftButton, {}, {30, 5});
  QTest::mouseRelease(&p.list, Qt::LeftButton, {}, {30, 20});
  QTest::mouseClick(&p.list, Qt::LeftButton, {}, {30, 40});  // not pressable
  QTest::mouseClick(&p.list, Qt::LeftButton, {}, {30, 11});  // a gap
  QTest::mouseClick(&p.list, Qt::RightButton, {}, {30, 55});  // row 3, but not the left button
  EXPECT_TRUE(p.pressed.empty());
}

}  // namespace
}  // namespace korvel::ui::view_kit
