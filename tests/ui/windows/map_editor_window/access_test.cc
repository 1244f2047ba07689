// What the map editor lets the user do with a map by its rights, the copy
// families, the copy of the selection and the editor's keys.

#include <gtest/gtest.h>

#include "cloud/api/cloud_error.h"
#include "ui/windows/map_editor_window/access.h"
#include "ui/windows/map_editor_window/editor_fixture.h"
#include "ui/windows/map_editor_window/editor_hotkeys.h"

namespace korvel::ui::map_editor_window {
namespace {

using commands::MapEditorFixture;
using map_widget::MapEntity;
using mapper::area_doc;
using mapper::area_id;
using mapper::room;
using mapper::uuid_of;

// Fixture for the access tests. Each test first puts extra maps into the backend with share, then
// calls load() once and reads the result through atlas(). A map shared after load() would not be
// in the atlas that the checks look at.
class EditorAccess : public MapEditorFixture {
 protected:
  // Stores a map whose ids all derive from n: area_id(n) for the map and uuid_of(60 + n) for its
  // label, so share(3, ...) gives a label that tests select as uuid_of(63). The room and the label
  // are always marked secret, whatever the access says, which lets the copy tests see whether the
  // marks survive.
  void share(std::uint8_t n, map::AreaAccess access, std::optional<AreaId> copied_from = std::nullopt) {
    auto doc = area_doc(n, {room(1, "Shared")});
    doc.rooms[0].is_secret = true;
    doc.rooms[0].properties = {{"code", "42", true}};
    map::Label label;
    label.id = uuid_of(60 + n);
    label.is_secret = true;
    doc.labels = {label};
    doc.area.access = access;
    doc.area.copied_from_area_id = copied_from;
    backend->put_area(doc);
  }
};

TEST_F(EditorAccess, RightsFollowTheAccessRecord) {
  share(3, {.is_owner = false, .can_edit = false, .include_secrets = true});
  share(4, {.is_owner = true, .can_edit = true});
  load();
  EXPECT_TRUE(can_edit(active_access(atlas(), kArea)));
  EXPECT_TRUE(area_owned(atlas(), kArea));
  EXPECT_TRUE(secrets_cleared(atlas(), kArea));
  // Map 3 has include_secrets set but neither ownership nor edit rights, and it is still not
  // cleared for secrets. Seeing secrets is therefore not enough on its own; the owned map 4 is
  // cleared.
  EXPECT_FALSE(can_edit(active_access(atlas(), area_id(3))));
  EXPECT_FALSE(secrets_cleared(atlas(), area_id(3)));
  EXPECT_FALSE(area_owned(atlas(), area_id(3)));
  EXPECT_TRUE(secrets_cleared(atlas(), area_id(4)));
  // An id that is not in the atlas and no id at all both give an empty access record, so callers
  // need no separate check for a map that has gone.
  EXPECT_FALSE(active_access(atlas(), area_id(77)));
  EXPECT_FALSE(active_access(atlas(), std::nullopt));

  // Only the not-found case is checked for a text of its own; a network error keeps the wording of
  // its display().
  EXPECT_EQ(copy_error_message(cloud::api::CloudError::NotFoundOrNoAccess{}), "Copying isn't available for this map.");
  EXPECT_EQ(copy_error_message(cloud::api::CloudError::Network{"refused"}),
            cloud::api::CloudError(cloud::api::CloudError::Network{"refused"}).display());
}

TEST_F(EditorAccess, CopyFamiliesJoinCopiesAndSharedTokens) {
  // Maps 3 and 4 form a chain, kArea to 3 to 4, in which map 4 names only map 3 as its source.
  // Reaching kArea from 4 takes two steps up, and reaching 4 from kArea takes two steps down.
  share(3, {.is_owner = true, .can_edit = true}, kArea);
  share(4, {.is_owner = true, .can_edit = true}, area_id(3));
  share(5, {.is_owner = true, .can_edit = true}, area_id(200));  // copied from a map not loaded
  share(6, {.is_owner = true, .can_edit = true});
  load();
  const std::vector<AreaId> chain{kArea, area_id(3), area_id(4)};
  // The family is the same list in the same order whichever member is asked about.
  EXPECT_EQ(copy_family(atlas(), {}, area_id(4)), chain);
  EXPECT_EQ(copy_family(atlas(), {}, kArea), chain);
  // The source, area 200, is not in the atlas, so it is left out and the family is the map alone.
  EXPECT_EQ(copy_family(atlas(), {}, area_id(5)), std::vector<AreaId>{area_id(5)});
  // Neither map was copied from the other and map 6 has no source at all; the equal token alone
  // joins them. The answer lists 5 before 6 although 6 was asked about.
  const std::unordered_map<AreaId, std::string> tokens{{area_id(5), "fam"}, {area_id(6), "fam"}};
  EXPECT_EQ(copy_family(atlas(), tokens, area_id(6)), (std::vector<AreaId>{area_id(5), area_id(6)}));
}

TEST_F(EditorAccess, CopyingTakesTheSelectionUnlessTheOwnerForbidsCopies) {
  // All three maps can be edited but none is owned, so what differs below comes from can_copy and
  // include_secrets: 3 forbids copies, 4 allows them without secrets, 5 allows them with secrets.
  share(3, {.is_owner = false, .can_edit = true, .can_copy = false, .include_secrets = true});
  share(4, {.is_owner = false, .can_edit = true, .can_copy = true, .include_secrets = false});
  share(5, {.is_owner = false, .can_edit = true, .can_copy = true, .include_secrets = true});
  load();
  // Five entities are selected and four arrive: rooms 1 and 5, the label and the shape. Room 40 is
  // dropped without failing the copy.
  auto own = copy_selection(atlas(), kArea,
                            select({MapEntity::of_room(5), MapEntity::of_room(1), MapEntity::of_label(uuid_of(21)),
                                    MapEntity::of_shape(uuid_of(31)), MapEntity::of_room(40)}));
  ASSERT_TRUE(own.clipboard);
  ASSERT_EQ(own.clipboard->rooms.size(), 2u);
  // Room 5 was selected first, yet room 1 leads, so the clipboard does not keep the order of
  // selection.
  EXPECT_EQ(own.clipboard->rooms[0].room_number, 1);
  EXPECT_EQ(own.clipboard->rooms[0].properties,
            (std::vector<std::pair<std::string, std::string>>{{"price", "3"}, {"smell", "smoke"}}));
  EXPECT_EQ(own.clipboard->labels.size(), 1u);
  EXPECT_EQ(own.clipboard->shapes.size(), 1u);
  EXPECT_EQ(own.clipboard->source_area, kArea);

  // Without copy rights nothing goes, labels included.
  const auto refused =
      copy_selection(atlas(), area_id(3), select({MapEntity::of_room(1), MapEntity::of_label(uuid_of(63))}));
  // A refusal is told apart from having nothing to copy: the flag is set and the clipboard stays
  // empty.
  EXPECT_TRUE(refused.refused);
  EXPECT_FALSE(refused.clipboard);

  // A copy that does not show secrets carries no secret marks.
  const auto hidden =
      copy_selection(atlas(), area_id(4), select({MapEntity::of_room(1), MapEntity::of_label(uuid_of(64))}));
  ASSERT_TRUE(hidden.clipboard);
  EXPECT_FALSE(hidden.clipboard->rooms[0].is_secret);
  EXPECT_FALSE(hidden.clipboard->labels[0].is_secret);
  // One that does keeps them, so a paste marks the copies as well.
  const auto shown =
      copy_selection(atlas(), area_id(5), select({MapEntity::of_room(1), MapEntity::of_label(uuid_of(65))}));
  ASSERT_TRUE(shown.clipboard);
  EXPECT_TRUE(shown.clipboard->rooms[0].is_secret);
  EXPECT_EQ(shown.clipboard->labels[0].is_secret, true);
  // An empty selection gives no clipboard even on a map that allows copying.
  EXPECT_FALSE(copy_selection(atlas(), area_id(5), {}).clipboard);
}

TEST(EditorHotkeys, KeysTranslateByTheLogicalKeyAndCtrl) {
  using K = NamedKey;
  struct Case {
    // The rows below fill this by position: the key, then Ctrl, Shift, Alt, Super, and last
    // whether a focused field already took the press.
    KeyPress press;
    // These numbers follow the order of the alternatives in EditorHotkey, so inserting one in the
    // middle shifts every number after it. An empty value means that the press is no editor key.
    std::optional<std::size_t> hotkey;  // the variant's index
  };
  const auto index = [](const EditorHotkey& h) { return h.index(); };
  // Shift is read from its flag and not from the letter's case: "Z" with only Ctrl gives 2 like
  // "z", while "z" with Ctrl and Shift gives 3, the same command as Ctrl and "y".
  const std::vector<Case> cases = {
      {{K::Backspace}, 0},
      {{K::Delete, true}, 0},
      {{K::ArrowDown}, 1},
      {{"z", true}, 2},
      {{"Z", true}, 2},  // Caps Lock
      {{"z", true, false, true}, 2},  // Alt is not looked at
      {{"z", true, true}, 3},
      {{"y", true}, 3},
      {{"C", true, true}, 4},
      {{"x", true}, 5},
      {{"v", true}, 6},
      {{K::Escape}, 7},
      {{K::PageUp}, 8},
      {{K::PageDown}, 9},
      {{K::PageUp, true}, 10},
      {{K::PageDown, true}, 11},
      {{"z"}, std::nullopt},  // no command key
      {{"q", true}, std::nullopt},
      {{"zz", true}, std::nullopt},
      {{"z", false, false, false, true}, std::nullopt},  // Super belongs to the desktop
      {{K::Delete, false, false, false, false, true}, std::nullopt},  // a focused field took it
  };
  // The loop variable has to be a reference into the vector, because the failure message computes
  // the row number from its address.
  for (const Case& c : cases) {
    const auto got = editor_hotkey(c.press);
    ASSERT_EQ(got.has_value(), c.hotkey.has_value()) << &c - cases.data();
    if (got) {
      EXPECT_EQ(index(*got), *c.hotkey);
    }
  }
  // The table compares only which command came out. These two check what it carries: left is
  // negative x and up is negative y.
  EXPECT_EQ(std::get<hotkey::Move>(*editor_hotkey({K::ArrowLeft})).dx, -1);
  EXPECT_EQ(std::get<hotkey::Move>(*editor_hotkey({K::ArrowUp})).dy, -1);
}

}  // namespace
}  // namespace korvel::ui::map_editor_window
