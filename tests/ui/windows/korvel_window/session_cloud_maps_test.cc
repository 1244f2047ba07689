// A session's map stack as opening a session builds it, over the loopback
// stand-in of the cloud service: exits, labels and shapes written, changed
// and deleted through it, a room write whose answer was lost counted as
// saved once the service has it, and a session opened while settings.json
// cannot be read saying why its cloud maps are off.

#include <gtest/gtest.h>

#include <boost/uuid/uuid_io.hpp>

#include "cloud/api/cloud_api_client.h"
#include "cloud/backends/unavailable_maps.h"
#include "cloud/map/uuid_text.h"
#include "cloud/mapper/mapper.h"
#include "cloud/mapper/mapper_stats.h"
#include "cloud/run_awaitable.h"
#include "core/config/memory_credential_store.h"
#include "core/config/session_token.h"
#include "core/config/settings.h"
#include "support/cloud_map_service.h"
#include "support/stand_in_service.h"
#include "support/temp_home.h"
#include "ui/sessions/session_map.h"
#include "ui/windows/korvel_window/session_opening.h"

namespace korvel::ui::korvel_window {
namespace {

using korvel::test::run_awaitable;

// Looks at one buffer line at a time, so a text broken over two lines is not found, and an empty
// buffer shows nothing.
bool shows(const sessions::ManagedSession& s, std::string_view text) {
  for (const auto& line : s.main_buffer->lines()) {
    if (line.line.text().find(text) != std::string_view::npos) return true;
  }
  return false;
}

// Each test gets its own credential store, map service and loopback service along with the
// temporary home. The sign-in is done once in the set-up, so a test only has to open a session to
// have its cloud maps on.
class SessionCloudMapsTest : public korvel::test::TempHome {
 protected:
  // The order matters: the credential store is replaced before a token is stored, and the settings
  // name the loopback service before a session can read them. The token is then earned by a real
  // sign-in, not made up, so the service knows it.
  void SetUp() override {
    TempHome::SetUp();
    config::set_credential_store(store);
    config::Settings settings;
    settings.api_base_url = service.base_url();
    ASSERT_TRUE(config::save_settings(korvel_home(), settings));
    cloud::api::CredentialSource credentials;
    cloud::api::CloudApiClient account{service.base_url(), credentials};
    ASSERT_TRUE(run_awaitable(account.login("ada@example.com")));
    // The login above has to come first, since it is what causes the code read here to be mailed.
    auto session =
        run_awaitable(account.verify_email("ada@example.com", service.mailed_code("ada@example.com").value()));
    ASSERT_TRUE(session) << session.error().display();
    ASSERT_TRUE(config::store_session_token(korvel_home(), session->session_token, settings.fallback_scramble_phrase));
  }
  // The credential store is set globally, so it is taken back before the fixture's own store goes
  // away with the test.
  void TearDown() override {
    config::set_credential_store(nullptr);
    TempHome::TearDown();
  }

  // Reads the session's files afresh at each call, so a test that rewrites settings.json sees the
  // effect at its next open(). The session does not ask to be connected, as only its maps matter
  // here.
  sessions::ManagedSession open() {
    return make_managed_session(7, korvel_home(), "mud", "hero", false,
                                read_session_files(korvel_home(), "mud", "hero"));
  }
  static std::shared_ptr<sessions::SessionMapper> mapper_of(const sessions::ManagedSession& s) {
    return std::dynamic_pointer_cast<sessions::SessionMapper>(s.mapper);
  }
  // Room writes, updates and deletions are queued and return no result to wait for, so a test
  // calls this before it looks at what the service holds.
  static void flush(const mapper::Mapper& m) {
    auto flushed = run_awaitable(m.flush_writes());
    ASSERT_TRUE(flushed) << flushed.error().display();
  }
  // Asks the service's own store, not the mapper, so a check proves that the write arrived and not
  // just that the session remembers it.
  map::AreaWithDetails stored(const map::AreaId& area) const { return maps->area(area).value(); }

  std::shared_ptr<config::test::MemoryCredentialStore> store = std::make_shared<config::test::MemoryCredentialStore>();
  // Declared before the service, whose initializer takes this pointer; members are built in the
  // order of their declaration.
  std::shared_ptr<korvel::test::CloudMapService> maps = std::make_shared<korvel::test::CloudMapService>(
      "", map::parse_uuid_text("5a0d1e00-0000-4000-8000-00000000ffff").value());
  // Port 0 lets the system pick a free port, which is why the address is always asked of
  // base_url().
  korvel::test::StandInService service{korvel::test::StandInService::Options{
      .folder = std::nullopt, .port = 0, .on_mail = nullptr, .groups = korvel::test::all_stand_in_groups(maps)}};
};

TEST_F(SessionCloudMapsTest, ExitsLabelsAndShapesAreWrittenChangedAndDeletedThroughTheService) {
  sessions::ManagedSession s = open();
  const mapper::Mapper& m = mapper_of(s)->mapper();
  EXPECT_FALSE(mapper_of(s)->cloud_off_reason());
  auto made = run_awaitable(m.create_area("Harbour"));
  ASSERT_TRUE(made) << made.error().display();
  const map::AreaId area = *made;
  // Found in the service's store, the area is known to have gone to the cloud tier and not to a
  // local file.
  ASSERT_TRUE(maps->area(area)) << "a cloud area";
  map::RoomUpdates quay;
  quay.title = "Quay";
  m.upsert_room({area, 1}, quay);
  // The second room is there to be the target of the exit made below.
  m.upsert_room({area, 2}, quay);
  flush(m);

  map::ExitArgs north;
  north.from_direction = map::ExitDirection::North;
  north.to_area_id = area;
  north.to_room_number = 2;
  auto exit = run_awaitable(m.create_exit({area, 1}, north));
  ASSERT_TRUE(exit) << exit.error().display();
  map::LabelArgs gate;
  gate.text = "Gate";
  gate.color = "#fff";
  auto label = run_awaitable(m.create_label(area, gate));
  ASSERT_TRUE(label) << label.error().display();
  map::ShapeArgs pier;
  pier.width = 4.0F;
  pier.background_color = "navy";
  auto shape = run_awaitable(m.create_shape(area, pier));
  ASSERT_TRUE(shape) << shape.error().display();
  {
    const map::AreaWithDetails held = stored(area);
    ASSERT_EQ(held.rooms.size(), 2U);
    // The order of the rooms in the answer is not relied on: with exactly two rooms, if the first
    // is not number 1 the other must be.
    const auto& room1 = held.rooms[0].room_number == 1 ? held.rooms[0] : held.rooms[1];
    ASSERT_EQ(room1.exits.size(), 1U);
    EXPECT_EQ(room1.exits[0].id, *exit);
    EXPECT_EQ(room1.exits[0].to_room_number, 2);
    ASSERT_EQ(held.labels.size(), 1U);
    EXPECT_EQ(held.labels[0].text, "Gate");
    ASSERT_EQ(held.shapes.size(), 1U);
    EXPECT_EQ(held.shapes[0].background_color, "navy");
  }

  map::ExitUpdates unlinked;
  // In an update an unset field means "leave as it is", so removing the exit's target needs a flag
  // of its own. It clears both the area and the room number.
  unlinked.clear_to = true;
  unlinked.command = "swim";
  m.update_exit({area, 1}, *exit, unlinked);
  map::LabelUpdates renamed;
  renamed.text = "Old gate";
  m.update_label(area, *label, renamed);
  map::ShapeUpdates widened;
  // Only the width is named, going from 4 to 6; the navy background must survive.
  widened.width = 6.0F;
  m.update_shape(area, *shape, widened);
  flush(m);
  {
    const map::AreaWithDetails held = stored(area);
    const auto& room1 = held.rooms[0].room_number == 1 ? held.rooms[0] : held.rooms[1];
    ASSERT_EQ(room1.exits.size(), 1U);
    EXPECT_EQ(room1.exits[0].command, "swim");
    EXPECT_FALSE(room1.exits[0].to_area_id);
    EXPECT_FALSE(room1.exits[0].to_room_number);
    EXPECT_EQ(held.labels.at(0).text, "Old gate");
    EXPECT_EQ(held.shapes.at(0).width, 6.0F);
    EXPECT_EQ(held.shapes.at(0).background_color, "navy") << "a patch leaves what it does not name";
  }

  m.delete_exit({area, 1}, *exit);
  m.delete_label(area, *label);
  m.delete_shape(area, *shape);
  flush(m);
  {
    const map::AreaWithDetails held = stored(area);
    // The rooms themselves stay, so each is checked for a leftover exit.
    for (const auto& room : held.rooms) EXPECT_TRUE(room.exits.empty());
    EXPECT_TRUE(held.labels.empty());
    EXPECT_TRUE(held.shapes.empty());
  }
  EXPECT_EQ(m.stats().failed.load(), 0U) << "no write counted failed";
  EXPECT_EQ(mapper_of(s)->sync_status(), "");
}

TEST_F(SessionCloudMapsTest, ARoomWriteWhoseAnswerWasLostIsSavedNotFailed) {
  sessions::ManagedSession s = open();
  const mapper::Mapper& m = mapper_of(s)->mapper();
  auto made = run_awaitable(m.create_area("Harbour"));
  ASSERT_TRUE(made) << made.error().display();
  const std::string room = "/areas/" + made->to_string() + "/1";
  // Set after the area is made, so that it touches nothing but the room's PUT, and only the first
  // one.
  service.lose_answer("PUT", room, 1);
  map::RoomUpdates quay;
  quay.title = "Quay";
  m.upsert_room({*made, 1}, quay);
  flush(m);
  // The first PUT is carried out but its answer lost, and the second repeats it: two requests, yet
  // one room, because the write names its room number.
  EXPECT_EQ(service.count("PUT", room), 2U);
  ASSERT_EQ(stored(*made).rooms.size(), 1U);
  EXPECT_EQ(stored(*made).rooms[0].title, "Quay");
  EXPECT_EQ(m.stats().failed.load(), 0U);
  EXPECT_EQ(mapper_of(s)->sync_status(), "");
}

TEST_F(SessionCloudMapsTest, ASessionOpenedWhileSettingsCannotBeReadSaysWhyCloudMapsAreOff) {
  {
    // Shows that the notice is absent while the settings are readable, so finding it below means
    // something.
    sessions::ManagedSession fine = open();
    EXPECT_FALSE(shows(fine, "Cloud maps are off"));
  }
  // The text stops after a comma with no closing brace. It still contains the right address, but
  // it does not parse.
  korvel::test::write_text_file(home() / "settings.json", R"({"api_base_url": ")" + service.base_url() + R"(",)");
  // Taken before the session opens, so the comparison at the end covers both the opening and the
  // area read.
  const std::size_t before = service.requests().size();
  sessions::ManagedSession s = open();
  EXPECT_TRUE(shows(s, std::string(backends::kCloudMapsOffUnreadableSettings)));
  EXPECT_EQ(mapper_of(s)->cloud_off_reason(), std::string(backends::kCloudMapsOffUnreadableSettings));
  // A cloud area asked for says the same.
  map::AreaId unknown;
  unknown.value.data[0] = 7;
  auto read = run_awaitable(mapper_of(s)->backend()->get_area(unknown));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().display(), std::string(backends::kCloudMapsOffUnreadableSettings));
  EXPECT_EQ(service.requests().size(), before) << "no cloud service is contacted";
}

}  // namespace
}  // namespace korvel::ui::korvel_window
