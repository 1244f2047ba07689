// Numbers the map cannot keep: every float a script hands the mapper (room
// coordinates, exit weights, label and shape boxes) is refused at the op
// with the map model's own error when no finite f32 holds it, and the map
// and its local file keep going as before. One NaN that got through used to
// fail every later save of its area.

#include <chrono>
#include <thread>

#include "mapper_ops_fixture.h"

namespace korvel::ops::testing {
namespace {

map::AreaWithDetails yard_doc() {
  map::AreaWithDetails doc;
  doc.area.name = "Yard";
  doc.area.rev = 1;
  map::RoomWithDetails yard;
  yard.room_number = 1;
  yard.title = "Yard";
  yard.x = 4.0F;
  doc.rooms.push_back(yard);
  return doc;
}

TEST_F(MapperOpsTest, NumbersNoFiniteFloatHoldsAreRefusedWithTheModelsError) {
  const map::AreaId yard = seed(yard_doc());
  auto rt = make_with_prelude();
  ASSERT_TRUE(rt);
  ASSERT_EQ(run(*rt, "globalThis.A = " + literal(yard) + "; 'ok'"), "ok");
  const auto refused = [](std::string_view shown) {
    return "throws TypeError: invalid value: floating point `" + std::string(shown) + "`, expected a finite f32";
  };
  struct Row {
    std::string expression;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"mapper.setRoomX(A, 1, NaN)", refused("NaN")},
      {"mapper.setRoomY(A, 1, Infinity)", refused("Infinity")},
      {"mapper.setRoomY(A, 1, -Infinity)", refused("-Infinity")},
      // Finite as a double, past the float's range.
      {"mapper.setRoomX(A, 1, 1e39)", refused("1e+39")},
      {"mapper.setRoomX(A, 1, 10n ** 40n)", "throws TypeError: invalid value: BigInt `" + std::string("1") +
                                                std::string(40, '0') + "`, expected a finite f32"},
      {"mapper.updateRoom(A, 1, {title: 'Moved', x: NaN})", refused("NaN")},
      {"mapper.updateRooms(A, [[1, {y: Infinity}]])", refused("Infinity")},
      {"mapper.createRoom(A, {x: NaN})", refused("NaN")},
      {"mapper.createRoomExit(A, 1, {from_direction: 'Up', weight: NaN})", refused("NaN")},
      {"mapper.createLabel(A, {x: NaN, y: 0, width: 1, height: 1, text: 'x'})", refused("NaN")},
      {"mapper.createShape(A, {x: 0, y: 0, width: Infinity, height: 1})", refused("Infinity")},
      // What the refusals left: the room as it was, and numbers that fit still land.
      {"((r) => [r.title, r.x, r.y])(mapper.getAreaById(A).room(1))", R"(= ["Yard",4,0])"},
      {"mapper.getAreaById(A).next_room_number", "= 2"},
      {"(mapper.setRoomX(A, 1, 1e-50), mapper.setRoomY(A, 1, -3.5), "
       "((r) => [r.x, r.y])(mapper.getAreaById(A).room(1)))",
       "= [0,-3.5]"},
  };
  for (const Row& row : rows) EXPECT_EQ(outcome(*rt, row.expression), row.expected) << row.expression;

  // The area's storage took every edit that was let through.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (map_object->pending_writes(yard) > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(map_object->stats().failed.load(), 0U);
  auto stored = await(backend->get_area(yard));
  ASSERT_TRUE(stored) << stored.error().display();
  EXPECT_EQ(stored->rooms[0].y, -3.5F);
}

}  // namespace
}  // namespace korvel::ops::testing
