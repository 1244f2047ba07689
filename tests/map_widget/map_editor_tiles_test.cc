// The map editor canvas drawn from its kept tiles against the same canvas
// drawn straight: what lies across the tiles' edges (rooms, dashed exits,
// a stub's text, a label, a shape, a secret mark, the grid), at several
// zooms, levels and pans, on the first frame and from held tiles; an edit
// and a moving selection are never shown from stale tiles.

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "editor_fixture.h"
#include "map_widget/draw_pool.h"
#include "map_widget/layer_cache.h"
#include "ui/qt_app.h"

namespace korvel::map_widget::map_editor {
namespace {

using map::ExitDirection;
using test::area_id;
using test::exit_to;
using test::room_at;

const theme::Color kHighlight = theme::Color::from_rgb24(0x371782);
const QColor kBackground(20, 20, 24);
constexpr Rect kBounds = test::kEditorBounds;

// At scale 40 and no pan the tiles' edges run along map x and y = 0 and
// ±6.4; everything here lies across one of them.
map::AreaWithDetails scene() {
  auto corner = room_at(1, 0, 0, 0, "#c03030");
  corner.exits.push_back(exit_to(1, ExitDirection::East, area_id(1), 2, ExitDirection::West));
  auto north = room_at(4, -2, -2, 0, "#30c030");
  north.exits.push_back(
      exit_to(2, ExitDirection::South, area_id(1), 5, ExitDirection::North, map::ExitStyle::Dashed));
  auto stub = room_at(6, -1.5F, 1, 0, "#3070c0");
  stub.exits.push_back(exit_to(3, ExitDirection::East, area_id(9), 1, ExitDirection::West));
  auto secret = room_at(7, 6.7F, 1, 0, "#c0c030");
  secret.is_secret = true;
  auto doc = test::area_of(1, {corner, room_at(2, 2, 0), north, room_at(5, -2, 2), stub, secret,
                               room_at(8, 0, 3, 1, "#ffffff"), room_at(10, 1, -1, -1, "#ff8000")});
  map::Label crossing;
  crossing.id = test::uuid_of(70);
  crossing.x = -1.5F;
  crossing.y = -3;
  crossing.width = 3;
  crossing.height = 1;
  crossing.text = "Crossing";
  crossing.font_size = 16;
  crossing.horizontal_alignment = map::HorizontalAlignment::Center;
  map::Shape pond;
  pond.id = test::uuid_of(71);
  pond.x = -7;
  pond.y = 3;
  pond.width = 2;
  pond.height = 2;
  pond.background_color = "#203060";
  pond.stroke_color = "#80a0ff";
  pond.stroke_width = 2;
  pond.shape_type = map::ShapeType::RoundedRectangle;
  pond.border_radius = 0.3F;
  doc.labels = {crossing};
  doc.shapes = {pond};
  return doc;
}

// Pixels further apart than rounding takes them: a room's kept picture
// differs from its curves by a step of a channel.
long differing(const QImage& a, const QImage& b) {
  long count = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (!test::near(a.pixelColor(x, y), b.pixelColor(x, y), 8)) ++count;
    }
  }
  return count;
}

class MapEditorTilesTest : public ::testing::Test {
 protected:
  MapEditorTilesTest() {
    korvel::test::qt_app();
    fixture.publish({scene()});
    editor.set_area(area_id(1));
    editor.pan = {0, 0};
  }

  // One frame as the canvas paints it, from the kept tiles or straight.
  QImage frame(bool tiles) {
    QImage image(static_cast<int>(kBounds.width), static_cast<int>(kBounds.height),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(kBackground);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    PainterFrame f(painter);
    editor.draw(f, drive.state, kBounds, std::nullopt, kHighlight, tiles ? &layers : nullptr, tiles);
    return image;
  }

  // The first frame of a view drawn onto the picture by the tiles'
  // threads, then a frame from the held tiles, each against the picture
  // drawn straight.
  void expect_tiles_match(const std::string& what) {
    const QImage straight = frame(false);
    const QImage first = frame(true);
    const QImage held = frame(true);
    EXPECT_EQ(differing(first, straight), 0)
        << what << (first.save("/tmp/korvel_editor_tiles_first.png"), "")
        << (straight.save("/tmp/korvel_editor_straight.png"), "");
    EXPECT_EQ(differing(held, straight), 0) << what << (held.save("/tmp/korvel_editor_tiles_held.png"), "");
  }

  test::MapFixture fixture;
  MapEditor editor{fixture.mapper()};
  test::EditorDriver drive{editor};
  DrawPool pool{3};
  LayerCache layers{pool};
};

TEST_F(MapEditorTilesTest, TheKeptTilesLookAsTheCanvasDrawnStraight) {
  struct Case {
    const char* what;
    float scale;
    Vec2 pan;
    std::int32_t level;
    bool selected;
  } cases[] = {
      {"tile corners on rooms, the stub's text and the label", 40, {0, 0}, 0, false},
      // Whole pixels of pan, so that both draw on the same pixels.
      {"panned by whole pixels", 40, {0.25F, -0.5F}, 0, false},
      {"a faint grid and edges at 10.24 map units", 25, {0, 0}, 0, false},
      {"the level above, with both neighbours faint", 40, {0, 0}, 1, false},
      {"a selected room outlined over the tiles", 40, {0, 0}, 0, true},
      // Too small for its corners: the outline is drawn square, in bars.
      {"a selected room zoomed out", 8, {0.125F, -0.25F}, 0, true},
  };
  for (const Case& c : cases) {
    editor.scale = c.scale;
    editor.pan = c.pan;
    editor.level = c.level;
    editor.clear_selection();
    if (c.selected) editor.select(MapEntity::of_room(1));
    expect_tiles_match(c.what);
  }
}

// The outlines are drawn into the kept tiles: each change of the selection
// shows at once over the same held tiles, a pan brings them along, and an
// emptied selection leaves no outline behind.
TEST_F(MapEditorTilesTest, EachSelectionChangeShowsInTheKeptTiles) {
  struct Step {
    const char* what;
    void (*change)(MapEditor&);
  } steps[] = {
      {"a room selected", [](MapEditor& e) { e.select(MapEntity::of_room(1)); }},
      {"two more rooms across tile edges",
       [](MapEditor& e) {
         e.add_to_selection(MapEntity::of_room(4));
         e.add_to_selection(MapEntity::of_room(7));
       }},
      {"one of them left out", [](MapEditor& e) { e.selection.erase(MapEntity::of_room(1)); }},
      {"panned by whole pixels", [](MapEditor& e) { e.pan = {0.25F, -0.5F}; }},
      {"the selection emptied", [](MapEditor& e) { e.clear_selection(); }},
      {"a room selected again", [](MapEditor& e) { e.select(MapEntity::of_room(2)); }},
  };
  editor.scale = 40;
  for (const Step& step : steps) {
    step.change(editor);
    expect_tiles_match(step.what);
  }
}

TEST_F(MapEditorTilesTest, AnEditIsShownAtOnceAndAMovingRoomLeavesNoTrace) {
  const QPoint corner(static_cast<int>(kBounds.width / 2) + 4, static_cast<int>(kBounds.height / 2) + 4);
  ASSERT_TRUE(test::near(frame(true).pixelColor(corner), QColor(0xc0, 0x30, 0x30)));

  auto edited = scene();
  edited.rooms.front().color = "#30c0c0";
  fixture.publish({edited});
  EXPECT_TRUE(test::near(frame(true).pixelColor(corner), QColor(0x30, 0xc0, 0xc0))) << "the new snapshot's colour";
  expect_tiles_match("after the edit");

  // Room 1 dragged away: its old place shows the map behind it.
  drive.press({0, 0});
  drive.move({3.2F, 2.1F});
  const QImage moving = frame(true);
  EXPECT_EQ(differing(moving, frame(false)), 0);
  EXPECT_FALSE(test::near(moving.pixelColor(corner), QColor(0x30, 0xc0, 0xc0), 40)) << "no room left where it was";
}

}  // namespace
}  // namespace korvel::map_widget::map_editor
