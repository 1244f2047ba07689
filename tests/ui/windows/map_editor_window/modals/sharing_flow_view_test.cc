// Two accounts of the loopback cloud service and a map editor window for
// each, driven through the window's own buttons: Ada reviews her map's
// secrets and unmarks one; Bob copies the map Ada shared with him, and the
// map lands on his server from the host Ada disclosed. With KORVEL_SHOTS
// set to a folder, each step is saved there at the window's opening and
// smallest sizes.

#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "../../../qt_app.h"
#include "cloud/api/cloud_api_client.h"
#include "cloud/api/two_accounts.h"
#include "cloud/mapper/atlas_cache.h"
#include "support/run_awaits.h"
#include "ui/app/fonts.h"
#include "ui/windows/map_editor_window/inspector/cloud_secret_marks.h"
#include "ui/windows/map_editor_window/sharers.h"
#include "ui/windows/map_editor_window/view/window_view.h"
#include "ui/windows/map_editor_window/window_fixture.h"

namespace korvel::ui::map_editor_window {
namespace {

// A gtest fixture leaves TestBody pure, so this empty override is what lets the two accounts be
// held as a plain member. gtest runs SetUp only on the tests it creates itself, so the accounts
// must be ready once constructed.
struct TwoAccounts : cloud::api::test::TwoAccounts {
  void TestBody() override {}
};

class SharingFlowView : public WindowFixture {
 protected:
  // The application object comes first, since fonts and widgets need one. A failed assertion in
  // here makes gtest skip the test's body, but TearDown still runs, with `view` then still null.
  void SetUp() override {
    test::qt_app();
    // The static runs the lambda once per process, however many tests follow, and registers the
    // fonts before the default one is applied.
    static const bool fonts = [] {
      (void)app::register_embedded_fonts();
      app::apply_default_font();
      return true;
    }();
    (void)fonts;
    WindowFixture::SetUp();
    // The order matters: Bob can accept only a request that Ada has already made, and he names her
    // id while she names his.
    ASSERT_TRUE(cloud::api::test::run_awaitable(cloud.ada.client->send_friend_request(cloud.bob.id)));
    ASSERT_TRUE(cloud::api::test::run_awaitable(cloud.bob.client->accept_friend_request(cloud.ada.id)));
    hall = cloud.own_area(cloud.ada, "Hall");
  }
  void TearDown() override {
    // The view goes first: it holds a pointer to the fixture's model that does not own it, and its
    // callback calls back into this fixture.
    view.reset();
    WindowFixture::TearDown();
  }

  // The window as `who` sees the hall, with that account's client.
  void open_as(const cloud::api::test::Account& who, map::AreaAccess access) {
    auto doc = mapper::area_doc(9, {mapper::room(1, "Hall"), mapper::room(2, "Vault")});
    // The local document takes the id the service gave the hall, so requests made from the window
    // name the area the service holds.
    doc.area.id = hall;
    doc.area.name = "Hall";
    doc.area.access = access;
    // Index 1 is room 2, the Vault. It is marked secret only for an account whose access includes
    // secrets; otherwise the room is there without the mark.
    doc.rooms[1].is_secret = access.include_secrets;
    backend->put_area(doc);
    load();
    model->cloud.client = std::make_shared<cloud::api::CloudApiClient>(*who.client);
    window_kit::AccountSnapshot signed_in;
    signed_in.signed_in = true;
    model->cloud.snapshot = std::make_shared<window_kit::SnapshotCell>(signed_in);
    // The route is built from the client just set, so it must follow that assignment.
    model->secret_marks = inspector::cloud_secret_marks_route(model->cloud.client);
    model->editor.set_area(hall);
    // The fixture keeps ownership of the model, so the deleter does nothing; a normal one would
    // free an object that was never allocated on its own.
    shared_model = std::shared_ptr<Model>(&*model, [](Model*) {});
    // Each message runs through the fixture's send and then syncs the view, so after a click the
    // widgets already show the new state. A message sent from within the constructor would find
    // `view` still null.
    view = std::make_unique<view::MapEditorView>(shared_model, [this](Message m) {
      send(std::move(m));
      view->sync();
    });
    view->resize(1024, 768);
    view->show();
    view->sync();
    QApplication::processEvents();
  }
  // Matches the text or the tooltip, so icon buttons are found too. It returns the first visible
  // match, or null, which the tests also use to prove that a button is not offered.
  QPushButton* button(const std::string& label) const {
    for (QPushButton* b : view->findChildren<QPushButton*>()) {
      if (b->isVisibleTo(view.get()) && (b->text().toStdString() == label || b->toolTip().toStdString() == label)) {
        return b;
      }
    }
    return nullptr;
  }
  // The whole label must equal the text; a label that merely contains it does not count.
  bool shows_text(const std::string& text) const {
    for (QLabel* l : view->findChildren<QLabel*>()) {
      if (l->isVisibleTo(view.get()) && l->text().toStdString() == text) return true;
    }
    return false;
  }
  // The assertion leaves only this helper, not the test that called it, so callers check the state
  // they need afterwards.
  void press(const std::string& label) {
    QPushButton* b = button(label);
    ASSERT_NE(b, nullptr) << label;
    QTest::mouseClick(b, Qt::LeftButton);
    QApplication::processEvents();
  }
  void shot(const std::string& name) {
    const char* dir = std::getenv("KORVEL_SHOTS");
    if (dir == nullptr) return;
    std::filesystem::create_directories(dir);
    // The size becomes part of the file name: "flow-copy" gives flow-copy-1024x768.png and
    // flow-copy-600x400.png. The view then returns to the larger size, so later steps run the same
    // with or without pictures.
    for (const QSize size : {QSize(1024, 768), QSize(600, 400)}) {
      view->resize(size);
      QApplication::processEvents();
      view->grab().save(
          QString::fromStdString(fmt::format("{}/{}-{}x{}.png", dir, name, size.width(), size.height())));
    }
    view->resize(1024, 768);
    QApplication::processEvents();
  }

  TwoAccounts cloud;
  map::AreaId hall;
  std::shared_ptr<Model> shared_model;
  std::unique_ptr<view::MapEditorView> view;
};

TEST_F(SharingFlowView, TheOwnerReviewsHerSecretsAndUnmarksOne) {
  open_as(cloud.ada, {.is_owner = true, .can_edit = true, .include_secrets = true});
  EXPECT_EQ(button("Copy to my maps"), nullptr) << "never on an own map";
  press("Secrets in this area");
  ASSERT_TRUE(model->modal);
  for (const char* text : {"Rooms", "Room 2 — Vault", "Room properties", "Property “trap” on room 1",
                           "Area properties", "Area property “vault code”"}) {
    EXPECT_TRUE(shows_text(text)) << text;
  }
  shot("flow-secrets");
  const auto unmarks = view->findChildren<QPushButton*>(QStringLiteral("unmark-secret"));
  // One button for each of the three secrets listed above: the room, the room's property and the
  // area's property. The size is asserted because front() needs a list that is not empty.
  ASSERT_EQ(unmarks.size(), 3U);
  QTest::mouseClick(unmarks.front(), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_FALSE(shows_text("Room 2 — Vault")) << "the reloaded list";
  // The list could change in the window alone, so the service's own copy of room 2 is read as
  // well.
  EXPECT_FALSE(cloud.maps->area(hall)->rooms[1].is_secret);
  shot("flow-secrets-unmarked");
}

// A revoke whose answer was lost: the service revoked the grant, the dialog
// reads its grants again and lists it no more, and the line says the
// service may have done it, so no second Revoke meets "already gone".
TEST_F(SharingFlowView, TheOwnerRevokesAGrantWhoseAnswerIsLost) {
  ASSERT_TRUE(cloud::api::test::run_awaitable(
      cloud.ada.client->create_share({.grantee_id = cloud.bob.id, .scope = hall, .can_copy = true})));
  open_as(cloud.ada, {.is_owner = true, .can_edit = true});
  press("Share");
  // Null both when no modal is open and when another kind is.
  modals::ShareDialog* dialog = model->modal ? std::get_if<modals::ShareDialog>(&*model->modal) : nullptr;
  ASSERT_NE(dialog, nullptr);
  // Read anew at each call, since a reload replaces the list. std::get throws if the dialog holds
  // something other than a list.
  const auto grants = [&] { return std::get<std::vector<cloud::api::GrantTreeNode>>(dialog->grants); };
  ASSERT_EQ(grants().size(), 1U);
  // Set only after the dialog has loaded its grants, and matched on DELETE, so the reads before
  // and after the revoke are answered.
  cloud.service.lose_answer("DELETE", "/shares/");
  press("Revoke");
  // The confirmation's own Revoke, under the row.
  QPushButton* confirm = nullptr;
  // The row's button has the same text, and button() would return the first match. Without a
  // break, this loop keeps the last one.
  for (QPushButton* b : view->findChildren<QPushButton*>()) {
    if (b->isVisibleTo(view.get()) && b->text() == QStringLiteral("Revoke")) confirm = b;
  }
  ASSERT_NE(confirm, nullptr);
  QTest::mouseClick(confirm, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(grants().empty()) << "read again: the service revoked it";
  EXPECT_TRUE(cloud::api::test::run_awaitable(cloud.ada.client->area_shares(hall)).value().empty());
  bool told = false;
  for (QLabel* l : view->findChildren<QLabel*>()) {
    if (l->isVisibleTo(view.get()) && l->text().startsWith(QStringLiteral("Couldn't revoke")) &&
        l->text().contains(QStringLiteral("may have done it"))) {
      told = true;
    }
  }
  EXPECT_TRUE(told) << "the lost answer is on show";
  EXPECT_EQ(button("Revoke"), nullptr) << "no row left to revoke again";
  shot("flow-revoke-lost");
}

TEST_F(SharingFlowView, TheRecipientCopiesTheSharedMapAndItLandsOnTheDisclosedServer) {
  // The hint's host is written in capitals on purpose: it must still match the entry for
  // aardwolf.org on port 4000, and not Dune.
  ASSERT_TRUE(cloud::api::test::run_awaitable(cloud.ada.client->create_share(
      {.grantee_id = cloud.bob.id, .scope = hall, .can_copy = true, .host_hints = {{"AARDWOLF.org:4000"}}})));
  open_as(cloud.bob, {.is_owner = false, .can_copy = true});
  model->host_entries = [] {
    return std::vector<config::HostEntry>{{"Aardwolf", "aardwolf.org", 4000}, {"Dune", "dune.net", 6789}};
  };
  EXPECT_EQ(button("Share"), nullptr);
  EXPECT_EQ(button("Duplicate"), nullptr);
  EXPECT_EQ(button("Secrets in this area"), nullptr);

  // The sharer fetch the tick starts homes the map and names who shared it.
  for (Message& m : test::run_awaits(std::move(fetch_sharers(*model).task), io->executor())) {
    // update is called directly because the event it returns is checked here. That bypasses the
    // view's callback, which is why the view is synced by hand below.
    const Update u = update(*model, std::move(m));
    ASSERT_TRUE(u.event);
    EXPECT_EQ(std::get<event::ScopesChanged>(*u.event).deltas.size(), 2U);
  }
  // The set holds the entry's name, "Aardwolf", not the host as the hint spelled it. This also
  // fails if the fetch gave no message at all.
  EXPECT_EQ(model->scopes.area_entries(hall), config::HostKeySet{"Aardwolf"});
  view->sync();
  QApplication::processEvents();
  EXPECT_TRUE(shows_text("Shared by ada"));
  shot("flow-received");

  press("Copy to my maps");
  ASSERT_TRUE(model->modal);
  EXPECT_TRUE(shows_text("Creates your own editable copy of “Hall” exactly as you currently see it. Anything not "
                         "shared with you is not copied."));
  shot("flow-copy");
  press("Copy");
  EXPECT_FALSE(model->modal);
  ASSERT_TRUE(model->pending_open_area);
  // Looked up by the new id, so name and owner are those of the copy the service stored, not of
  // Ada's hall.
  EXPECT_EQ(cloud.maps->area(*model->pending_open_area)->area.name, "Hall (copy)");
  EXPECT_EQ(cloud.maps->area(*model->pending_open_area)->area.user_id, cloud.bob.id);
}

}  // namespace
}  // namespace korvel::ui::map_editor_window
