// The transfer, share, copy and secrets dialogs as drawn over the map
// editor window: filters and names that keep focus and cursor while typed
// in, hosts shown unticked under the hint that says so, the secrets named
// from the map, and presses on the card that never close it. With KORVEL_SHOTS set to a folder, each dialog is
// also saved there at the window's opening and smallest sizes.

#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "../../../qt_app.h"
#include "ui/app/fonts.h"
#include "ui/windows/map_editor_window/view/window_view.h"
#include "ui/windows/map_editor_window/window_fixture.h"

namespace korvel::ui::map_editor_window {
namespace {

// The same ids stand for friends and for the grantees, recipients and chosen friend set up in the
// dialogs below, so a grant to kBob belongs to the friend listed as "bob".
const boost::uuids::uuid kBob = mapper::uuid_of(202);
const boost::uuids::uuid kCarol = mapper::uuid_of(203);
const boost::uuids::uuid kDan = mapper::uuid_of(204);

// The three names are told apart by the two letters the tests type: "Da" leaves Danielle, "Ca"
// leaves carol and "Ba" leaves nobody. A capital typed against "carol" also shows that the filter
// ignores case. A changed or added name must keep these results.
std::vector<modals::FriendView> friends() {
  std::vector<modals::FriendView> out;
  for (const auto& [id, name] : {std::pair{kBob, "bob"}, std::pair{kCarol, "carol"}, std::pair{kDan, "Danielle"}}) {
    modals::FriendView f;
    f.user_id = id;
    f.nickname = name;
    out.push_back(f);
  }
  return out;
}

// Draws a real MapEditorView over the fixture's model. A test puts a dialog into the model with
// show(), or changes the open one and syncs, then reads the widgets back. Clicks and keys go the
// other way: the view sends a message, update() changes the model, and sync() redraws from it.
class DialogsView : public WindowFixture {
 protected:
  // The order matters: the QApplication must exist before fonts are registered or a widget is
  // made, and the base SetUp must have filled the model before the view points at it.
  void SetUp() override {
    test::qt_app();
    // A function-local static runs its initializer once per process, so the fonts are registered
    // for the first test and not again for later ones.
    static const bool fonts = [] {
      (void)app::register_embedded_fonts();
      app::apply_default_font();
      return true;
    }();
    (void)fonts;
    WindowFixture::SetUp();
    // The deleter does nothing because the fixture owns the model. The pointer only gives the view
    // the type it takes, and it doesn't keep the model alive.
    shared_model = std::shared_ptr<Model>(&*model, [](Model*) {});
    // The Update that comes back is dropped together with its task, so a click or key here changes
    // the model and the drawing but starts no request. Results a service would give are written
    // into the dialog by the tests.
    view = std::make_unique<view::MapEditorView>(shared_model, [this](Message m) {
      (void)update(*model, std::move(m));
      view->sync();
    });
    view->resize(1024, 768);
    view->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    // The view goes first, while the model it points to still exists; the base TearDown may then
    // take the fixture apart.
    view.reset();
    WindowFixture::TearDown();
  }
  // Writes the dialog straight into the model, without the message that would open it. The modal
  // is taken by value, so later changes to a test's own dialog object need another show().
  void show(Modal m) {
    model->modal = std::move(m);
    view->sync();
    QApplication::processEvents();
  }
  // Finds widgets by object name, or all of type W when no name is given. Hidden ones that are
  // still in the tree are left out. Visibility is judged relative to the view, so it doesn't
  // depend on the window really being on screen.
  template <class W>
  std::vector<W*> shown(const QString& name = {}) const {
    std::vector<W*> out;
    for (W* w : view->findChildren<W*>(name)) {
      if (w->isVisibleTo(view.get())) out.push_back(w);
    }
    return out;
  }
  std::vector<std::string> texts_of_checkboxes() const {
    std::vector<std::string> out;
    for (QCheckBox* c : shown<QCheckBox>()) out.push_back(c->text().toStdString());
    return out;
  }
  // Compares the whole text of a label, so a fragment doesn't match, and text on buttons or
  // checkboxes isn't looked at.
  bool shows_text(const std::string& text) const {
    for (QLabel* l : shown<QLabel>()) {
      if (l->text().toStdString() == text) return true;
    }
    return false;
  }
  // Saves one picture per size, named like "copy-600x400.png". Without KORVEL_SHOTS it returns
  // before it touches the view, so no check may rely on the resizing done here.
  void shot(const std::string& name) {
    const char* dir = std::getenv("KORVEL_SHOTS");
    if (dir == nullptr) return;
    std::filesystem::create_directories(dir);
    for (const QSize size : {QSize(1024, 768), QSize(600, 400)}) {
      view->resize(size);
      QApplication::processEvents();
      view->grab().save(
          QString::fromStdString(fmt::format("{}/{}-{}x{}.png", dir, name, size.width(), size.height())));
    }
    // Back to the size from SetUp, so that the checks after a shot see the same layout whether or
    // not pictures were taken.
    view->resize(1024, 768);
    QApplication::processEvents();
  }
  // Types into the filter at a cursor inside it; the input must stay.
  void type_in_filter(const char* name, const char* text) {
    // The ASSERTs in this helper leave only the helper, not the test that called it, so the
    // caller's later checks still run after a failure here.
    auto inputs = shown<QLineEdit>(QString::fromUtf8(name));
    ASSERT_EQ(inputs.size(), 1U);
    QLineEdit* input = inputs.front();
    input->setFocus();
    QTest::keyClicks(input, text);
    // With the one-letter texts the tests pass, position 1 is just behind that letter: "D" becomes
    // "Da" and the cursor ends at 2. The second key is sent separately, because the first has
    // already gone through update() and sync() and could have replaced the input.
    input->setCursorPosition(1);
    QTest::keyClicks(input, "a");
    QApplication::processEvents();
    auto again = shown<QLineEdit>(QString::fromUtf8(name));
    ASSERT_EQ(again.size(), 1U);
    // Comparing the pointers is what proves the input was kept: a rebuilt one would have the same
    // name and text but be another object.
    EXPECT_EQ(again.front(), input) << "typing rebuilt the dialog";
    // Asks the window for its focus widget rather than the application, which has one only while a
    // window of it is active.
    EXPECT_EQ(view->window()->focusWidget(), input);
    EXPECT_EQ(input->cursorPosition(), 2);
  }

  std::shared_ptr<Model> shared_model;
  std::unique_ptr<view::MapEditorView> view;
};

// Both dialogs carry the same id, so only the name and the count differ: "a" followed by 11 and
// "a1" followed by 1 both join to "a11". The second dialog also checks the singular, "1 map".
TEST_F(DialogsView, ADialogWhoseFieldsRunTogetherTheSameStillRedraws) {
  // Folder "a" with 11 maps, then "a1" with one: joined into one text the
  // two read alike, and the card kept the first one's lines.
  show(modal::DeleteAtlas{"a", map::AtlasId{mapper::uuid_of(9)}, 11});
  EXPECT_TRUE(shows_text("Its 11 maps will move to Loose maps."));
  show(modal::DeleteAtlas{"a1", map::AtlasId{mapper::uuid_of(9)}, 1});
  EXPECT_TRUE(shows_text("Delete folder “a1”?"));
  EXPECT_TRUE(shows_text("Its 1 map will move to Loose maps."));
}

// Walks one dialog through its states: friends not loaded, nobody chosen, filtered, refused, and
// sent.
TEST_F(DialogsView, TheTransferDialogFiltersFriendsInPlaceAndConfirmsWithoutButtons) {
  modals::TransferDialog d;
  d.subject = {modals::TransferSubject::Kind::Area, mapper::area_id(1).value, "Keep"};
  show(d);
  // The friends are still unset here, which is drawn as loading and not as an empty list.
  EXPECT_TRUE(shows_text("Loading friends…"));
  shot("transfer-loading");
  d.friends = friends();
  show(d);
  EXPECT_TRUE(shows_text("If it's in a folder, it leaves the folder when accepted."));
  auto offer = shown<QPushButton>(QStringLiteral("send-offer"));
  ASSERT_EQ(offer.size(), 1U);
  EXPECT_FALSE(offer.front()->isEnabled()) << "nobody chosen";
  type_in_filter("transfer-filter", "D");  // "Da": Danielle only
  // The typed text must reach the model through the view's message, not just stand in the input.
  EXPECT_EQ(std::get<modals::TransferDialog>(*model->modal).filter, "Da");
  int friend_buttons = 0;
  // The card has other buttons too, so only those labelled with a friend's name are counted.
  for (QPushButton* b : shown<QPushButton>()) {
    const std::string label = b->text().toStdString();
    if (label == "bob" || label == "carol" || label == "Danielle") ++friend_buttons;
  }
  EXPECT_EQ(friend_buttons, 1);
  // Refers to the dialog inside the model, so the changes below need only a sync(). It is valid
  // until the modal is replaced or closed, so no show() may come between.
  auto& open = std::get<modals::TransferDialog>(*model->modal);
  // With "Da" still in the filter, carol, chosen next, would not be among the friends listed.
  open.filter.clear();
  open.selected = kCarol;
  open.error = std::string(modals::kTransferRefused);
  view->sync();
  QApplication::processEvents();
  shot("transfer-chosen");
  open.sent = true;
  view->sync();
  QApplication::processEvents();
  EXPECT_TRUE(shows_text("Offer sent. “Keep” transfers when they accept it from their Friends panel."));
  EXPECT_TRUE(shown<QPushButton>(QStringLiteral("send-offer")).empty());
  shot("transfer-sent");

  // The card keeps presses that land on it.
  auto cards = shown<QWidget>(QStringLiteral("dialog-card"));
  ASSERT_EQ(cards.size(), 1U);
  // Five pixels in from the left and up from the bottom is a corner of the card itself. A press
  // there must not count as one beside the card, which could dismiss the dialog.
  QTest::mouseClick(cards.front(), Qt::LeftButton, {}, QPoint(5, cards.front()->height() - 5));
  EXPECT_TRUE(model->modal);
}

// The two grants differ in their flags so that each gets its own wording: secrets alone reads
// "secrets", while edit with copy reads "edit · copy".
TEST_F(DialogsView, TheFolderShareDialogShowsHostsUntickedAndItsGrantsAsTheyAre) {
  modals::ShareAtlasDialog d;
  d.atlas_name = "North";
  d.is_owner = true;
  d.friends = friends();
  d.host_hints = {{"aardmud.org", false}, {"localhost", false}};
  cloud::api::ShareGrantRow secrets;
  secrets.grant.id = mapper::uuid_of(1);
  secrets.grant.grantee_id = kBob;
  secrets.grant.include_secrets = true;
  cloud::api::ShareGrantRow plain;
  plain.grant.id = mapper::uuid_of(2);
  plain.grant.grantee_id = kCarol;
  plain.grant.can_edit = plain.grant.can_copy = true;
  d.grants = std::vector<cloud::api::ShareGrantRow>{secrets, plain};
  // A default CloudStatus is a success, so bob's share went through, while carol's failed with
  // NotFoundOrNoAccess. That error is worded as a question about still being friends.
  d.results = {{"bob", cloud::api::CloudStatus{}},
               {"carol", cloud::api::CloudStatus(cloud::api::CloudError(cloud::api::CloudError::NotFoundOrNoAccess{}))}};
  // Puts carol's grant into the state where its revoking waits for confirmation, so the picture
  // shows that too.
  d.confirm_revoke = plain.grant.id;
  show(d);
  EXPECT_TRUE(shows_text(modals::kDiscloseServersHint));
  for (QCheckBox* c : shown<QCheckBox>()) {
    if (c->text() == QStringLiteral("aardmud.org") || c->text() == QStringLiteral("localhost")) {
      EXPECT_FALSE(c->isChecked()) << "a host is disclosed only when ticked";
    }
  }
  EXPECT_TRUE(shows_text("secrets")) << "a grant with secrets is not shown as view";
  EXPECT_TRUE(shows_text("edit · copy"));
  EXPECT_TRUE(shows_text("Couldn't share with carol — are you still friends?"));
  shot("share-folder");
  type_in_filter("share-folder-filter", "C");  // "Ca": carol only
  std::vector<std::string> listed;
  // Friends are checkboxes in the share dialogs, where several can be picked, and the hosts are
  // checkboxes as well. Only friends' names are kept for the comparison.
  for (const std::string& t : texts_of_checkboxes()) {
    if (t == "bob" || t == "carol" || t == "Danielle") listed.push_back(t);
  }
  EXPECT_EQ(listed, std::vector<std::string>{"carol"});
}

// Fills nearly every part of the dialog at once: folder scope, hosts, preview, grant tree and an
// open edit. Each expected text below comes from one of these parts.
TEST_F(DialogsView, TheAreaShareDialogShowsTheTreeThePreviewAndTheFolderSecretsRule) {
  modals::ShareDialog d;
  d.area_name = "Keep";
  d.is_owner = true;
  d.atlas_id = map::AtlasId{mapper::uuid_of(50)};
  d.atlas_scope = true;
  d.friends = friends();
  d.recipients = {kBob};
  d.host_hints = {{"aardmud.org", false}};
  d.secret_counts = modals::SecretCounts{2, 0, 1};
  modals::PreviewSummary p;
  p.audience = "bob";
  p.area_name = "Keep";
  p.rooms = 12;
  p.exits = 20;
  p.linked_areas = {"Town"};
  // One hidden link gives the preview line that says 1 link resolves to “Unknown map”.
  p.hidden_links = 1;
  d.preview = p;
  cloud::api::GrantTreeNode root;
  root.grant.id = mapper::uuid_of(1);
  root.grant.grantee_id = kBob;
  root.grant.can_reshare = true;
  root.grantee_nickname = "bob";
  // Starts as a copy of the root, so it keeps can_reshare. With can_admin added, its flags read
  // "re-share · admin". Its depth of 1 places it under the root in the tree, which is a flat list.
  cloud::api::GrantTreeNode admin_made = root;
  admin_made.grant.id = mapper::uuid_of(2);
  admin_made.grant.grantor_id = mapper::uuid_of(9);
  admin_made.grant.grantor_nickname = "ada";
  admin_made.grant.can_admin = true;
  admin_made.grantee_nickname = "carol";
  admin_made.depth = 1;
  d.grants = std::vector<cloud::api::GrantTreeNode>{root, admin_made};
  modals::GrantEdit edit;
  edit.grant = root.grant;
  edit.grant_id = root.grant.id;
  // The grant being edited has re-share and the edited flags don't. That difference brings up the
  // warning about what they re-shared.
  edit.flags.can_reshare = false;
  edit.secrets_editable = edit.admin_editable = true;
  d.edit = edit;
  show(d);
  EXPECT_TRUE(shows_text("shared by ada")) << "an admin's grant names its grantor";
  EXPECT_TRUE(shows_text("re-share · admin"));
  EXPECT_TRUE(shows_text("Removing re-share also revokes everything they re-shared."));
  EXPECT_TRUE(shows_text(modals::kFolderSecretsLabel)) << "the folder's secrets box, as in the folder dialog";
  EXPECT_TRUE(shows_text("→ 1 link(s) resolve to “Unknown map”"));
  shot("share-area");
  type_in_filter("share-filter", "B");  // "Ba": nobody
  EXPECT_TRUE(shows_text("No friends match the filter."));
}

TEST_F(DialogsView, TheCopyDialogFollowsTheTypedNameInPlaceInBothForms) {
  modals::CopyDialog d;
  d.area_name = "Hall";
  d.name = "Hall (copy)";
  d.area = mapper::area_id(1);
  // The folder is what makes the dialog offer to copy the whole of it; without one, as in the last
  // part of this test, the button is gone.
  d.atlas = map::AtlasId{mapper::uuid_of(50)};
  show(d);
  EXPECT_TRUE(shows_text("Creates your own editable copy of “Hall” exactly as you currently see it. Anything not "
                         "shared with you is not copied."));
  ASSERT_EQ(shown<QPushButton>(QStringLiteral("copy-whole-atlas")).size(), 1U);
  shot("copy");
  auto inputs = shown<QLineEdit>(QStringLiteral("copy-name"));
  ASSERT_EQ(inputs.size(), 1U);
  QLineEdit* input = inputs.front();
  EXPECT_EQ(view->window()->focusWidget(), input);
  // With everything selected, the blank replaces "Hall (copy)" instead of being added to it, so
  // the name is one space and can't be confirmed.
  input->selectAll();
  QTest::keyClicks(input, " ");
  QApplication::processEvents();
  auto confirm = shown<QPushButton>(QStringLiteral("confirm-copy"));
  ASSERT_EQ(confirm.size(), 1U);
  EXPECT_FALSE(confirm.front()->isEnabled()) << "a name of blanks";
  QTest::keyClicks(input, "Mine");
  QApplication::processEvents();
  EXPECT_EQ(shown<QLineEdit>(QStringLiteral("copy-name")).front(), input) << "typing rebuilt the dialog";
  // The blank and "Mine" make five characters. The model keeps the leading blank too; the typed
  // name isn't trimmed while it is being edited.
  EXPECT_EQ(input->cursorPosition(), 5);
  EXPECT_EQ(std::get<modals::CopyDialog>(*model->modal).name, " Mine");
  EXPECT_TRUE(shown<QPushButton>(QStringLiteral("confirm-copy")).front()->isEnabled());

  auto& open = std::get<modals::CopyDialog>(*model->modal);
  open.busy = true;
  open.notice = "Copied 2 areas; skipped 1 (not copyable).";
  view->sync();
  QApplication::processEvents();
  // Looked up again after the sync, since the redraw may have replaced the button and the earlier
  // pointer could be stale.
  confirm = shown<QPushButton>(QStringLiteral("confirm-copy"));
  ASSERT_EQ(confirm.size(), 1U);
  EXPECT_EQ(confirm.front()->text().toStdString(), "Copying…");
  EXPECT_FALSE(confirm.front()->isEnabled());
  EXPECT_FALSE(shown<QPushButton>(QStringLiteral("copy-whole-atlas")).front()->isEnabled());

  // The local dialog never saw the typing or the busy state, so it still has the name "Hall
  // (copy)" and replaces the open one as a fresh, idle form.
  d.duplicate = true;
  d.atlas.reset();
  d.error = "Copying isn't available for this map.";
  show(d);
  EXPECT_TRUE(shows_text("The duplicate starts inactive — it won't be used to find your location, so it won't "
                         "compete with this map. Activate it any time from the area list."));
  EXPECT_TRUE(shows_text("Copying isn't available for this map."));
  EXPECT_TRUE(shown<QPushButton>(QStringLiteral("copy-whole-atlas")).empty());
  shot("duplicate");
}

TEST_F(DialogsView, TheSecretsReviewNamesEachEntityFromTheMapAndJumpsToIt) {
  model->editor.set_area(kArea);
  modals::SecretsReview r;
  r.generation = 1;
  r.area = kArea;
  show(r);
  EXPECT_TRUE(shows_text("Loading…"));
  shot("secrets-loading");
  // An empty list means loaded with nothing found; an unset one, as before, means still loading.
  r.entities = std::vector<modals::SecretEntity>{};
  show(r);
  EXPECT_TRUE(shows_text("No secrets in this area."));
  using K = cloud::api::SecretEntityKind;
  // One entity for each way of naming: a room by number, an exit and a label by id, a property by
  // name. The title “Road”, the direction East and the text “Town” aren't in the entities and must
  // come from the fixture's map.
  r.entities = std::vector<modals::SecretEntity>{
      {K::Room, std::nullopt, 2, std::nullopt},
      {K::Exit, mapper::uuid_of(11), std::nullopt, std::nullopt},
      {K::Label, mapper::uuid_of(21), std::nullopt, std::nullopt},
      {K::AreaProperty, std::nullopt, std::nullopt, "vault code"},
  };
  // An error is shown along with the list and doesn't take its place.
  r.error = "Network error: offline";
  show(r);
  for (const char* text : {"Rooms", "Room 2 — Road", "Exits", "Exit East from room 1", "Labels", "Label “Town”",
                           "Area properties", "Area property “vault code”", "Network error: offline"}) {
    EXPECT_TRUE(shows_text(text)) << text;
  }
  EXPECT_EQ(shown<QPushButton>(QStringLiteral("unmark-secret")).size(), 4U);
  shot("secrets");
  auto rows = shown<QPushButton>(QStringLiteral("secret-row"));
  ASSERT_EQ(rows.size(), 4U);
  // Rooms are the first group, so the front row is room 2. The click travels as a message through
  // update(), which closes the review and selects the room.
  QTest::mouseClick(rows.front(), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_FALSE(model->modal) << "the jump closes the review";
  EXPECT_TRUE(model->editor.selection.entities().contains(map_widget::MapEntity::of_room(2)));
}

}  // namespace
}  // namespace korvel::ui::map_editor_window
