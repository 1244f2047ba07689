// The graph searches as scripts meet them on maps that do not make them
// easy: exit weights a script may not set, a stored area whose exits form a
// loop of negative weight, and a search that runs out of rooms before it has
// an answer.

#include "core/ops/mapper_state.h"
#include "mapper_ops_fixture.h"

namespace korvel::ops::testing {
namespace {

map::Exit exit_to(const map::AreaId& area, map::RoomNumber room, float weight, map::ExitDirection from) {
  map::Exit e;
  e.id = boost::uuids::uuid{};
  e.id.data[0] = static_cast<std::uint8_t>(room);
  e.id.data[1] = static_cast<std::uint8_t>(from);
  e.from_direction = from;
  e.to_area_id = area;
  e.to_room_number = room;
  e.weight = weight;
  return e;
}

// 1 -> 2 -> 3 -> 4 -> 5, where 3 and 4 lead back to each other through
// exits of weight -1 (a loop the start is not on), as a hand-edited or
// shared map file can hold them. Room 5 carries the tag FAR.
map::AreaWithDetails loop_doc() {
  map::AreaWithDetails doc;
  doc.area.name = "Loop";
  const map::AreaId self = doc.area.id;
  using D = map::ExitDirection;
  doc.rooms.resize(5);
  for (int i = 0; i < 5; ++i) doc.rooms[static_cast<std::size_t>(i)].room_number = i + 1;
  doc.rooms[0].exits = {exit_to(self, 2, 1.0F, D::East)};
  doc.rooms[1].exits = {exit_to(self, 3, -1.0F, D::East)};
  doc.rooms[2].exits = {exit_to(self, 4, -1.0F, D::East)};
  doc.rooms[3].exits = {exit_to(self, 3, -1.0F, D::West), exit_to(self, 5, 1.0F, D::East)};
  doc.rooms[4].tags = {"FAR"};
  return doc;
}

struct Row {
  std::string expression;
  std::string expected;
};

class MapperSearchOpsTest : public MapperOpsTest {
 protected:
  void check(script::js_runtime::ScriptRuntime& rt, const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.expression);
      EXPECT_EQ(outcome(rt, row.expression), row.expected);
    }
  }
};

TEST_F(MapperSearchOpsTest, NegativeWeightsAreRefusedWhereScriptsSetThem) {
  const map::AreaId area = seed(loop_doc());
  auto rt = make_with_prelude();
  ASSERT_TRUE(rt);
  ASSERT_EQ(run(*rt, "globalThis.A = " + literal(area) + "; 'ok'"), "ok");
  const auto refusal = [&](std::string_view weight) {
    return "throws TypeError: invalid value: " + std::string(weight) + ", expected a weight of 0 or more";
  };
  check(*rt, {
                 {"mapper.createRoomExit(A, 5, {from_direction: 'Up', to_area_id: A, to_room_number: 1, "
                  "weight: -1})",
                  refusal("-1")},
                 {"mapper.createRoomExit(A, 5, {from_direction: 'Up', weight: -0.25})", refusal("-0.25")},
                 {"mapper.createRoomExit(A, 5, {from_direction: 'Up', weight: -1n})", refusal("-1")},
                 // The exit stays as it was.
                 {"((id) => { try { mapper.setRoomExit(A, 1, id, {weight: -2, color: 'red'}); } catch (e) {} "
                  "const x = mapper.getAreaById(A).room(1).exits[0]; return [x.weight, x.color]; })"
                  "(mapper.getAreaById(A).room(1).exits[0].id)",
                  "= [1,null]"},
                 {"mapper.setRoomExit(A, 1, mapper.getAreaById(A).room(1).exits[0].id, {weight: -2})",
                  refusal("-2")},
                 // Zero is a free step, and allowed.
                 {"mapper.createRoomExit(A, 5, {from_direction: 'Up', to_area_id: A, to_room_number: 1, "
                  "weight: 0}).then(() => mapper.getPathBetweenRooms(A, 5, A, 1).map(p => p[1]))",
                  "resolves [5,1]"},
             });
  EXPECT_TRUE(drained());
}

TEST_F(MapperSearchOpsTest, ALoopOfNegativeWeightInAStoredAreaStillGivesPaths) {
  const map::AreaId area = seed(loop_doc());
  auto rt = make_with_prelude();
  ASSERT_TRUE(rt);
  ASSERT_EQ(run(*rt, "globalThis.A = " + literal(area) + "; 'ok'"), "ok");
  check(*rt, {
                 {"mapper.getPathBetweenRooms(A, 1, A, 3).map(p => p[1])", "= [1,2,3]"},
                 {"mapper.getPathBetweenRooms(A, 1, A, 4).map(p => p[1])", "= [1,2,3,4]"},
                 {"mapper.getPathBetweenRooms(A, 1, A, 5).map(p => p[1])", "= [1,2,3,4,5]"},
                 {"mapper.getPathBetweenRooms(A, 4, A, 3).map(p => p[1])", "= [4,3]"},
                 {"mapper.getPathBetweenRooms(A, 5, A, 1)", "= []"},
                 {"mapper.findNearestRoomWithTag(mapper.getAreaById(A).room(1), 'far')", "= Room 5"},
                 {"mapper.findNearestRoomInArea(mapper.getAreaById(A).room(3), A)", "= Room 3"},
             });
}

TEST_F(MapperSearchOpsTest, ASearchPastItsLimitSaysSoInsteadOfAnsweringNone) {
  const map::AreaId area = seed(loop_doc());
  auto rt = make_with_prelude();
  ASSERT_TRUE(rt);
  ASSERT_EQ(run(*rt, "globalThis.A = " + literal(area) + "; globalThis.B = [1n, 2n]; 'ok'"), "ok");
  {
    script::js_runtime::ScriptRuntime::Scope scope(*rt);
    mapper_state(scope.isolate()).search_budget = 3;
  }
  const std::string limit = "throws Error: the map search stopped at its limit of 3 rooms before finding an answer";
  check(*rt, {
                 // Room 5 is four steps away: past the limit, not unreachable.
                 {"mapper.getPathBetweenRooms(A, 1, A, 5)", limit},
                 {"mapper.findNearestRoomWithTag(mapper.getAreaById(A).room(1), 'far')", limit},
                 {"mapper.findNearestRoomInArea(mapper.getAreaById(A).room(1), B)", limit},
                 // Within the limit both answers stand as they are.
                 {"mapper.getPathBetweenRooms(A, 1, A, 3).map(p => p[1])", "= [1,2,3]"},
                 {"mapper.getPathBetweenRooms(A, 5, A, 1)", "= []"},
                 {"mapper.findNearestRoomWithTag(mapper.getAreaById(A).room(4), 'far')", "= Room 5"},
                 {"mapper.findNearestRoomInArea(mapper.getAreaById(A).room(5), B)", "= undefined"},
             });
}

}  // namespace
}  // namespace korvel::ops::testing
