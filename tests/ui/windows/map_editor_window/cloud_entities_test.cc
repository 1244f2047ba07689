// The map editor window over a session's map stack on the loopback stand-in
// of the cloud service, driven by the messages its canvas, keys and
// inspector send: an exit, a label and a shape drawn, changed and deleted
// in a cloud area reach the service, and the window counts nothing failed.

#include <gtest/gtest.h>

#include <boost/uuid/uuid_io.hpp>

#include "cloud/api/cloud_api_client.h"
#include "cloud/api/service_address.h"
#include "cloud/map/uuid_text.h"
#include "cloud/mapper/mapper_stats.h"
#include "cloud/run_awaitable.h"
#include "support/cloud_map_service.h"
#include "support/run_awaits.h"
#include "support/stand_in_service.h"
#include "support/temp_home.h"
#include "ui/sessions/session_map.h"
#include "ui/windows/map_editor_window/model.h"

namespace korvel::ui::map_editor_window {
namespace {

using korvel::test::run_awaitable;
using map_widget::MapEntity;
namespace me = map_widget::map_editor::message;

class CloudEntitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Left empty for signing in: the session token exists only once the mailed code is verified,
    // and then goes into the fixture's own credentials.
    cloud::api::CredentialSource signing_in;
    cloud::api::CloudApiClient account{service.base_url(), signing_in};
    ASSERT_TRUE(run_awaitable(account.login("ada@example.com")));
    auto session =
        run_awaitable(account.verify_email("ada@example.com", service.mailed_code("ada@example.com").value()));
    ASSERT_TRUE(session) << session.error().display();
    credentials.set(cloud::api::Credential{cloud::api::CredentialKind::Session, session->session_token,
                                           cloud::api::service_address(service.base_url())});
    map = sessions::build_session_mapper(dir.path() / "cache", dir.path() / "local", service.base_url(), credentials);
    auto made = run_awaitable(map->mapper().create_area("Harbour"));
    ASSERT_TRUE(made) << made.error().display();
    area = *made;
    // Asks the service itself, since an area kept only on the local side would leave the tests
    // below nothing to observe.
    ASSERT_TRUE(maps->area(area)) << "a cloud area";
    map::RoomUpdates quay;
    quay.title = "Quay";
    map->mapper().upsert_room({area, 1}, quay);
    map::RoomUpdates pier;
    pier.title = "Pier";
    pier.x = 3.0F;
    map->mapper().upsert_room({area, 2}, pier);
    flush();
    // The 7 is the window number that the Hotkey messages in the test carry too; the two have to
    // agree.
    model.emplace(map->mapper(), 7, "dune", config::MapScopes{}, nullptr, nullptr);
    send(message::SelectArea{area});
    ASSERT_EQ(model->editor.area, area);
  }
  // Runs even when an assertion in SetUp failed, so the map may still be null. The model goes
  // first because it was built on the map's mapper.
  void TearDown() override {
    model.reset();
    if (map) map->shut_down();
  }

  // As the application runs the window: each message, then its answers.
  void send(Message message) {
    // Answers join the back of the queue and are handled in turn, so send returns only when no
    // message has produced another. By then a drawn label or shape has been created and selected.
    std::vector<Message> queue{std::move(message)};
    while (!queue.empty()) {
      Message next = std::move(queue.front());
      queue.erase(queue.begin());
      Update out = update(*model, std::move(next));
      for (Message& m : test::run_awaits(std::move(out.task), map->executor())) queue.push_back(std::move(m));
    }
  }
  void select(MapEntity entity) { send(message::Editor{me::Select{entity, false}}); }
  void flush() {
    auto flushed = run_awaitable(map->mapper().flush_writes());
    ASSERT_TRUE(flushed) << flushed.error().display();
  }
  // Reads the service's copy, not the mapper's, so an edit that stayed in the cache does not pass
  // for a stored one.
  map::AreaWithDetails stored() const { return maps->area(area).value(); }
  // The reference points into doc, so callers keep the document in a local variable while they use
  // the room.
  static const map::RoomWithDetails& room(const map::AreaWithDetails& doc, map::RoomNumber n) {
    for (const auto& r : doc.rooms) {
      if (r.room_number == n) return r;
    }
    throw std::runtime_error("no such room");
  }

  // Declaration order matters: the service is built from maps, and members are destroyed in
  // reverse, so the folder outlasts the mapper that was given paths in it.
  korvel::test::TempDir dir;
  std::shared_ptr<korvel::test::CloudMapService> maps = std::make_shared<korvel::test::CloudMapService>(
      "", map::parse_uuid_text("5a0d1e00-0000-4000-8000-00000000eeee").value());
  korvel::test::StandInService service{korvel::test::StandInService::Options{
      .folder = std::nullopt, .port = 0, .on_mail = nullptr, .groups = korvel::test::all_stand_in_groups(maps)}};
  cloud::api::CredentialSource credentials;
  std::shared_ptr<sessions::SessionMapper> map;
  map::AreaId area;
  std::optional<Model> model;
};

// Three rounds on the same exit, label and shape: drawn, changed, deleted. Each round ends in a
// flush and a look at the service, so its writes have gone out before the next round begins.
TEST_F(CloudEntitiesTest, AnExitALabelAndAShapeDrawnChangedAndDeletedReachTheService) {
  // Drawn on the canvas.
  me::CreateExit east;
  east.from_room = 1;
  east.from_direction = map::ExitDirection::East;
  east.to_direction = map::ExitDirection::West;
  east.target = map_widget::ExitTarget{map::RoomNumber{2}};
  // One way, so room 2 gets no exit back and a single exit is posted.
  east.one_way = true;
  send(message::Editor{east});
  send(message::Editor{me::CreateRect{{1, 4, 4, 2}, map_widget::RectKind::Label}});
  // A drawn rectangle becomes the selection once it is created, which is how the test learns the
  // id it needs for the later steps.
  ASSERT_EQ(model->editor.selection.size(), 1U);
  const MapEntity label = *model->editor.selection.single();
  ASSERT_EQ(label.kind, MapEntity::Kind::Label);
  send(message::Editor{me::CreateRect{{6, 4, 3, 3}, map_widget::RectKind::Shape}});
  ASSERT_EQ(model->editor.selection.size(), 1U);
  const MapEntity shape = *model->editor.selection.single();
  ASSERT_EQ(shape.kind, MapEntity::Kind::Shape);
  flush();
  {
    const map::AreaWithDetails held = stored();
    ASSERT_EQ(room(held, 1).exits.size(), 1U);
    EXPECT_EQ(room(held, 1).exits[0].from_direction, map::ExitDirection::East);
    EXPECT_EQ(room(held, 1).exits[0].to_room_number, 2);
    ASSERT_EQ(held.labels.size(), 1U);
    // The id the editor selected is the one the service stores, so later edits can address the
    // label by it.
    EXPECT_EQ(held.labels[0].id, label.id);
    ASSERT_EQ(held.shapes.size(), 1U);
    EXPECT_EQ(held.shapes[0].id, shape.id);
  }

  // Changed: the exit's command in the inspector, the label and the shape
  // moved with the arrow keys.
  select(MapEntity::of_room(1));
  // The 0 is the row in the inspector's exit list, which belongs to the selected room; hence the
  // selection of room 1 just before.
  send(message::Inspector{inspector::msg::ExitCommandChanged{{0, "swim"}}});
  select(label);
  send(message::Hotkey{7, hotkey::Move{1, 0}});
  select(shape);
  send(message::Hotkey{7, hotkey::Move{0, 1}});
  flush();
  {
    const map::AreaWithDetails held = stored();
    ASSERT_EQ(room(held, 1).exits.size(), 1U);
    EXPECT_EQ(room(held, 1).exits[0].command, "swim");
    ASSERT_EQ(held.labels.size(), 1U);
    // Drawn at x 1 and moved by 1, so 2; the shape below was drawn at y 4 and moved down by 1, so
    // 5.
    EXPECT_FLOAT_EQ(held.labels[0].x, 2.0F);
    ASSERT_EQ(held.shapes.size(), 1U);
    EXPECT_FLOAT_EQ(held.shapes[0].y, 5.0F);
  }

  // Deleted: the exit's row in the inspector, the label and the shape by key.
  select(MapEntity::of_room(1));
  // Removes the exit in row 0 and not the selected room; the count of two rooms below confirms it.
  send(message::Inspector{inspector::msg::ExitDeleted{{0}}});
  select(label);
  send(message::Hotkey{7, hotkey::Delete{}});
  select(shape);
  send(message::Hotkey{7, hotkey::Delete{}});
  flush();
  {
    const map::AreaWithDetails held = stored();
    EXPECT_TRUE(room(held, 1).exits.empty());
    EXPECT_TRUE(held.labels.empty());
    EXPECT_TRUE(held.shapes.empty());
    EXPECT_EQ(held.rooms.size(), 2U) << "the rooms stay";
  }
  // A failed write could show in the mapper's counter, the window's notices or the session's sync
  // status, so all three are checked. The message with notices.back() is evaluated only if the
  // list is not empty.
  EXPECT_EQ(map->mapper().stats().failed.load(), 0U);
  EXPECT_TRUE(model->notices.empty()) << model->notices.back();
  EXPECT_EQ(map->sync_status(), "");
  // Each change went to the service once, as the write it is.
  const std::string at = "/areas/" + boost::uuids::to_string(area.value);
  // An exit is posted under its room but changed and deleted under the area. The PUT and DELETE
  // paths stop before the id.
  const std::pair<const char*, std::string> writes[] = {
      {"POST", at + "/rooms/1/exits"}, {"POST", at + "/labels"},     {"POST", at + "/shapes"},
      {"PUT", at + "/exits/"},         {"PUT", at + "/labels/"},     {"PUT", at + "/shapes/"},
      {"DELETE", at + "/exits/"},      {"DELETE", at + "/labels/"},  {"DELETE", at + "/shapes/"},
  };
  for (const auto& [method, path] : writes) {
    SCOPED_TRACE(std::string(method) + " " + path);
    // Exactly one: a write sent twice would fail here even though the stored document looked
    // right.
    EXPECT_EQ(service.count(method, path), 1U);
  }
}

}  // namespace
}  // namespace korvel::ui::map_editor_window
