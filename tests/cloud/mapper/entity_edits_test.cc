// Edits of area headers and properties, exits, labels and shapes, in the
// snapshot at once and queued for storage.

#include "cloud/mapper/mapper_harness.h"

namespace korvel::mapper {
namespace {

// Edits one loaded area through the mapper and reads the result straight from the snapshot, since
// an edit shows there before storage has it. Checks on storage or on the queue's counters come
// after drained(), which lets the queued writes finish first. Many checks rest on order and
// revision: an updated exit, label or shape is taken out and put back at the end, and each rebuild
// of the area raises its revision by one.
class EntityEditsTest : public MapperHarness {
 protected:
  void SetUp() override {
    map::AreaWithDetails doc = area_doc(1, {room(1), room(2)});
    doc.area.atlas_id = map::AtlasId{uuid_of(0xa1)};
    doc.area.atlas_name = "Atlas";
    doc.properties.push_back(map::Property{"key", "old", true});
    map::Exit e;
    e.id = uuid_of(0xe1);
    e.from_direction = map::ExitDirection::North;
    e.to_unknown = true;
    e.to_area_token = "elsewhere";
    e.color = "red";
    e.path = "p";
    map::Exit second = e;
    second.id = uuid_of(0xe2);
    second.from_direction = map::ExitDirection::East;
    doc.rooms[0].exits = {e, second};
    // The repeated 1 is deliberate: labels and shapes each get three entries under two ids, in the
    // order 1, 2, 1, for the test of shared ids.
    for (std::uint8_t n : {1, 2, 1}) {
      map::Label l;
      l.id = uuid_of(0x1a, n);
      l.text = "label " + std::to_string(n);
      doc.labels.push_back(l);
      map::Shape s;
      s.id = uuid_of(0x5a, n);
      doc.shapes.push_back(s);
    }
    backend->put_area(doc);
    start();
    load();
  }
  const AreaId id = area_id(1);
  const RoomKey room1{id, 1};
};

// One patch for the exit with the unknown destination, and the four destination fields expected
// once it is applied.
struct ExitCase {
  const char* name;
  map::ExitUpdates patch;
  std::optional<AreaId> to_area;
  std::optional<RoomNumber> to_room;
  bool to_unknown;
  std::optional<std::string> token;
};

TEST_F(EntityEditsTest, AnExitPatchDecidesWhatBecomesOfAnUnknownDestination) {
  const AreaId other = area_id(7);
  std::vector<ExitCase> cases;
  {
    map::ExitUpdates u;
    // A direction says nothing about where the exit leads, so the destination stays unknown and
    // keeps its token.
    u.to_direction = map::ExitDirection::South;
    cases.push_back({"arrival direction alone", u, std::nullopt, std::nullopt, true, "elsewhere"});
  }
  {
    map::ExitUpdates u;
    // A room number by itself settles the destination: the unknown flag and the token go, while
    // the area stays unset.
    u.to_room_number = 2;
    cases.push_back({"room alone", u, std::nullopt, 2, false, std::nullopt});
  }
  {
    map::ExitUpdates u;
    u.to_area_id = other;
    cases.push_back({"area", u, other, std::nullopt, false, std::nullopt});
  }
  {
    map::ExitUpdates u;
    u.to_area_id = other;
    u.to_room_number = 4;
    // With area 7 and room 4 in the same patch, clearing still leaves both unset, and the unknown
    // flag and token go too.
    u.clear_to = true;
    cases.push_back({"clear wins", u, std::nullopt, std::nullopt, false, std::nullopt});
  }
  // Storage keeps the exit as it was, so each load starts from it again.
  backend->hold("update_exit");
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.name);
    load();
    mapper->update_exit(room1, uuid_of(0xe1), c.patch);
    const ExitCache& e = area(id)->get_room(1)->exits.back();
    EXPECT_EQ(e.id, uuid_of(0xe1)) << "the updated exit goes to the end";
    EXPECT_EQ(e.to_area_id, c.to_area);
    EXPECT_EQ(e.to_room_number, c.to_room);
    EXPECT_EQ(e.to_unknown, c.to_unknown);
    EXPECT_EQ(e.to_area_token, c.token);
  }
}

TEST_F(EntityEditsTest, AnExitPatchKeepsEmptyTextsAndTheDrawnColourOfAnUnreadableOne) {
  const Rgba red = area(id)->get_room(1)->exits.front().parsed_color;
  map::ExitUpdates u;
  // The text is stored as given, but as it does not parse, the colour drawn stays the earlier red.
  u.color = "no such colour";
  // An empty string is a value here, not a request to clear: the path becomes "" rather than
  // unset.
  u.path = "";
  u.is_hidden = true;
  mapper->update_exit(room1, uuid_of(0xe1), u);
  const RoomPtr r = area(id)->get_room(1);
  const ExitCache& e = r->exits.back();
  EXPECT_EQ(e.color, "no such colour");
  EXPECT_EQ(e.parsed_color.r, red.r);
  EXPECT_EQ(e.path, std::optional<std::string>(""));
  EXPECT_EQ(r->visible_exits, exit_bit(map::ExitDirection::East)) << "the hidden exit's bit goes";
  // Editing an exit also moves its room to the end of the room list, so rooms 1, 2 become 2, 1.
  EXPECT_EQ(area(id)->room_list().back()->room_number, 1);
}

TEST_F(EntityEditsTest, DeletesOfAbsentIdsStillRebuildAndUpdatesOfAbsentIdsDoNot) {
  const std::int64_t rev = area(id)->rev();
  mapper->delete_exit(room1, uuid_of(0x99));
  EXPECT_EQ(area(id)->rev(), rev + 1);
  EXPECT_EQ(area(id)->get_room(1)->exits.size(), 2U);
  mapper->delete_label(id, uuid_of(0x99));
  mapper->delete_shape(id, uuid_of(0x99));
  // One rebuild for the exit above and one each for the label and the shape make three, though
  // nothing was removed.
  EXPECT_EQ(area(id)->rev(), rev + 3);
  const AtlasPtr before = mapper->get_current_atlas();
  mapper->update_label(id, uuid_of(0x99), map::LabelUpdates{});
  mapper->update_shape(id, uuid_of(0x99), map::ShapeUpdates{});
  mapper->update_exit(room1, uuid_of(0x99), map::ExitUpdates{});
  // Here the room itself is absent, so unlike the delete in room 1 there is nothing to rebuild.
  mapper->delete_exit(RoomKey{id, 50}, uuid_of(0xe1));
  EXPECT_EQ(mapper->get_current_atlas(), before);
  ASSERT_TRUE(drained());
  // Four deletes and three updates, counted whether or not they changed the snapshot.
  EXPECT_EQ(mapper->stats().queued.load(), 7U) << "every edit is queued all the same";
}

TEST_F(EntityEditsTest, LabelsAndShapesSharingAnIdAreDeletedTogetherAndMergedToOne) {
  map::LabelUpdates u;
  u.text = "moved";
  mapper->update_label(id, uuid_of(0x1a, 1), u);
  const auto& labels = area(id)->labels();
  // Labels 1, 2, 1 become 2, 1: both entries with the id are taken out and a single patched one
  // goes to the end.
  ASSERT_EQ(labels.size(), 2U);
  EXPECT_EQ(labels.back().text, "moved");
  EXPECT_EQ(labels.front().id, uuid_of(0x1a, 2));
  mapper->update_shape(id, uuid_of(0x5a, 2), map::ShapeUpdates{});
  EXPECT_EQ(area(id)->shapes().back().id, uuid_of(0x5a, 2)) << "an empty patch still moves it to the end";
  // The shapes now stand as 1, 1, 2, so this delete removes two and leaves one.
  mapper->delete_shape(id, uuid_of(0x5a, 1));
  ASSERT_EQ(area(id)->shapes().size(), 1U);
  mapper->delete_label(id, uuid_of(0x1a, 1));
  EXPECT_EQ(area(id)->labels().size(), 1U);
}

TEST_F(EntityEditsTest, AreaHeaderEditsAndProperties) {
  const std::int64_t rev = area(id)->rev();
  mapper->rename_area(id, "  Renamed ");
  mapper->move_area_to_atlas(id, std::nullopt);
  mapper->set_area_property(id, "key", "new");
  mapper->set_area_property(id, "fresh", "v");
  // Taken after all four edits, this one snapshot of the area shows them together, hence the
  // revision four higher.
  const AreaPtr a = area(id);
  EXPECT_EQ(a->name(), "  Renamed ");
  EXPECT_FALSE(a->meta().atlas_id);
  EXPECT_EQ(a->meta().atlas_name, "Atlas") << "the atlas name is left to the next load";
  // The patch carries only a value, so an existing property keeps its secret flag and a new one
  // starts without it.
  EXPECT_TRUE(a->properties().at("key").is_secret);
  EXPECT_EQ(a->properties().at("key").value, "new");
  EXPECT_FALSE(a->properties().at("fresh").is_secret);
  EXPECT_EQ(a->rev(), rev + 4);
  ASSERT_TRUE(drained());
  const auto stored = backend->stored(id);
  EXPECT_EQ(stored->area.name, "  Renamed ");
  EXPECT_FALSE(stored->area.atlas_id) << "moving out of the atlas reached storage as such";
}

TEST_F(EntityEditsTest, DeletingAnAreaKeepsItsIdInTheExclusionSets) {
  mapper->set_area_enabled(id, false);
  mapper->set_scope_exclusions({}, {id});
  mapper->delete_area(id);
  EXPECT_FALSE(area(id));
  EXPECT_FALSE(mapper->is_area_enabled(id));
  // The sets hold ids, not areas, so deleting the area from the snapshot and from storage leaves
  // both entries in place.
  EXPECT_TRUE(mapper->get_current_atlas()->exclusions().excluded_areas->contains(id));
  ASSERT_TRUE(drained());
  EXPECT_FALSE(backend->stored(id));
}

}  // namespace
}  // namespace korvel::mapper
