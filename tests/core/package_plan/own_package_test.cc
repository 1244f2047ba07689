// The user's own packages as folders: the scaffold as written, and renames
// and deletes that take along (or take away) what the server keeps under
// the package's specifiers: lock entries, parameter values and secrets.

#include "core/package_plan/own_package.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/config/memory_credential_store.h"
#include "core/package_plan/lock.h"
#include "core/package_plan/param_values.h"

namespace korvel::package_plan {
namespace {

namespace fs = std::filesystem;

// One param is secret and one is plain, so a package with this manifest has a setting of either
// storage kind to move or clear.
constexpr std::string_view kManifestWithSecret = R"({
  "version": "1.0.0",
  "params": [{"key": "token", "type": "string", "secret": true}, {"key": "channel", "type": "string"}]
}
)";

// Home folder and credential store both come from the base class. The tests make folders, lock
// entries and settings independently of one another, so each can leave out or misplace exactly one
// of them.
class OwnPackages : public config::test::MemoryStoreHome {
 protected:
  fs::path server() const { return home() / "srv"; }
  fs::path folder(std::string_view name) const { return server() / "packages" / std::string(name); }
  std::string file(std::string_view name, std::string_view rel) const {
    return test::read_text_file(folder(name) / std::string(rel));
  }
  // Writes the files directly instead of going through create_own_package, so the folder has no
  // README.md or tsconfig.json. A README.md showing up later therefore means that the scaffold was
  // written over it.
  void make_package(std::string_view name, std::string_view manifest = kManifestWithSecret) {
    fs::create_directories(folder(name));
    test::write_text_file(folder(name) / "korvel.package.json", manifest);
    test::write_text_file(folder(name) / "index.ts", "export {};\n");
  }
  // The package's settings as stored under one specifier.
  void give_settings(std::string_view spec) {
    // The plain value and the secret go through separate calls because they are kept apart: only
    // the secret involves the credential store or its fallback file.
    ASSERT_TRUE(set_param_value(korvel_home(), "srv", spec, "channel", Json("ooc")));
    ASSERT_TRUE(store_secret_param(korvel_home(), "srv", spec, "token", "s3cret"));
  }
  std::vector<LockedPackage> lock() {
    auto l = load_lock(server());
    // EXPECT and not ASSERT, since ASSERT can only be used in functions returning void. A lock
    // that fails to load is reported here and then reads as empty, so the callers' size checks
    // fail as well.
    EXPECT_TRUE(l) << l.error().full();
    return l ? l->packages : std::vector<LockedPackage>{};
  }
};

TEST_F(OwnPackages, TheScaffoldIsWrittenByteForByteUnderTheTrimmedName) {
  // The typed name starts with a space and a no-break space (U+00A0) and ends in a tab, so
  // trimming has to know more than ASCII blanks.
  auto made = create_own_package(server(), " \u00a0tools\t");
  ASSERT_TRUE(made) << made.error().full();
  EXPECT_EQ(*made, "tools");
  const std::string manifest = file("tools", "korvel.package.json");
  EXPECT_EQ(manifest, "{\n  \"version\": \"0.1.0\",\n  \"description\": \"\",\n  \"entry\": \"index.ts\"\n}\n");
  // The size is the sum of the five lines with their newlines: 2 + 22 + 21 + 22 + 2 = 69. Together
  // with the text above it pins the final newline and the two-space indent.
  EXPECT_EQ(manifest.size(), 69u);
  EXPECT_EQ(file("tools", "index.ts"), "// korvel package entry\nexport {};\n");
  EXPECT_EQ(file("tools", "index.ts").size(), 35u);
  EXPECT_EQ(file("tools", "README.md"), "# tools\n\nDescribe your package here.\n");
  // The two steps up lead from packages/tools to the server's own folder, where the shared
  // tsconfig.json is looked for.
  EXPECT_EQ(file("tools", "tsconfig.json"), "{ \"extends\": \"../../tsconfig.json\" }\n");
  EXPECT_EQ(file("tools", "tsconfig.json").size(), 37u);
}

TEST_F(OwnPackages, CreatingRefusesNamesAndExistingFoldersWithoutWriting) {
  // The odd version is a marker: the scaffold writes 0.1.0, so an overwritten manifest would show.
  make_package("tools", "{\"version\": \"9.9.9\"}");
  struct Row {
    const char* typed;
    const char* error;
  };
  // Three spaces trim down to nothing and get the message for an empty name, while a space inside
  // a name survives trimming and fails the character rule. That same rule stops "../up", whose
  // dots and slash would otherwise lead out of the packages folder.
  const Row rows[] = {
      {"   ", "Package name cannot be empty"},
      {"my pkg", "Package names may only contain letters, digits, '-' and '_'"},
      {"../up", "Package names may only contain letters, digits, '-' and '_'"},
      {"tools", "Failed to create package: a package named tools already exists"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    auto made = create_own_package(server(), row.typed);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message(), row.error);
  }
  EXPECT_EQ(file("tools", "korvel.package.json"), "{\"version\": \"9.9.9\"}");
  // The scaffold would have added this file, so its absence shows that the refusal came before any
  // write and not halfway through.
  EXPECT_FALSE(fs::exists(folder("tools") / "README.md"));
}

TEST_F(OwnPackages, TheSpecifierNamesTheNicknameOnlyWhileThereIsOne) {
  EXPECT_EQ(local_own_spec("scout", std::nullopt), "korvel://local/scout");
  EXPECT_EQ(local_own_spec("scout", std::string()), "korvel://local/scout");
  EXPECT_EQ(local_own_spec("scout", std::string("mapper42")), "korvel://mapper42/scout");
}

TEST_F(OwnPackages, ARenameMovesBothLockEntriesAndTheSettingsOfEach) {
  make_package("mypkg");
  // An unrelated entry goes in first, so the checks below can tell that a rename edits entries in
  // place and leaves the others alone.
  ASSERT_TRUE(install_package(server(), "korvel://acme/other", UpdateAuto{}, true));
  // Pinned and disabled, unlike the other two, so that losing either the mode or the flag in the
  // move would be noticed.
  ASSERT_TRUE(install_package(server(), "korvel://local/mypkg", UpdatePinned{"0.1.0"}, false));
  ASSERT_TRUE(install_package(server(), "korvel://ann/mypkg", UpdateAuto{}, true));
  // Trust is granted here only so that the rename has something to take back.
  ASSERT_TRUE(set_trusted(server(), "korvel://ann/mypkg", true));
  give_settings("korvel://local/mypkg");
  // The store is out of reach for the account's secret: it sits in the
  // fallback file and must move as well.
  ASSERT_TRUE(set_param_value(korvel_home(), "srv", "korvel://ann/mypkg", "channel", Json("ooc")));
  store().available = false;
  ASSERT_TRUE(store_secret_param(korvel_home(), "srv", "korvel://ann/mypkg", "token", "fallen back"));
  // The store answers again before the rename runs, so the move must look into the fallback file
  // even though the store is available.
  store().available = true;

  auto renamed = rename_own_package(korvel_home(), "srv", "mypkg", "  scout ", std::string("ann"));
  ASSERT_TRUE(renamed) << renamed.error().full();
  EXPECT_EQ(renamed->name, "scout");
  EXPECT_TRUE(renamed->lock_changed);
  EXPECT_FALSE(fs::exists(folder("mypkg")));
  EXPECT_TRUE(fs::exists(folder("scout") / "index.ts"));

  const auto entries = lock();
  // Still three entries in their old order: each was rewritten where it stood, neither dropped nor
  // added a second time.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].specifier, "korvel://acme/other");
  EXPECT_EQ(entries[1].specifier, "korvel://local/scout");
  EXPECT_EQ(entries[1].mode, UpdateMode(UpdatePinned{"0.1.0"}));
  EXPECT_FALSE(entries[1].enabled);
  EXPECT_EQ(entries[2].specifier, "korvel://ann/scout");
  EXPECT_TRUE(entries[2].enabled);
  EXPECT_FALSE(entries[2].trusted) << "trust was given to the old package";

  for (const char* owner : {"local", "ann"}) {
    SCOPED_TRACE(owner);
    // Both owners get the same four checks: value and secret are found under the new specifier and
    // no longer under the old one, so a copy that leaves the original behind fails.
    const std::string now = fmt::format("korvel://{}/scout", owner);
    const std::string was = fmt::format("korvel://{}/mypkg", owner);
    EXPECT_EQ(get_param_value(korvel_home(), "srv", now, "channel"), Json("ooc"));
    EXPECT_FALSE(get_param_value(korvel_home(), "srv", was, "channel"));
    EXPECT_TRUE(load_secret_param(korvel_home(), "srv", now, "token"));
    EXPECT_FALSE(load_secret_param(korvel_home(), "srv", was, "token"));
  }
  // The two secrets differ in text, so these lines also catch a move that hands one owner's secret
  // to the other.
  EXPECT_EQ(load_secret_param(korvel_home(), "srv", "korvel://ann/scout", "token"), "fallen back");
  EXPECT_EQ(load_secret_param(korvel_home(), "srv", "korvel://local/scout", "token"), "s3cret");
  // Goes through the raw names in the store, so a leftover that spells the old package name is
  // found even if no lookup by specifier would reach it.
  for (const auto& [name, secret] : store().entries) EXPECT_EQ(name.find("mypkg"), std::string::npos) << name;
}

TEST_F(OwnPackages, ARefusedRenameMovesNothing) {
  make_package("mypkg");
  make_package("taken");
  ASSERT_TRUE(install_package(server(), "korvel://local/mypkg", UpdateAuto{}, true));
  give_settings("korvel://local/mypkg");
  struct Row {
    const char* from;
    const char* typed;
    const char* error;
  };
  // One row for each kind of refusal: the target folder exists, the source folder does not, and
  // the new name breaks the character rule.
  const Row rows[] = {
      {"mypkg", "taken", "Rename failed: a package named taken already exists"},
      {"ghost", "fresh", "Rename failed: no local package named ghost"},
      {"mypkg", "no way", "Package names may only contain letters, digits, '-' and '_'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    auto renamed = rename_own_package(korvel_home(), "srv", row.from, row.typed, std::nullopt);
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().message(), row.error);
  }
  // Folder, lock entry and value are the things a rename carries along, so a refusal must come
  // before the first of them moves.
  EXPECT_TRUE(fs::exists(folder("mypkg")));
  EXPECT_EQ(lock().at(0).specifier, "korvel://local/mypkg");
  EXPECT_EQ(get_param_value(korvel_home(), "srv", "korvel://local/mypkg", "channel"), Json("ooc"));
}

TEST_F(OwnPackages, ADeleteLeavesNoSettingsAndParksTheAccountEntry) {
  make_package("mypkg");
  ASSERT_TRUE(install_package(server(), "korvel://local/mypkg", UpdateAuto{}, true));
  ASSERT_TRUE(install_package(server(), "korvel://ann/mypkg", UpdateAuto{}, true));
  give_settings("korvel://local/mypkg");
  give_settings("korvel://ann/mypkg");
  // Same owner, other package: these settings must outlive the delete, which shows that it matches
  // the whole specifier and not just the owner. No folder or lock entry is needed to store them.
  give_settings("korvel://ann/kept");

  auto deleted = delete_own_package(korvel_home(), "srv", "mypkg", std::string("ann"));
  ASSERT_TRUE(deleted) << deleted.error().full();
  EXPECT_FALSE(fs::exists(folder("mypkg")));
  EXPECT_EQ(deleted->account_spec, "korvel://ann/mypkg");
  // The entry itself is disabled by now, so its former state survives only in this result.
  // settle_deleted_account_entry takes it as was_enabled to decide whether to switch the entry
  // back on.
  EXPECT_TRUE(deleted->account_was_enabled);
  const auto entries = lock();
  // The local entry goes at once, since only the folder stood behind it. The account entry stays
  // because the registry may still have the package.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].specifier, "korvel://ann/mypkg");
  EXPECT_FALSE(entries[0].enabled) << "parked until the registry answers";
  for (const char* spec : {"korvel://local/mypkg", "korvel://ann/mypkg"}) {
    SCOPED_TRACE(spec);
    EXPECT_FALSE(get_param_value(korvel_home(), "srv", spec, "channel"));
    EXPECT_FALSE(load_secret_param(korvel_home(), "srv", spec, "token"));
  }
  EXPECT_EQ(get_param_value(korvel_home(), "srv", "korvel://ann/kept", "channel"), Json("ooc"));

  // Its folder already gone, a delete still clears what is left.
  ASSERT_TRUE(install_package(server(), "korvel://local/mypkg", UpdateAuto{}, true));
  deleted = delete_own_package(korvel_home(), "srv", "mypkg", std::nullopt);
  ASSERT_TRUE(deleted);
  // Without a nickname there is no account specifier to report. The one entry left in the lock is
  // the one parked by the first delete, which this call does not touch.
  EXPECT_FALSE(deleted->account_spec);
  EXPECT_EQ(lock().size(), 1u);
}

TEST_F(OwnPackages, TheParkedAccountEntryIsSettledByTheRegistrysAnswer) {
  struct Row {
    const char* what;
    // Three answers: true for published, false for gone, and none when the registry could not be
    // asked.
    std::optional<bool> in_registry;
    bool was_enabled;
    bool folder_again;
    AccountCheck outcome;
    std::optional<bool> enabled_after;  // none: the entry is gone
  };
  // The entry is removed only on a firm "gone" with no folder of that name, and enabled again only
  // on a firm "published" when it was enabled before. Everything else leaves it parked; without an
  // answer, even one that was enabled stays off.
  const Row rows[] = {
      {"gone from the registry", false, true, false, AccountCheck::Removed, std::nullopt},
      {"gone, but a folder of the name came back", false, true, true, AccountCheck::Unchanged, false},
      {"still published and was enabled", true, true, false, AccountCheck::Restored, true},
      {"still published, was disabled", true, false, false, AccountCheck::Unchanged, false},
      {"the registry could not tell", std::nullopt, true, false, AccountCheck::Unchanged, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Wipes the lock and packages of the row before, so each row starts with exactly one entry.
    fs::remove_all(server());
    // Installed disabled, which is the state delete_own_package leaves the account entry in.
    ASSERT_TRUE(install_package(server(), "korvel://ann/mypkg", UpdateAuto{}, false));
    if (row.folder_again) make_package("mypkg");
    EXPECT_EQ(settle_deleted_account_entry(server(), "mypkg", "korvel://ann/mypkg", row.was_enabled, row.in_registry),
              row.outcome);
    const auto entries = lock();
    if (!row.enabled_after) {
      EXPECT_TRUE(entries.empty());
    } else {
      // Unchanged still means an entry that is present but disabled, so the second row expects one
      // entry with enabled false, not an empty lock.
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].enabled, *row.enabled_after);
    }
  }
}

}  // namespace
}  // namespace korvel::package_plan
