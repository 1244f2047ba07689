// The map canvases and a session's script map element drawn on a real X
// server, at a usual size and a very small one. Each picture is kept under
// the temporary directory for a person to look at; the checks here only
// make sure the map is on it where the view puts it.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include "../map_widget/map_fixture.h"
#include "map_widget/map_editor_canvas.h"
#include "map_widget/map_view_canvas.h"
#include "theme/qt_style.h"
#include "support/app_update_fixtures.h"
#include "support/widget_probes.h"
#include "ui/app/fonts.h"
#include "ui/app/window_look.h"
#include "ui/qt_app.h"
#include "ui/sessions/managed_session.h"
#include "ui/windows/korvel_window/korvel_window_view.h"

namespace korvel::ui::korvel_window {
namespace {

namespace mt = map_widget::test;
using korvel::test::screenshot;
using korvel::test::settle;

// Publishes a small scene to a map fixture, shows it in real widgets and finds the rooms again in
// the grabbed pixels by their fill colours. The first test puts the two canvases on screen
// directly, at both sizes. The second places a map element in a session's pane, moves the player
// from one room to the next, and compares the same spot in the pictures before and after. These
// colours are the ones scene() gives its first two rooms, written in decimal: #c03030 is 192, 48,
// 48. Change one and the other must follow.
const QColor kHall(192, 48, 48);
const QColor kGarden(48, 160, 64);

// Two rooms joined east to west, a third off to the south-east on a path
// of its own, a label and a shape.
std::vector<map::AreaWithDetails> scene() {
  auto hall = mt::room_at(1, 0, 0, 0, "#c03030");
  // Each way is entered once, on the room it starts from, with the side it arrives at named as
  // well: the hall's east exit ends at the west side of room 2, and the garden has no exit back.
  hall.exits.push_back(mt::exit_to(1, map::ExitDirection::East, mt::area_id(1), 2, map::ExitDirection::West));
  auto garden = mt::room_at(2, 2, 0, 0, "#30a040");
  garden.exits.push_back(mt::exit_to(2, map::ExitDirection::South, mt::area_id(1), 3, map::ExitDirection::North));
  auto doc = mt::area_of(1, {hall, garden, mt::room_at(3, 2, 3, 0, "#3070c0"), mt::room_at(4, 1, -2, 1, "#ffffff")});
  map::Label label;
  label.id = mt::uuid_of(40);
  label.x = -3;
  label.y = -2;
  label.width = 3;
  label.height = 1;
  label.text = "Keep";
  label.color = "#ffd700";
  label.font_size = 20;
  doc.labels.push_back(label);
  map::Shape yard;
  yard.id = mt::uuid_of(41);
  yard.x = 1.5F;
  yard.y = 2.5F;
  yard.width = 1;
  yard.height = 1;
  yard.background_color = "#203040";
  doc.shapes.push_back(yard);
  return {doc};
}

// Pixels of about `colour` within `half` pixels of (x, y).
int near_count(const QImage& image, QPoint at, int half, const QColor& colour) {
  int n = 0;
  for (int y = std::max(0, at.y() - half); y < std::min(image.height(), at.y() + half); ++y) {
    for (int x = std::max(0, at.x() - half); x < std::min(image.width(), at.x() + half); ++x) {
      if (mt::near(image.pixelColor(x, y), colour, 20)) ++n;
    }
  }
  return n;
}

// The path is returned even when saving fails, as it serves to name the picture in a failed check.
// Names are fixed, so a later run writes over the earlier pictures.
std::string keep(const QImage& image, const std::string& name) {
  const auto path = std::filesystem::temp_directory_path() / ("korvel_xvfb_" + name + ".png");
  (void)image.save(QString::fromStdString(path.string()));
  return path.string();
}

TEST(MapViewsScreenshot, TheViewAndTheEditorCanvasAtAUsualAndAVerySmallSize) {
  korvel::test::qt_app();
  mt::MapFixture fixture;
  fixture.publish(scene());
  map_widget::map_view::MapView view(fixture.mapper());
  view.area = mt::area_id(1);
  (void)view.update(map_widget::map_view::message::PlayerMoved{mt::area_id(1), 1});
  map_widget::map_editor::MapEditor editor(fixture.mapper());
  editor.set_area(mt::area_id(1));
  // The two models are shared by both sizes, while the canvases are made anew in each round and
  // are gone before the models they draw.
  for (const auto& [width, height] : {std::pair{640, 400}, std::pair{160, 120}}) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    map_widget::MapViewCanvas canvas(view, [](map_widget::map_view::Message) {});
    canvas.setAutoFillBackground(true);
    canvas.resize(width, height);
    canvas.show();
    // A window that has not been exposed has nothing to grab yet, so the test stops here rather
    // than count pixels in an empty picture.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    settle();
    const QImage picture = screenshot(canvas);
    const std::string path = keep(picture, "map_view_" + size);
    // Around the player mark at the centre: the hall.
    EXPECT_GT(near_count(picture, {width / 2, height / 2}, 12, kHall), 40) << path;

    map_widget::MapEditorCanvas editing(editor, theme::korvel().accent, [](map_widget::map_editor::Message) {});
    editing.setAutoFillBackground(true);
    editing.resize(width, height);
    editing.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editing));
    settle();
    const QImage edited = screenshot(editing);
    const std::string edited_path = keep(edited, "map_editor_" + size);
    // The editor is told of no player, so the hall may lie anywhere. Half the square is as long as
    // the larger side, which makes the search cover the whole picture.
    EXPECT_GT(near_count(edited, {width / 2, height / 2}, std::max(width, height), kHall), 40) << edited_path;
  }
}

// The node gets a weak pointer and does not keep the mapper alive; whoever builds the panel must
// hold it. The map sits in a box of 260 by 200, and the outer container fills the width and pushes
// that box to its end.
widgets::ElementPtr map_panel(std::weak_ptr<const mapper::Mapper> mapper) {
  widgets::MapViewNode map;
  map.id = 4242;
  map.mapper = std::move(mapper);
  widgets::ContainerNode panel;
  panel.child = std::make_shared<widgets::ElementNode>(widgets::ElementNode{std::move(map)});
  panel.width = widgets::DynProp<widgets::Length>::of(widgets::Length::fixed(260.0F));
  panel.height = widgets::DynProp<widgets::Length>::of(widgets::Length::fixed(200.0F));
  widgets::ContainerNode corner;
  corner.child = std::make_shared<widgets::ElementNode>(widgets::ElementNode{std::move(panel)});
  corner.width = widgets::DynProp<widgets::Length>::of(widgets::Length::fill());
  corner.align_x = widgets::Align::End;
  return std::make_shared<widgets::ElementNode>(widgets::ElementNode{std::move(corner)});
}

TEST(MapViewsScreenshot, AScriptMapElementFollowsThePlayerInASessionPane) {
  korvel::test::qt_app();
  (void)app::register_embedded_fonts();
  app::apply_default_font();
  mt::MapFixture fixture;
  fixture.publish(scene());
  // This is the owner behind the weak pointer in the panel, so it has to live until the last
  // picture.
  const auto session_mapper = std::make_shared<const mapper::Mapper>(fixture.mapper());

  app::Korvel state = app::test::make_state();
  state.main_windows.emplace(1, KorvelWindow(1, state.account.handles(), state.home));
  KorvelWindow& window = state.main_windows.at(1);
  sessions::ManagedSession session(0, std::make_shared<const std::string>("mud"), nullptr, std::nullopt);
  session.profile_name = "hero";
  // No server stands behind this session; the flags are set by hand so that the pane is drawn as a
  // connected one.
  session.connected = session.ever_connected = true;
  lines::StyledLine line;
  line.text = "You stand in the great hall of the keep.";
  session.main_buffer->extend_line(lines::share(std::move(line)));
  session.widgets.insert(R"({"kind":"user"})", "map", map_panel(session_mapper), std::nullopt);
  (void)session.update(sessions::MapLocation{mt::area_id(1), 1});
  // Taken before the session is moved into the state; the local object is not to be used after
  // that, but this handle still leads to its maps.
  const auto maps = session.maps;
  state.sessions.insert(std::move(session));
  window.layout.push_cluster({0, 0});
  window.active_session = 0;
  window.rebuild_grid();

  const theme::Theme look = app::theme(state, 1);
  KorvelWindowView view([](Message) {});
  view.setPalette(theme::application_palette(look));
  view.setAutoFillBackground(true);
  view.setStyleSheet(theme::application_style_sheet(look));
  view.resize(800, 420);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // No Application runs here to bring the view up to date, so it is synced by hand, with time
  // between the rounds for new widgets to be laid out.
  for (int i = 0; i < 3; ++i) {
    view.sync(window, state.sessions, {}, look);
    settle(1);
  }
  ASSERT_FALSE(view.findChildren<map_widget::MapViewCanvas*>().isEmpty());
  const QImage before = screenshot(view);
  const std::string first = keep(before, "map_element_session");
  // Where the hall, with the player in it, is drawn.
  long sx = 0, sy = 0, n = 0;
  for (int y = 0; y < before.height(); ++y) {
    for (int x = 0; x < before.width(); ++x) {
      // The commas keep all three additions under the one condition. The sums give the average
      // position: 20 pixels at x 600 to 619 add up to 12190, and the integer division gives 609.
      // The check on n comes first, so the division is never by zero.
      if (mt::near(before.pixelColor(x, y), kHall, 20)) sx += x, sy += y, ++n;
    }
  }
  ASSERT_GT(n, 40) << first;
  const QPoint hall(static_cast<int>(sx / n), static_cast<int>(sy / n));

  (void)state.sessions.get_mut(0)->update(sessions::MapLocation{mt::area_id(1), 2});
  const auto& followed = maps->view(4242, fixture.mapper());
  // The map glides to the new room. Waiting this way keeps the event loop running, so the movement
  // can go on, for up to 3000 ms. The view is not synced again after the move: the canvas has to
  // follow by itself.
  EXPECT_TRUE(QTest::qWaitFor([&] { return followed.pan.at_rest(); }, 3000));
  settle();
  const QImage after = screenshot(view);
  const std::string moved = keep(after, "map_element_session_moved");
  // The garden has come to where the hall was.
  EXPECT_GT(near_count(after, hall, 8, kGarden), 40) << moved;
  EXPECT_EQ(near_count(after, hall, 8, kHall), 0) << moved;
}

}  // namespace
}  // namespace korvel::ui::korvel_window
