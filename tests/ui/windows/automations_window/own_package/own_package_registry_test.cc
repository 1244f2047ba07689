// The registry side of an own package against the stand-in on loopback:
// its sharing data when it opens, yank and unyank with what they did,
// deleting a version only after the question, sharing with a friend and
// revoking that friend's own grant while a grant to all friends stays
// untouched, and a publish of a version someone took since the scene's
// list was loaded.

#include "support/run_awaited.h"

#include <cstdlib>
#include <fstream>

#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "core/config/memory_credential_store.h"
#include "core/package_plan/own_package.h"
#include "cloud/api/cloud_api_client.h"
#include "support/run_task.h"
#include "support/stand_in_service.h"
#include "support/stand_in_package_seed.h"
#include "ui/app/fonts.h"
#include "ui/qt_app.h"
#include "ui/windows/automations_window/records.h"
#include "ui/windows/automations_window/view/automations_view.h"
#include "ui/windows/automations_window/view/scenes.h"
#include "ui/windows/automations_window/scene_look.h"
#include "ui/windows/automations_window/window_fixture.h"

namespace korvel::ui::automations_window {
namespace {

using J = test::StandInJson;
namespace fs = std::filesystem;

// Every seeded version gets the same single module, so tests tell versions apart by number alone.
// Any other field keeps the default of the seed type.
test::SeedVersion version(std::string v) {
  test::SeedVersion out;
  out.version = std::move(v);
  out.modules = {{"index.js", "export {};\n", true, std::nullopt}};
  return out;
}

class OwnPackageRegistry : public AutomationsWindowTest {
 protected:
  // The service and the store have default member initialisers, so both exist before this body
  // runs, although they are declared at the bottom of the class. Only pat's token is kept, because
  // every call in these tests is made as pat.
  OwnPackageRegistry() {
    service.with_state([&](test::StandInState& s) {
      token = test::stand_in_seed_account(s, "pat@example.org", "pat");
      test::stand_in_seed_account(s, "bob@example.org", "bob");
      test::stand_in_seed_account(s, "cy@example.org", "cy");
      // The lookups are dereferenced without a check, so they have to follow the seeding of the
      // same addresses.
      pat = s.account_by_email("pat@example.org")->id;
      bob = s.account_by_email("bob@example.org")->id;
      cy = s.account_by_email("cy@example.org")->id;
      J friends = J::array();
      // One record per pair, with pat on the "a" side. Bob comes before cy, and the scene's first
      // share button is later expected to be bob's.
      for (const auto& other : {bob, cy}) friends.push_back({{"a", pat}, {"b", other}, {"since", "2026-01-02T03:04:05Z"}});
      s.extra["social"] = J{{"friends", friends}, {"requests", J::array()}, {"blocks", J::array()}}.dump();
    });
    w.cloud.api_base_url = std::make_shared<const std::string>(service.base_url());
    w.cloud.credentials = cloud::api::CredentialSource(cloud::api::Credential{cloud::api::CredentialKind::Session, token});
    // The client is built from the credentials assigned on the line above, so that assignment has
    // to come first.
    w.cloud.client = std::make_shared<const cloud::api::CloudApiClient>(service.base_url(), w.cloud.credentials);
    // The account snapshot is filled in by hand: no sign-in call is made, and the token above is
    // what the client sends.
    window_kit::AccountSnapshot signed_in;
    signed_in.signed_in = true;
    signed_in.nickname = "pat";
    w.cloud.snapshot = std::make_shared<window_kit::SnapshotCell>(signed_in);
    store->available = false;
    config::set_credential_store(store);
  }
  // The credential store is set process-wide, so it is taken out again before the next test builds
  // its own fixture.
  ~OwnPackageRegistry() override { config::set_credential_store(nullptr); }

  // Runs a message and every message its calls and spawned work answer, to
  // the end; toast timers are dropped.
  void run(Message m) {
    // First in, first out: the answers to one message are appended and handled in order, before
    // whatever they cause in turn. The loop ends only when nothing is left to answer, so after
    // run() returns the state in w is settled and can be checked directly.
    std::vector<Message> queue{std::move(m)};
    while (!queue.empty()) {
      Message next = std::move(queue.front());
      queue.erase(queue.begin());
      // The kind has to be read here, because the next line moves the message into update().
      const bool spawns = holds<message::PublishOwned>(next);
      auto task = update(w, std::move(next)).task;
      // The publish is spawned work with an event loop of its own.
      auto answers = spawns ? test::run_task(std::move(task)).messages : test::run_awaited(std::move(task));
      for (auto& more : answers) queue.push_back(std::move(more));
    }
  }
  // A local package "tools" at `local_version`, with a registry record of
  // the published versions when there are any.
  void open_tools(const std::string& local_version, const std::vector<std::string>& published) {
    std::vector<test::SeedVersion> versions;
    for (const auto& v : published) versions.push_back(version(v));
    // With an empty list nothing is seeded and `id` stays empty; the scene must then open without
    // a package id and without an error.
    if (!published.empty()) {
      service.with_state([&](test::StandInState& s) { id = test::stand_in_seed_package(s, "pat", "tools", "", versions); });
    }
    // The order matters: creating the package writes its files, the manifest is then replaced with
    // the wanted version, and only after that does the window load and open it. A failed ASSERT
    // leaves this helper only, not the test that called it.
    ASSERT_TRUE(package_plan::create_own_package(home() / "srv", "tools"));
    set_local_version(local_version);
    run(message::LoadLocalPackages{});
    run(message::OpenOwnedPackage{"tools"});
    EXPECT_EQ(w.own.package_id.has_value(), !published.empty()) << w.owned_cloud_error.value_or("no error");
    EXPECT_FALSE(w.owned_cloud_error) << "a package never published is no error";
  }
  // Replaces the whole manifest, so nothing but the version and description remains in it. The
  // stream is a temporary that is flushed and closed at the end of its statement, so a message run
  // afterwards reads the complete file.
  void set_local_version(const std::string& v) {
    const fs::path manifest = home() / "srv" / "packages" / "tools" / "korvel.package.json";
    std::ofstream(manifest) << J{{"version", v}, {"description", "handy"}}.dump(2) << "\n";
  }
  // Changes the stand-in's record of the package in place.
  template <class F>
  void edit_record(F&& change) {
    // The packages are stored as JSON text, so they are parsed, changed through a reference and
    // written back within one with_state call. If no record has the current `id`, `change` is not
    // called.
    service.with_state([&](test::StandInState& s) {
      J all = J::parse(s.extra["packages"]);
      for (J& p : all["packages"]) {
        if (p["id"] == id) change(p);
      }
      s.extra["packages"] = all.dump();
    });
  }
  // Flattens the scene's list into one string per version, in list order. The marks have a fixed
  // order, so a version that was yanked and then deleted reads "1.0.0 yanked deleted".
  std::vector<std::string> listed() const {
    std::vector<std::string> out;
    for (const auto& v : w.own.versions) out.push_back(v.version + (v.yanked ? " yanked" : "") + (v.deleted ? " deleted" : ""));
    return out;
  }
  boost::uuids::uuid uuid(const std::string& text) const { return boost::uuids::string_generator()(text); }

  test::StandInService service;
  std::shared_ptr<config::test::MemoryCredentialStore> store = std::make_shared<config::test::MemoryCredentialStore>();
  // `pat`, `bob` and `cy` hold account ids, not names. `id` is the package's id, set by
  // open_tools() when it seeds versions or by a test that published through the window.
  std::string token, pat, bob, cy, id;
};

// What the registry said of one package is not carried to the next.
TEST_F(OwnPackageRegistry, ANeverPublishedPackageOpenedAfterAPublicOneIsPrivate) {
  open_tools("1.0.0", {"1.0.0"});
  // The seeded package is public, which gives the next open a value that could wrongly be carried
  // over.
  EXPECT_TRUE(w.owned_public);
  ASSERT_TRUE(package_plan::create_own_package(home() / "srv", "fresh"));
  // "fresh" was created after the last load, so the local packages are loaded again before it is
  // opened by name.
  run(message::LoadLocalPackages{});
  run(message::OpenOwnedPackage{"fresh"});
  EXPECT_FALSE(w.own.package_id);
  EXPECT_FALSE(w.owned_public);
}

TEST_F(OwnPackageRegistry, YankAndUnyankSayWhatTheyDidAndADeleteWaitsForTheQuestion) {
  open_tools("1.2.0", {"1.0.0", "1.1.0"});
  EXPECT_THAT(listed(), ::testing::ElementsAre("1.0.0", "1.1.0"));
  ASSERT_EQ(w.own.friends.size(), 2u);

  // The flag gives the direction: true yanks, false takes the yank back.
  run(message::YankVersion{"1.0.0", true});
  EXPECT_THAT(listed(), ::testing::ElementsAre("1.0.0 yanked", "1.1.0"));
  EXPECT_EQ(w.toast, "Yanked v1.0.0: new installs no longer choose it; existing installs keep it.");
  run(message::YankVersion{"1.0.0", false});
  EXPECT_THAT(listed(), ::testing::ElementsAre("1.0.0", "1.1.0"));
  EXPECT_EQ(w.toast, "Unyanked v1.0.0: new installs can choose it again.");
  // Yanked once more because the delete below has to succeed, and a version that is still live is
  // refused.
  run(message::YankVersion{"1.0.0", true});

  // run() has drained all earlier work, so the count stands still here and any difference comes
  // from the question alone.
  const auto requests_before = service.requests().size();
  run(message::AskDeleteVersion{"1.0.0"});
  EXPECT_EQ(w.own.confirm_delete_version, "1.0.0");
  run(message::CancelDeleteVersion{});
  EXPECT_FALSE(w.own.confirm_delete_version);
  EXPECT_EQ(service.requests().size(), requests_before) << "asking and cancelling send nothing";
  EXPECT_THAT(listed(), ::testing::ElementsAre("1.0.0 yanked", "1.1.0"));

  run(message::AskDeleteVersion{"1.0.0"});
  run(message::DeleteVersion{"1.0.0"});
  EXPECT_FALSE(w.own.confirm_delete_version);
  // A deleted version stays in the list and keeps its yanked mark as well.
  EXPECT_THAT(listed(), ::testing::ElementsAre("1.0.0 yanked deleted", "1.1.0"));
  EXPECT_EQ(w.toast, "Deleted v1.0.0.");
  // No error is left after the successful delete, so the one expected further down can only come
  // from the refused delete.
  EXPECT_FALSE(w.owned_cloud_error);

  // The registry refuses to delete a live version: the error shows and the list stays.
  run(message::DeleteVersion{"1.1.0"});
  EXPECT_TRUE(w.owned_cloud_error);
  EXPECT_THAT(listed(), ::testing::ElementsAre("1.0.0 yanked deleted", "1.1.0"));
}

TEST_F(OwnPackageRegistry, AFriendsOwnGrantIsRevokedAndAGrantToAllFriendsIsLeftAlone) {
  open_tools("1.2.0", {"1.0.0"});
  // The seeded package starts out public and is made private before it is shared.
  run(message::SetVisibility{false});
  EXPECT_FALSE(w.owned_public);

  // One message works both ways: it adds a grant when the friend has none of their own and revokes
  // the grant when there is one.
  run(message::ShareWithFriend{uuid(bob)});
  ASSERT_EQ(w.own.grants.size(), 1u);
  EXPECT_EQ(w.own.grants[0].grantee_id, uuid(bob));
  run(message::ShareWithFriend{uuid(bob)});
  EXPECT_TRUE(w.own.grants.empty()) << "a second press revokes the friend's own grant";

  edit_record([&](J& p) {
    // The grants go straight into the registry's record, so the window does not know them until
    // the package is opened again. The grant to all friends names no grantee; bob's leaves out the
    // all_friends field.
    p["grants"].push_back({{"id", "00000000-0000-4000-8000-0000000000aa"}, {"all_friends", true},
                           {"grantee_id", nullptr}, {"created_at", "2026-01-02T03:04:05Z"}});
    p["grants"].push_back({{"id", "00000000-0000-4000-8000-0000000000bb"}, {"grantee_id", bob},
                           {"created_at", "2026-01-02T03:04:05Z"}});
  });
  run(message::OpenOwnedPackage{"tools"});
  ASSERT_EQ(w.own.grants.size(), 2u);
  // Counted after the reopening, which sends requests of its own.
  const auto requests_before = service.requests().size();
  run(message::ShareWithFriend{uuid(cy)});
  EXPECT_EQ(service.requests().size(), requests_before) << "cy has the package only through the grant to all friends";
  EXPECT_EQ(w.own.grants.size(), 2u);

  // Both grants cover bob. The press removes the one naming him, so two grants become one.
  run(message::ShareWithFriend{uuid(bob)});
  ASSERT_EQ(w.own.grants.size(), 1u) << "bob's own grant goes, the grant to all friends stays";
  EXPECT_TRUE(w.own.grants[0].all_friends);
}

TEST_F(OwnPackageRegistry, AVersionTakenSinceTheListWasLoadedFailsWithTheRegistrysWordsAndTheListCatchesUp) {
  open_tools("1.1.0", {"1.0.0"});
  // Shows that the window's list stops at 1.0.0 before 1.1.0 is added behind its back, so the
  // refusal has to come from the registry.
  EXPECT_THAT(listed(), ::testing::ElementsAre("1.0.0"));
  // Another computer of the same account publishes 1.1.0 meanwhile.
  service.with_state([&](test::StandInState& s) { test::stand_in_seed_version(s, id, version("1.1.0")); });

  run(message::PublishOwned{});
  EXPECT_FALSE(w.publishing);
  ASSERT_TRUE(w.owned_status);
  EXPECT_THAT(*w.owned_status, ::testing::StartsWith("Publish failed: "));
  EXPECT_THAT(*w.owned_status, ::testing::HasSubstr("Version 1.1.0 is already taken; choose a new one"));
  EXPECT_THAT(listed(), ::testing::ElementsAre("1.0.0", "1.1.0")) << "the scene's list is no longer stale";

  // A free number lets the same package publish after the failure. Opening it again makes the
  // window read the rewritten manifest.
  set_local_version("1.2.0");
  run(message::OpenOwnedPackage{"tools"});
  run(message::PublishOwned{});
  EXPECT_EQ(w.toast, "Published v1.2.0");
  EXPECT_THAT(listed(), ::testing::Contains("1.2.0"));
}

// The same through the window's view: the user's presses reach the
// stand-in, and every text fits at the default and the smallest size. With
// KORVEL_SCREENSHOT_DIR set, each step is kept as a PNG there.
class OwnPackageRegistryLook : public OwnPackageRegistry {
 protected:
  // The callback only queues, so no message is handled while a button's click is still being
  // delivered; press() runs them afterwards.
  OwnPackageRegistryLook() : view([this](Message m) { pending.push_back(std::move(m)); }) { view.show(); }

  // Carries w into the widgets and settles their geometry. One layout pass can post a request for
  // the enclosing layout, so the requests are sent in three rounds before the other events are
  // processed.
  void render(int width = 1024, int height = 768) {
    view.resize(width, height);
    view.sync(w, dashboard::SessionLink::Connected);
    for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
  }
  // Presses the visible button named `id` (the n-th), runs what it sent.
  void press(const char* id, std::size_t n = 0) {
    // `n` counts visible buttons only; hidden ones of the same name are skipped. The parameter
    // `id` hides the fixture's package id in here.
    std::vector<QPushButton*> shown;
    for (auto* b : view.findChildren<QPushButton*>(QString::fromUtf8(id))) {
      if (b->isVisibleTo(&view)) shown.push_back(b);
    }
    ASSERT_LT(n, shown.size()) << id;
    // click() does nothing on a disabled button, so without this check the press would pass
    // unnoticed.
    ASSERT_TRUE(shown[n]->isEnabled()) << id;
    shown[n]->click();
    // The queue is emptied before anything runs, so a message the view sends meanwhile cannot grow
    // the vector being walked.
    auto sent = std::exchange(pending, {});
    for (auto& m : sent) run(std::move(m));
    render();
  }
  std::vector<std::string> shown_buttons() {
    std::vector<std::string> out;
    for (auto* b : view.findChildren<QPushButton*>()) {
      if (b->isVisibleTo(&view) && !b->text().isEmpty()) out.push_back(b->text().toStdString());
    }
    return out;
  }
  std::vector<std::string> shown_texts() {
    std::vector<std::string> out;
    for (auto* l : view.findChildren<QLabel*>()) {
      if (l->isVisibleTo(&view) && !l->text().isEmpty()) out.push_back(l->text().toStdString());
    }
    return out;
  }
  // Checks clipping at every size in kSizes. The tall extra shot is taken only for the size with
  // an empty suffix, and only when shots are kept; the final render restores 1024 by 768 for the
  // presses that follow.
  void look(const std::string& name) {
    for (const auto& size : scene_look::kSizes) {
      render(size.width, size.height);
      scene_look::expect_nothing_clipped(view, name + size.suffix);
      scene_look::keep_shot(view, name + size.suffix);
      if (*size.suffix != '\0' || !scene_look::keeping_shots()) continue;
      // The whole scene too, below the pane's fold, in a window tall enough.
      render(1024, 2600);
      scene_look::keep_shot(view, name + "-full");
    }
    render();
  }

  // A QWidget needs a QApplication, and members are initialised in declaration order, so this has
  // to stay above `view`. The comma expression runs the three set-up steps and yields true.
  bool app_ready = (test::qt_app(), (void)app::register_embedded_fonts(), app::apply_default_font(), true);
  std::vector<Message> pending;
  view::AutomationsView view;
};

TEST_F(OwnPackageRegistryLook, PublishYankDeleteShareAndATakenVersionFromTheScene) {
  open_tools("1.0.0", {});
  render();
  look("own-registry-01-unpublished");
  EXPECT_THAT(shown_texts(), ::testing::IsSupersetOf({"No published versions yet.",
                                                      "Publish this package first, then share it from here."}));

  press("automations-publish");
  EXPECT_EQ(w.toast, "Published v1.0.0");
  EXPECT_THAT(listed(), ::testing::ElementsAre("1.0.0"));
  // A first publish makes a private package.
  EXPECT_THAT(shown_texts(), ::testing::IsSupersetOf({"v1.0.0", "latest", "Private", "bob", "cy"}));
  EXPECT_THAT(shown_buttons(), ::testing::Contains("Make public"));
  look("own-registry-02-published");

  press("owned-share-friend", 0);
  ASSERT_EQ(w.own.grants.size(), 1u);
  EXPECT_EQ(w.own.grants[0].grantee_id, uuid(bob));
  look("own-registry-03-shared-with-bob");

  press("owned-version-yank");
  EXPECT_THAT(listed(), ::testing::ElementsAre("1.0.0 yanked"));
  EXPECT_THAT(shown_texts(), ::testing::Contains("yanked"));
  press("owned-version-delete");
  EXPECT_THAT(listed(), ::testing::ElementsAre("1.0.0 yanked")) << "the first press only asks";
  look("own-registry-04-delete-question");
  press("owned-version-delete-confirm");
  EXPECT_THAT(listed(), ::testing::ElementsAre("1.0.0 yanked deleted"));
  // This package was published through the window, not seeded, so its id is taken from the scene;
  // the seeding below needs it.
  id = boost::uuids::to_string(*w.own.package_id);
  EXPECT_THAT(shown_texts(), ::testing::IsSupersetOf({"v1.0.0", "deleted"}));

  // 1.1.0 is published from elsewhere while the scene's list does not know it.
  set_local_version("1.1.0");
  // Opened before 1.1.0 is seeded. The other way round the list would already hold 1.1.0, the
  // publish button would be disabled and press() would fail.
  run(message::OpenOwnedPackage{"tools"});
  service.with_state([&](test::StandInState& s) { test::stand_in_seed_version(s, id, version("1.1.0")); });
  render();
  press("automations-publish");
  ASSERT_TRUE(w.owned_status);
  EXPECT_THAT(shown_texts(), ::testing::Contains("Publish failed: publish version 1.1.0: Version 1.1.0 is already "
                                                 "taken; choose a new one"));
  auto* failure = view.findChild<QLabel*>(QStringLiteral("owned-publish-failure"));
  ASSERT_NE(failure, nullptr) << "said beside the button pressed, not only at the scene's top";
  // The failed publish also reloaded the list, so the rule against reusing numbers now speaks next
  // to the registry's refusal.
  EXPECT_THAT(shown_texts(), ::testing::Contains("v1.1.0 is already published. Version numbers can’t be reused."));
  look("own-registry-05-version-taken");

  run(message::SelectOwnedFile{"index.ts"});
  render();
  auto* unsaved = view.findChild<QWidget*>(QStringLiteral("owned-code-unsaved"));
  // The marker exists even without unsaved changes and is merely hidden, so existence and
  // visibility are checked separately.
  ASSERT_NE(unsaved, nullptr);
  EXPECT_FALSE(unsaved->isVisibleTo(&view));
  run(message::CodeEdited{{EditorAction::Kind::Insert, "// more\n", 0, 0}});
  render();
  EXPECT_TRUE(unsaved->isVisibleTo(&view));
  look("own-registry-06-unsaved-code");
  press("automations-save-file");
  // Looked up again because press() ran a save and a render that may have replaced the widget; no
  // marker at all counts as saved too.
  unsaved = view.findChild<QWidget*>(QStringLiteral("owned-code-unsaved"));
  EXPECT_FALSE(unsaved != nullptr && unsaved->isVisibleTo(&view));

  // Private & Shared lists the package as the user's own, private and local.
  run(message::OpenShared{});
  render();
  EXPECT_THAT(shown_texts(), ::testing::IsSupersetOf({"tools", "Private", "Local", "v1.1.0",
                                                      "No packages have been shared with you yet."}));
  look("own-registry-07-private-and-shared");
  // A layout that stretched the badge along with its card would make it taller than its size hint.
  for (auto* l : view.findChildren<QLabel*>()) {
    if (l->isVisibleTo(&view) && l->text() == "Local") {
      EXPECT_LE(l->height(), l->sizeHint().height()) << "the badge keeps its height in a taller card";
    }
  }
}

}  // namespace
}  // namespace korvel::ui::automations_window
