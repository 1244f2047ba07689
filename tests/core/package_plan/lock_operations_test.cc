/*
 * Runs the operations on a server's lock file (install, uninstall, enable, trust, consent and
 * reconcile) and checks what each leaves on disk. The tests seed the file through save_lock, call
 * one operation, then load the file again, so what they compare has passed through the serializer
 * and the parser. The shared state is that one file in a temporary server folder, which does not
 * exist until something writes to it. Besides the entries, the tests watch the file's bytes and
 * write time, because an operation that fails or has nothing to do must leave the file alone.
 */
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/package_plan/lock.h"
#include "support/temp_home.h"

namespace korvel::package_plan {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Fields other than the specifier keep the defaults of LockedPackage, which include enabled and
// not trusted; the tests below build on those.
LockedPackage entry(std::string specifier) {
  LockedPackage e;
  e.specifier = std::move(specifier);
  return e;
}

// Returns the specifiers in file order. If the lock does not load, the failure is recorded and the
// list stays empty, so the caller's comparison still runs without touching a missing value.
std::vector<std::string> specifiers(const fs::path& server) {
  auto lock = load_lock(server);
  EXPECT_TRUE(lock) << lock.error().full();
  std::vector<std::string> out;
  if (lock) {
    for (const auto& e : lock->packages) out.push_back(e.specifier);
  }
  return out;
}

class LockOperations : public ::testing::Test {
 protected:
  fs::path lock_file() const { return server_ / "korvel.lock.json"; }
  void save(std::vector<LockedPackage> entries) {
    SharedPackageLock lock;
    lock.packages = std::move(entries);
    // ASSERT leaves only this helper, not the calling test, and it compiles here because the
    // helper returns void.
    ASSERT_TRUE(save_lock(server_, lock));
  }
  LockedPackage first() {
    auto lock = load_lock(server_);
    // A function that returns a value cannot use ASSERT, so this records the failure and the next
    // line falls back to a default entry in place of reading an empty list.
    EXPECT_TRUE(lock && !lock->packages.empty());
    return lock && !lock->packages.empty() ? lock->packages.front() : LockedPackage{};
  }

  test::TempDir dir_;
  // Initialised from dir_, so it must stay declared after it. The folder itself is not created
  // here.
  fs::path server_ = dir_.path() / "srv";
};

TEST_F(LockOperations, InstallCreatesTheFileAndReinstallKeepsWhatWasResolvedAndConsented) {
  // There is no server folder yet, so the install has to create both the folder and the file.
  ASSERT_TRUE(install_package(server_, "korvel://acme/a", UpdatePinned{"1.0.0"}, false));
  auto fresh = first();
  EXPECT_EQ(fresh.mode, UpdateMode(UpdatePinned{"1.0.0"}));
  // The last argument of install_package becomes the enabled flag, and a new entry starts without
  // trust.
  EXPECT_FALSE(fresh.enabled || fresh.trusted || fresh.installed_as_requirement);
  EXPECT_FALSE(fresh.last_resolved_version || fresh.integrity || fresh.consented_permissions);

  LockedPackage held = entry("korvel://acme/a");
  held.last_resolved_version = "1.0.0";
  held.integrity = "";
  held.trusted = true;
  held.consented_permissions = script::package::PackagePermissions{};
  held.consented_permissions->net = {"example.org"};
  held.enabled = false;
  held.installed_as_requirement = true;
  // The entry sits between two others so that a reinstall which removed and appended it would show
  // up as a changed order.
  save({entry("korvel://acme/z"), held, entry("korvel://acme/b")});

  ASSERT_TRUE(install_package(server_, "korvel://acme/a", UpdateAuto{}, true));
  EXPECT_THAT(specifiers(server_), ElementsAre("korvel://acme/z", "korvel://acme/a", "korvel://acme/b"));
  auto lock = load_lock(server_);
  ASSERT_TRUE(lock);
  // A reinstall sets the mode and the enabled flag from its arguments and clears the requirement
  // mark, since the user has now asked for the package directly. Resolved version, integrity,
  // trust and consent must survive it.
  LockedPackage expected = held;
  expected.mode = UpdateAuto{};
  expected.enabled = true;
  expected.installed_as_requirement = false;
  EXPECT_EQ(lock->packages[1], expected);

  // A specifier that the lock does not hold yet goes to the end.
  ASSERT_TRUE(install_package(server_, "korvel://acme/c", UpdateAuto{}, true));
  EXPECT_THAT(specifiers(server_),
              ElementsAre("korvel://acme/z", "korvel://acme/a", "korvel://acme/b", "korvel://acme/c"));
}

TEST_F(LockOperations, UninstallRemovesEveryEntryOfTheSpecifierAndWritesNothingWhenAbsent) {
  // Removing from a lock that does not exist succeeds, because the wanted state already holds.
  ASSERT_TRUE(uninstall_package(server_, "korvel://acme/a"));
  EXPECT_FALSE(fs::exists(server_)) << "uninstalling from no lock created its folder";

  // The specifier stands at positions 0 and 2, so removing just the first match would leave one
  // behind.
  save({entry("korvel://acme/a"), entry("korvel://acme/b"), entry("korvel://acme/a"), entry("korvel://acme/c")});
  ASSERT_TRUE(uninstall_package(server_, "korvel://acme/a"));
  EXPECT_THAT(specifiers(server_), ElementsAre("korvel://acme/b", "korvel://acme/c"));

  const auto before = fs::last_write_time(lock_file());
  const std::string text = test::read_text_file(lock_file());
  // Moving the write time back an hour makes a rewrite visible even if it produced the same bytes
  // within one tick of the file clock.
  fs::last_write_time(lock_file(), before - std::chrono::hours(1));
  // "ACME" is not "acme", so this matches nothing and has to succeed without writing.
  ASSERT_TRUE(uninstall_package(server_, "korvel://ACME/b"));
  EXPECT_EQ(test::read_text_file(lock_file()), text);
  EXPECT_EQ(fs::last_write_time(lock_file()), before - std::chrono::hours(1)) << "the file was written";
}

TEST_F(LockOperations, EnableTrustAndConsentChangeTheFirstEntryOnly) {
  script::package::PackagePermissions consent;
  consent.net = {"example.org"};
  // The entries start with this consent, which differs from the one being recorded; otherwise the
  // "consent" row would look changed before its operation ran.
  script::package::PackagePermissions narrower;
  narrower.korvel.session_echo = true;
  // Pairs an operation with a test for its effect. The test must be false for a freshly seeded
  // entry, or the check that the other entries are untouched would fail.
  struct Row {
    const char* name;
    std::function<Status(std::string_view)> op;
    std::function<bool(const LockedPackage&)> changed;
  };
  const Row rows[] = {
      {"disable", [&](std::string_view s) { return set_enabled(server_, s, false); },
       [](const LockedPackage& e) { return !e.enabled; }},
      {"trust", [&](std::string_view s) { return set_trusted(server_, s, true); },
       [](const LockedPackage& e) { return e.trusted; }},
      {"consent", [&](std::string_view s) { return record_consent(server_, s, consent); },
       [&](const LockedPackage& e) { return e.consented_permissions == consent; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LockedPackage consented = entry("korvel://acme/a");
    consented.consented_permissions = narrower;
    // Two identical entries follow a different package, so "first" means the first match at index
    // 1 and not the front of the list.
    save({entry("korvel://acme/z"), consented, consented});

    // Specifiers are compared byte for byte: letter case is another package.
    const std::string text = test::read_text_file(lock_file());
    // Unlike uninstalling, changing a package that is not there is an error, and it repeats the
    // specifier as it was asked for.
    auto missing = row.op("korvel://Acme/a");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "package korvel://Acme/a is not installed");
    EXPECT_EQ(test::read_text_file(lock_file()), text);

    ASSERT_TRUE(row.op("korvel://acme/a"));
    auto lock = load_lock(server_);
    ASSERT_TRUE(lock);
    EXPECT_FALSE(row.changed(lock->packages[0]));
    EXPECT_TRUE(row.changed(lock->packages[1]));
    EXPECT_FALSE(row.changed(lock->packages[2])) << "a second entry of the specifier changed too";
  }

  // The inverses, and a consent that replaces the earlier one whole.
  ASSERT_TRUE(set_enabled(server_, "korvel://acme/a", true));
  ASSERT_TRUE(set_trusted(server_, "korvel://acme/a", false));
  // The entry still holds the consent of the last row, with its host. A merge would keep that host
  // next to the session permission, and the comparison at the end would fail.
  ASSERT_TRUE(record_consent(server_, "korvel://acme/a", narrower));
  auto lock = load_lock(server_);
  ASSERT_TRUE(lock);
  EXPECT_TRUE(lock->packages[1].enabled);
  EXPECT_FALSE(lock->packages[1].trusted);
  EXPECT_EQ(lock->packages[1].consented_permissions, narrower);
}

TEST_F(LockOperations, NoOperationWritesOverAMissingOrMalformedLock) {
  // A missing lock file reads as an empty lock, so the error is "not installed" and not a failed
  // read, and no file appears.
  auto not_installed = set_enabled(server_, "korvel://acme/a", true);
  ASSERT_FALSE(not_installed);
  EXPECT_EQ(not_installed.error().message(), "package korvel://acme/a is not installed");
  EXPECT_FALSE(fs::exists(lock_file()));

  fs::create_directories(server_);
  // A file with only white space is not taken for an empty lock; it is malformed like any other
  // text that is not JSON.
  test::write_text_file(lock_file(), "  \n");
  // Wrapping each call as a function without arguments lets one loop check them all. The test's
  // locals are captured by reference, so the list must not outlive the test.
  const std::vector<std::function<Status()>> ops = {
      [&] { return install_package(server_, "korvel://acme/a", UpdateAuto{}, true); },
      [&] { return uninstall_package(server_, "korvel://acme/a"); },
      [&] { return set_enabled(server_, "korvel://acme/a", true); },
      [&] { return set_trusted(server_, "korvel://acme/a", true); },
      [&] { return record_consent(server_, "korvel://acme/a", {}); },
      [&]() -> Status {
        // Reconciling returns a list on success, so its result is reduced to a plain status to fit
        // the others.
        auto r = reconcile_local_installs(server_, "nick");
        if (!r) return std::unexpected(r.error());
        return {};
      },
  };
  for (const auto& op : ops) {
    auto st = op();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "Failed to parse " + lock_file().string());
    // The bytes must be the same after each operation, which also gives the next one the same
    // malformed file.
    EXPECT_EQ(test::read_text_file(lock_file()), "  \n");
  }
}

TEST_F(LockOperations, ReconcileFollowsThePackagesFolderAndTheSignIn) {
  // Empty folders are enough: an entry is kept or moved because its folder exists, without a
  // manifest inside.
  fs::create_directories(server_ / "packages" / "kept");
  fs::create_directories(server_ / "packages" / "taken");
  LockedPackage kept = entry("korvel://local/kept");
  // These three values make the entry differ from a default one, so the comparison after the move
  // shows whether they came along.
  kept.mode = UpdatePinned{"0.1.0"};
  kept.trusted = true;
  kept.enabled = false;
  const std::vector<LockedPackage> start = {entry("korvel://local/gone"),   kept,
                                            entry("korvel://local/"),       entry("korvel://acme/x"),
                                            entry("korvel://local/taken"),  entry("korvel://nick/taken"),
                                            entry("korvel://locally/kept")};

  struct Row {
    const char* name;
    std::optional<std::string> nickname;
    std::vector<std::string> changed;
    std::vector<std::string> after;
  };
  // Signed out, only the entry without a folder is dropped. Signed in, local/kept becomes
  // nick/kept at the end of the list, while local/taken is just removed because nick/taken is
  // already there. The changed list holds the old names, in file order.
  const Row rows[] = {
      {"signed out",
       std::nullopt,
       {"korvel://local/gone"},
       {"korvel://local/kept", "korvel://local/", "korvel://acme/x", "korvel://local/taken", "korvel://nick/taken",
        "korvel://locally/kept"}},
      {"signed in",
       "nick",
       {"korvel://local/gone", "korvel://local/kept", "korvel://local/taken"},
       {"korvel://local/", "korvel://acme/x", "korvel://nick/taken", "korvel://locally/kept",
        "korvel://nick/kept"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row starts from the same entries; otherwise the second would see what the first had
    // left.
    save(start);
    auto changed = reconcile_local_installs(server_, row.nickname);
    ASSERT_TRUE(changed) << changed.error().full();
    EXPECT_EQ(*changed, row.changed);
    EXPECT_EQ(specifiers(server_), row.after);
  }
  // The moved entry is the whole entry under its new name.
  auto lock = load_lock(server_);
  // This reads the file left by the last row, so "signed in" has to stay last in the table.
  ASSERT_TRUE(lock);
  LockedPackage moved = kept;
  moved.specifier = "korvel://nick/kept";
  EXPECT_EQ(lock->packages.back(), moved);

  // Nothing left to change: the file is not written.
  const auto stamp = fs::last_write_time(lock_file()) - std::chrono::hours(1);
  fs::last_write_time(lock_file(), stamp);
  // After the move no local entry with a folder remains, so a second run finds nothing to do. The
  // write time set above proves that it did not save an identical file.
  auto again = reconcile_local_installs(server_, std::string("nick"));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
  EXPECT_EQ(fs::last_write_time(lock_file()), stamp);
}

}  // namespace
}  // namespace korvel::package_plan
