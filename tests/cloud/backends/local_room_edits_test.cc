// Edits of one room of a local area that was handed to its reader whole:
// the room read alone from the file (area_rooms.h) and the journal, and the
// edits journalled from it, end where the same edits of the whole area end.

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cloud/backends/area_journal.h"
#include "cloud/backends/area_rooms.h"
#include "cloud/backends/local_backend.h"
#include "cloud/backends/map_files.h"
#include "cloud/map/map_json.h"
#include "cloud/run_awaitable.h"
#include "support/eventually.h"
#include "support/map_generator.h"
#include "support/temp_home.h"

namespace korvel::backends {
namespace {

namespace fs = std::filesystem;
using test::read_text_file;
using test::run_awaitable;
using test::write_text_file;

map::AreaWithDetails generated() {
  return test::generate_area(test::MapGeneratorOptions{.seed = 5, .columns = 6, .rows = 5, .levels = 1});
}

std::vector<map::RoomWithDetails> rooms_of(const map::AreaWithDetails& area, map::RoomNumber number) {
  std::vector<map::RoomWithDetails> out;
  for (const map::RoomWithDetails& r : area.rooms) {
    if (r.room_number == number) out.push_back(r);
  }
  return out;
}

// The compact text of `room` with its number written last.
std::string number_last(const map::RoomWithDetails& room) {
  std::string text = *map::write_json(room, map::JsonLayout::Compact);
  const std::string member = "\"room_number\":" + std::to_string(room.room_number) + ",";
  const std::size_t at = text.find(member);
  EXPECT_NE(at, std::string::npos) << text;
  text.erase(at, member.size());
  text.insert(text.size() - 1, ",\"room_number\":" + std::to_string(room.room_number));
  return text;
}

class AreaRoomsTest : public test::TempHome {
 protected:
  fs::path file() const { return home() / "area.json"; }
};

// Texts that look like structure or like a room's number, a number that
// repeats, one written after the room's other members, and both layouts.
TEST_F(AreaRoomsTest, TheRoomsOfOneNumberAreThoseTheWholeReadHas) {
  map::AreaWithDetails area = generated();
  area.rooms[0].description = R"(a "room_number": 7, {"rooms": [ ]} \" \\)";
  area.rooms[0].title = "\\";
  area.properties.push_back(map::Property{"rooms", R"({"room_number": 3})", false});
  map::RoomWithDetails again = area.rooms[3];
  again.title = "the same number again";
  again.tags.insert("LATER");
  area.rooms.push_back(again);
  const map::RoomNumber repeated = again.room_number;
  const map::RoomNumber absent = 100'000;
  for (const map::JsonLayout layout : {map::JsonLayout::Pretty, map::JsonLayout::Compact}) {
    // Walked, and read from the places its write, a whole read or a walk
    // noted.
    std::vector<json::TextSpan> spans;
    const auto bytes = write_placed_area_file(file(), area, layout, spans);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(read_text_file(file()), *map::write_json(area, layout));
    const std::shared_ptr<const RoomPlaces> written = room_places(file(), stamp_of(file()), *bytes, area, spans);
    auto whole = read_placed_area(file(), kMaxMapFileSize);
    ASSERT_TRUE(whole && whole->places && written) << "the file stood still while it was read";
    EXPECT_EQ(whole->area.rooms, area.rooms);
    EXPECT_EQ(written->rooms, whole->places->rooms);
    std::shared_ptr<const RoomPlaces> walked;
    ASSERT_TRUE(read_file_rooms(file(), absent, &walked));
    ASSERT_TRUE(walked);
    EXPECT_EQ(walked->rooms, whole->places->rooms);
    EXPECT_EQ(walked->file, whole->places->file);
    for (const map::RoomNumber n : {area.rooms[0].room_number, map::RoomNumber{7}, repeated,
                                    area.rooms.back().room_number, absent}) {
      for (std::shared_ptr<const RoomPlaces>* places : {static_cast<std::shared_ptr<const RoomPlaces>*>(nullptr),
                                                        &whole->places, &walked}) {
        const RoomPlaces* before = places != nullptr ? places->get() : nullptr;
        auto read = read_file_rooms(file(), n, places);
        ASSERT_TRUE(read) << read.error().display();
        EXPECT_EQ(read->area, area.area);
        EXPECT_EQ(read->rooms, rooms_of(area, n)) << "room " << n;
        EXPECT_TRUE(read->labels.empty() && read->shapes.empty() && read->properties.empty());
        if (places != nullptr) {
          EXPECT_EQ(places->get(), before) << "read from its places, not walked";
        }
      }
    }
  }
  // The room's number after its other members.
  std::string text = *map::write_json(area, map::JsonLayout::Compact);
  const std::string first = *map::write_json(area.rooms[1], map::JsonLayout::Compact);
  text.replace(text.find(first), first.size(), number_last(area.rooms[1]));
  write_text_file(file(), text);
  std::shared_ptr<const RoomPlaces> places;
  for (int i = 0; i < 2; ++i) {
    auto read = read_file_rooms(file(), area.rooms[1].room_number, &places);
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(read->rooms, rooms_of(area, area.rooms[1].room_number)) << (i == 0 ? "walked" : "placed");
  }
}

// Places are used only for the file they were taken from: a file written
// since, in place or replaced, is walked again, and nothing of it is read
// through stale places; a file that is no longer an area is an error.
TEST_F(AreaRoomsTest, PlacesOfAFileWrittenSinceAreNotUsed) {
  enum class Then { Placed, Walked, Failed, AsItStands };
  enum class Write { None, InPlace, Replaced, Removed };
  struct Row {
    const char* change;
    Write write;
    std::function<std::string(map::AreaWithDetails&)> text;  // what is written
    Then then;
  };
  const auto pretty = [](const map::AreaWithDetails& a) { return *map::write_json(a, map::JsonLayout::Pretty); };
  const std::vector<Row> rows{
      {"unchanged", Write::None, nullptr, Then::Placed},
      {"a later rev, the same size", Write::InPlace,
       [&](map::AreaWithDetails& a) {
         ++a.area.rev;
         return pretty(a);
       },
       Then::Walked},
      // Within one tick of the file clock the stamp may stay; what stands at
      // the place is not the room.
      {"the rooms in reverse, the same size and rev", Write::InPlace,
       [&](map::AreaWithDetails& a) {
         std::ranges::reverse(a.rooms);
         return pretty(a);
       },
       Then::Walked},
      {"a letter of the room's title, in place", Write::InPlace,
       [&](map::AreaWithDetails& a) {
         std::string& title = a.rooms[0].title;
         title.assign(title.size(), title.starts_with('x') ? 'y' : 'x');
         return pretty(a);
       },
       Then::AsItStands},
      {"the same text under a new inode", Write::Replaced, [&](map::AreaWithDetails& a) { return pretty(a); },
       Then::Walked},
      {"truncated", Write::InPlace, [&](map::AreaWithDetails& a) { return pretty(a).substr(0, 4000); },
       Then::Failed},
      {"removed", Write::Removed, nullptr, Then::Failed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.change);
    map::AreaWithDetails area = generated();
    area.area.rev = 10;  // a rev one higher has as many digits
    write_text_file(file(), pretty(area));
    auto whole = read_placed_area(file(), kMaxMapFileSize);
    ASSERT_TRUE(whole && whole->places);
    std::shared_ptr<const RoomPlaces> places = whole->places;
    const map::RoomNumber number = area.rooms[0].room_number;
    if (row.write == Write::Removed) fs::remove(file());
    if (row.write == Write::InPlace || row.write == Write::Replaced) {
      const std::string text = row.text(area);
      if (row.then != Then::Failed) {
        ASSERT_EQ(text.size(), fs::file_size(file()));
      }
      if (row.write == Write::Replaced) {
        write_text_file(home() / "next.json", text);
        fs::rename(home() / "next.json", file());
      } else {
        write_text_file(file(), text);
      }
    }
    auto read = read_file_rooms(file(), number, &places);
    if (row.then == Then::Failed) {
      EXPECT_FALSE(read);
      EXPECT_FALSE(places) << "no places of a file that is not an area";
      continue;
    }
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(read->area, area.area);
    EXPECT_EQ(read->rooms, rooms_of(area, number));
    if (row.then == Then::Placed) {
      EXPECT_EQ(places, whole->places);
    }
    if (row.then == Then::Walked) {
      ASSERT_TRUE(places);
      EXPECT_NE(places, whole->places);
      EXPECT_EQ(places->rooms, read_placed_area(file(), kMaxMapFileSize)->places->rooms) << "learned by the walk";
    }
  }
}

TEST_F(AreaRoomsTest, AFileThatIsNotOneAreaIsAnError) {
  EXPECT_TRUE(read_file_rooms(file(), 1).error().is<cloud::api::CloudError::NotFoundOrNoAccess>());
  const std::string whole = *map::write_json(generated(), map::JsonLayout::Pretty);
  for (const std::string& bad : {whole.substr(0, whole.size() / 2), std::string("[1, 2]"), whole + "{}",
                                 std::string("{\"name\": \"no area\"}")}) {
    write_text_file(file(), bad);
    EXPECT_FALSE(read_file_rooms(file(), 1)) << bad.substr(0, 40);
  }
}

class LocalRoomEditsTest : public test::TempHome {
 protected:
  // Two homes with the same area: one whose area was handed to its reader
  // (edited a room at a time), one whose area stays held whole.
  fs::path root(int i) const { return home() / ("local" + std::to_string(i)); }
  fs::path file(int i) const { return LocalBackend::area_path(root(i), id); }
  std::shared_ptr<LocalBackend> open(int i) const { return std::make_shared<LocalBackend>(root(i)); }

  void SetUp() override {
    area = generated();
    id = area.area.id;
    room = area.rooms[4];
    // A room that `room` has an exit into.
    const auto into = std::ranges::find_if(room.exits, [](const map::Exit& e) { return e.to_room_number.has_value(); });
    ASSERT_NE(into, room.exits.end());
    neighbour = *into->to_room_number;
    for (int i : {0, 1}) {
      write_text_file(file(i), *map::write_json(area, map::JsonLayout::Pretty));
      // An earlier session's edits, never folded: the room retitled, and
      // the neighbour deleted (the exit into it cleared).
      map::RoomWithDetails retitled = area.rooms[4];
      retitled.title = "Retitled";
      AreaJournal journal(file(i));
      ASSERT_TRUE(journal.append(*AreaJournal::room_record(area.area.rev + 1, retitled)));
      ASSERT_TRUE(journal.append(AreaJournal::dropped_room_record(area.area.rev + 2, neighbour)));
      ASSERT_TRUE(journal.append(AreaJournal::dropped_room_record(area.area.rev + 3, 1'000)));
    }
  }

  // The same edits in both homes.
  template <class Edit>
  void both(std::shared_ptr<LocalBackend>& a, std::shared_ptr<LocalBackend>& b, Edit edit) {
    ASSERT_TRUE(run_awaitable(edit(*a)));
    ASSERT_TRUE(run_awaitable(edit(*b)));
  }

  // What a process that starts now reads, exit ids aside (each home made
  // its own).
  map::AreaWithDetails on_disk(int i) const {
    auto read = run_awaitable(open(i)->get_area(id));
    EXPECT_TRUE(read) << read.error().display();
    map::AreaWithDetails out = *read;
    for (map::RoomWithDetails& r : out.rooms) {
      for (map::Exit& e : r.exits) e.id = {};
    }
    return out;
  }

  map::AreaWithDetails area;
  AreaId id;
  map::RoomWithDetails room;
  map::RoomNumber neighbour = 0;
};

TEST_F(LocalRoomEditsTest, RoomEditsOfAHandedOutAreaEndAsThoseOfTheWholeArea) {
  auto handed = open(0);
  auto whole = open(1);
  auto read = run_awaitable(handed->get_area(id));
  ASSERT_TRUE(read);
  const map::RoomWithDetails before = rooms_of(*read, room.room_number).at(0);
  EXPECT_EQ(before.title, "Retitled");
  EXPECT_TRUE(std::ranges::none_of(before.exits, [&](const map::Exit& e) { return e.to_room_number == neighbour; }));
  ASSERT_TRUE(run_awaitable(whole->list_areas()));
  const RoomKey key{id, room.room_number};
  const RoomKey other{id, area.rooms[9].room_number};
  map::RoomUpdates title;
  title.title = "Market Square";
  both(handed, whole, [&](LocalBackend& s) { return s.update_room(key, title); });
  both(handed, whole, [&](LocalBackend& s) { return s.add_room_tag(key, "shop"); });
  both(handed, whole, [&](LocalBackend& s) { return s.set_room_property(key, "owner", "Ada"); });
  both(handed, whole, [&](LocalBackend& s) {
    map::ExitArgs exit;
    exit.from_direction = map::ExitDirection::Up;
    exit.to_room_number = other.room_number;
    return s.create_room_exit(key, exit);
  });
  both(handed, whole, [&](LocalBackend& s) { return s.update_room(other, title); });
  both(handed, whole, [&](LocalBackend& s) { return s.update_room(RoomKey{id, 5'000}, title); });
  // Inside a write run, the record waits for the run to settle.
  handed->begin_write_run();
  whole->begin_write_run();
  both(handed, whole, [&](LocalBackend& s) { return s.remove_room_tag(key, "SHOP"); });
  ASSERT_TRUE(handed->settle_run() && whole->settle_run());
  ASSERT_TRUE(run_awaitable(handed->end_write_run()) && run_awaitable(whole->end_write_run()));
  // A room that has no number fails as in the whole area, and changes nothing.
  EXPECT_FALSE(run_awaitable(handed->set_room_property(RoomKey{id, 7'000}, "a", "b")));
  EXPECT_FALSE(run_awaitable(whole->set_room_property(RoomKey{id, 7'000}, "a", "b")));
  EXPECT_EQ(run_awaitable(handed->list_areas())->at(0).rev, run_awaitable(whole->list_areas())->at(0).rev);
  EXPECT_EQ(on_disk(0), on_disk(1));
  EXPECT_EQ(map::read_json_text<map::AreaWithDetails>(read_text_file(file(0)))->area.rev, area.area.rev)
      << "the file waits for the fold; the journal holds the edits";

  // An edit of more than one room reads the area whole; room edits go on
  // from there.
  both(handed, whole, [&](LocalBackend& s) { return s.delete_room(other); });
  both(handed, whole, [&](LocalBackend& s) { return s.update_room(key, map::RoomUpdates{}); });
  EXPECT_EQ(on_disk(0), on_disk(1));

  // The fold as the back-end goes writes what the journal held. The writer
  // strand's last job may hold a store a moment longer: it folds when that
  // goes.
  handed.reset();
  whole.reset();
  EXPECT_TRUE(test::eventually([&] {
    return !fs::exists(AreaJournal::live_path(file(0))) && !fs::exists(AreaJournal::live_path(file(1)));
  }));
  auto folded = map::read_json_text<map::AreaWithDetails>(read_text_file(file(0)));
  ASSERT_TRUE(folded);
  EXPECT_EQ(folded->area.rev, on_disk(1).area.rev);
  EXPECT_EQ(on_disk(0), on_disk(1));
}

// A fold due while the area is held as its header and some rooms reads the
// rest from the file; the rooms held go on being edited after it.
TEST_F(LocalRoomEditsTest, AFoldOfAnAreaEditedRoomByRoomWritesItWhole) {
  auto handed = open(0);
  auto whole = open(1);
  ASSERT_TRUE(run_awaitable(handed->get_area(id)));
  ASSERT_TRUE(run_awaitable(whole->list_areas()));
  const RoomKey key{id, room.room_number};
  map::RoomUpdates text;
  text.description = std::string(64 << 10, 'd');
  for (int i = 0; i < 2 * static_cast<int>(kFoldMinBytes / text.description->size()); ++i) {
    text.description->back() = static_cast<char>('a' + i % 26);
    both(handed, whole, [&](LocalBackend& s) { return s.update_room(key, text); });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const auto journal_bytes = [&] {
    std::error_code ec;
    const auto n = fs::file_size(AreaJournal::live_path(file(0)), ec);
    return ec ? 0 : n;
  };
  while (fs::exists(AreaJournal::folding_path(file(0))) || journal_bytes() >= kFoldMinBytes) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no fold";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  map::RoomUpdates title;
  title.title = "After the fold";
  both(handed, whole, [&](LocalBackend& s) { return s.update_room(key, title); });
  auto file_now = map::read_json_text<map::AreaWithDetails>(read_text_file(file(0)));
  ASSERT_TRUE(file_now);
  EXPECT_GT(file_now->area.rev, area.area.rev + 3) << "the fold wrote the file";
  EXPECT_EQ(file_now->rooms.size(), on_disk(1).rooms.size());
  EXPECT_EQ(on_disk(0), on_disk(1));
}

// A file written behind this process's back after the area was handed out
// is read whole for the edit, as it now is.
TEST_F(LocalRoomEditsTest, AFileChangedBehindTheBackIsReadWhole) {
  auto handed = open(0);
  ASSERT_TRUE(run_awaitable(handed->get_area(id)));
  map::AreaWithDetails changed = area;
  changed.area.rev += 10;
  changed.rooms[4].description = "Written by another program";
  write_text_file(file(0), *map::write_json(changed, map::JsonLayout::Pretty));
  map::RoomUpdates title;
  title.title = "Market Square";
  ASSERT_TRUE(run_awaitable(handed->update_room(RoomKey{id, room.room_number}, title)));
  const map::AreaWithDetails now = on_disk(0);
  const auto edited = rooms_of(now, room.room_number);
  ASSERT_EQ(edited.size(), 1U);
  EXPECT_EQ(edited[0].title, "Market Square");
  EXPECT_EQ(edited[0].description, "Written by another program");
}

}  // namespace
}  // namespace korvel::backends
