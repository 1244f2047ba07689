// The script map element as a pane draws it, offscreen: the session's map
// around the player, following each move with its own clock, one view per
// element whose zoom outlives the layer's rebuilds, and the empty states.

#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "../../map_widget/map_fixture.h"
#include "element_fixtures.h"
#include "map_widget/map_view_canvas.h"

namespace korvel::ui::script_widgets::testing {
namespace {

namespace mt = map_widget::test;

const QColor kRed(192, 48, 48);
const QColor kGreen(48, 192, 48);

struct MapElementTest : LayerTest {
  mt::MapFixture fixture;
  // The session's map object, which elements only point at.
  std::shared_ptr<const mapper::Mapper> session_mapper = std::make_shared<const mapper::Mapper>(fixture.mapper());
  MapViewStore maps;

  MapElementTest() {
    // Room 2 lies inside the 400 by 300 view of room 1 at the first scale,
    // so the pan to it is animated.
    fixture.publish({mt::area_of(1, {mt::room_at(1, 0, 0, 0, "#c03030"), mt::room_at(2, 3, 0, 0, "#30c030")})});
  }
  ElementPtr map_view(std::uint64_t id) {
    widgets::MapViewNode node;
    node.id = id;
    node.mapper = session_mapper;
    return element(std::move(node));
  }
  void sync_maps(MapViewStore* store) {
    layer->sync(root.snapshot(), 0, theme, &editors, [this](widgets::WidgetMessage m) { sent.push_back(std::move(m)); },
                store);
    settle();
  }
  static QColor pixel(QWidget* w, QPoint at) { return w->grab().toImage().pixelColor(at); }
  // Just beside the player mark, still inside the room under the centre.
  static QPoint beside_centre(const QWidget* w) { return {w->width() / 2 + 7, w->height() / 2}; }
};

TEST_F(MapElementTest, ItShowsThePlayersRoomAndFollowsEachMoveOnItsOwnClock) {
  maps.player_moved(mt::area_id(1), 1);
  mount("m", map_view(901));
  sync_maps(&maps);
  auto canvases = shown<map_widget::MapViewCanvas>();
  ASSERT_EQ(canvases.size(), 1u);
  auto* canvas = canvases[0];
  EXPECT_EQ(canvas->size(), QSize(400, 300)) << "it fills what its parent gives it";
  EXPECT_TRUE(mt::near(pixel(canvas, beside_centre(canvas)), kRed, 20)) << "built on the player's last room";

  maps.player_moved(mt::area_id(1), 2);
  const auto& view = maps.view(901, fixture.mapper());
  EXPECT_FALSE(view.pan.at_rest()) << "a move within sight is animated";
  EXPECT_TRUE(QTest::qWaitFor([&] { return view.pan.at_rest(); }, 3000)) << "the element's clock runs the pan";
  EXPECT_TRUE(mt::near(pixel(canvas, beside_centre(canvas)), kGreen, 20)) << "redrawn on the new room";
}

TEST_F(MapElementTest, EachElementKeepsItsOwnZoomAcrossRebuilds) {
  widgets::RowNode row;
  row.children = {map_view(911), map_view(912)};
  mount("r", element(std::move(row)));
  sync_maps(&maps);
  auto canvases = shown<map_widget::MapViewCanvas>();
  ASSERT_EQ(canvases.size(), 2u);
  QWidget* first = canvases[0];
  const QPointF inside(first->width() / 2.0, first->height() / 2.0);
  QWheelEvent wheel(inside, first->mapToGlobal(inside), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(first, &wheel);
  const float zoomed = maps.view(911, fixture.mapper()).scale;
  EXPECT_GT(zoomed, 40.0F);
  EXPECT_EQ(maps.view(912, fixture.mapper()).scale, 40.0F);

  mount("t", text("more"));
  sync_maps(&maps);
  EXPECT_EQ(shown<map_widget::MapViewCanvas>().size(), 2u);
  EXPECT_EQ(maps.view(911, fixture.mapper()).scale, zoomed) << "the zoom survives the layer's rebuild";
}

// A session's map object goes with the session: an element built before
// then says it has no mapper, and a store that goes takes its views from
// the widgets still showing them.
TEST_F(MapElementTest, NothingOutlivesTheSessionsMapObject) {
  mount("m", map_view(931));
  sync_maps(&maps);
  ASSERT_EQ(shown<map_widget::MapViewCanvas>().size(), 1u);
  {
    MapViewStore gone;
    mount("g", map_view(932));
    sync_maps(&gone);
    ASSERT_EQ(shown<map_widget::MapViewCanvas>().size(), 2u);
  }
  settle();
  EXPECT_EQ(shown<map_widget::MapViewCanvas>().size(), 0u) << "the store's widgets let go of its views";

  session_mapper.reset();
  mount("later", text("rebuilt"));
  sync_maps(&maps);
  EXPECT_TRUE(shown<map_widget::MapViewCanvas>().empty());
  EXPECT_NE(label(kMapNoMapper), nullptr);
}

TEST_F(MapElementTest, WithoutTheSessionsStoreItSaysTheMapIsUnavailable) {
  mount("m", map_view(921));
  sync_maps(nullptr);
  EXPECT_NE(label(kMapUnavailable), nullptr);
  EXPECT_TRUE(shown<map_widget::MapViewCanvas>().empty());
}

}  // namespace
}  // namespace korvel::ui::script_widgets::testing
