// The mapper ops as scripts meet them: one table of (expression, isolate,
// outcome) over every op, run in order against one seeded map, then the
// cases where an op's effect on the map or the queued notices matters.

#include <future>

#include <boost/asio/post.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "cloud/map/variants.h"
#include "cloud/mapper/mapper_inner.h"
#include "mapper_ops_fixture.h"

namespace korvel::ops::testing {
namespace {

using C = Capability;

// Script expressions are turned into text and compared with the expected text, so one comparison
// covers a value, a thrown error or a settled promise. All but the last test start from the
// two-room area built here, stored through seed(), which gives it a new id. Expressions go through
// outcome(), which needs the helpers that make_with_prelude() loads. Runtimes made in one test
// work on the same map, so an edit by one is seen by the others and the order of rows matters.
// Queued notices are checked apart, through take_actions() and `taken`.
map::AreaWithDetails keep_doc() {
  map::AreaWithDetails doc;
  doc.area.name = "Keep";
  doc.area.rev = 4;
  doc.properties.push_back({"zone", "north", false});
  map::RoomWithDetails hall;
  hall.room_number = 1;
  hall.title = "Hall";
  hall.description = "A hall.";
  hall.tags = {"GATE"};
  map::Exit north;
  north.from_direction = map::ExitDirection::North;
  // The link uses the id the record has before import. The import moves it to the new id;
  // otherwise the rows that look for a path from room 1 to room 2 would find none.
  north.to_area_id = doc.area.id;
  north.to_room_number = 2;
  north.to_direction = map::ExitDirection::South;
  hall.exits.push_back(north);
  map::RoomWithDetails yard;
  yard.room_number = 2;
  yard.title = "Yard";
  yard.description = "A yard.";
  // 0.1 has no exact float, so the script reads this back as 0.10000000149011612, the float
  // widened to a double.
  yard.x = 0.1F;
  // Tags are matched without regard to case or outer spaces: ' inn ' finds this one. External ids
  // are matched exactly, so ' ext-1' with its leading space finds nothing in the table below.
  yard.tags = {"INN"};
  yard.external_id = "ext-2";
  yard.properties.push_back({"smell", "hay", false});
  map::Exit south;
  south.from_direction = map::ExitDirection::South;
  south.to_area_id = doc.area.id;
  south.to_room_number = 1;
  yard.exits.push_back(south);
  doc.rooms = {hall, yard};
  map::Label gate;
  gate.text = "Gate";
  gate.font_size = 12;
  doc.labels.push_back(gate);
  map::Shape wall;
  // A later row passes background_color: null to setShape and still expects \"#123\": a null there
  // leaves the field as it was and does not clear it.
  wall.background_color = "#123";
  doc.shapes.push_back(wall);
  return doc;
}

// Builds the expected refusal from the enum's own name table, so the list and its order follow the
// enum. Names are matched with their case: both 'south' and 'north' end up here. The result begins
// with "throws TypeError: ", which the record test below swaps for a shorter prefix.
std::string unknown_direction(std::string_view name) {
  std::string expected;
  for (const std::string_view n : map::Variants<map::ExitDirection>::names) {
    expected += expected.empty() ? "" : ", ";
    expected += "`" + std::string(n) + "`";
  }
  return "throws TypeError: unknown variant `" + std::string(name) + "`, expected one of " + expected;
}

// These carry the "throws " prefix that outcome() gives an error raised during the call. Ops that
// return a promise report the same errors as rejections, for which rejects() rewrites the prefix.
const std::string kNoRead = "throws Error: korvel: this package did not request the 'mapper-read' capability";
const std::string kNoWrite = "throws Error: korvel: this package did not request the 'mapper-write' capability";
const std::string kNoMapper = "throws Error: Mapper not enabled in this session";

// Cuts the first seven characters without looking at them, so the argument has to begin with
// "throws ". For example "throws Error: Area not found" becomes "rejects Error: Area not found".
std::string rejects(const std::string& thrown) { return "rejects " + thrown.substr(std::string("throws ").size()); }

// All and NoMap are main isolates with every grant, and differ only in whether a mapper was there
// when they were made. Reader is a package that may only read maps, and Blind a package with no
// grants at all.
enum class Who { All, Reader, Blind, NoMap };

// `expected` is in the form outcome() prints, prefix included: "= ", "throws ", "resolves " or
// "rejects ".
struct Row {
  std::string expression;
  Who who;
  std::string expected;
};

// Ops that return a promise split their errors in two. An argument that cannot be converted throws
// during the call, even for an isolate without the grant, while a missing grant, mapper or area
// rejects the promise: for Blind, exportArea('x') throws and exportArea(A) rejects. Without a
// mapper, the area list and the room list by title and description are empty, while lookups, paths
// and edits are refused.
TEST_F(MapperOpsTest, EveryOpAnswersEachIsolateAsItsGrantsAndTheMapSay) {
  const map::AreaId keep = seed(keep_doc());
  auto all = make_with_prelude();
  auto reader = make_with_prelude(package_isolate(), grants_with({C::MapperRead}));
  auto blind = make_with_prelude(package_isolate(), grants_with({}));
  // make() takes the mapper from the fixture's `map` member, so clearing it around one call gives
  // a runtime without a mapper. The copy keeps the mapper referenced meanwhile and lets the member
  // be put back.
  const SharedScriptMapper held = map;
  map = nullptr;
  auto no_map = make_with_prelude();
  map = held;
  ASSERT_TRUE(all && reader && blind && no_map);
  const std::string set_a = "globalThis.A = " + literal(keep) + "; 'ok'";
  // Globals belong to one runtime, so each of the four needs its own `A` before its first row.
  for (auto* rt : {all.get(), reader.get(), blind.get(), no_map.get()}) ASSERT_EQ(run(*rt, set_a), "ok");

  const std::string area_text = boost::uuids::to_string(keep.value);
  // Rows build on each other. createRoom returns 3, the next number read earlier, and setting a
  // description on the absent room 4 makes that room, whereas setting a property on the absent
  // room 50 makes nothing; hence the four rooms in the export. A list with one bad pair changes
  // nothing: after the failed updateRooms the title is still 'T', not 'X'. Deleting by an id of
  // zeros does nothing, so two labels remain. The area itself goes near the end, so rows that need
  // its contents belong before that.
  const std::vector<Row> rows = {
      // Area list and lookup, with the refusal order: conversion, gate, mapper.
      {"mapper.areas.map(a => a.name)", Who::All, R"(= ["Keep"])"},
      {"mapper.areas.map(a => a.name)", Who::Reader, R"(= ["Keep"])"},
      {"mapper.areas", Who::Blind, kNoRead},
      {"mapper.areas", Who::NoMap, "= []"},
      {"mapper.getAreaById(A).name", Who::Reader, R"(= "Keep")"},
      {"mapper.getAreaById(A)", Who::NoMap, kNoMapper},
      {"mapper.getAreaById([1, 2])", Who::All, "throws Error: Area not found"},
      {"mapper.getAreaById([1, 2, 3])", Who::Blind, "throws TypeError: expected 2 elements, got 3"},
      {"mapper.getAreaById('x')", Who::Blind, "throws TypeError: expected object, got string"},
      {"mapper.getAreaById([1, 'x'])", Who::All, "throws TypeError: expected integer, got string"},
      // Reads through handles.
      {"mapper.getAreaById(A).room_numbers", Who::All, "= [1,2]"},
      {"mapper.getAreaById(A).next_room_number", Who::All, "= 3"},
      {"mapper.getAreaById(A).isEphemeral", Who::All, "= false"},
      {"mapper.getAreaById(A).room(1.9).title", Who::All, R"(= "Hall")"},
      {"mapper.getAreaById(A).room('1')", Who::All, "throws TypeError: expected i32"},
      {"mapper.getAreaById(A).room(9)", Who::All, "= null"},
      {"mapper.getAreaById(A).data('zone')", Who::All, R"(= "north")"},
      {"mapper.getAreaById(A).data('nope')", Who::All, "= undefined"},
      {"mapper.getAreaById(A).labels.map(l => [l.text, l.background_color, l.font_size, Object.keys(l).length])",
       Who::All, R"(= [["Gate","",12,13]])"},
      {"mapper.getAreaById(A).shapes.map(s => [s.shape_type, s.background_color, s.stroke_color])", Who::All,
       R"(= [["Rectangle","#123",null]])"},
      {"((r) => [r.tags, r.hasTag(' inn '), r.externalId, r.data('smell'), r.x, r.level, r.color])"
       "(mapper.getAreaById(A).room(2))",
       Who::All, R"(= [["INN"],true,"ext-2","hay",0.10000000149011612,0,""])"},
      {"mapper.getAreaById(A).room(1).exits.map(e => [e.from_direction, e.to_room_number, e.to_direction, "
       "e.command, e.style, e.weight, e.color])",
       Who::All, R"(= [["North",2,"South",null,"Normal",1,null]])"},
      {"Object.keys(mapper.getAreaById(A).room(1).exits[0]).join()", Who::All,
       R"(= "id,from_direction,from_area_id,from_room_number,to_direction,to_area_id,to_room_number,is_hidden,)"
       R"(is_closed,is_locked,weight,command,style,color")"},
      {"ops.op_korvel_mapper_get_room_title({})", Who::Blind, "throws TypeError: expected JSRoom"},
      {"ops.op_korvel_mapper_get_area_name(1)", Who::Blind, "throws TypeError: expected JSArea"},
      // Room and area edits.
      {"mapper.createRoom(A, {title: 'Cellar'})", Who::All, "= 3"},
      {"mapper.createRoom(A, {title: 'Cellar'})", Who::Reader, kNoWrite},
      {"mapper.createRoom([1, 2], {})", Who::All, "throws Error: Area not found"},
      {"mapper.createRoom(A, {title: 5})", Who::All, "throws TypeError: invalid type: number, expected a string"},
      {"mapper.createRoom(A, 5)", Who::Blind, "throws TypeError: invalid type: number, expected an object"},
      {"((r) => [r.title, r.description, r.level, r.tags, r.externalId])(mapper.getAreaById(A).room(3))", Who::All,
       R"(= ["Cellar","",0,[],null])"},
      {"(mapper.setRoomTitle(A, 1, 'Great Hall'), mapper.getAreaById(A).room(1).title)", Who::All,
       R"(= "Great Hall")"},
      {"mapper.setRoomTitle(A, 1, 'x')", Who::Blind, kNoWrite},
      {"mapper.setRoomTitle(A, 1, 'x')", Who::NoMap, kNoMapper},
      {"mapper.setRoomX(A, 1, 'x')", Who::All, "throws TypeError: expected f32"},
      {"(mapper.setRoomX(A, 1, 2.5), mapper.setRoomY(A, 1, 3n), ((r) => [r.x, r.y])(mapper.getAreaById(A).room(1)))",
       Who::All, "= [2.5,3]"},
      {"(mapper.setRoomLevel(A, 1, 2.7), mapper.getAreaById(A).room(1).level)", Who::All, "= 2"},
      {"(mapper.setRoomDescription(A, 4, 'Dark.'), mapper.setRoomColor(A, 4, 'teal'), "
       "((r) => [r.title, r.description, r.color])(mapper.getAreaById(A).room(4)))",
       Who::All, R"(= ["","Dark.","teal"])"},
      {"(mapper.updateRooms(A, [[1, {title: 'T'}], [1, {description: 'D'}]]), "
       "((r) => [r.title, r.description])(mapper.getAreaById(A).room(1)))",
       Who::All, R"(= ["T","D"])"},
      {"mapper.updateRooms(A, [[1, {title: 'X'}], [1, 2, 3]])", Who::All,
       "throws TypeError: expected 2 elements, got 3"},
      {"mapper.getAreaById(A).room(1).title", Who::All, R"(= "T")"},
      {"(mapper.updateRoom(A, 1, {externalId: 'ext-1'}), mapper.getAreaById(A).room(1).update({color: 'green'}), "
       "((r) => [r.color, r.externalId])(mapper.getAreaById(A).room(1)))",
       Who::All, R"(= ["green","ext-1"])"},
      {"(mapper.addRoomTag(A, 1, '  stra\u00dfe '), mapper.addRoomTag(A, 1, '   '), mapper.getAreaById(A).room(1).tags)",
       Who::All, R"(= ["GATE","STRASSE"])"},
      {"(mapper.removeRoomTag(A, 1, 'strasse'), mapper.getAreaById(A).room(1).tags)", Who::All, R"(= ["GATE"])"},
      {"(mapper.setAreaProperty(A, 'zone', ''), mapper.getAreaById(A).data('zone'))", Who::All, R"(= "")"},
      {"(mapper.setRoomProperty(A, 1, 'k', 'v'), mapper.setRoomProperty(A, 50, 'k', 'v'), "
       "[mapper.getAreaById(A).room(1).data('k'), mapper.getAreaById(A).room(50)])",
       Who::All, R"(= ["v",null])"},
      // External ids.
      {"mapper.findRoomByExternalId('ext-1')", Who::Reader, "= Room 1"},
      {"mapper.findRoomByExternalId(' ext-1')", Who::Reader, "= undefined"},
      {"mapper.rescueRoomByExternalId('ext-1')", Who::Reader, "= false"},
      {"mapper.findRoomByExternalId('ext-1')", Who::Blind, kNoRead},
      {"mapper.setRoomExternalId(A, 1, 'x')", Who::Reader, kNoWrite},
      {"(mapper.setRoomExternalId(A, 2, null), mapper.findRoomByExternalId('ext-2'))", Who::All, "= undefined"},
      // Paths and searches.
      {"mapper.getPathBetweenRooms(A, 1, A, 2).map(p => p[1])", Who::Reader, "= [1,2]"},
      {"mapper.getPathBetweenRooms(A, 1, A, 3)", Who::Reader, "= []"},
      {"mapper.getPathBetweenRooms(A, 1, A, 2)", Who::Blind, kNoRead},
      {"mapper.getPathBetweenRooms(A, 1, A, 2)", Who::NoMap, kNoMapper},
      {"mapper.findNearestRoomWithTag(mapper.getAreaById(A).room(1), ' inn')", Who::All, "= Room 2"},
      {"mapper.findNearestRoomWithTags(mapper.getAreaById(A).room(1), {all: ['  ']})", Who::All, "= undefined"},
      {"mapper.findNearestRoomWithTags(mapper.getAreaById(A).room(1), {all: [1]})", Who::All,
       "throws TypeError: expected an array of strings"},
      {"mapper.findNearestRoomInArea(mapper.getAreaById(A).room(1), A)", Who::All, "= Room 1"},
      {"mapper.listRoomsByTitleAndDescription('Yard', 'A yard.').map(show)", Who::Reader, R"(= ["Room 2"])"},
      {"mapper.listRoomsByTitleAndDescription('Yard', 'A yard. ')", Who::Reader, "= []"},
      {"mapper.listRoomsByTitleAndDescription('Yard', 'A yard.')", Who::NoMap, "= []"},
      {"mapper.listRoomsByTitleDescriptionAndVisibleExits('Yard', 'A yard.', ['South', 'South']).map(show)",
       Who::Reader, R"(= ["Room 2"])"},
      {"mapper.listRoomsByTitleDescriptionAndVisibleExits('Yard', 'A yard.', [])", Who::Reader, "= []"},
      {"mapper.listRoomsByTitleDescriptionAndVisibleExits('Yard', 'A yard.', ['south'])", Who::Blind,
       unknown_direction("south")},
      // Exits.
      {"mapper.createRoomExit(A, 2, {from_direction: 'Up', color: 'red', is_hidden: 1}).then(() => "
       "mapper.getAreaById(A).room(2).exits.filter(e => e.from_direction === 'Up')"
       ".map(e => [e.color, e.weight, e.style, e.is_hidden, e.to_area_id]))",
       Who::All, R"(resolves [["red",1,"Normal",false,null]])"},
      {"mapper.createRoomExit(A, 2, {})", Who::All, "throws TypeError: missing field `from_direction`"},
      {"mapper.createRoomExit(A, 2, {from_direction: null})", Who::All,
       "throws TypeError: invalid type: null, expected a direction name"},
      {"mapper.createRoomExit(A, 2, {from_direction: 'north'})", Who::Blind, unknown_direction("north")},
      {"mapper.createRoomExit(A, 99, {from_direction: 'Up'})", Who::All,
       "rejects Error: Failed to create map: Room 99 not found in area " + area_text},
      {"mapper.createRoomExit(A, 2, {from_direction: 'Up'})", Who::Reader, rejects(kNoWrite)},
      {"mapper.createRoomExit(A, 2, {from_direction: 'Up'})", Who::NoMap, rejects(kNoMapper)},
      {"((id) => (mapper.setRoomExit(A, 1, id, {color: 'blue', to_area_id: null}), "
       "((e) => [e.color, e.to_room_number])(mapper.getAreaById(A).room(1).exits[0])))"
       "(mapper.getAreaById(A).room(1).exits[0].id)",
       Who::All, R"(= ["blue",2])"},
      {"mapper.setRoomExit(A, 1, [0, 0], {style: 'Wavy'})", Who::All,
       "throws TypeError: unknown variant `Wavy`, expected one of `Normal`, `Dashed`, `Dotted`, `Meandering`, `Stub`"},
      {"mapper.deleteRoomExit(A, 1, [0, 0])", Who::All, "= undefined"},
      {"mapper.deleteRoomExit(A, 1, [0, 0])", Who::Reader, kNoWrite},
      // Labels and shapes.
      {"mapper.createLabel(A, {x: 1, y: 2, width: 3, height: 4, text: 'Hi'}).then(() => "
       "mapper.getAreaById(A).labels.filter(l => l.text === 'Hi').map(l => [l.level, l.horizontal_alignment, "
       "l.vertical_alignment, l.color, l.background_color, l.font_size, l.font_weight]))",
       Who::All, R"(resolves [[0,"Center","Center","#ffffff","",16,400]])"},
      {"mapper.createLabel(A, {y: 1})", Who::All, "throws TypeError: missing field `x`"},
      {"mapper.createLabel(A, {x: 1, y: 1, width: 1, height: 1, text: 'a', horizontal_alignment: 'center'})",
       Who::All, "throws TypeError: unknown variant `center`, expected one of `Left`, `Center`, `Right`"},
      {"mapper.createLabel(A, {x: 1, y: 1, width: 1, height: 1, text: 'a'})", Who::Reader, rejects(kNoWrite)},
      {"mapper.createShape(A, {x: 0, y: 0, width: 1, height: 1}).then(() => mapper.getAreaById(A).shapes.slice(1)"
       ".map(s => [s.shape_type, s.level, s.border_radius, s.background_color, s.stroke_color, s.stroke_width]))",
       Who::All, R"(resolves [["Rectangle",0,0,null,null,1]])"},
      {"((l) => (mapper.setLabel(A, l.id, {level: 2.9}), mapper.getAreaById(A).labels.find(x => x.text === l.text).level))"
       "(mapper.getAreaById(A).labels[0])",
       Who::All, "= 2"},
      {"((s) => (mapper.setShape(A, s.id, {background_color: null, width: 5}), "
       "((t) => [t.background_color, t.width])(mapper.getAreaById(A).shapes.find(x => x.width === 5))))"
       "(mapper.getAreaById(A).shapes[0])",
       Who::All, R"(= ["#123",5])"},
      {"mapper.setLabel(A, [0, 0], {})", Who::Reader, kNoWrite},
      {"(mapper.deleteShape(A, mapper.getAreaById(A).shapes[0].id), mapper.deleteLabel(A, [0, 0]), "
       "[mapper.getAreaById(A).shapes.length, mapper.getAreaById(A).labels.length])",
       Who::All, "= [1,2]"},
      // Export and import.
      {"mapper.exportArea(A).then(v => [v.name, v.rooms.length, Object.keys(v).slice(0, 5).join()])", Who::Reader,
       R"(resolves ["Keep",4,"id,user_id,atlas_id,name,created_at"])"},
      {"mapper.exportArea([1, 2])", Who::Reader, "rejects Error: Area not found"},
      {"mapper.exportArea(A)", Who::Blind, rejects(kNoRead)},
      {"mapper.exportArea('x')", Who::Blind, "throws TypeError: expected object, got string"},
      {"mapper.importAreas([])", Who::All, "resolves []"},
      {"mapper.importAreas([])", Who::Reader, rejects(kNoWrite)},
      {"mapper.importAreas([])", Who::NoMap, rejects(kNoMapper)},
      {"mapper.importAreas([{}])", Who::Blind, "throws TypeError: missing field `properties`"},
      {"mapper.importAreas('x')", Who::Blind, "throws TypeError: expected Array"},
      // The storage keeps every edit made so far.
      {"(mapper.setRoomTitle(A, 1, 'Kept'), mapper.flush())", Who::All, "resolves undefined"},
      {"mapper.flush()", Who::Reader, rejects(kNoWrite)},
      {"mapper.flush()", Who::NoMap, rejects(kNoMapper)},
      // Area creation, rename and deletion.
      {"mapper.createArea('Scratch', {ephemeral: true}).then(a => [a.name, a.isEphemeral, a.room_numbers])",
       Who::All, R"(resolves ["Scratch",true,[]])"},
      {"mapper.createArea('Scratch')", Who::Reader, rejects(kNoWrite)},
      {"mapper.createArea('Scratch')", Who::NoMap, rejects(kNoMapper)},
      {"(mapper.renameArea(A, ''), mapper.getAreaById(A).name)", Who::All, R"(= "")"},
      {"mapper.renameArea(A, 'x')", Who::Reader, kNoWrite},
      {"(mapper.deleteRoom(A, 2), mapper.getAreaById(A).room(1).exits.map(e => e.to_room_number))", Who::All,
       "= [null]"},
      {"(mapper.deleteArea(A), mapper.getAreaById(A))", Who::All, "throws Error: Area not found"},
      {"mapper.deleteArea(A)", Who::Reader, kNoWrite},
      // The globals stay as the module made them.
      {"(() => { mapper = 1; Area = 2; return [typeof Room, delete globalThis.mapper, typeof mapper, typeof Area]; })()",
       Who::Blind, R"(= ["undefined",false,"object","function"])"},
  };
  // The expression is printed with a mismatch because the rows have no names. One failed row can
  // make later ones fail too, so start with the first that is reported.
  for (const Row& row : rows) {
    script::js_runtime::ScriptRuntime& rt = row.who == Who::All      ? *all
                                            : row.who == Who::Reader ? *reader
                                            : row.who == Who::Blind  ? *blind
                                                                     : *no_map;
    // outcome() waits for a promise to settle before it returns, so an edit made in a row's
    // callback is done before the next row runs.
    EXPECT_EQ(outcome(rt, row.expression), row.expected) << row.expression;
  }
}

// take_actions() is called after each group of searches, which keeps the groups apart: every list
// of names below covers just the calls since the one before it.
TEST_F(MapperOpsTest, NoticesFollowSearchesRescuesAndSavedAreasAndOnlyTheUsersSearchesBindMaps) {
  const map::AreaId keep = seed(keep_doc());
  map::AreaWithDetails hidden_doc;
  hidden_doc.area.name = "Elsewhere";
  map::RoomWithDetails far;
  far.room_number = 5;
  far.external_id = "h-1";
  hidden_doc.rooms.push_back(far);
  const map::AreaId hidden = seed(hidden_doc);
  // The exclusion needs the id that the import gave, so it can only follow the seeding. The area
  // stays in the map but drops out of ordinary lookups, which is what the rescue below relies on.
  map_object->set_scope_exclusions({}, {hidden});
  auto main = make_with_prelude();
  auto reader = make_with_prelude(package_isolate(), grants_with({C::MapperRead}));
  ASSERT_TRUE(main && reader);
  const std::string set_a = "globalThis.A = " + literal(keep) + "; 'ok'";
  ASSERT_EQ(run(*main, set_a), "ok");
  ASSERT_EQ(run(*reader, set_a), "ok");

  // A package that may only read maps finds paths but binds nothing.
  EXPECT_EQ(outcome(*reader, "mapper.getPathBetweenRooms(A, 1, A, 2).length"), "= 2");
  EXPECT_EQ(outcome(*reader, "mapper.findNearestRoomWithTag(mapper.getAreaById(A).room(1), 'INN')"), "= Room 2");
  EXPECT_TRUE(take_actions().empty());

  EXPECT_EQ(outcome(*main, "mapper.getPathBetweenRooms(A, 1, A, 2).length"), "= 2");
  // No area has the id [1, 2]. A path search answers that with an empty list, unlike getAreaById,
  // which throws for the same pair.
  EXPECT_EQ(outcome(*main, "mapper.getPathBetweenRooms(A, 1, [1, 2], 2).length"), "= 0");
  EXPECT_EQ(outcome(*main, "mapper.findNearestRoomInArea(mapper.getAreaById(A).room(2), A)"), "= Room 2");
  // Two notices for three searches, of which the middle one found no path.
  EXPECT_EQ(take_actions(), (std::vector<std::string>{"MapNotice1", "MapNotice1"}));
  EXPECT_EQ(taken[0].get_if<session::RuntimeAction::MapNotice1>()->notice.area, keep);

  // A hidden map's room is not found here, but rescued.
  EXPECT_EQ(outcome(*reader, "mapper.findRoomByExternalId('h-1')"), "= undefined");
  // Reading is enough to rescue, and here a package's call does queue a notice, unlike its
  // searches above.
  EXPECT_EQ(outcome(*reader, "mapper.rescueRoomByExternalId('h-1')"), "= true");
  EXPECT_EQ(outcome(*reader, "mapper.rescueRoomByExternalId('h-2')"), "= false");
  // One notice for three calls: the plain lookup and the rescue of the unknown 'h-2' leave nothing
  // in the queue.
  EXPECT_EQ(take_actions(), (std::vector<std::string>{"MapNotice2"}));
  EXPECT_EQ(taken[0].get_if<session::RuntimeAction::MapNotice2>()->notice.area, hidden);

  EXPECT_EQ(outcome(*main, "mapper.createArea('Saved').then(a => a.name)"), R"(resolves "Saved")");
  // Only the boolean true makes an area ephemeral. The string 'yes' is truthy but gives an
  // ordinary saved area.
  EXPECT_EQ(outcome(*main, "mapper.createArea('Scratch', {ephemeral: 'yes'}).then(a => a.isEphemeral)"),
            "resolves false");
  EXPECT_EQ(outcome(*main, "mapper.createArea('Scratch', {ephemeral: true}).then(a => a.isEphemeral)"),
            "resolves true");
  // Three areas were made but two notices came: one for 'Saved' and one for the 'Scratch' that was
  // stored. The ephemeral one has nothing saved to report.
  EXPECT_EQ(take_actions(), (std::vector<std::string>{"MapNotice3", "MapNotice3"}));
}

// The export is kept in the script global `V` and the copy's id in `B`, so each expression needs
// the ones before it. The original stays in the map throughout, which lets the links of the copy
// be told from links back to it.
TEST_F(MapperOpsTest, AnExportedAreaImportsAsACopyWithItsOwnLinksAndFullRights) {
  map::AreaWithDetails doc = keep_doc();
  // The copy must still have this exit although it is secret: below, room 1 of the copy lists it
  // as [2,true].
  doc.rooms[0].exits[0].is_secret = true;
  map::Exit away;
  away.from_direction = map::ExitDirection::East;
  // Stands for an area that is not in the map, so the exit has a target outside the area being
  // copied.
  map::AreaId elsewhere;
  elsewhere.value.data[0] = 9;
  away.to_area_id = elsewhere;
  away.to_room_number = 3;
  doc.rooms[1].exits.push_back(away);
  const map::AreaId keep = seed(doc);
  auto rt = make_with_prelude();
  ASSERT_TRUE(rt);
  ASSERT_EQ(run(*rt, "globalThis.A = " + literal(keep) + "; 'ok'"), "ok");
  EXPECT_EQ(outcome(*rt, "mapper.exportArea(A).then(v => { globalThis.V = v; return v.access; })"),
            R"(resolves {"is_owner":true,"can_edit":true,"can_reshare":true,"can_copy":true,"can_admin":true,)"
            R"("include_secrets":true})");
  // `B` is set in the callback, and outcome() returns only after the promise has settled, so the
  // next expression can count on it.
  EXPECT_EQ(outcome(*rt, "mapper.importArea(V).then(id => { globalThis.B = id; return id[0] === A[0]; })"),
            "resolves false");
  // String() joins the two halves with a comma, so a pair compares by value whatever object it is.
  // Room 1 leads to room 2 of the copy itself. In room 2 the South exit keeps its target area,
  // while the East exit, which led outside, ends with none: [false,true].
  EXPECT_EQ(outcome(*rt, "((b) => [b.name, b.room_numbers, b.room(1).exits.map(e => [e.to_room_number, "
                         "String(e.to_area_id) === String(B)]), b.room(2).exits.map(e => e.to_area_id === null)])"
                         "(mapper.getAreaById(B))"),
            R"(= ["Keep",[1,2],[[2,true]],[false,true]])");
  // Unknown keys are ignored; a record without rooms stops the whole list.
  EXPECT_EQ(outcome(*rt, "mapper.importAreas([{...V, extra: 1}, V, (({rooms, ...rest}) => rest)(V)])"),
            "throws TypeError: missing field `rooms`");
  // The original and the one copy. The refused list had two usable records before the bad one, and
  // neither was imported, so the whole list is converted before the map is touched.
  EXPECT_EQ(outcome(*rt, "mapper.areas.length"), "= 2");
}

// Exits of two isolates stored while the map's thread is busy come back in
// batches: each isolate settles its own, a refusal and a colour go to the
// right promise, and the loop counts the exits in flight until the last
// settles. An isolate gone before its answers loses nothing for the others.
TEST_F(MapperOpsTest, ExitsAnsweredInBatchesSettleInTheirOwnIsolate) {
  const map::AreaId keep = seed(keep_doc());
  const std::string area_text = boost::uuids::to_string(keep.value);
  auto first = make_with_prelude(IsolateId::main());
  auto second = make_with_prelude(package_isolate());
  auto gone = make_with_prelude(IsolateId::package("bob", "walker", "0.1.0"));
  ASSERT_TRUE(first && second && gone);
  // If an assertion ends the test early, destroying this promise also makes its future ready, so
  // the blocked thread wakes before the fixture stops it.
  std::promise<void> busy;
  // Blocks the map's thread until busy.set_value(). All the exits requested below have to wait
  // behind this handler, which is what lets them pile up across the isolates.
  boost::asio::post(io->executor(), [held = busy.get_future().share()] { held.wait(); });
  // Five requests per isolate, told apart by their command: TAG 'f' gives f0 to f4. Index 2 asks
  // for room 99, which does not exist, and index 3 alone has a colour, so an answer that reached
  // the wrong promise would show. TAG is read while the list is built and has to be set in front
  // of this text.
  const std::string make_exits =
      "globalThis.A = " + literal(keep) + "; globalThis.rooms = [1, 2, 99, 2, 1];"
      "globalThis.made = rooms.map((r, i) => mapper.createRoomExit(A, r, {from_direction: 'Up', "
      "command: TAG + i, color: i === 3 ? 'red' : undefined})); 'queued'";
  EXPECT_EQ(run(*first, "globalThis.TAG = 'f'; " + make_exits), "queued");
  EXPECT_EQ(run(*second, "globalThis.TAG = 's'; " + make_exits), "queued");
  EXPECT_EQ(run(*gone, "globalThis.TAG = 'g'; " + make_exits), "queued");
  // Nothing can be answered while the map's thread is held, so the loop must report work in
  // flight.
  const auto waiting = drain(*first, std::chrono::milliseconds(1));
  ASSERT_TRUE(waiting);
  EXPECT_EQ(*waiting, script::js_runtime::LoopState::Pending);
  // Has to come before set_value(): the answers for this isolate must arrive when it no longer
  // exists.
  gone.reset();
  busy.set_value();

  // Looks up, for the promise at index i, the exit whose id it resolved to, and gives that exit's
  // command. Getting \"f3 red\" at index 3 therefore proves that the id, the command and the
  // colour belong together. Ids are compared through show() because two pairs are never the same
  // object.
  const std::string settled =
      "Promise.allSettled(made).then(s => s.map((x, i) => x.status === 'rejected' ? x.reason.message : "
      "mapper.getAreaById(A).room(rooms[i]).exits.filter(e => show(e.id) === show(x.value))"
      ".map(e => e.command + (e.color ? ' ' + e.color : ''))[0]))";
  const std::string refused = "\"Failed to create map: Room 99 not found in area " + area_text + "\"";
  EXPECT_EQ(outcome(*first, settled), "resolves [\"f0\",\"f1\"," + refused + ",\"f3 red\",\"f4\"]");
  EXPECT_EQ(outcome(*second, settled), "resolves [\"s0\",\"s1\"," + refused + ",\"s3 red\",\"s4\"]");
  // Only index 0 and index 4 asked for room 1, so each isolate adds two exits there, in the order
  // the isolates queued them. The exits of the destroyed isolate are stored as well. The seeded
  // North exit has no command and is dropped by the filter.
  EXPECT_EQ(outcome(*first, "mapper.getAreaById(A).room(1).exits.map(e => e.command).filter(c => c).join()"),
            "= \"f0,f4,s0,s4,g0,g4\"");
  // Idle requires the count of exits in flight to be back at zero, the refused one included. A
  // request that was never counted off would leave the loop Pending.
  for (auto* rt : {first.get(), second.get()}) {
    auto state = drain(*rt, std::chrono::milliseconds(1));
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, script::js_runtime::LoopState::Idle);
  }
  // Settled promises do not show that storage has caught up, so this waits, ten seconds at most,
  // until each queued call has either succeeded or failed.
  ASSERT_TRUE(drained());
}

// An Area object hands the ops its own id pair, which they know by identity;
// any other pair, a copy or a look-alike, is read element by element. Both
// must name the same area, for more areas than the ops keep in mind at once.
TEST_F(MapperOpsTest, AnAreasOwnIdAndEveryCopyOfItNameTheSameArea) {
  constexpr int kAreas = 20;
  std::string ids = "globalThis.ids = [";
  for (int i = 0; i < kAreas; ++i) {
    map::AreaWithDetails doc = keep_doc();
    doc.area.name = "Keep " + std::to_string(i);
    // Seeding in order makes ids[i] the area called "Keep i", which the check on "Keep 3" at the
    // end depends on.
    ids += (i ? ", " : "") + literal(seed(std::move(doc)));
  }
  auto rt = make_with_prelude();
  ASSERT_TRUE(rt);
  // The handles are made once and kept for all rounds, so the own form passes the very same
  // objects each time. `ids` holds plain literals and never an area's own pair.
  ASSERT_EQ(run(*rt, ids + "]; globalThis.areas = ids.map(id => mapper.getAreaById(id)); 'ok'"), "ok");
  // Each round edits every area through one form of its id, in an order
  // that cycles the remembered pairs; the titles are then read back through
  // fresh lookups.
  const std::vector<std::pair<std::string, std::string>> forms = {
      {"own", "a"},
      {"copy", "a.id"},
      {"frozen copy", "Object.freeze(a.id)"},
      {"literal", "[ids[i][0], ids[i][1]]"},
      {"own again, backwards", "areas[areas.length - 1 - i]"},
  };
  // Each round writes its own name into the titles. An edit that went to a wrong area or to none
  // would leave a title of the round before, such as "own 4" where "copy 4" is expected.
  for (const auto& [name, form] : forms) {
    const std::string edit = "(areas.forEach((a, i) => mapper.updateRoom(" + form + ", 1, {title: '" + name +
                             " ' + i})), ids.map(id => mapper.getAreaById(id).room(1).title).join())";
    const bool backwards = name == "own again, backwards";
    std::string expected;
    for (int i = 0; i < kAreas; ++i) {
      // Backwards, step i edits area 19 - i, so area 0 ends with the number 19 and area 19 with 0.
      // In the other rounds area i has the number i.
      expected += (i ? "," : "") + name + " " + std::to_string(backwards ? kAreas - 1 - i : i);
    }
    EXPECT_EQ(outcome(*rt, edit), "= \"" + expected + "\"") << name;
  }
  // A changed copy names nothing, and the area's own pair is untouched.
  EXPECT_EQ(outcome(*rt, "((c) => (c[1] = 0n, mapper.getAreaById(c)))(areas[3].id)"), "throws Error: Area not found");
  EXPECT_EQ(outcome(*rt, "[mapper.getAreaById(ids[3]).name, show(areas[3].id) === show(ids[3])]"),
            R"(= ["Keep 3",true])");
  // An exit record's area id goes through the same reading.
  EXPECT_EQ(outcome(*rt, "mapper.createRoomExit(areas[5], 1, {from_direction: 'Up', to_area_id: areas[6].id, "
                         "to_room_number: 2}).then(() => mapper.getAreaById(ids[5]).room(1).exits"
                         ".filter(e => e.from_direction === 'Up').map(e => show(e.to_area_id) === show(ids[6])))"),
            "resolves [true]");
}

// Records are read key by key in their declared order, each key once, from
// the object or its prototypes, stopping at the first that fails; readers of
// different records take turns, so every key is found whichever was read
// before it.
TEST_F(MapperOpsTest, RecordsAreReadInTheirKeysOrderWhicheverRecordCameBefore) {
  const map::AreaId keep = seed(keep_doc());
  auto rt = make_with_prelude();
  ASSERT_TRUE(rt);
  // spy() logs each string key that is read and passes the read on, so getters and prototypes work
  // as usual. The helpers copy the log as soon as the op returns, which shows that the record is
  // read during the call and keeps later reads out. They print fields joined by slashes, where
  // null becomes empty: \"East///3/red\" is an exit with no target room and no command.
  ASSERT_EQ(run(*rt, "globalThis.A = " + literal(keep) + R"(;
globalThis.log = [];
globalThis.spy = (o) => new Proxy(o, { get(t, k, r) { if (typeof k === 'string') log.push(k); return Reflect.get(t, k, r); } });
globalThis.exitWith = (r) => {
  log = [];
  let p;
  try { p = mapper.createRoomExit(A, 1, r); } catch (e) { return 'throws ' + e.message + ' | ' + log.join(); }
  const seen = log.join();
  return p.then((id) => mapper.getAreaById(A).room(1).exits.filter(e => show(e.id) === show(id))
                  .map(e => [e.from_direction, e.to_room_number, e.command, e.weight, e.color].join('/')) + ' | ' + seen,
                (e) => 'rejects ' + e.message + ' | ' + seen);
};
globalThis.labelWith = (r) => {
  log = [];
  let p;
  try { p = mapper.createLabel(A, r); } catch (e) { return 'throws ' + e.message + ' | ' + log.join(); }
  const seen = log.join();
  return p.then((id) => mapper.getAreaById(A).labels.filter(l => show(l.id) === show(id))
                  .map(l => [l.text, l.y, l.color, l.level].join('/')) + ' | ' + seen);
};
globalThis.roomWith = (r) => {
  log = [];
  try { mapper.updateRoom(A, 2, r); } catch (e) { return 'throws ' + e.message + ' | ' + log.join(); }
  const room = mapper.getAreaById(A).room(2);
  return [room.title, room.x, room.externalId].join('/') + ' | ' + log.join();
};
'ok')"),
            "ok");
  // The declared order, not the order in which a script writes its keys. A record that is read to
  // the end logs this whole list, absent keys included, while an unknown key such as `extra` is
  // never asked for.
  const std::string exit_keys =
      "from_direction,to_direction,to_area_id,to_room_number,is_hidden,is_closed,is_locked,weight,command,style,color";
  const std::string room_keys = "title,description,color,level,x,y,externalId";
  const std::string label_keys =
      "x,y,width,height,text,level,horizontal_alignment,vertical_alignment,color,background_color,font_size,"
      "font_weight";
  struct Case {
    std::string expression;
    std::string expected;
  };
  // A value of the wrong type stops the reading at its key, so the log ends there. A missing
  // required field is only reported after the last key, so that log is complete. A plain 7 is
  // refused before any key is read. The helpers print only an error's message, which is why the
  // class name is cut from the text of unknown_direction().
  const std::vector<Case> cases = {
      {"exitWith(spy({from_direction: 'North', to_room_number: 2, command: 'n', extra: 1}))",
       "resolves \"North/2/n/1/ | " + exit_keys + "\""},
      {"roomWith(spy({title: 'Yard 2', x: 4, externalId: 'y2', extra: true}))", "= \"Yard 2/4/y2 | " + room_keys + "\""},
      {"exitWith(spy(Object.assign(Object.create({from_direction: 'East', weight: 3}), {color: 'red'})))",
       "resolves \"East///3/red | " + exit_keys + "\""},
      {"exitWith(spy({from_direction: 'West', get weight() { throw new Error('no weight'); }, command: 'w'}))",
       "= \"throws no weight | from_direction,to_direction,to_area_id,to_room_number,is_hidden,is_closed,is_locked,"
       "weight\""},
      {"roomWith(spy({title: 'T', level: 'high', x: 1}))",
       "= \"throws invalid type: string, expected an integer | title,description,color,level\""},
      {"exitWith(spy({from_direction: 'Up', to_room_number: '2'}))",
       "= \"throws invalid type: string, expected an integer | from_direction,to_direction,to_area_id,"
       "to_room_number\""},
      {"exitWith(spy({command: 'x'}))", "= \"throws missing field `from_direction` | " + exit_keys + "\""},
      {"exitWith(spy({from_direction: 'Northish', command: 'x'}))",
       "= \"" + unknown_direction("Northish").replace(0, std::string("throws TypeError: ").size(), "throws ") +
           " | from_direction\""},
      {"roomWith(spy({description: 5}))", "= \"throws invalid type: number, expected a string | title,description\""},
      {"labelWith(spy({x: 1, y: 2, width: 3, height: 4, text: 'L', color: '#abc', level: 1}))",
       "resolves \"L/2/#abc/1 | " + label_keys + "\""},
      {"roomWith(spy({title: 'After a label', y: 7, color: '#111', externalId: 'e7'}))",
       "= \"After a label/4/e7 | " + room_keys + "\""},
      {"labelWith(spy({x: 1, y: 2, width: 3, text: 'L'}))", "= \"throws missing field `height` | " + label_keys + "\""},
      {"exitWith(spy({from_direction: ['So', 'uth'].join(''), to_direction: 'No' + 'rth'.slice(0, 3), command: 's'}))",
       "resolves \"South//s/1/ | " + exit_keys + "\""},
      {"exitWith(7)", "= \"throws invalid type: number, expected an object | \""},
      {"exitWith(spy({from_direction: 'Down', to_direction: null, style: 'Dashed', command: new String('d')}))",
       "resolves \"Down//d/1/ | " + exit_keys + "\""},
  };
  // In the table's order, then backwards: the key read before each differs.
  for (int pass = 0; pass < 2; ++pass) {
    // The forward pass has to come first. The 'After a label' row expects x to be 4, a value set
    // only by the 'Yard 2' row, and backwards it runs before that row; it then finds the 4 left by
    // the first pass.
    for (std::size_t n = 0; n < cases.size(); ++n) {
      const Case& c = cases[pass == 0 ? n : cases.size() - 1 - n];
      // Exits and labels pile up over both passes, but the helpers pick out the one with the id
      // just returned, so leftovers do not disturb the result.
      EXPECT_EQ(outcome(*rt, c.expression), c.expected) << c.expression << " (pass " << pass << ")";
    }
  }
}

// The refusal reaches the script as an error thrown by the call, with no number returned.
TEST_F(MapperOpsTest, CreatingPastTheTopRoomNumberThrowsAndLeavesEveryRoomAlone) {
  map::AreaWithDetails doc = keep_doc();
  // The highest 32-bit room number is taken, so there is no next one. The other room sits at the
  // lowest, which is where 2147483647 + 1 would land if it wrapped round, and its title would then
  // show the damage.
  doc.rooms[1].room_number = 2147483647;
  doc.rooms[0].room_number = -2147483648;
  const map::AreaId keep = seed(doc);
  auto rt = make_with_prelude();
  ASSERT_TRUE(rt);
  ASSERT_EQ(run(*rt, "globalThis.A = " + literal(keep) + "; 'ok'"), "ok");
  // The second attempt checks that the first refusal did not move the numbering on to something
  // that is accepted.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(outcome(*rt, "mapper.createRoom(A, {title: 'Over'})"),
              "throws Error: Failed to create map: the area has no free room number");
  }
  // Still two rooms with their seeded titles; 'Over' appears nowhere.
  EXPECT_EQ(outcome(*rt, "((a) => [a.room_numbers.length, a.room(-2147483648).title, a.room(2147483647).title])"
                         "(mapper.getAreaById(A))"),
            R"(= [2,"Hall","Yard"])");
}


// The cap counts rooms of ephemeral areas, so the area is made with ephemeral: true and nothing is
// seeded.
TEST_F(MapperOpsTest, CreatingPastTheSessionMapsCapThrowsAndMakesNoRoom) {
  // Lowered to two so that the third room is already over the cap. It has to be set before any
  // room is made.
  map_object->inner()->ephemeral_room_cap = 2;
  auto rt = make_with_prelude();
  ASSERT_TRUE(rt);
  ASSERT_EQ(outcome(*rt, "mapper.createArea('Scratch', {ephemeral: true}).then(a => { globalThis.S = a; return a.name; })"),
            R"(resolves "Scratch")");
  // `S` is the Area object itself, which the op accepts in place of an id pair. Numbering in an
  // empty area starts at 1.
  EXPECT_EQ(outcome(*rt, "mapper.createRoom(S, {title: 'One'})"), "= 1");
  EXPECT_EQ(outcome(*rt, "mapper.createRoom(S, {title: 'Two'})"), "= 2");
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(outcome(*rt, "mapper.createRoom(S, {title: 'Over'})"),
              "throws Error: Failed to create map: the session map is at its 2-room cap");
  }
  // Reads through a fresh lookup that neither refused attempt left a room behind.
  EXPECT_EQ(outcome(*rt, "mapper.getAreaById(S.id).room_numbers"), "= [1,2]");
}

}  // namespace
}  // namespace korvel::ops::testing
