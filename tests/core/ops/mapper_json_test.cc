// Map records through JSON.stringify, as a script logs or stores them: every
// id the map hands out writes itself as its UUID's text, whether its halves
// are Numbers or BigInts, and passing the pair back still names its area.

#include <boost/uuid/uuid_io.hpp>

#include "mapper_ops_fixture.h"

namespace korvel::ops::testing {
namespace {

// Seeds one area with a room, an exit back into that room, a label and a shape, then compares
// script expressions over it with JSON built from the id that seed() returned. The exit is linked
// through the id the record had before import, so finding the returned id in its place also shows
// that the import carries the link over. The table runs in order in one runtime and reads the area
// through the script global `area`, which has to be set first.
map::AreaWithDetails small_doc(const char* name) {
  map::AreaWithDetails doc;
  doc.area.name = name;
  map::RoomWithDetails hall;
  hall.room_number = 1;
  hall.title = "Hall";
  map::Exit north;
  north.from_direction = map::ExitDirection::North;
  north.to_area_id = doc.area.id;
  north.to_room_number = 1;
  hall.exits.push_back(north);
  doc.rooms = {hall};
  map::Label sign;
  sign.text = "Sign";
  doc.labels.push_back(sign);
  map::Shape wall;
  doc.shapes.push_back(wall);
  return doc;
}

TEST_F(MapperOpsTest, EveryIdTheMapHandsOutWritesItsUuidTextToJson) {
  const map::AreaId keep = seed(small_doc("Keep"));
  const std::string text = boost::uuids::to_string(keep.value);
  auto rt = make_with_prelude();
  ASSERT_TRUE(rt);
  ASSERT_EQ(run(*rt, "globalThis.area = mapper.getAreaById(" + literal(keep) + "); 'ok'"), "ok");
  // JSON puts quotes round the 36 characters of a UUID, which makes the 38 that the created exit's
  // id is measured at further down.
  const std::string quoted = "\"" + text + "\"";
  // The label and shape row counts hyphens: two UUIDs have four each, and eight cuts give nine
  // pieces. The row for a whole room holds the mark JSON_EXIT, because the exit's own id is not
  // known when the table is written.
  struct Case {
    const char* what;
    std::string expression;
    std::string expected;
  } cases[] = {
      {"an area's id", "JSON.stringify(area.id)", quoted},
      {"the area list", "JSON.stringify(mapper.areas.map(a => a.id))", "[" + quoted + "]"},
      {"an exit's ids", "((e) => JSON.stringify([e.from_area_id, e.to_area_id]))(area.room(1).exits[0])",
       "[" + quoted + "," + quoted + "]"},
      {"an exit's own id", "typeof JSON.parse(JSON.stringify(area.room(1).exits[0])).id", "string"},
      {"a room's area id", "JSON.stringify(area.room(1).area_id)", quoted},
      {"a label's and a shape's ids",
       "JSON.stringify([area.labels[0].id, area.shapes[0].id]).split('-').length", "9"},
      {"the current location",
       "mapper.setCurrentLocation(area.id, 1); JSON.stringify(mapper.getCurrentLocation())",
       "{\"area\":" + quoted + ",\"room\":1}"},
      {"the halves stay as they were", "area.id.length + ' ' + Object.keys(area.id).join()", "2 0,1"},
      {"a pair read back names the area", "mapper.getAreaById(area.room(1).exits[0].to_area_id).name", "Keep"},
      {"a pair written by the script has no text form", "JSON.stringify([1, 2])", "[1,2]"},
      // Records' fields are getters, which JSON alone would not see.
      {"a room", "JSON.stringify(area.room(1))",
       "{\"room_number\":1,\"area_id\":" + quoted + ",\"title\":\"Hall\",\"description\":\"\",\"level\":0,\"x\":0,"
       "\"y\":0,\"color\":\"\",\"exits\":[" + "JSON_EXIT" + "],\"tags\":[]}"},
      {"an area", "Object.keys(JSON.parse(JSON.stringify(area))).join()",
       "id,name,isEphemeral,next_room_number,room_numbers,labels,shapes"},
      {"an area's fields", "((a) => [a.id, a.name, a.room_numbers].join('|'))(JSON.parse(JSON.stringify(area)))",
       text + "|Keep|1"},
  };
  const std::string exit_json = run(*rt, "JSON.stringify(area.room(1).exits[0])");
  for (auto& c : cases) {
    // Nine is the length of the mark. Filling it with the exit's own JSON also requires an exit to
    // look the same inside its room as it does alone.
    if (const auto at = c.expected.find("JSON_EXIT"); at != std::string::npos) c.expected.replace(at, 9, exit_json);
    EXPECT_EQ(run(*rt, c.expression), c.expected) << c.what;
  }
  take_actions();

  // A search's answer and a created exit's id too.
  EXPECT_EQ(outcome(*rt, "mapper.createRoomExit(area, 1, {from_direction: 'Up'}).then(id => JSON.stringify(id)"
                         ".length)"),
            "resolves 38");
  // A path from a room to itself has one step, the room.
  EXPECT_EQ(run(*rt, "JSON.stringify(mapper.getPathBetweenRooms(area.id, 1, area.id, 1))"), "[[" + quoted + ",1]]");
}

}  // namespace
}  // namespace korvel::ops::testing
