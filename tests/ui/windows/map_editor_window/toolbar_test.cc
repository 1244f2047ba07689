// The map editor toolbar's controls: the sync status from the mapper's
// counters, and which tools and history buttons the shown map allows.

#include <gtest/gtest.h>

#include "ui/windows/map_editor_window/toolbar/toolbar.h"
#include "ui/windows/map_editor_window/window_fixture.h"

namespace korvel::ui::map_editor_window {
namespace {

using mapper::area_id;
using toolbar::SyncStatus;

TEST(ToolbarSyncStatus, ReadsPendingThenFailuresThenSettled) {
  struct Case {
    std::uint64_t queued, succeeded, failed;
    SyncStatus::Kind kind;
    std::string text;
    bool pressable;
  };
  const Case cases[] = {
      {10, 6, 1, SyncStatus::Kind::Syncing, "syncing 3", false},
      {10, 9, 1, SyncStatus::Kind::Failed, "1 failed", true},
      {4, 4, 0, SyncStatus::Kind::Idle, "Sync", true},
      {0, 0, 0, SyncStatus::Kind::Idle, "Sync", true},
      // Finishes counted after the queue was read never show as a backlog.
      {3, 4, 0, SyncStatus::Kind::Idle, "Sync", true},
  };
  for (const Case& c : cases) {
    const SyncStatus s = toolbar::sync_status(c.queued, c.succeeded, c.failed);
    EXPECT_EQ(s.kind, c.kind) << c.text;
    EXPECT_EQ(s.text, c.text);
    EXPECT_EQ(s.pressable, c.pressable) << c.text;
  }
}

TEST_F(WindowFixture, ToolsAndHistoryFollowTheShownMapsRights) {
  // No map shown: only Select and the levels.
  EXPECT_FALSE(toolbar::controls(*model).can_edit);
  send(message::SelectArea{kArea});
  auto c = toolbar::controls(*model);
  EXPECT_TRUE(c.can_edit);
  EXPECT_FALSE(c.undo);
  model->editor.select(map_widget::MapEntity::of_room(2));
  send(message::Hotkey{kWindow, hotkey::Move{1, 0}});
  c = toolbar::controls(*model);
  EXPECT_TRUE(c.undo);
  EXPECT_FALSE(c.redo);
  EXPECT_FALSE(c.inactive);
  send(message::ToggleAreaActive{kArea});
  EXPECT_TRUE(toolbar::controls(*model).inactive);

  shared(3, "Keep", {.is_owner = false, .can_edit = false});
  send(message::SelectArea{mapper::area_id(3)});
  c = toolbar::controls(*model);
  EXPECT_FALSE(c.can_edit);
  EXPECT_FALSE(c.undo);
}

// The controls that act through the cloud show only for a map it holds.
TEST_F(WindowFixture, SharingCopiesAndSecretsFollowTheShownMapsRecord) {
  shared(3, "Keep", {.is_owner = true, .can_edit = true});
  shared(4, "Hall", {.is_owner = false, .can_copy = true});
  shared(5, "Cellar", {.is_owner = false, .can_reshare = true});
  // The device's and the session's tiers hand their maps a full access
  // record, as the user owns them: only the tier tells them apart.
  const map::AreaAccess full{true, true, true, true, true, true};
  backend->set_ephemeral({area_id(6)});
  shared(6, "Scratch", full);
  backend->set_local({area_id(7)});
  shared(7, "Attic", full);
  struct Case {
    const char* what;
    std::optional<map::AreaId> area;
    bool secrets, share, copy, duplicate, transfer;
  };
  const Case cases[] = {
      {"no map shown", std::nullopt, false, false, false, false, false},
      {"an own cloud map", area_id(3), true, true, false, true, true},
      {"a shared map that may be copied", area_id(4), false, false, true, false, false},
      {"a shared map that may be re-shared", area_id(5), false, true, false, false, false},
      {"a map of this device without a record", area_id(1), false, false, false, false, false},
      {"a map of this device", area_id(7), false, false, false, false, false},
      {"a map of this session", area_id(6), false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model->editor.set_area(c.area);
    const auto t = toolbar::controls(*model);
    EXPECT_EQ(t.secrets, c.secrets);
    EXPECT_EQ(t.share, c.share);
    EXPECT_EQ(t.copy, c.copy);
    EXPECT_EQ(t.duplicate, c.duplicate);
    EXPECT_EQ(t.transfer, c.transfer);
  }
}


// Edits that failed while the storage could not write (a full disk) are
// written once it can again: then neither the notice nor the toolbar counts
// them. A refusal with no write problem stays told.
TEST_F(WindowFixture, TheFailureCountFollowsWhatIsStillUnsaved) {
  send(message::SelectArea{kArea});
  const auto edit = [&](const char* title) {
    map::RoomUpdates u;
    u.title = title;
    mapper->upsert_room({kArea, 2}, std::move(u));
    ASSERT_TRUE(drained());
  };
  const auto shown = [&] { return model->notices.empty() ? std::string() : model->notices.back(); };

  backend->set_write_problem("failed to write local map journal: No space left on device");
  backend->fail("update_room", cloud::api::CloudError::Internal{"No space left on device"});
  for (const char* title : {"a", "b", "c"}) edit(title);
  send(message::Tick{});
  EXPECT_EQ(shown(), "3 map edits could not be saved; see the log for why.");
  EXPECT_EQ(toolbar::controls(*model).sync.text, "3 failed");
  edit("d");
  send(message::Tick{});
  EXPECT_EQ(shown(), "4 map edits could not be saved; see the log for why.");
  EXPECT_EQ(model->notices.size(), 1u) << "one notice, its count current";

  // Space again: the held edits are written.
  backend->stop_failing("update_room");
  backend->set_write_problem(std::nullopt);
  edit("e");
  send(message::Tick{});
  EXPECT_TRUE(model->notices.empty());
  EXPECT_EQ(toolbar::controls(*model).sync.text, "Sync");

  // Refused by the storage with nothing it could not write: that stays.
  backend->fail("update_room", cloud::api::CloudError::PermissionDenied{"read only"});
  edit("f");
  send(message::Tick{});
  send(message::Tick{});
  EXPECT_EQ(shown(), "A map edit could not be saved; see the log for why.");
  EXPECT_EQ(toolbar::controls(*model).sync.text, "1 failed");
}

}  // namespace
}  // namespace korvel::ui::map_editor_window
