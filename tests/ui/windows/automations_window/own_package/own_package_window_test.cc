// The own package scene's handlers as the window runs them: the creator,
// opening a package, its files behind the unsaved-edits question, the
// manifest draft and its save, rename and delete, the publish's line, and
// the specifiers that follow a sign-in and a sign-out.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/config/memory_credential_store.h"
#include "core/package_plan/lock.h"
#include "core/package_plan/param_values.h"
#include "ui/windows/automations_window/records.h"
#include "ui/windows/automations_window/own_package/own_scene.h"
#include "ui/windows/automations_window/window_fixture.h"

namespace korvel::ui::automations_window {
namespace {

namespace fs = std::filesystem;
using Op = package_plan::ManifestEdit::Op;

// Wraps the plan's edit in the record the message carries; the shared pointer to const lets copies
// of the message share one edit.
Message manifest_edit(package_plan::ManifestEdit e) {
  return message::ManifestEdited{std::make_shared<const records::ManifestEdit>(records::ManifestEdit{std::move(e)})};
}

// Runs each test with an in-memory credential store and an account snapshot that starts signed
// out. Messages go through the base fixture's settle, and the checks read the window state w and
// the files under home.
class OwnPackageWindow : public AutomationsWindowTest {
 protected:
  // The store member has its initializer, so it is already built when this body runs. The snapshot
  // cell is replaced too, which gives sign_in something to write to.
  OwnPackageWindow() {
    store->available = false;
    config::set_credential_store(store);
    w.cloud.snapshot = std::make_shared<window_kit::SnapshotCell>(window_kit::AccountSnapshot{});
  }
  // The credential store is set for the whole process, so it is taken out again before the next
  // test.
  ~OwnPackageWindow() override { config::set_credential_store(nullptr); }

  // The lock calls take this folder, while the parameter calls take korvel_home() and the name
  // "srv"; both mean the same server.
  fs::path server() const { return home() / "srv"; }
  fs::path folder(std::string_view name) const { return server() / "packages" / std::string(name); }
  // Without a nickname this signs out. Only the snapshot changes here: a test sends the load
  // messages itself before it checks what the lock holds.
  void sign_in(std::optional<std::string> nickname) {
    window_kit::AccountSnapshot account;
    account.signed_in = nickname.has_value();
    account.nickname = std::move(nickname);
    w.cloud.snapshot->store(account);
  }
  // Goes through the creator's own messages, so the name arrives as typed, spaces included, and a
  // refused name leaves its error in the window state.
  void create(std::string name) {
    settle(message::NewPackage{});
    settle(message::NewPackageNameChanged{std::move(name)});
    settle(message::CreatePackage{});
  }

  std::shared_ptr<config::test::MemoryCredentialStore> store = std::make_shared<config::test::MemoryCredentialStore>();
};

TEST_F(OwnPackageWindow, TheCreatorMakesAndOpensThePackageOrSaysWhyNot) {
  // The spaces around the typed name are dropped: " tools " becomes the package tools in the pane,
  // the selection and the list.
  create(" tools ");
  ASSERT_TRUE(std::holds_alternative<pane::OwnedPackage>(w.pane));
  EXPECT_EQ(std::get<pane::OwnedPackage>(w.pane).name, "tools");
  EXPECT_EQ(w.selection, Selection(selection::OwnedPackage{"tools"}));
  EXPECT_THAT(w.local_packages, ::testing::ElementsAre("tools"));
  ASSERT_TRUE(w.manifest_draft);
  EXPECT_EQ(w.manifest_draft->version, "0.1.0");
  EXPECT_FALSE(w.owned_busy) << "signed out: no registry request";

  // A taken name keeps the creator open with its error, and the existing package is not opened
  // instead.
  create("tools");
  ASSERT_TRUE(std::holds_alternative<pane::PackageCreator>(w.pane));
  EXPECT_EQ(w.own.creator_error, "Failed to create package: a package named tools already exists");

  settle(message::OpenOwnedPackage{"ghost"});
  ASSERT_TRUE(std::holds_alternative<pane::LoadErrors>(w.pane));
  EXPECT_THAT(*std::get<pane::LoadErrors>(w.pane).errors, ::testing::ElementsAre("Package 'ghost' not found"));
}

TEST_F(OwnPackageWindow, AnotherFileWaitsForTheAnswerAboutUnsavedCode) {
  create("tools");
  // Written straight to disk, behind the window's back; the selection further down still reads it.
  test::write_text_file(folder("tools") / "lib.ts", "export const lib = 1;\n");
  settle(message::SelectOwnedFile{"index.ts"});
  EXPECT_EQ(w.owned_file, "index.ts");
  EXPECT_EQ(w.code.text, "// korvel package entry\nexport {};\n");

  // Set by hand in place of typing. With unsaved edits, choosing another file is parked instead of
  // carried out.
  w.editor_dirty = true;
  w.code.set_text("unsaved");
  settle(message::SelectOwnedFile{"index.ts"});
  EXPECT_FALSE(w.parked) << "the same file asks nothing";
  // Until the question is answered, both the open file and its unsaved text stay as they are.
  settle(message::SelectOwnedFile{"lib.ts"});
  ASSERT_TRUE(w.parked);
  EXPECT_EQ(w.owned_file, "index.ts");
  EXPECT_EQ(w.code.text, "unsaved");
  settle(message::KeepEditing{});
  EXPECT_EQ(w.code.text, "unsaved");

  // The first choice ended with KeepEditing, so lib.ts is chosen again to give DiscardChanges a
  // switch to carry out.
  settle(message::SelectOwnedFile{"lib.ts"});
  settle(message::DiscardChanges{});
  EXPECT_EQ(w.owned_file, "lib.ts");
  EXPECT_EQ(w.code.text, "export const lib = 1;\n");

  w.code.set_text("export const lib = 2;\n");
  settle(message::SaveOwnedFile{});
  EXPECT_EQ(test::read_text_file(folder("tools") / "lib.ts"), "export const lib = 2;\n");
  EXPECT_EQ(w.toast, "Saved lib.ts.");
}

TEST_F(OwnPackageWindow, TheManifestSavesThroughTheDraftOrShowsItsError) {
  create("tools");
  settle(message::BeginManifestEdit{});
  // A version of blanks counts as missing. The refused save keeps the draft, the editing mode and
  // the dirty flag, so the input can be corrected.
  settle(manifest_edit({.op = Op::SetVersion, .text = " "}));
  settle(message::SaveManifest{});
  ASSERT_TRUE(w.manifest_draft);
  EXPECT_EQ(w.manifest_draft->error, "Version is required (e.g. 1.0.0).");
  EXPECT_TRUE(w.manifest_editing && w.manifest_dirty);

  settle(manifest_edit({.op = Op::SetVersion, .text = "1.0.0"}));
  EXPECT_FALSE(w.manifest_draft->error) << "the next edit clears the line";
  // A good save ends the editing, refreshes the opened package's manifest and writes the file; the
  // text compared below fixes its key order, indent and final newline.
  settle(message::SaveManifest{});
  EXPECT_EQ(w.toast, "Saved manifest.");
  EXPECT_FALSE(w.manifest_editing || w.manifest_dirty);
  EXPECT_EQ(w.own.package->manifest.version, "1.0.0");
  EXPECT_EQ(test::read_text_file(folder("tools") / "korvel.package.json"),
            "{\n  \"version\": \"1.0.0\",\n  \"entry\": \"index.ts\"\n}\n");
}

TEST_F(OwnPackageWindow, RenameAndDeleteCarryTheLockAndTheSessionsAlong) {
  create("tools");
  // The install and the parameter are written without the window, so it has to load the installed
  // packages before its list shows the entry.
  ASSERT_TRUE(package_plan::install_package(server(), "korvel://local/tools", package_plan::UpdateAuto{}, true));
  ASSERT_TRUE(package_plan::set_param_value(korvel_home(), "srv", "korvel://local/tools", "channel", Json("ooc")));
  settle(message::LoadInstalledPackages{});

  // The rename field starts from the current name.
  settle(message::StartRenameOwned{});
  EXPECT_EQ(w.rename, "tools");
  settle(message::RenameChanged{"scout"});
  const auto reloads = settle(message::CommitRenameOwned{});
  EXPECT_EQ(reloads.size(), 1u) << "a lock entry moved";
  EXPECT_EQ(std::get<pane::OwnedPackage>(w.pane).name, "scout");
  EXPECT_FALSE(w.rename);
  ASSERT_EQ(w.installed.packages.size(), 1u);
  EXPECT_EQ(w.installed.packages[0].specifier, "korvel://local/scout");
  EXPECT_EQ(package_plan::get_param_value(korvel_home(), "srv", "korvel://local/scout", "channel"), Json("ooc"));

  // Deleting takes two messages, the question and then the deletion. It clears the folder, the
  // lock entry, the local list and the parameter value, and reloads the server once.
  settle(message::AskDeletePackage{});
  const auto deleted = settle(message::DeleteOwned{});
  EXPECT_EQ(deleted.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<pane::Dashboard>(w.pane));
  EXPECT_EQ(w.toast, "Deleted package scout.");
  EXPECT_FALSE(fs::exists(folder("scout")));
  EXPECT_TRUE(w.installed.packages.empty());
  EXPECT_TRUE(w.local_packages.empty());
  EXPECT_FALSE(package_plan::get_param_value(korvel_home(), "srv", "korvel://local/scout", "channel"));
}

TEST_F(OwnPackageWindow, APublishShowsItsSummaryOrItsFailure) {
  create("tools");
  // The result is built by hand and delivered as the finished message, so no publish runs.
  package_plan::PublishSummary summary;
  summary.version = "1.0.0";
  summary.typings_count = 2;
  summary.locked_dependencies = {{"korvel://dev/lib", "1.3.0"}};
  summary.interop_warnings = {"v0.9.0 published the state handle \"hp\", which this version drops"};
  // Set by hand so that the check below can see the handler clear it.
  w.publishing = true;
  settle(message::PublishFinished{std::make_shared<const records::PublishSummary>(records::PublishSummary{summary})});
  EXPECT_FALSE(w.publishing);
  EXPECT_EQ(w.owned_status,
            "Published v1.0.0 · 2 typings · deps: dev/lib@1.3.0 · ⚠ interop: v0.9.0 published the state handle \"hp\", "
            "which this version drops");
  EXPECT_EQ(w.toast, "Published v1.0.0");

  // The message carries either a summary or an error string; the string replaces the earlier
  // success line.
  settle(message::PublishFinished{std::string("lock dependency dev/lib: Not found or no access")});
  EXPECT_EQ(w.owned_status, "Publish failed: lock dependency dev/lib: Not found or no access");
}

TEST_F(OwnPackageWindow, TheLocalSpecifierFollowsASignInAndASignOut) {
  create("tools");
  // Installed disabled, unlike in the rename test, so that a move which reset the flag to enabled
  // would show.
  ASSERT_TRUE(package_plan::install_package(server(), "korvel://local/tools", package_plan::UpdateAuto{}, false));
  ASSERT_TRUE(package_plan::set_param_value(korvel_home(), "srv", "korvel://local/tools", "channel", Json("ooc")));
  EXPECT_EQ(own_package::own_spec(w, "tools"), "korvel://local/tools");

  sign_in("ann");
  // The snapshot alone moves nothing on disk; after these loads the entry and its parameter stand
  // under ann instead of local.
  settle(message::LoadLocalPackages{});
  settle(message::LoadInstalledPackages{});
  EXPECT_EQ(own_package::own_spec(w, "tools"), "korvel://ann/tools");
  ASSERT_EQ(w.installed.packages.size(), 1u);
  EXPECT_EQ(w.installed.packages[0].specifier, "korvel://ann/tools");
  EXPECT_FALSE(w.installed.packages[0].enabled) << "the entry moves whole";
  EXPECT_EQ(package_plan::get_param_value(korvel_home(), "srv", "korvel://ann/tools", "channel"), Json("ooc"));

  sign_in(std::nullopt);
  settle(message::LoadLocalPackages{});
  settle(message::LoadInstalledPackages{});
  ASSERT_EQ(w.installed.packages.size(), 1u);
  EXPECT_EQ(w.installed.packages[0].specifier, "korvel://local/tools");
  EXPECT_EQ(package_plan::get_param_value(korvel_home(), "srv", "korvel://local/tools", "channel"), Json("ooc"));
}

}  // namespace
}  // namespace korvel::ui::automations_window
