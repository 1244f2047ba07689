// Map location ops and the `mapper` global's location members.

#include <boost/uuid/string_generator.hpp>

#include "korvel_ops_fixture.h"

namespace korvel::ops::testing {
namespace {

using C = Capability;

// Script snippets go through the location getter and setter, and the results are checked on both
// sides: the text the script gets back, and the MapLocation actions that take_actions() names and
// leaves in `taken`. The location itself sits in the session's `map_location` slot, so a write is
// there for the next read even before its action is taken. An area is a pair of unsigned 64-bit
// halves, high half first.
TEST_F(KorvelOpsTest, SetThenGetInOneCallAndTheActionFollows) {
  auto rt = make();
  ASSERT_TRUE(rt);
  EXPECT_EQ(run(*rt, "String(mapper.getCurrentLocation())"), "undefined");
  EXPECT_EQ(run(*rt, "mapper.setCurrentLocation([1, 2], 12); JSON.stringify(mapper.getCurrentLocation())"),
            R"({"area":"00000000-0000-0001-0000-000000000002","room":12})");
  EXPECT_EQ(take_actions(), (std::vector<std::string>{"MapLocation"}));
  const auto* action = taken[0].get_if<session::RuntimeAction::MapLocation>();
  EXPECT_EQ(action->area.to_string(), "00000000-0000-0001-0000-000000000002");
  EXPECT_EQ(action->room, 12);
  // No room: null to the op, undefined to the script.
  EXPECT_EQ(run(*rt, "mapper.setCurrentLocation([3, 4]); const l = mapper.getCurrentLocation(); "
                     "String(l.room) + ' ' + ('room' in l)"),
            "undefined true");
  // The returned names are not needed, but the call is: it refills `taken`, so index 0 below is
  // the location without a room and not the one with room 12.
  take_actions();
  EXPECT_FALSE(taken[0].get_if<session::RuntimeAction::MapLocation>()->room);
}

// The first half is all ones, 2^64 - 1, which a Number cannot hold exactly; the second,
// 0x001fffffffffffff, is 2^53 - 1, the largest value still handed out as a Number. One pair thus
// shows both types.
TEST_F(KorvelOpsTest, HalvesFromTwoToTheFiftyThreeTravelAsBigIntBothWays) {
  (*session.map_location) = runtime::Location{
      map::AreaId{boost::uuids::string_generator()("ffffffff-ffff-ffff-001f-ffffffffffff")}, std::nullopt};
  auto rt = make();
  ASSERT_TRUE(rt);
  EXPECT_EQ(run(*rt, "const [a, b] = mapper.getCurrentLocation().area; typeof a + ' ' + a + ' ' + typeof b + ' ' + b"),
            "bigint 18446744073709551615 number 9007199254740991");
  EXPECT_EQ(run(*rt, "const l = mapper.getCurrentLocation(); mapper.setCurrentLocation(l.area, -5); "
                     "mapper.setCurrentLocation([2n ** 53n, 0], 1); 'ok'"),
            "ok");
  take_actions();
  EXPECT_EQ(taken[0].get_if<session::RuntimeAction::MapLocation>()->area.to_string(),
            "ffffffff-ffff-ffff-001f-ffffffffffff");
  EXPECT_EQ(taken[0].get_if<session::RuntimeAction::MapLocation>()->room, -5);
  // 2n ** 53n is 0x0020000000000000, so it fills the first eight bytes as 00200000-0000-0000.
  EXPECT_EQ(taken[1].get_if<session::RuntimeAction::MapLocation>()->area.to_string(),
            "00200000-0000-0000-0000-000000000000");
  // A number at 2^53 is no longer exact: refused.
  EXPECT_EQ(thrown(*rt, "mapper.setCurrentLocation([2 ** 53, 0])"),
            "TypeError: expected an array of two unsigned 64-bit integers");
}

TEST_F(KorvelOpsTest, ReadAndWriteAreGatedSeparately) {
  auto rt = make(package_isolate(), grants_with({C::MapperRead}));
  ASSERT_TRUE(rt);
  EXPECT_EQ(run(*rt, "String(mapper.getCurrentLocation())"), "undefined");
  EXPECT_EQ(thrown(*rt, "mapper.setCurrentLocation([1, 2], 3)"),
            "Error: korvel: this package did not request the 'mapper-write' capability");
  // The refusal comes before any effect: the slot stays empty and no action is queued.
  EXPECT_FALSE(*session.map_location);
  EXPECT_TRUE(take_actions().empty());
  auto blind = make(package_isolate(), grants_with({C::MapperWrite}));
  ASSERT_TRUE(blind);
  EXPECT_EQ(thrown(*blind, "mapper.getCurrentLocation()"),
            "Error: korvel: this package did not request the 'mapper-read' capability");
}

}  // namespace
}  // namespace korvel::ops::testing
