// The map editor canvas's draw pass: the grid, the moved selection, the
// outlines, the gesture previews, the handles and the new-room ghost,
// recorded in map units; and the scripted gestures of a real canvas
// widget, from Qt's mouse events to the requests its owner receives.

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include "editor_fixture.h"
#include "map_widget/layer_cache.h"
#include "map_widget/map_editor_canvas.h"
#include "map_widget/render.h"
#include "recording_frame.h"
#include "support/widget_probes.h"
#include "ui/qt_app.h"

namespace korvel::map_widget::map_editor {
namespace {

using test::Drawn;
using test::EditorDriver;
using test::RecordingFrame;

// In decimal this is (55, 23, 130), the colour that highlighted() and the pixel checks look for;
// change them together.
const theme::Color kHighlight = theme::Color::from_rgb24(0x371782);

// Gestures go in through drive in map units, draw() records the pass that follows from
// drive.state, and highlighted() picks the marks out of the record. No request is applied to the
// map, so the scene stays as published whatever a gesture asks for.
class MapEditorDrawTest : public ::testing::Test {
 protected:
  MapEditorDrawTest() {
    korvel::test::qt_app();
    fixture.publish(test::editor_scene());
    editor.set_area(test::area_id(1));
    // With no pan, map (0, 0) lies at the centre of the canvas, which the scripts' at() and the
    // px() helpers take for granted.
    editor.pan = {0, 0};
  }

  // Draws with the gesture as the last press or move left it, so a test can look at a preview
  // halfway. The cursor is a window position, like those over() gives.
  RecordingFrame draw(std::optional<Vec2> cursor = std::nullopt) {
    RecordingFrame frame;
    editor.draw(frame, drive.state, test::kEditorBounds, cursor, kHighlight);
    return frame;
  }

  // Map-unit bounds of what was drawn, undoing the canvas transform.
  QRectF in_map(const Drawn& d) const {
    const QRectF r = d.path.boundingRect();
    // Recorded paths start at the canvas's own corner, so the (10, 20) of the bounds is left out
    // here, while over() adds it for input. At scale 40 a path from pixel 390 to 410 in x comes
    // back as -0.25 to 0.25.
    const QPointF centre(test::kEditorBounds.width / 2, test::kEditorBounds.height / 2);
    return QRectF((r.topLeft() - centre) / editor.scale - QPointF(editor.pan.x, editor.pan.y), r.size() / editor.scale);
  }
  // Keeps the order of drawing, which the tests rely on when they index the result. A shape both
  // filled and stroked in the highlight counts twice.
  std::vector<QRectF> highlighted(const RecordingFrame& f) const {
    std::vector<QRectF> out;
    for (const Drawn& d : f.drawn) {
      const QColor c = d.kind == Drawn::Kind::Stroke ? d.stroke.color : d.color;
      // rgb() leaves out the alpha, so a see-through highlight fill counts as well as a solid
      // line.
      if (c.rgb() == QColor(55, 23, 130).rgb()) out.push_back(in_map(d));
    }
    return out;
  }

  test::MapFixture fixture;
  MapEditor editor{fixture.mapper()};
  EditorDriver drive{editor};
};

// A thousandth of a map unit is 0.04 pixels at scale 40: enough for float rounding, far too little
// to hide a missed snap.
bool near_rect(const QRectF& a, const QRectF& b) {
  return std::abs(a.x() - b.x()) < 1e-3 && std::abs(a.y() - b.y()) < 1e-3 && std::abs(a.width() - b.width()) < 1e-3 &&
         std::abs(a.height() - b.height()) < 1e-3;
}

TEST_F(MapEditorDrawTest, TheDotGridFadesInAboveScaleTwenty) {
  struct Case {
    float scale;
    // Empty where no grid is expected. The values fit a straight rise from scale 20 to 50: 35 is
    // halfway and has half of 0.05, and 120 has no more than 50.
    std::optional<double> alpha;
  } cases[] = {{20, std::nullopt}, {35, 0.025}, {50, 0.05}, {120, 0.05}};
  for (const Case& c : cases) {
    editor.scale = c.scale;
    const RecordingFrame f = draw();
    // The grid has to be the first thing drawn, or its dots would lie over the rooms. Without a
    // grid the first entry is something else, and the white test tells the two apart.
    const Drawn& first = f.drawn.front();
    const bool grid = first.kind == Drawn::Kind::Fill && first.color.rgb() == QColor(255, 255, 255).rgb();
    EXPECT_EQ(grid, c.alpha.has_value()) << c.scale;
    if (grid) {
      // The margin leaves room for alpha rounded to 8 bits: 0.025 becomes 6/255, about 0.0235.
      EXPECT_NEAR(first.color.alphaF(), *c.alpha, 0.002) << c.scale;
    }
  }
}

TEST_F(MapEditorDrawTest, AMovingRoomIsDrawnOnlyWhereItGoesWhileItsExitsStay) {
  drive.press({0, 0});
  // The button stays down, so this is the preview of a move: (2.2, 1.1) snaps to (2, 1), where a
  // room half a unit wide starts at (1.75, 0.75).
  drive.move({2.2F, 1.1F});
  const RecordingFrame f = draw();
  int at_old = 0, at_new = 0;
  for (const Drawn& d : f.of(Drawn::Kind::Fill)) {
    const QRectF r = in_map(d);
    if (near_rect(r, {-0.25, -0.25, 0.5, 0.5})) ++at_old;
    if (near_rect(r, {1.75, 0.75, 0.5, 0.5})) ++at_new;
  }
  EXPECT_EQ(at_old, 0);
  EXPECT_EQ(at_new, 1);
  const auto outlines = highlighted(f);
  ASSERT_EQ(outlines.size(), 1U);
  // The outline runs 0.31 from the room's centre, just outside its half width of 0.25, and moves
  // with the room.
  EXPECT_TRUE(near_rect(outlines[0], {2 - 0.31, 1 - 0.31, 0.62, 0.62}));
}

TEST_F(MapEditorDrawTest, OutlinesHandlesAndPreviewsUseTheHighlight) {
  editor.select(test::upstairs_label());
  auto marks = highlighted(draw());
  ASSERT_EQ(marks.size(), 1U) << "a label on another level keeps its outline but has no handles";
  EXPECT_TRUE(near_rect(marks[0], {-4, -3, 3, 1}));

  editor.select(test::pond_shape());
  marks = highlighted(draw());
  ASSERT_EQ(marks.size(), 2U) << "the outline, then one path of eight handles";
  // The pond covers (1, -4) to (3, -2). Handles reach 0.1 beyond it on each side, so the path that
  // holds them all is 2 + 2 * 0.1 wide.
  EXPECT_TRUE(near_rect(marks[1], {1 - 0.1, -4 - 0.1, 2.2, 2.2}));

  // A selected pond would add its outline and handles to the counts below.
  editor.clear_selection();
  // A press at 0.2, close to room 1's east edge at 0.25, begins an exit, where a press at its
  // centre would begin a move.
  drive.press({0.2F, 0});
  drive.move({0.1F, 0.1F});
  marks = highlighted(draw());
  ASSERT_EQ(marks.size(), 2U) << "over its own room: the line and its arrowhead only";
  drive.move({5.3F, 0.2F});
  marks = highlighted(draw());
  ASSERT_EQ(marks.size(), 4U) << "over empty map: line, arrowhead and a ghost room filled and stroked";
  // (5.3, 0.2) snaps to (5, 0), and the ghost reaches a quarter unit to each side.
  EXPECT_TRUE(near_rect(marks[2], {4.75, -0.25, 0.5, 0.5})) << "at the snapped point";
  // Ends the exit gesture, so that the new-room ghost below is drawn with no drag under way.
  drive.release({5.3F, 0.2F});

  editor.tool = EditorTool::AddRoom;
  editor.clear_selection();
  // The canvas starts at (10, 20) in the window, so window point (0, 0) is outside it.
  EXPECT_TRUE(highlighted(draw(Vec2{0, 0})).empty()) << "no ghost with the cursor outside the canvas";
  marks = highlighted(draw(drive.over({-5.4F, 3.6F})));
  ASSERT_EQ(marks.size(), 2U);
  // (-5.4, 3.6) snaps to the nearest whole point, (-5, 4).
  EXPECT_TRUE(near_rect(marks[0], {-5.25, 3.75, 0.5, 0.5}));
}

TEST_F(MapEditorDrawTest, TheResizePreviewKeepsHalfAUnitAndRectPreviewsMayBeSmaller) {
  editor.select(test::pond_shape());
  // This is the pond's top-left handle; the opposite corner, (3, -2), stays in place during the
  // resize.
  drive.press({1, -4});
  drive.move({6, 6});
  auto marks = highlighted(draw());
  ASSERT_EQ(marks.size(), 2U) << "the selection outline and the preview, no handles while resizing";
  // The pointer is dragged past the fixed corner. The preview does not turn over but stops at half
  // a unit each way, so its top-left is (3 - 0.5, -2 - 0.5).
  EXPECT_TRUE(near_rect(marks[1], {2.5, -2.5, 0.5, 0.5}))
      << marks[1].x() << " " << marks[1].y() << " " << marks[1].width() << " " << marks[1].height();
  drive.release({6, 6});
  editor.clear_selection();
  editor.tool = EditorTool::AddLabel;
  drive.press({1.1F, 1.1F});
  drive.move({2.4F, 1.3F});
  marks = highlighted(draw());
  ASSERT_EQ(marks.size(), 2U) << "filled and stroked";
  // (1.1, 1.1) snaps to (1, 1) and (2.4, 1.3) to (2, 1), which leaves no height. The smallest size
  // that holds for a resize does not hold for this preview.
  EXPECT_TRUE(near_rect(marks[0], {1, 1, 1, 0})) << "snapped, and flatter than half a unit";
}

// Qt's events on a real widget: the owner applies each message and keeps
// the events, as the map editor window does.
class EditorCanvasScript : public MapEditorDrawTest {
 protected:
  EditorCanvasScript() {
    korvel::test::qt_app();
    // At 800 by 600 the centre is pixel (400, 300), which at() has built in.
    canvas.resize(static_cast<int>(test::kEditorBounds.width), static_cast<int>(test::kEditorBounds.height));
    canvas.show();
  }
  // Widget pixels for map point m, with scale 40 and no pan written in: (3, 2) gives (520, 380).
  // Once a script zooms or pans, the result no longer lies over m.
  QPoint at(Vec2 m) const {
    return QPoint(static_cast<int>(400 + 40 * m.x), static_cast<int>(300 + 40 * m.y));
  }
  std::vector<MutationRequest> mutations() const {
    std::vector<MutationRequest> out;
    for (const EditorEvent& e : events) {
      if (const auto* m = std::get_if<event::Mutation>(&e)) out.push_back(m->request);
    }
    return out;
  }
  std::vector<EditorEvent> events;
  // Built after the base class, whose constructor sets up the Qt application a widget needs, and
  // after events, which its callback fills.
  MapEditorCanvas canvas{editor, kHighlight, [this](Message m) {
                           auto u = editor.update(std::move(m));
                           if (u.event) events.push_back(*u.event);
                         }};
};

TEST_F(EditorCanvasScript, MouseGesturesBecomeTheirEditRequests) {
  QTest::mouseClick(&canvas, Qt::LeftButton, {}, at({0, 0}));
  QTest::mouseClick(&canvas, Qt::LeftButton, Qt::ShiftModifier, at({3, 0}));
  // Shift added room 2 to the selection instead of replacing room 1.
  EXPECT_EQ(editor.selection.size(), 2U);
  // Drag both rooms two units down.
  QTest::mousePress(&canvas, Qt::LeftButton, {}, at({3, 0}));
  QTest::mouseMove(&canvas, at({3, 1}));
  QTest::mouseMove(&canvas, at({3, 2}));
  // The move is only requested. Both rooms stay where they were, so the exit drag below still
  // finds them at (0, 0) and (3, 0).
  QTest::mouseRelease(&canvas, Qt::LeftButton, {}, at({3, 2}));
  // An exit from room 1's east edge to room 2.
  QTest::mousePress(&canvas, Qt::LeftButton, {}, at({0.2F, 0}));
  QTest::mouseMove(&canvas, at({3, 0}));
  QTest::mouseRelease(&canvas, Qt::LeftButton, {}, at({3, 0}));
  // A band around room 4 alone.
  QTest::mousePress(&canvas, Qt::LeftButton, {}, at({-4, 1}));
  QTest::mouseMove(&canvas, at({-2, 3}));
  QTest::mouseRelease(&canvas, Qt::LeftButton, {}, at({-2, 3}));
  // The band runs from (-4, 1) to (-2, 3), and room 4 at (-3, 2) is the only thing within it.
  EXPECT_EQ(editor.selection.single(), MapEntity::of_room(4));
  const std::vector<MutationRequest> expected = {
      mutation::MoveSelection{{0, 2}},
      mutation::CreateExit{1, map::ExitDirection::East, map::ExitDirection::West, {map::RoomNumber{2}}, false}};
  EXPECT_EQ(mutations(), expected);

  // Wheel zoom around the cursor, then a right-drag pan.
  QWheelEvent wheel(QPointF(at({0, 0}) + QPoint(100, 0)), canvas.mapToGlobal(QPointF(at({0, 0}) + QPoint(100, 0))),
                    QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&canvas, &wheel);
  // One wheel step of 120 takes the scale from 40 to 44. The cursor is 100 pixels right of the
  // centre, so the pan has to change as well.
  EXPECT_FLOAT_EQ(editor.scale, 44);
  EXPECT_FLOAT_EQ(editor.pan.x, -0.25F);
  QTest::mousePress(&canvas, Qt::RightButton, {}, QPoint(100, 100));
  QTest::mouseMove(&canvas, QPoint(144, 122));
  QTest::mouseRelease(&canvas, Qt::RightButton, {}, QPoint(144, 122));
  // The drag is 44 by 22 pixels, and the scale is now 44: one unit across and half a unit down.
  // Divided by the old 40, it would come to 1.1 and 0.55.
  EXPECT_FLOAT_EQ(editor.pan.x, -0.25F + 1.0F);
  EXPECT_FLOAT_EQ(editor.pan.y, 0.5F);
}

// The editor draws no hovered room: moving the mouse from room to room,
// and off them, paints nothing; a click that selects does, as the room the
// new-room tool would place follows the cursor.
TEST_F(EditorCanvasScript, AHoverPaintsNothingButTheNewRoomsGhostFollows) {
  korvel::test::PaintCount count(&canvas);
  // Lets the paints due from showing the widget happen before the count is set to zero.
  QApplication::processEvents();
  count.paints = 0;
  // No two stops in a row have the same room under them, and (1.5, -3) is on the pond, off every
  // room. So each of the four moves changes the hover, and the canvas surely noticed them though
  // it painted nothing.
  for (const Vec2 over : {Vec2{0, 0}, Vec2{3, 0}, Vec2{1.5F, -3}, Vec2{0, 0}}) {
    QTest::mouseMove(&canvas, at(over));
    // Qt puts off and merges repaints, so each move gets its turn to paint before the next.
    QApplication::processEvents();
  }
  EXPECT_EQ(std::ranges::count_if(events, [](const EditorEvent& e) {
              return std::holds_alternative<event::HoveredChanged>(e);
            }),
            4);
  EXPECT_EQ(count.paints, 0);
  QTest::mouseClick(&canvas, Qt::LeftButton, {}, at({3, 0}));
  QApplication::processEvents();
  EXPECT_GT(count.paints, 0);
  editor.tool = EditorTool::AddRoom;
  // Forgets the paints of the click, so that what is counted next comes from the move alone.
  count.paints = 0;
  QTest::mouseMove(&canvas, at({5, 5}));
  QApplication::processEvents();
  EXPECT_GT(count.paints, 0);
}

TEST_F(MapEditorDrawTest, RenderedTheMarksShowInTheirColours) {
  editor.select(test::pond_shape());
  editor.add_to_selection(MapEntity::of_room(1));
  QImage image(800, 600, QImage::Format_RGB32);
  image.fill(QColor(15, 15, 14));
  {
    // The block ends the painter before the image is saved and its pixels are read.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    PainterFrame frame(painter);
    editor.draw(frame, drive.state, Rect{0, 0, 800, 600}, std::nullopt, kHighlight);
  }
  image.save("/tmp/korvel_map_editor.png");
  auto px = [&](double x, double y) { return image.pixelColor(static_cast<int>(400 + 40 * x), static_cast<int>(300 + 40 * y)); };
  EXPECT_TRUE(test::near(px(0, 0), QColor(48, 112, 192))) << "room 1";
  EXPECT_TRUE(test::near(px(1, -4), QColor(55, 23, 130), 20)) << "the pond's top-left handle";
  EXPECT_TRUE(test::near(px(2, -3), QColor(32, 48, 96))) << "the pond";
  // 0.31 units is 12.4 pixels, read at pixel 412. The line may cover that pixel only in part,
  // hence the wide margin.
  EXPECT_TRUE(test::near(px(0.31, 0), QColor(55, 23, 130), 40)) << "room 1's outline";
  // 15 % of the room's blue over the background and a grid dot.
  EXPECT_TRUE(test::near(px(0, 3), QColor(27, 37, 49), 8)) << "room 3, a level up: " << px(0, 3).name().toStdString();
}

// Zoomed out, where a room is a few pixels, its outline is a square ring
// of the highlight around it, the room still seen inside, whether the
// outline comes straight or from the selection's tiles.
TEST_F(MapEditorDrawTest, ZoomedOutASelectedRoomIsRingedInTheHighlight) {
  editor.select(MapEntity::of_room(1));
  // The room is now 0.5 * 8 = 4 pixels wide, from 398 to 402.
  editor.scale = 8;
  for (const bool tiles : {false, true}) {
    // New for each pass, so the pass with tiles has to draw them itself.
    LayerCache layers;
    QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(15, 15, 14));
    {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      PainterFrame frame(painter);
      editor.draw(frame, drive.state, Rect{0, 0, 800, 600}, std::nullopt, kHighlight, tiles ? &layers : nullptr, tiles);
    }
    auto px = [&](double x, double y) { return image.pixelColor(static_cast<int>(400 + 8 * x), static_cast<int>(300 + 8 * y)); };
    const char* how = tiles ? "from tiles" : "straight";
    EXPECT_TRUE(test::near(px(0, 0), QColor(48, 112, 192), 40)) << how << ": room 1 inside its ring";
    // One probe on each side. 0.4 units is 3.2 pixels, and cutting off the fraction gives pixels
    // 403 and 396, both between 3 and 4 pixels from the centre and outside the room.
    for (const auto& [x, y] : {std::pair{0.4, 0.0}, std::pair{-0.4, 0.0}, std::pair{0.0, 0.4}, std::pair{0.0, -0.4}}) {
      EXPECT_TRUE(test::near(px(x, y), QColor(55, 23, 130), 20))
          << how << ": the ring at " << x << "," << y << " is " << px(x, y).name().toStdString();
    }
    // 6.4 pixels out, at pixel 406, the background shows again.
    EXPECT_TRUE(test::near(px(0.8, 0), QColor(15, 15, 14), 20)) << how << ": the ring ends";
  }
}

// An edit of what the map does not show (a room's title or description)
// leaves the still picture's tiles as they were, where a new snapshot would
// have them all drawn again on every key typed; an edit the map shows (a
// colour, a place, a level) draws them anew from the edited snapshot.
TEST_F(MapEditorDrawTest, OnlyAnEditTheMapShowsDrawsItsTilesAgain) {
  struct Case {
    const char* what;
    void (*edit)(map::RoomUpdates&);
    // Whether the tiles, and so the whole picture, must stay as they were.
    bool kept;
  };
  const Case cases[] = {
      {"a title", [](map::RoomUpdates& u) { u.title = "Market Square"; }, true},
      {"a description", [](map::RoomUpdates& u) { u.description = "Stalls everywhere."; }, true},
      {"a colour", [](map::RoomUpdates& u) { u.color = "#c03020"; }, false},
      {"a place", [](map::RoomUpdates& u) { u.x = 1.0F; }, false},
      {"a level", [](map::RoomUpdates& u) { u.level = 1; }, false},
      {"a secret", [](map::RoomUpdates& u) { u.is_secret = true; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the unedited scene, without the edit of the case before.
    fixture.publish(test::editor_scene());
    LayerCache layers;
    const auto painted = [&] {
      QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
      image.fill(QColor(15, 15, 14));
      QPainter painter(&image);
      PainterFrame frame(painter);
      editor.draw(frame, drive.state, Rect{0, 0, 800, 600}, std::nullopt, kHighlight, &layers);
      return image;
    };
    const QImage before = painted();
    const mapper::AtlasPtr drawn = fixture.atlas();
    // The first frame filled the cache from the current snapshot; without this the comparisons
    // below would prove nothing.
    ASSERT_EQ(layers.key().atlas, drawn);
    fixture.publish_edit(test::area_id(1), [&](const mapper::AreaCache& area) {
      map::RoomUpdates edit;
      c.edit(edit);
      // Room 1 gets a new cache entry made from the old one with the edit applied.
      return area.upsert_room_cache(1, std::make_shared<const mapper::RoomCache>(area.get_room(1)->apply_updates(edit)));
    });
    // Even a title makes a new snapshot, so a new snapshot alone must not be what has the tiles
    // drawn again.
    ASSERT_NE(fixture.atlas(), drawn);
    const QImage after = painted();
    if (c.kept) {
      EXPECT_EQ(layers.key().atlas, drawn) << "the tiles of the snapshot before stay";
      EXPECT_EQ(after, before);
    } else {
      EXPECT_EQ(layers.key().atlas, fixture.atlas()) << "the tiles are drawn from the edited snapshot";
      // Guards against a cache that takes the new key but still shows the old tiles.
      EXPECT_NE(after, before);
    }
  }
}

}  // namespace
}  // namespace korvel::map_widget::map_editor
