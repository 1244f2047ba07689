// The drawing primitives' geometry and colours, recorded rather than
// rendered: where each line, triangle, dot and text lands in map units.

#include <gtest/gtest.h>

#include "map_fixture.h"
#include "map_widget/render.h"
#include "recording_frame.h"

namespace korvel::map_widget {
namespace {

using map::ExitDirection;
using test::Drawn;
using test::points_of;
using test::RecordingFrame;
namespace end = mapper::connection_end;

// Absorbs rounding only: it is far below the 0.0875 between a clipped line end at 1.6875 and a
// stub end at 1.6, so neither can pass for the other.
constexpr double kEps = 1e-4;

// Both coordinates are checked without stopping the test. A failure is reported at the lines in
// here, so `what` is what tells which point was meant.
void expect_point(QPointF actual, QPointF expected, const char* what) {
  EXPECT_NEAR(actual.x(), expected.x(), kEps) << what;
  EXPECT_NEAR(actual.y(), expected.y(), kEps) << what;
}

// A line's two ends.
std::pair<QPointF, QPointF> ends(const Drawn& d) {
  // The path needs at least one point. Points between the two ends are ignored, so a bent path
  // passes as long as its ends match.
  const auto p = points_of(d.path);
  return {p.front(), p.back()};
}

// A default RoomCache puts the room being left at the origin, as the stub starting at (0, 0)
// shows, so expected points read directly as offsets from that room's centre.
mapper::RoomConnection connection(ExitDirection from, mapper::RoomConnectionEnd to,
                                  map::ExitStyle style = map::ExitStyle::Normal, bool two_way = false) {
  mapper::RoomConnection c;
  c.from_room = std::make_shared<const mapper::RoomCache>();
  c.from_direction = from;
  c.style = style;
  c.is_two_way = two_way;
  c.to = std::move(to);
  return c;
}

const mapper::AtlasCache kEmptyAtlas;

// The square reaches 0.3125 from the target's centre: from (0, 0) to (2, 0) the line stops at 2 -
// 0.3125 = 1.6875, and on the diagonal both coordinates stop there. A line of no length keeps its
// end, and so does one starting inside the square, as 2.1 does, only 0.1 from the centre.
TEST(ClipLineEnd, StopsOnTheWidenedSquareOfTheTarget) {
  struct Case {
    QPointF from, to, expected;
  } cases[] = {
      {{0, 0}, {2, 0}, {1.6875, 0}},
      {{0, 0}, {2, 2}, {1.6875, 1.6875}},
      {{0, 0}, {0, -3}, {0, -2.6875}},
      {{1, 1}, {1, 1}, {1, 1}},
      // A start inside the square never meets its edge going in.
      {{2.1, 0}, {2, 0}, {2, 0}},
  };
  for (const Case& c : cases) {
    expect_point(render::clip_line_end_to_square(c.from, c.to), c.expected, "clip");
  }
}

// The target is entered on its west side, so its stub runs back towards the source, from 2 to 1.6.
// One way, the main line runs on past that stub's end to the clipping square, where the arrow tip
// sits; two ways, it joins the two stub ends and no arrowhead is filled.
TEST(DrawConnection, OneWaySameLevelHasStubsAClippedLineAndAnArrowheadAlongIt) {
  end::SameLevel to{ExitDirection::West, {2, 0}, nullptr};
  RecordingFrame one_way;
  render::draw_connection(one_way, kEmptyAtlas, connection(ExitDirection::East, to), false, false, 1.0F);
  const auto lines = one_way.of(Drawn::Kind::Stroke);
  // Stops on a wrong count, since the indexing below would run past the end. The drawing order is
  // checked too: own stub, target stub, main line.
  ASSERT_EQ(lines.size(), 3U);
  expect_point(ends(lines[0]).first, {0, 0}, "own stub");
  expect_point(ends(lines[0]).second, {0.4, 0}, "own stub");
  expect_point(ends(lines[1]).first, {2, 0}, "target stub");
  expect_point(ends(lines[1]).second, {1.6, 0}, "target stub");
  expect_point(ends(lines[2]).first, {0.4, 0}, "main line");
  expect_point(ends(lines[2]).second, {1.6875, 0}, "main line");
  const auto fills = one_way.of(Drawn::Kind::Fill);
  ASSERT_EQ(fills.size(), 1U);
  const auto head = points_of(fills[0].path);
  // The back corners lie 0.1 behind the tip along the line and 0.1 to either side of it: 1.6875 -
  // 0.1 = 1.5875.
  expect_point(head[0], {1.6875, 0}, "arrow tip");
  expect_point(head[1], {1.5875, 0.1}, "arrow back corner");
  expect_point(head[2], {1.5875, -0.1}, "arrow back corner");

  RecordingFrame two_way;
  render::draw_connection(two_way, kEmptyAtlas, connection(ExitDirection::East, to, map::ExitStyle::Normal, true),
                          false, false, 1.0F);
  const auto pair = two_way.of(Drawn::Kind::Stroke);
  ASSERT_EQ(pair.size(), 3U);
  expect_point(ends(pair[2]).first, {0.4, 0}, "two-way main line");
  expect_point(ends(pair[2]).second, {1.6, 0}, "two-way main line");
  EXPECT_TRUE(two_way.of(Drawn::Kind::Fill).empty());
}

// Towards another level, a stub style points its triangle along the exit, while a ghost or a
// diagonal exit moves it to a corner. The sign of the level difference picks the corner: top right
// for 1 or 2, bottom left for -1.
TEST(DrawConnection, TargetEndsAndStylesDrawTheirOwnMarks) {
  struct Case {
    const char* name;
    mapper::RoomConnection c;
    bool ghost;
    int strokes, fills;
    // Empty where nothing is filled. Otherwise the triangle's first point, its tip: 0.34 out from
    // the centre plus 0.08 more in the direction it points. Y grows downwards, so a tip pointing
    // up is at -0.42.
    std::optional<QPointF> first_fill_point;
  } cases[] = {
      {"no target, northeast", connection(ExitDirection::Northeast, end::NoTarget{}), false, 0, 0, {}},
      {"no target, up: triangle at the top-right", connection(ExitDirection::Up, end::NoTarget{}), false, 0, 1,
       QPointF(0.34, -0.34 - 0.08)},
      {"no target, down: triangle at the bottom-left", connection(ExitDirection::Down, end::NoTarget{}), false, 0, 1,
       QPointF(-0.34, 0.34 + 0.08)},
      {"other level north, stub: triangle north", connection(ExitDirection::North, end::OtherLevel{ExitDirection::South, 1, {}, nullptr}, map::ExitStyle::Stub), false, 0, 1,
       QPointF(0, -0.34 - 0.08)},
      {"other level north, ghost: corner triangle", connection(ExitDirection::North, end::OtherLevel{ExitDirection::South, 1, {}, nullptr}), true, 0, 1,
       QPointF(0.34, -0.34 - 0.08)},
      {"other level below, ghost: down triangle", connection(ExitDirection::North, end::OtherLevel{ExitDirection::South, -1, {}, nullptr}), true, 0, 1,
       QPointF(-0.34, 0.34 + 0.08)},
      {"other level northeast: corner triangle", connection(ExitDirection::Northeast, end::OtherLevel{ExitDirection::South, 2, {}, nullptr}), false, 0, 1,
       QPointF(0.34, -0.34 - 0.08)},
      {"same room west: a ring", connection(ExitDirection::West, end::SameRoom{}), false, 1, 0, {}},
  };
  for (const Case& c : cases) {
    RecordingFrame frame;
    render::draw_connection(frame, kEmptyAtlas, c.c, false, c.ghost, 1.0F);
    EXPECT_EQ(frame.of(Drawn::Kind::Stroke).size(), static_cast<std::size_t>(c.strokes)) << c.name;
    const auto fills = frame.of(Drawn::Kind::Fill);
    ASSERT_EQ(fills.size(), static_cast<std::size_t>(c.fills)) << c.name;
    if (c.first_fill_point) expect_point(points_of(fills[0].path)[0], *c.first_fill_point, c.name);
  }
}

// Neither ghosted nor a stub, the same exit gets a line in place of a triangle. It starts on the
// room's edge, 0.25 from the centre, and is 0.5 long.
TEST(DrawConnection, OtherLevelCardinalFadesAlongAShortLine) {
  RecordingFrame frame;
  render::draw_connection(frame, kEmptyAtlas,
                          connection(ExitDirection::North, end::OtherLevel{ExitDirection::South, 1, {}, nullptr}),
                          false, false, 1.0F);
  // Counts every kind of drawing, so a stub or triangle added beside the fading line fails here.
  ASSERT_EQ(frame.drawn.size(), 1U);
  const Drawn& d = frame.drawn[0];
  ASSERT_TRUE(d.stroke.gradient.has_value());
  expect_point(ends(d).first, {0, -0.25}, "fading line");
  expect_point(ends(d).second, {0, -0.75}, "fading line");
  EXPECT_NEAR(d.stroke.gradient->start.alphaF(), 1.0, 0.01);
  EXPECT_NEAR(d.stroke.gradient->end.alphaF(), 0.4, 0.01);
}

TEST(DrawConnection, OtherAreaAndUnknownMapNameWhereTheyLead) {
  test::MapFixture fixture;
  // Only area 2 is published, so the lookup of area 9 below finds no name and the placeholder text
  // is expected.
  fixture.publish({test::area_of(2, {}, "The Docks")});
  const auto atlas = fixture.atlas();
  struct Case {
    mapper::RoomConnectionEnd to;
    std::vector<std::string> texts;
    QPointF text_at;
  } cases[] = {
      {end::OtherArea{test::area_id(2)}, {"The Docks"}, {0.5, 0}},
      {end::OtherArea{test::area_id(9)}, {"(unknown area)"}, {0.5, 0}},
      {end::Unknown{}, {"?", "Unknown map"}, {0.4, 0}},
  };
  for (const Case& c : cases) {
    RecordingFrame frame;
    render::draw_connection(frame, *atlas, connection(ExitDirection::East, c.to), false, false, 1.0F);
    const auto texts = frame.of(Drawn::Kind::Text);
    ASSERT_EQ(texts.size(), c.texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i].text.content, c.texts[i]);
    expect_point(texts[0].text.position, c.text_at, "text anchor");
    // The last text is the wording itself in each case, since an unknown target draws its "?"
    // first.
    EXPECT_EQ(texts.back().text.horizontal, map::HorizontalAlignment::Left);
    const auto stub = frame.of(Drawn::Kind::Stroke);
    ASSERT_EQ(stub.size(), 1U);
    expect_point(ends(stub[0]).second, {0.4, 0}, "stub end");
  }
  RecordingFrame unknown;
  render::draw_connection(unknown, *atlas, connection(ExitDirection::East, end::Unknown{}), false, false, 1.0F);
  // Paler than the lines to a target on the same level, which keep an alpha of 1.0 with the same
  // arguments.
  EXPECT_NEAR(unknown.of(Drawn::Kind::Stroke)[0].stroke.color.alphaF(), 0.6, 0.01);
  expect_point(unknown.of(Drawn::Kind::Text)[1].text.position, {0.6, 0}, "unknown map text");
}

// Being secret changes nothing by itself; the dashes and the fainter arrowhead appear only when
// dimming is asked for as well. The connection is one-way so that there is an arrowhead to
// measure.
TEST(DrawConnection, SecretLinksDimmedKeepTheirLineAlphaButDashAndFadeTheirMarks) {
  auto c = connection(ExitDirection::East, end::SameLevel{ExitDirection::West, {2, 0}, nullptr});
  c.is_secret = true;
  struct Case {
    bool dim;
    std::vector<float> dashes;
    double mark_alpha;
  } cases[] = {{false, {}, 1.0}, {true, {0.12F, 0.08F}, 0.6}};
  for (const Case& k : cases) {
    RecordingFrame frame;
    render::draw_connection(frame, kEmptyAtlas, c, k.dim, false, 1.0F);
    for (const Drawn& line : frame.of(Drawn::Kind::Stroke)) {
      EXPECT_EQ(line.stroke.dashes, k.dashes);
      EXPECT_NEAR(line.stroke.color.alphaF(), 1.0, 0.01);
    }
    EXPECT_NEAR(frame.of(Drawn::Kind::Fill)[0].color.alphaF(), k.mark_alpha, 0.01);
  }
  RecordingFrame dotted;
  render::draw_connection(dotted, kEmptyAtlas, connection(ExitDirection::North, end::NoTarget{}, map::ExitStyle::Dotted),
                          false, false, 1.0F);
  // The round caps matter as much as the lengths: they turn a dash of 0.02 into a dot, with a gap
  // of 0.10 to the next.
  EXPECT_EQ(dotted.drawn[0].stroke.dashes, (std::vector<float>{0.02F, 0.10F}));
  EXPECT_TRUE(dotted.drawn[0].stroke.round_cap);
}

TEST(DrawRoom, SecretMarkOnlyWhenAskedAndOpacityClampedPerColour) {
  mapper::RoomCache room;
  room.x = 1;
  room.y = 2;
  room.is_secret = true;
  room.parsed_color = {1, 0, 0, 0.5F};
  RecordingFrame plain;
  render::draw_room(plain, room, false, 3.0F);
  ASSERT_EQ(plain.of(Drawn::Kind::Fill).size(), 1U);
  // An alpha of 0.5 times an opacity of 3 would be 1.5, so the fill ends at the limit of 1.0.
  // Clamping the opacity to 1 before multiplying would leave 0.5.
  EXPECT_NEAR(plain.drawn[0].color.alphaF(), 1.0, 0.01);
  // A square of side 0.5 centred on the room's (1, 2).
  EXPECT_EQ(plain.drawn[0].path.boundingRect(), QRectF(0.75, 1.75, 0.5, 0.5));
  EXPECT_NEAR(plain.of(Drawn::Kind::Stroke)[0].stroke.color.alphaF(), 0.3, 0.01);

  RecordingFrame marked;
  render::draw_room(marked, room, true, 0.0F);
  const auto fills = marked.of(Drawn::Kind::Fill);
  ASSERT_EQ(fills.size(), 2U);
  // At opacity 0 the room is still drawn, only fully transparent, so the diamond stays the second
  // fill.
  EXPECT_EQ(fills[0].color.alpha(), 0);
  expect_point(points_of(fills[1].path)[0], {0.66, 1.58}, "diamond top");
  // rgb() leaves the alpha out of the comparison, which is needed here because the opacity is 0.
  EXPECT_EQ(fills[1].color.rgb(), QColor(201, 164, 92).rgb());
}

TEST(DrawLabel, SizeWeightColoursAndPlacement) {
  map::Label label;
  label.x = 1;
  label.y = 1;
  label.width = 4;
  label.height = 2;
  label.text = "Harbour";
  label.font_size = 16;
  label.horizontal_alignment = map::HorizontalAlignment::Right;
  label.vertical_alignment = map::VerticalAlignment::Center;
  label.color = "not a colour";
  label.background_color = "";
  RecordingFrame frame;
  render::draw_label(frame, label, false, 1.0F);
  ASSERT_EQ(frame.drawn.size(), 1U) << "no background box for an empty colour";
  const Text& t = frame.drawn[0].text;
  // Font sizes are divided by 40 to get map units: 16 / 40 = 0.4.
  EXPECT_FLOAT_EQ(t.size, 0.4F);
  // The anchor follows the alignment within the label's box: the right edge at 1 + 4 = 5 and the
  // middle at 1 + 2 / 2 = 2.
  expect_point(t.position, {5, 2}, "right, centre");
  // A colour that cannot be parsed falls back to light grey, so the text still shows.
  EXPECT_EQ(t.color.rgb(), QColor(200, 200, 200).rgb());

  label.background_color = "#102030";
  label.color = "#ff0000";
  label.is_secret = true;
  RecordingFrame dimmed;
  render::draw_label(dimmed, label, true, 1.0F);
  ASSERT_EQ(dimmed.drawn.size(), 2U);
  // The background box comes first, so that the text lies over it; both fade to 0.6.
  EXPECT_NEAR(dimmed.drawn[0].color.alphaF(), 0.6, 0.01);
  EXPECT_NEAR(dimmed.drawn[1].text.color.alphaF(), 0.6, 0.01);

  // Weights round to the nearest hundred, halves going up, and stay within 100 to 900: 449 gives
  // 400, 450 gives 500, and -5 and 5000 land on the two limits.
  struct Weight {
    int in, out;
  } weights[] = {{-5, 100}, {149, 100}, {150, 200}, {449, 400}, {450, 500}, {700, 700}, {849, 800}, {850, 900}, {5000, 900}};
  for (const Weight& w : weights) EXPECT_EQ(render::standard_weight(w.in), w.out) << w.in;
}

TEST(DrawShape, FillAndOutlineEachNeedTheirColour) {
  map::Shape shape;
  shape.width = 2;
  shape.height = 1;
  // An outline needs both a colour and a width above 0. A background that does not parse counts as
  // none and leaves the outline alone.
  struct Case {
    std::optional<std::string> background, stroke;
    float width;
    std::size_t fills, strokes;
  } cases[] = {
      {"#ffffff", "#000000", 2, 1, 1},
      {"#ffffff", "#000000", 0, 1, 0},
      {"#ffffff", std::nullopt, 2, 1, 0},
      {std::nullopt, "#000000", 1, 0, 1},
      {"nonsense", "#000000", 1, 0, 1},
  };
  // One shape serves all the cases, so each turn sets all three fields; one left out would carry
  // over from the case before.
  for (const Case& c : cases) {
    shape.background_color = c.background;
    shape.stroke_color = c.stroke;
    shape.stroke_width = c.width;
    RecordingFrame frame;
    render::draw_shape(frame, shape, false, 1.0F);
    EXPECT_EQ(frame.of(Drawn::Kind::Fill).size(), c.fills);
    EXPECT_EQ(frame.of(Drawn::Kind::Stroke).size(), c.strokes);
  }
}

}  // namespace
}  // namespace korvel::map_widget
