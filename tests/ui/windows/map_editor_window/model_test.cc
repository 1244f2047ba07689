// The map editor window's update, message by message, over a real mapper:
// the state each message leaves and the event or work it returns, with the
// window's tasks run as the application runs them.

#include <gtest/gtest.h>

#include "ui/windows/map_editor_window/model.h"
#include "ui/windows/map_editor_window/window_fixture.h"

namespace korvel::ui::map_editor_window {
namespace {

using map_widget::EditorTool;
using map_widget::MapEntity;
using mapper::area_doc;
using mapper::area_id;
using mapper::room;
using mapper::uuid_of;

// The window opened with a clipboard the test can read and a clock it moves.
class EditorModel : public WindowFixture {
 protected:
  // Calls the map editor fixture's SetUp and passes over WindowFixture's, because the model is
  // built here with the test's own clipboard.
  void SetUp() override {
    commands::MapEditorFixture::SetUp();
    model.emplace(*mapper, kWindow, "Aardwolf", config::MapScopes{}, clipboard, nullptr);
    // The lambda reads `clock` at each call, so adding to the member moves the model's time
    // without waiting.
    model->now = [this] { return clock; };
  }

  std::optional<Event> key(EditorHotkey hotkey) { return send(message::Hotkey{kWindow, hotkey}); }

  // Stores a map that is neither owned nor editable and loads it, so a test can select it by its
  // number.
  void view_only(std::uint8_t n) {
    auto doc = area_doc(n, {room(1, "Theirs")});
    doc.area.access = map::AreaAccess{.is_owner = false, .can_edit = false};
    backend->put_area(doc);
    load();
  }

  std::shared_ptr<commands::SharedClipboard> clipboard = std::make_shared<commands::SharedClipboard>();
  std::chrono::steady_clock::time_point clock{};
};

TEST_F(EditorModel, SelectingAnAreaStartsAFreshHistoryAndClaimsAnUnassignedMap) {
  auto claimed = send(message::SelectArea{kArea});
  EXPECT_EQ(model->editor.area, kArea);
  // The map had no server yet, so selecting it assigns the window's own, "Aardwolf", and returns
  // that one change as an event.
  ASSERT_TRUE(claimed);
  const auto& deltas = std::get<event::ScopesChanged>(*claimed).deltas;
  ASSERT_EQ(deltas.size(), 1u);
  EXPECT_EQ(model->scopes.area_entries(kArea), config::HostKeySet{"Aardwolf"});
  // The model has recorded the revision it opened at.
  EXPECT_EQ(model->seen_rev, area(kArea)->rev());

  model->editor.select(MapEntity::of_room(2));
  key(hotkey::Delete{});
  EXPECT_EQ(model->commands.undo_list().size(), 1u);
  // The same area again keeps the history; opening it again claims nothing.
  EXPECT_FALSE(send(message::SelectArea{kArea}));
  EXPECT_EQ(model->commands.undo_list().size(), 1u);
  send(message::SelectArea{kOther});
  // The history belongs to one map: undoing an edit of the first while the second is open would
  // change a map out of sight.
  EXPECT_TRUE(model->commands.empty());
  EXPECT_FALSE(send(message::SelectArea{kArea}));
}

TEST_F(EditorModel, AViewOnlyMapTakesNoToolsNoEditsAndDropsItsHistoryWhenRightsGo) {
  send(message::SelectArea{kArea});
  // Set while the map can be edited, so the return to Select below is caused by opening the
  // view-only map.
  send(message::SetTool{EditorTool::AddRoom});
  EXPECT_EQ(model->editor.tool, EditorTool::AddRoom);
  view_only(9);
  send(message::SelectArea{area_id(9)});
  EXPECT_EQ(model->editor.tool, EditorTool::Select);
  send(message::SetTool{EditorTool::AddRoom});
  EXPECT_EQ(model->editor.tool, EditorTool::Select);
  model->editor.select(MapEntity::of_room(1));
  key(hotkey::Delete{});
  // The room was selected and Delete pressed, so only the missing right can have kept it.
  EXPECT_TRUE(area(area_id(9))->get_room(1));

  // Rights lost while a history is held: the tick empties it.
  send(message::SelectArea{kArea});
  model->editor.select(MapEntity::of_room(5));
  key(hotkey::Move{1, 0});
  ASSERT_FALSE(model->commands.empty());
  // A copy of the stored map with nothing but its access changed, so the emptied history cannot be
  // put down to other content.
  auto doc = *backend->stored(kArea);
  doc.area.access = map::AreaAccess{.is_owner = false, .can_edit = false};
  backend->put_area(doc);
  load();
  send(message::Tick{});
  EXPECT_TRUE(model->commands.empty());
}

TEST_F(EditorModel, KeysActOnlyInTheirOwnWindowAndEscapeUndoesOneThingAtATime) {
  send(message::SelectArea{kArea});
  model->editor.select(MapEntity::of_room(2));
  // Room 2 is selected and would be deleted, but the key names another window's id.
  send(message::Hotkey{kWindow + 1, hotkey::Delete{}});
  EXPECT_TRUE(area(kArea)->get_room(2));

  // Two things are open to Escape here, the modal and the selection. The first press takes the
  // modal and leaves the selection, and the second clears that.
  model->modal = Modal{};
  key(hotkey::Escape{});
  EXPECT_FALSE(model->modal);
  EXPECT_FALSE(model->editor.selection.empty());
  key(hotkey::Escape{});
  EXPECT_TRUE(model->editor.selection.empty());

  model->editor.select(MapEntity::of_room(2));
  send(message::LevelUp{});
  EXPECT_EQ(model->editor.level, 1);
  // A plain level change drops the selection, unlike the raise below, which keeps it.
  EXPECT_TRUE(model->editor.selection.empty());

  // Ctrl+PageUp carries the selection one level up and follows it.
  model->editor.set_level(0);
  model->editor.select(MapEntity::of_room(2));
  key(hotkey::RaiseSelection{});
  EXPECT_EQ(area(kArea)->get_room(2)->level, 1);
  EXPECT_EQ(model->editor.level, 1);
  EXPECT_TRUE(model->editor.selection.contains(MapEntity::of_room(2)));
  // The raise is an edit like any other: undo brings the room back to level 0 and redo lifts it to
  // 1 again.
  send(message::Undo{});
  EXPECT_EQ(area(kArea)->get_room(2)->level, 0);
  send(message::Redo{});
  EXPECT_EQ(area(kArea)->get_room(2)->level, 1);
}

TEST_F(EditorModel, PastesIntoTheSourceMapStepAsideAndANewCopyStartsOver) {
  send(message::SelectArea{kArea});
  model->editor.select(MapEntity::of_room(5));
  key(hotkey::Copy{});
  ASSERT_FALSE(clipboard->load()->empty());
  std::vector<float> xs;
  for (int i = 0; i < 3; ++i) {
    key(hotkey::Paste{});
    // A paste leaves just the new room selected, which is how its id is found on the next line.
    ASSERT_EQ(model->editor.selection.size(), 1u);
    xs.push_back(area(kArea)->get_room(model->editor.selection.single()->room)->x);
  }
  // Room 5 lies at x 0. In its own map each paste goes one step further than the last, so no copy
  // hides the original or another copy.
  EXPECT_EQ(xs, (std::vector<float>{1, 2, 3}));
  model->editor.clear_selection();
  model->editor.select(MapEntity::of_room(5));
  key(hotkey::Copy{});
  // Copying again resets the count, so the steps taken for the earlier copy do not carry over.
  EXPECT_EQ(model->paste_count, 0u);
  // Into another map at its own place, unless a room lies there (room 7
  // does): then at the first free step, where it can be seen.
  send(message::SelectArea{kOther});
  std::vector<std::pair<float, float>> at;
  for (int i = 0; i < 2; ++i) {
    key(hotkey::Paste{});
    const mapper::RoomPtr pasted = area(kOther)->get_room(model->editor.selection.single()->room);
    at.emplace_back(pasted->x, pasted->y);
  }
  // The room's own place is taken, so the first copy lands at (1, 1), and the second goes one step
  // further in both directions, to (2, 2).
  EXPECT_EQ(at, (std::vector<std::pair<float, float>>{{1.0F, 1.0F}, {2.0F, 2.0F}}));
  backend->put_area(area_doc(3, {}));
  load();
  send(message::SelectArea{area_id(3)});
  key(hotkey::Paste{});
  EXPECT_EQ(area(area_id(3))->get_room(model->editor.selection.single()->room)->x, 0.0F) << "nothing in the way";
}

TEST_F(EditorModel, ACopyTheOwnerForbidsIsRefusedAndTheNoticeExpires) {
  auto doc = area_doc(9, {room(1, "Theirs")});
  // Editing is allowed, so the deleting half of a cut would be permitted; only the copy right is
  // missing.
  doc.area.access = map::AreaAccess{.is_owner = false, .can_edit = true, .can_copy = false};
  backend->put_area(doc);
  load();
  send(message::SelectArea{area_id(9)});
  model->editor.select(MapEntity::of_room(1));
  key(hotkey::Cut{});
  EXPECT_TRUE(clipboard->load()->empty());
  EXPECT_TRUE(area(area_id(9))->get_room(1));  // nothing copied, nothing deleted
  ASSERT_TRUE(model->copy_blocked_at);
  // The notice outlasts a tick at 4 seconds and is gone at the tick at 5. Moving the clock alone
  // changes nothing; the tick does the check.
  clock += std::chrono::seconds(4);
  send(message::Tick{});
  EXPECT_TRUE(model->copy_blocked_at);
  clock += std::chrono::seconds(1);
  send(message::Tick{});
  EXPECT_FALSE(model->copy_blocked_at);
}

TEST_F(EditorModel, ANewLabelIsSelectedOnceStoredAndAFailedOneIsShown) {
  send(message::SelectArea{kArea});
  send(message::Editor{map_widget::map_editor::message::CreateRect{{1, 1, 4, 2}, map_widget::RectKind::Label}});
  ASSERT_EQ(model->editor.selection.size(), 1u);
  EXPECT_EQ(model->editor.selection.single()->kind, MapEntity::Kind::Label);

  // The label from the first half is still selected, so the empty selection below also shows that
  // a failed creation does not leave the old one in place.
  backend->fail("create_shape", cloud::api::CloudError::Database{"disk full"});
  send(message::Editor{map_widget::map_editor::message::CreateRect{{1, 1, 4, 2}, map_widget::RectKind::Shape}});
  EXPECT_TRUE(model->editor.selection.empty());
  // Asserted because back() on an empty list is undefined.
  ASSERT_FALSE(model->notices.empty());
  EXPECT_NE(model->notices.back().find("Could not create the shape"), std::string::npos);
}

TEST_F(EditorModel, WindowWideMessages) {
  EXPECT_TRUE(std::holds_alternative<event::SignInRequested>(*send(message::SignIn{})));
  send(message::LocationChanged{map::RoomKey{kArea, 2}});
  EXPECT_EQ(model->editor.player, (map_widget::RoomRef{kArea, 2}));
  send(message::DismissSignInBanner{});
  EXPECT_TRUE(model->banner_dismissed);

  map::AtlasListItem mine;
  mine.id.value = uuid_of(90);
  mine.is_owner = true;
  map::AtlasListItem theirs;
  theirs.id.value = uuid_of(91);
  auto seen = send(message::AtlasesLoaded{std::vector<map::AtlasListItem>{mine, theirs}});
  ASSERT_TRUE(seen);
  // Two folders arrive but only one change is returned: the owned one is recorded as seen, and the
  // other is not owned.
  EXPECT_EQ(std::get<event::ScopesChanged>(*seen).deltas.size(), 1u);
  EXPECT_TRUE(model->scopes.seen_atlases.contains(mine.id));
  // The folder is already among those seen, so loading it again returns no event.
  EXPECT_FALSE(send(message::AtlasesLoaded{std::vector<map::AtlasListItem>{mine}}));
  // Signed out: only the local folders stay listed.
  model->local_atlas_ids = {mine.id};
  // A failed load does not empty the list outright: folders whose ids are local stay, here the
  // single one marked just above.
  send(message::AtlasesLoaded{cloud::api::CloudError::NotSignedIn{}});
  ASSERT_EQ(model->atlases.size(), 1u);
  EXPECT_EQ(model->atlases[0].id, mine.id);
}

}  // namespace
}  // namespace korvel::ui::map_editor_window
