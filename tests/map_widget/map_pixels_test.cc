// The map view rendered to pictures: pixels of rooms, exits of each style,
// level marks, labels, shapes and the player mark, and a reviewed picture
// of the whole canvas. Antialiasing and font hinting differ a little
// between machines, so colours are compared with a tolerance and the
// picture comparison accepts a small share of differing pixels.
//
// To accept a new look, run with KORVEL_UPDATE_GOLDEN=1, look at the new
// picture and commit it.

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include "map_fixture.h"
#include "map_widget/map_view.h"
#include "map_widget/map_view_canvas.h"
#include "ui/qt_app.h"

namespace korvel::map_widget {
namespace {

using map::ExitDirection;
using test::area_id;
using test::exit_to;
using test::room_at;

const QColor kBackground(20, 20, 24);
const QColor kGrey(164, 164, 164);
constexpr float kRow = 0.5F / 40.0F;

// Rooms in a row along y = 0 with one exit of each style between
// neighbours, rooms with level marks, a label, a shape and another level.
std::vector<map::AreaWithDetails> scene() {
  std::vector<map::RoomWithDetails> rooms;
  const map::ExitStyle styles[] = {map::ExitStyle::Normal, map::ExitStyle::Dashed, map::ExitStyle::Dotted};
  // Half a pixel down, so that one-pixel lines along the row fill whole pixels.
  for (int i = 0; i < 4; ++i) rooms.push_back(room_at(i + 1, static_cast<float>(i * 2 - 3), kRow, 0, "#c03030"));
  for (int i = 0; i < 3; ++i) {
    rooms[static_cast<std::size_t>(i)].exits.push_back(
        exit_to(static_cast<std::uint8_t>(i + 1), ExitDirection::East, area_id(1), i + 2, ExitDirection::West, styles[i]));
  }
  auto up = room_at(5, -3, 2, 0, "#30c030");
  up.exits.push_back(exit_to(10, ExitDirection::Up, std::nullopt, std::nullopt, std::nullopt));
  up.exits.push_back(exit_to(11, ExitDirection::Down, std::nullopt, std::nullopt, std::nullopt));
  rooms.push_back(up);
  auto stub = room_at(6, 3, 2, 0, "#3070c0");
  stub.exits.push_back(exit_to(12, ExitDirection::South, area_id(9), 1, ExitDirection::North));
  rooms.push_back(stub);
  rooms.push_back(room_at(7, 0, -3, 1, "#ffffff"));
  auto doc = test::area_of(1, rooms, "Harbour");
  map::Label label;
  label.id = test::uuid_of(50);
  label.x = -4;
  label.y = -3;
  label.width = 3;
  label.height = 1;
  label.text = "HARBOUR";
  label.color = "#ffd700";
  label.font_size = 24;
  label.font_weight = 700;
  doc.labels.push_back(label);
  map::Shape shape;
  shape.id = test::uuid_of(51);
  shape.x = 1;
  shape.y = -3.5F;
  shape.width = 3;
  shape.height = 2;
  shape.background_color = "#204020";
  shape.stroke_color = "#80ff80";
  shape.stroke_width = 2;
  shape.shape_type = map::ShapeType::RoundedRectangle;
  shape.border_radius = 0.3F;
  doc.shapes.push_back(shape);
  return {doc};
}

class MapPixelsTest : public ::testing::Test {
 protected:
  MapPixelsTest() {
    korvel::test::qt_app();
    fixture.publish(scene());
    (void)view.update(map_view::message::PlayerMoved{area_id(1), 3});
    Instant t{};
    for (int i = 0; i < 30; ++i) {
      t += std::chrono::milliseconds(10);
      (void)view.update(map_view::message::FadeAnimation{{AnimationEvent<float>::Tick{t}}});
    }
    view.pan.settle({0, 0});
  }

  QImage render(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kBackground);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    PainterFrame frame(painter);
    view.draw(frame, Rect{0, 0, static_cast<float>(width), static_cast<float>(height)});
    return image;
  }

  // The pixel at map point (x, y) of a 400 by 300 canvas at scale 40.
  static QColor at(const QImage& image, double x, double y) {
    return image.pixelColor(static_cast<int>(200 + 40 * x), static_cast<int>(150 + 40 * y));
  }

  test::MapFixture fixture;
  map_view::MapView view{fixture.mapper()};
};

TEST_F(MapPixelsTest, EachElementLandsInItsColourWhereTheMapPutsIt) {
  const QImage image = render(400, 300);
  image.save("/tmp/korvel_map_view_pixels.png");
  struct Probe {
    const char* what;
    double x, y;
    QColor expected;
  } probes[] = {
      {"room square", -3, 0, QColor(192, 48, 48)},
      {"normal exit line", -2, kRow, kGrey},
      {"player mark", 1, 0, QColor(0, 0, 255)},
      {"up triangle", -3 + 0.34, 2 - 0.34, kGrey},
      {"down triangle", -3 - 0.34, 2 + 0.34, kGrey},
      {"stub to another area's dot", 3, 2.4, kGrey},
      {"shape fill", 2.5, -2.5, QColor(32, 64, 32)},
      {"empty map", -4.5, 3, kBackground},
      {"room one level up, at 20 %", 0.1, -3.1, QColor(63, 63, 70)},
  };
  for (const Probe& p : probes) {
    const QColor c = at(image, p.x, p.y);
    EXPECT_TRUE(test::near(c, p.expected, 14)) << p.what << ": " << c.name().toStdString() << " not "
                                               << p.expected.name().toStdString();
  }
  // A dashed line has gaps, a solid one has none: count grey pixels along
  // the middle of each exit between the stubs.
  auto grey_share = [&](double from_x) {
    int grey = 0, total = 0;
    for (double x = from_x + 0.45; x < from_x + 1.55; x += 1.0 / 40.0) {
      ++total;
      if (test::near(at(image, x, kRow), kGrey, 60)) ++grey;
    }
    return static_cast<double>(grey) / total;
  };
  EXPECT_GT(grey_share(-3), 0.95) << "normal";
  EXPECT_LT(grey_share(-1), 0.85) << "dashed";
  EXPECT_LT(grey_share(1), 0.5) << "dotted";
  // The label's text is gold somewhere inside its box.
  int gold = 0;
  for (int y = 150 - 120; y < 150 - 80; ++y) {
    for (int x = 200 - 160; x < 200 - 40; ++x) {
      if (test::near(image.pixelColor(x, y), QColor(255, 215, 0), 40)) ++gold;
    }
  }
  EXPECT_GT(gold, 40);
}

// Draws straight through a painter, as a frame that keeps no pictures.
class UncachedFrame final : public Frame {
 public:
  explicit UncachedFrame(QPainter& painter) : inner_(painter) {}
  void fill(const QPainterPath& path, const QColor& color) override { inner_.fill(path, color); }
  void stroke(const QPainterPath& path, const Stroke& stroke) override { inner_.stroke(path, stroke); }
  void fill_text(const Text& text) override { inner_.fill_text(text); }
  void save() override { inner_.save(); }
  void restore() override { inner_.restore(); }
  void translate(float dx, float dy) override { inner_.translate(dx, dy); }
  void scale(float s) override { inner_.scale(s); }
  void rotate(float radians) override { inner_.rotate(radians); }

 private:
  PainterFrame inner_;
};

// The view drawn straight through a painter, keeping no pictures.
QImage render_direct(map_view::MapView& view, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(kBackground);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  UncachedFrame frame(painter);
  view.draw(frame, Rect{0, 0, static_cast<float>(width), static_cast<float>(height)});
  return image;
}

// Share of pixels whose channels differ by more than `tolerance`.
double differing_share(const QImage& a, const QImage& b, int tolerance) {
  long differing = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (!test::near(a.pixelColor(x, y), b.pixelColor(x, y), tolerance)) ++differing;
    }
  }
  return static_cast<double>(differing) / (a.width() * a.height());
}

// How many of a frame's tiles it drew afresh, and how many it showed, as
// the view's diagnostics tell.
std::pair<int, int> tiles_drawn(const std::function<void()>& draw) {
  ::setenv("KORVEL_MAP_DEBUG", "", 1);
  ::testing::internal::CaptureStderr();
  draw();
  ::unsetenv("KORVEL_MAP_DEBUG");
  const std::string err = ::testing::internal::GetCapturedStderr();
  const auto shown = err.find(" tiles=");
  const auto fresh = err.find(" drawn_tiles=");
  if (shown == std::string::npos || fresh == std::string::npos) return {-1, -1};
  return {std::stoi(err.substr(fresh + 13)), std::stoi(err.substr(shown + 7))};
}

// The view keeps pictures of its layers between frames. After each change
// below, the next frame must look as if drawn afresh: nothing stale from
// another pan, snapshot, level or zoom, no tile out of place. An edit
// redraws the tiles it touches and keeps the others.
TEST_F(MapPixelsTest, FramesFromKeptPicturesLookAsIfDrawnAfresh) {
  auto uncached = [&](int width, int height) { return render_direct(view, width, height); };
  enum class Redraw { Any, None, Some };
  struct Step {
    const char* what;
    std::function<void()> change;
    Redraw redraw = Redraw::Any;
  } steps[] = {
      {"the first frame", [] {}},
      {"the same frame again", [] {}, Redraw::None},
      // Whole-pixel pans, across tile edges both ways and back.
      {"panned right and down", [&] { view.pan.settle({-7.3F, -5.2F}); }},
      {"panned far left and up", [&] { view.pan.settle({9.05F, 8.1F}); }},
      {"panned back", [&] { view.pan.settle({0, 0}); }},
      {"an edit: one room recoloured",
       [&] {
         auto docs = scene();
         docs[0].rooms[0].color = "#30c0c0";
         fixture.publish(docs);
       },
       Redraw::Some},
      // Across the row edge at y = 0, from one tile into the one above.
      {"an edit: a room moved across a tile edge",
       [&] {
         fixture.publish_edit(area_id(1), [](const mapper::AreaCache& area) {
           mapper::RoomCache moved = *area.get_room(5);
           moved.y = -1.6F;
           return area.upsert_room_cache(5, std::make_shared<const mapper::RoomCache>(std::move(moved)));
         });
       },
       Redraw::Some},
      // One without exits, whose old place no exit's redraw covers.
      {"an edit: a room of the level above moved across a tile edge",
       [&] {
         fixture.publish_edit(area_id(1), [](const mapper::AreaCache& area) {
           mapper::RoomCache moved = *area.get_room(7);
           moved.x = -2;
           moved.y = 1.5F;
           return area.upsert_room_cache(7, std::make_shared<const mapper::RoomCache>(std::move(moved)));
         });
       },
       Redraw::Some},
      {"an edit: a new exit to a far room",
       [&] {
         fixture.publish_edit(area_id(1), [](const mapper::AreaCache& area) {
           return *area.upsert_exit(6, mapper::ExitCache::from(exit_to(13, ExitDirection::North, area_id(1), 1,
                                                                       ExitDirection::West)));
         });
       }},
      {"an edit: the label deleted",
       [&] {
         fixture.publish_edit(area_id(1),
                              [](const mapper::AreaCache& area) { return area.without_label(test::uuid_of(50)); });
       },
       Redraw::Some},
      // The stub to area 9 wrote "(unknown area)"; now it writes the name.
      {"another area loaded",
       [&] {
         fixture.publish_area(mapper::AreaCache::new_with_area(test::area_of(9, {room_at(1, 40, 40)}, "Far Isle")));
       }},
      {"another level", [&] { view.level = 1; }},
      {"back to level 0", [&] { view.level = 0; }},
      {"zoomed", [&] { view.scale = 55; }},
  };
  for (const Step& step : steps) {
    step.change();
    // Drawn through the kept pictures, then afresh.
    QImage kept;
    const auto [drawn, shown] = tiles_drawn([&] { kept = render(400, 300); });
    if (step.redraw == Redraw::None) {
      EXPECT_EQ(drawn, 0) << step.what;
    } else if (step.redraw == Redraw::Some) {
      EXPECT_TRUE(drawn > 0 && drawn < shown) << step.what << ": " << drawn << " of " << shown;
    }
    const QImage fresh = uncached(400, 300);
    EXPECT_LT(differing_share(kept, fresh, 8), 0.001)
        << step.what << ": " << (kept.save("/tmp/korvel_map_view_kept.png"), "/tmp/korvel_map_view_kept.png");
  }
  // A wider canvas, then a smaller one, from the same pictures.
  for (const auto& [width, height] : {std::pair{700, 500}, std::pair{120, 90}}) {
    EXPECT_LT(differing_share(render(width, height), uncached(width, height), 8), 0.001) << width << "x" << height;
  }
}

// Halfway through a fade every element shows at about half its strength.
// A label's text runs from, about or to its box's edge as its alignment
// says, past the box, and a picture draws every label whose text can reach
// it. On a 700 by 300 canvas at scale 40 the tiles meet at x = -6.4, 0 and
// 6.4 and at y = 0; long texts of each alignment cross those edges a few
// units from their boxes, and every tile they reach must draw its share.
TEST_F(MapPixelsTest, LabelsOfEachAlignmentCrossTileEdgesWhole) {
  auto doc = test::area_of(1, {room_at(1, 20, 20)}, "Harbour");
  struct Placed {
    map::HorizontalAlignment across;
    float x;  // the box's left; its width is 1
  } const placed[] = {
      {map::HorizontalAlignment::Left, 2.4F},     // runs right across x = 6.4
      {map::HorizontalAlignment::Center, 2.9F},   // about x = 3.4, across 0 and 6.4
      {map::HorizontalAlignment::Right, -3.4F},   // runs left across x = -6.4
  };
  const map::VerticalAlignment down[] = {map::VerticalAlignment::Top, map::VerticalAlignment::Center,
                                         map::VerticalAlignment::Bottom};
  std::uint8_t id = 60;
  for (int h = 0; h < 3; ++h) {
    for (int v = 0; v < 3; ++v) {
      map::Label l;
      l.id = test::uuid_of(id++);
      l.horizontal_alignment = placed[h].across;
      l.vertical_alignment = down[v];
      l.x = placed[h].x;
      l.width = 1;
      // Rows of text a line apart; the middle row's texts cross y = 0.
      l.height = 0.5F;
      l.y = static_cast<float>(v - 1) * 1.2F - 0.25F + static_cast<float>(h - 1) * 2.6F;
      l.text = "Lighthouse Quay Market";
      l.color = "#ffd700";
      l.font_size = 24;
      doc.labels.push_back(l);
    }
  }
  fixture.publish({doc});
  const QImage kept = render(700, 300);
  const QImage fresh = render_direct(view, 700, 300);
  // Glyphs may land a fraction of a pixel apart; a tile that left out its
  // share of a text loses whole strokes.
  EXPECT_EQ(differing_share(kept, fresh, 160), 0.0)
      << (kept.save("/tmp/korvel_map_labels_kept.png"), "/tmp/korvel_map_labels_kept.png");
}

// A stub into another area writes that area's name beside its room, and the
// name can run several units on. With the tiles meeting at x = 6.4, the
// names of stubs from rooms 3 units short of the edge cross it, where the
// tile beyond holds no room of theirs.
TEST_F(MapPixelsTest, AStubsAreaNameCrossesTileEdgesWhole) {
  std::vector<map::RoomWithDetails> rooms;
  const ExitDirection out[] = {ExitDirection::East, ExitDirection::Northeast, ExitDirection::Southeast};
  for (int i = 0; i < 3; ++i) {
    auto r = room_at(i + 1, 3.4F, static_cast<float>(i * 2 - 2) + kRow, 0, "#3070c0");
    r.exits.push_back(exit_to(static_cast<std::uint8_t>(i + 1), out[i], area_id(9), 1, ExitDirection::West));
    rooms.push_back(r);
  }
  fixture.publish({test::area_of(1, rooms, "Harbour"),
                   test::area_of(9, {room_at(1, 40, 40)}, "Far Isle of the Western Sea")});
  const QImage kept = render(700, 300);
  const QImage fresh = render_direct(view, 700, 300);
  // The names are grey, 144 above the background at full ink; glyphs a
  // fraction of a pixel apart differ by far less.
  EXPECT_EQ(differing_share(kept, fresh, 100), 0.0)
      << (kept.save("/tmp/korvel_map_stubs_kept.png"), "/tmp/korvel_map_stubs_kept.png");
}

TEST_F(MapPixelsTest, AFadingFrameShowsTheMapAtTheFadesStrength) {
  (void)render(400, 300);
  view.fade.settle(0.5F);
  const QImage image = render(400, 300);
  const QColor half_room((192 + 20) / 2, (48 + 20) / 2, (48 + 24) / 2);
  const QColor room = at(image, -3, 0);
  EXPECT_TRUE(test::near(room, half_room, 14)) << room.name().toStdString();
  // The mark at half strength over its room at half strength.
  const QColor mark = at(image, 1, 0);
  EXPECT_TRUE(test::near(mark, QColor(half_room.red() / 2, half_room.green() / 2, (half_room.blue() + 255) / 2), 14))
      << "player mark " << mark.name().toStdString();
}

TEST_F(MapPixelsTest, TheCanvasMatchesItsReviewedPicture) {
  MapViewCanvas canvas(view, [](map_view::Message) {});
  canvas.setAttribute(Qt::WA_OpaquePaintEvent, false);
  canvas.setAutoFillBackground(true);
  QPalette palette = canvas.palette();
  palette.setColor(QPalette::Window, kBackground);
  canvas.setPalette(palette);
  canvas.resize(400, 300);
  const QImage shot = canvas.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const std::filesystem::path golden = std::filesystem::path(KORVEL_FIXTURES_DIR) / "map" / "map_view_harbour.png";
  if (std::getenv("KORVEL_UPDATE_GOLDEN") != nullptr) {
    ASSERT_TRUE(shot.save(QString::fromStdString(golden.string())));
    GTEST_SKIP() << "wrote " << golden;
  }
  const QImage expected = QImage(QString::fromStdString(golden.string())).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(expected.isNull()) << "no picture at " << golden;
  const auto actual = std::filesystem::temp_directory_path() / "korvel_map_view_harbour.png";
  ASSERT_EQ(shot.size(), expected.size()) << (shot.save(QString::fromStdString(actual.string())), actual);
  long differing = 0;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      if (!test::near(shot.pixelColor(x, y), expected.pixelColor(x, y), 40)) ++differing;
    }
  }
  const double share = static_cast<double>(differing) / (shot.width() * shot.height());
  EXPECT_LT(share, 0.01) << "this run's picture: " << (shot.save(QString::fromStdString(actual.string())), actual);
}

}  // namespace
}  // namespace korvel::map_widget
