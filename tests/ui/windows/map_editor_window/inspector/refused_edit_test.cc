// An edit the storage refuses while the user types in the inspector: the
// user hears of it once, the shown area is read again from storage, and the
// text being typed is not thrown away.

#include <gmock/gmock.h>

#include "ui/windows/map_editor_window/inspector/inspector_fixture.h"

namespace korvel::ui::map_editor_window::inspector {
namespace {

using ::testing::ElementsAre;

TEST_F(InspectorModel, ARefusedEditReloadsTheAreaAndKeepsWhatIsBeingTyped) {
  show(kArea, {MapEntity::of_room(2)});
  backend->fail("update_room", cloud::api::CloudError::InvalidInput{"disk full"});
  // Committed as typed, and refused.
  send(msg::TitleChanged{{"Roadside"}});
  // Not a number yet: it stays in its buffer.
  send(msg::XChanged{{"1e"}});
  ASSERT_EQ(room_of(kArea, 2)->title, "Roadside");
  backend->stop_failing("update_room");
  // What storage holds meanwhile, changed elsewhere.
  map::AreaWithDetails stored = *backend->stored(kArea);
  for (map::RoomWithDetails& r : stored.rooms) {
    if (r.room_number == 2) r.description = "Dusty";
  }
  backend->put_area(stored);

  send(map_editor_window::Message{message::Tick{}});
  EXPECT_THAT(model->notices, ElementsAre("A map edit could not be saved; see the log for why."));
  EXPECT_EQ(room_of(kArea, 2)->title, "Road") << "the refused edit is gone from the map";
  EXPECT_EQ(room_of(kArea, 2)->description, "Dusty");
  EXPECT_EQ(model->inspector.title, "Roadside") << "typed since the last fill";
  EXPECT_EQ(model->inspector.x, "1e");
  EXPECT_EQ(model->inspector.description, "Dusty") << "not typed in: the map's value";
}

}  // namespace
}  // namespace korvel::ui::map_editor_window::inspector
