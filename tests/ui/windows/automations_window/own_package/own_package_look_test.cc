// The own package scene and the creator at the window's default and
// smallest size, from states the handlers made: every text fits where it is
// drawn, and the controls send what the handlers expect. With
// KORVEL_SCREENSHOT_DIR set, each is kept as a PNG there.

#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "core/config/memory_credential_store.h"
#include "ui/app/fonts.h"
#include "ui/qt_app.h"
#include "ui/windows/automations_window/records.h"
#include "ui/windows/automations_window/view/automations_view.h"
#include "ui/windows/automations_window/view/scenes.h"
#include "ui/windows/automations_window/scene_look.h"
#include "ui/windows/automations_window/scene_view_fixture.h"

namespace korvel::ui::automations_window {
namespace {

// Puts the window into chosen states through messages, button clicks and a few direct writes to w,
// then lays each state out at every listed size to check for clipped text. Shots are numbered in
// the order a user would meet the screens. Each test builds its own package or creator state, and
// the last one hands in ready-made sharing data in place of a registry's answer.
class OwnPackageLook : public SceneViewTest {
 protected:
  void look(const std::string& name) {
    for (const auto& size : scene_look::kSizes) {
      render(size.width, size.height);
      scene_look::expect_nothing_clipped(view, name + size.suffix);
      scene_look::keep_shot(view, name + size.suffix);
      // An empty suffix marks the one size whose whole scene is also kept. That search is skipped
      // when no shots are being kept.
      if (*size.suffix != '\0' || !scene_look::keeping_shots()) continue;
      // The whole scene too, below the pane's fold.
      for (auto* child : view.findChildren<QWidget*>()) {
        // The scene is recognised by its C++ type, as no object name is used to find it.
        if (dynamic_cast<view::Scene*>(child) != nullptr) scene_look::keep_shot(*child, name + "-scene");
      }
    }
  }
  template <class T>
  T* find(const char* id) {
    // Takes the first match by type and name without asking whether it is shown, and gives null if
    // there is none.
    return view.findChild<T*>(QString::fromUtf8(id));
  }
};

TEST_F(OwnPackageLook, TheCreatorTakesANameAndShowsItsRefusal) {
  settle(message::NewPackage{});
  look("own-01-creator");
  auto* name = find<QLineEdit>("package-creator-name");
  ASSERT_NE(name, nullptr);
  QTest::keyClicks(name, QStringLiteral("my pkg"));
  find<QPushButton>("package-creator-create")->click();
  render(1024, 768);
  EXPECT_EQ(w.own.creator_error, "Package names may only contain letters, digits, '-' and '_'");
  look("own-02-creator-refused");
  // The field is looked up again because the render after the refusal may have replaced it.
  name = find<QLineEdit>("package-creator-name");
  name->selectAll();
  QTest::keyClicks(name, QStringLiteral("tracker"));
  find<QPushButton>("package-creator-create")->click();
  EXPECT_TRUE(std::holds_alternative<pane::OwnedPackage>(w.pane));
}

TEST_F(OwnPackageLook, TheSceneOfAPackageItsFileAndItsManifestEditor) {
  settle(message::NewPackage{});
  settle(message::NewPackageNameChanged{"tracker"});
  settle(message::CreatePackage{});
  // The status is written straight into the state to lay out a long line without publishing
  // anything.
  w.owned_status = "Published v1.0.0 · 1 typings · deps: dev/lib@1.3.0";
  look("own-03-package-readme");

  settle(message::SelectOwnedFile{"index.ts"});
  look("own-04-package-code");

  find<QPushButton>("automations-edit-manifest")->click();
  render(1024, 768);
  auto* version = find<QLineEdit>("automations-manifest-version");
  ASSERT_NE(version, nullptr);
  version->selectAll();
  // Backspace on the selected text leaves the version empty, which the save must refuse while
  // keeping the draft that carries the error.
  QTest::keyClick(version, Qt::Key_Backspace);
  find<QPushButton>("automations-save-manifest")->click();
  EXPECT_EQ(w.manifest_draft->error, "Version is required (e.g. 1.0.0).");
  look("own-05-manifest-error");

  // The rename and the delete question are opened together so that one look covers both.
  settle(message::StartRenameOwned{});
  settle(message::AskDeletePackage{});
  look("own-06-rename-and-delete");
}

TEST_F(OwnPackageLook, TheRegistrySideOnceTheSharingDataArrived) {
  window_kit::AccountSnapshot account;
  account.signed_in = true;
  account.nickname = "ann";
  w.cloud.snapshot->store(account);
  settle(message::NewPackage{});
  settle(message::NewPackageNameChanged{"tracker"});
  settle(message::CreatePackage{});
  records::OwnedShare share;
  share.package_id = boost::uuids::uuid{{1}};
  share.is_public = false;
  // The two versions differ in one flag, so the scene has to lay out both variants.
  share.versions = {{"1.0.0", {}, true, false}, {"1.1.0", {}, false, false}};
  records::FriendView bob;
  bob.user_id = boost::uuids::uuid{{2}};
  bob.nickname = "bob";
  share.friends = {bob};
  records::PackageGrantView grant;
  // The grant refers to the friend by id, so it has to match bob's for the two records to belong
  // together.
  grant.grantee_id = bob.user_id;
  share.grants = {grant};
  settle(message::OwnedShareLoaded{std::make_shared<const records::OwnedShare>(share)});
  look("own-07-published-and-shared");
}

}  // namespace
}  // namespace korvel::ui::automations_window
