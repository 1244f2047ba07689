// The index's own box tests against Boost.Geometry's, which they replace:
// the same answer for every pair of boxes drawn from a small set of edges,
// touching and not-a-number coordinates included.

#include <cmath>
#include <limits>
#include <vector>

#include <boost/geometry/algorithms/covered_by.hpp>
#include <boost/geometry/algorithms/expand.hpp>
#include <boost/geometry/algorithms/intersects.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <gtest/gtest.h>

#include "cloud/mapper/spatial_chunks.h"

namespace korvel::mapper {
namespace {

namespace bg = boost::geometry;
using BgPoint = bg::model::point<float, 2, bg::cs::cartesian>;
using BgBox = bg::model::box<BgPoint>;

// Runs the index's own intersects, covered_by and expand beside Boost.Geometry's on every ordered
// pair from one list of boxes, and requires the same result. The list also holds boxes with their
// edges the wrong way round and edges that are not a number. Every ordered comparison with such an
// edge is false, so replacing a < b with !(a >= b) in the index could change an answer.
BgBox bg_box(const Envelope& e) { return BgBox(BgPoint(e.low.x, e.low.y), BgPoint(e.high.x, e.high.y)); }

// Not-a-number is unequal even to itself, so two such corners need a test of their own to count as
// the same.
bool same_float(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

std::vector<Envelope> boxes() {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> edges{-2.5F, 0.0F, 1.0F, 3.0F, nan};
  std::vector<Envelope> out;
  // Low and high edges are picked independently, so some boxes run from 3 back to 0. Five by five
  // by two by two gives 100 boxes, hence 10,000 pairs.
  for (float lx : edges)
    for (float hx : edges)
      for (float ly : {0.0F, nan})
        for (float hy : {1.0F, 3.0F}) out.push_back(Envelope{{lx, ly}, {hx, hy}});
  return out;
}

TEST(SpatialBox, AnswersAsBoostGeometryDoes) {
  const auto all = boxes();
  for (const Envelope& a : all) {
    for (const Envelope& b : all) {
      SCOPED_TRACE(::testing::Message() << "a (" << a.low.x << "," << a.low.y << ")-(" << a.high.x << ","
                                        << a.high.y << ") b (" << b.low.x << "," << b.low.y << ")-(" << b.high.x
                                        << "," << b.high.y << ")");
      ASSERT_EQ(intersects(a, b), bg::intersects(bg_box(a), bg_box(b)));
      ASSERT_EQ(covered_by(a, b), bg::covered_by(bg_box(a), bg_box(b)));
      Envelope grown = a;
      // expand changes its first box in place, so each side grows a fresh copy of a.
      expand(grown, b);
      BgBox bg_grown = bg_box(a);
      bg::expand(bg_grown, bg_box(b));
      ASSERT_TRUE(same_float(grown.low.x, bg::get<bg::min_corner, 0>(bg_grown)));
      ASSERT_TRUE(same_float(grown.low.y, bg::get<bg::min_corner, 1>(bg_grown)));
      ASSERT_TRUE(same_float(grown.high.x, bg::get<bg::max_corner, 0>(bg_grown)));
      ASSERT_TRUE(same_float(grown.high.y, bg::get<bg::max_corner, 1>(bg_grown)));
    }
  }
}

}  // namespace
}  // namespace korvel::mapper
