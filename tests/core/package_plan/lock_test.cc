/*
 * Checks the lock file itself: how its text is parsed and written, how it is loaded and saved in a
 * server folder, and how it stands up to several writers or a killed one. Parsing and serializing
 * are tested on strings first, and a round trip ties the two together. The later tests go through
 * load_lock, save_lock and update_lock on a real folder. They hold to one rule: a reader finds
 * either a complete lock or, where there is no file, an empty one, and a failed update leaves the
 * text as it was.
 */
#include "core/package_plan/lock.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace korvel::package_plan {
namespace {

// Builds an entry for the tests that save. The arguments left out give an entry that has not been
// resolved and updates automatically.
LockedPackage locked(std::string specifier, std::optional<std::string> last = std::nullopt,
                     std::optional<std::string> integrity = std::nullopt, UpdateMode mode = UpdateAuto{}) {
  LockedPackage e;
  e.specifier = std::move(specifier);
  e.mode = std::move(mode);
  e.last_resolved_version = std::move(last);
  e.integrity = std::move(integrity);
  return e;
}

using ::testing::HasSubstr;

TEST(PackageLock, ReadsEntriesWithTheirDefaults) {
  // The third entry is an array whose items are taken by position: specifier, mode, last resolved
  // version. The fields after them get their defaults. The unknown keys "other", "x" and "y" are
  // skipped at their three levels.
  auto lock = parse_lock(R"({"other": 1, "packages": [
    {"specifier": "korvel://acme/a"},
    {"specifier": "korvel://acme/b", "mode": {"version": "1.2.0", "mode": "pinned", "x": 1},
     "last_resolved_version": null, "integrity": "", "trusted": true,
     "consented_permissions": {"net": ["h"]}, "enabled": false, "installed_as_requirement": true, "y": []},
    ["korvel://acme/c", {"mode": "auto"}, "1.0.0"]
  ]})");
  ASSERT_TRUE(lock) << lock.error().message();
  ASSERT_EQ(lock->packages.size(), 3u);
  const auto& a = lock->packages[0];
  EXPECT_EQ(a.mode, UpdateMode(UpdateAuto{}));
  EXPECT_TRUE(a.enabled);
  EXPECT_FALSE(a.trusted || a.installed_as_requirement || a.last_resolved_version || a.integrity ||
               a.consented_permissions);
  const auto& b = lock->packages[1];
  EXPECT_EQ(b.mode, UpdateMode(UpdatePinned{"1.2.0"}));
  // An explicit null reads the same as a key that is not there.
  EXPECT_FALSE(b.last_resolved_version);
  EXPECT_EQ(b.integrity, std::optional<std::string>(""));
  EXPECT_TRUE(b.trusted && b.installed_as_requirement && !b.enabled);
  ASSERT_TRUE(b.consented_permissions);
  EXPECT_EQ(b.consented_permissions->net, (std::vector<std::string>{"h"}));
  EXPECT_EQ(lock->packages[2].last_resolved_version, std::optional<std::string>("1.0.0"));

  // Without a "packages" key the lock is empty, whereas an entry without a "specifier" is refused.
  auto empty = parse_lock("{}");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->packages.empty());
}

TEST(PackageLock, RefusesMalformedEntriesWithAPosition) {
  struct Row {
    const char* text;
    const char* message;
  };
  // Unknown keys are tolerated, but a known key given twice is an error and no value silently
  // wins. Mode names are matched by exact case, so "Auto" is unknown. Null is refused for
  // "enabled", although an optional field accepts it.
  const Row rows[] = {
      {R"({"packages": [{}]})", "missing field `specifier`"},
      {R"({"packages": [], "packages": []})", "duplicate field `packages`"},
      {R"({"packages": [{"specifier": "a", "trusted": true, "trusted": false}]})", "duplicate field `trusted`"},
      {R"({"packages": [{"specifier": "a", "mode": {"mode": "Auto"}}]})", "unknown variant"},
      {R"({"packages": [{"specifier": "a", "mode": {"mode": "pinned"}}]})", "missing field `version`"},
      {R"({"packages": [{"specifier": "a", "mode": {"version": "1"}}]})", "missing field `mode`"},
      {R"({"packages": [{"specifier": "a", "mode": "auto"}]})", "invalid type"},
      {R"({"packages": [{"specifier": "a", "enabled": 1}]})", "invalid type"},
      {R"({"packages": [{"specifier": "a", "enabled": null}]})", "invalid type"},
      {R"({"packages": []} [])", "trailing characters"},
  };
  for (const auto& row : rows) {
    auto lock = parse_lock(row.text);
    ASSERT_FALSE(lock) << row.text;
    EXPECT_THAT(lock.error().message(), HasSubstr(row.message)) << row.text;
    // The message must also say where in the text the fault lies, because the file can be edited
    // by hand.
    EXPECT_THAT(lock.error().message(), HasSubstr(" at line ")) << row.text;
  }
}

TEST(PackageLock, LoadsFromTheServerFolder) {
  test::TempDir dir;
  auto missing = load_lock(dir.path());
  // No file means nothing is installed yet, so loading succeeds with an empty list.
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->packages.empty());

  // This is well-formed JSON with a number where the specifier needs a string, so the fault is one
  // of type and not of syntax.
  test::write_text_file(dir.path() / "korvel.lock.json", R"({"packages": [{"specifier": 5}]})");
  auto bad = load_lock(dir.path());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "Failed to parse " + (dir.path() / "korvel.lock.json").string());
  // The outer message names only the file; the parser's detail has to remain reachable as the
  // cause.
  ASSERT_NE(bad.error().cause(), nullptr);

  // The byte 0xFF cannot occur in UTF-8, so the load already fails while reading the text, with a
  // different message from a parse failure.
  test::write_text_file(dir.path() / "korvel.lock.json", "{\"packages\": [{\"specifier\": \"\xff\"}]}");
  auto latin = load_lock(dir.path());
  ASSERT_FALSE(latin);
  EXPECT_THAT(latin.error().message(), ::testing::StartsWith("Failed to read "));
}


TEST(PackageLock, WritesTheFileLayout) {
  SharedPackageLock empty;
  // An empty list stays on one line, and the text ends without a line break.
  EXPECT_EQ(serialize_lock(empty), "{\n  \"packages\": []\n}");

  SharedPackageLock lock;
  // This entry keeps its defaults, which shows that unset optional fields are left out while the
  // three flags are written even at their default values.
  LockedPackage a;
  a.specifier = "korvel://acme/a";
  LockedPackage b;
  b.specifier = "korvel://acme/b";
  b.mode = UpdatePinned{"1.2.0"};
  b.last_resolved_version = "1.2.0";
  b.integrity = "";
  b.trusted = true;
  b.consented_permissions = script::package::PackagePermissions{};
  b.consented_permissions->net = {"example.org"};
  // The flag is written as a word in a list, "session": ["echo"], and must come back as the same
  // flag.
  b.consented_permissions->korvel.session_echo = true;
  b.enabled = false;
  lock.packages = {a, b};
  auto text = serialize_lock(lock);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({
  "packages": [
    {
      "specifier": "korvel://acme/a",
      "mode": {
        "mode": "auto"
      },
      "trusted": false,
      "enabled": true,
      "installed_as_requirement": false
    },
    {
      "specifier": "korvel://acme/b",
      "mode": {
        "mode": "pinned",
        "version": "1.2.0"
      },
      "last_resolved_version": "1.2.0",
      "integrity": "",
      "trusted": true,
      "consented_permissions": {
        "net": [
          "example.org"
        ],
        "korvel": {
          "session": [
            "echo"
          ]
        }
      },
      "enabled": false,
      "installed_as_requirement": false
    }
  ]
})");
  // Parsing the text must give equal entries, so a field that was written but not read back would
  // be caught here.
  auto back = parse_lock(*text);
  ASSERT_TRUE(back) << back.error().full();
  EXPECT_EQ(back->packages, lock.packages);
}

TEST(PackageLock, SavesIntoANewServerFolderAndUpsertsBySpecifier) {
  test::TempDir dir;
  const auto server = dir.path() / "srv";
  SharedPackageLock lock;
  lock.upsert(locked("korvel://acme/a"));
  lock.upsert(locked("korvel://acme/b"));
  lock.upsert(locked("korvel://acme/a", "2.0.0"));
  ASSERT_EQ(lock.packages.size(), 2u);
  EXPECT_EQ(lock.packages[0].last_resolved_version, std::optional<std::string>("2.0.0"));
  // The "srv" folder does not exist yet, so saving has to create it.
  ASSERT_TRUE(save_lock(server, lock));
  auto read = load_lock(server);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->packages, lock.packages);

  // A malformed file is never written over by an update.
  test::write_text_file(server / "korvel.lock.json", "{");
  auto st = update_lock(server, [](SharedPackageLock& l) {
    l.upsert(locked("korvel://acme/c"));
    return true;
  });
  ASSERT_FALSE(st);
  EXPECT_THAT(st.error().message(), ::testing::StartsWith("Failed to parse "));
  // The single brace is still there, so the user can repair the file; starting over from an empty
  // lock would have discarded it.
  EXPECT_EQ(test::read_text_file(server / "korvel.lock.json"), "{");
}

// Sessions of one server record their resolutions at the same time: each
// read-change-write waits for the one before, so no entry is lost.
TEST(PackageLock, OverlappingUpdatesOfOneFileKeepEveryChange) {
  test::TempDir dir;
  constexpr int kWriters = 8;
  constexpr int kEach = 10;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    // The index w is captured by value because the loop changes it while the threads run. The
    // folder is captured by reference, which holds because all threads are joined before it goes
    // away.
    writers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) {
        auto st = update_lock(dir.path(), [&](SharedPackageLock& lock) {
          // Each writer and step gives its own specifier, from w0/p0 to w7/p9, so no upsert
          // replaces another's entry.
          lock.upsert(locked(fmt::format("korvel://w{}/p{}", w, i)));
          return true;
        });
        EXPECT_TRUE(st) << st.error().full();
      }
    });
  }
  // The count is only meaningful once every writer has finished.
  for (auto& t : writers) t.join();
  auto lock = load_lock(dir.path());
  ASSERT_TRUE(lock);
  // 8 writers with 10 entries each give 80. Two updates that read the same old file would lose one
  // entry, and the count would fall short.
  EXPECT_EQ(lock->packages.size(), std::size_t{kWriters * kEach});
}

// A writer killed at any moment leaves a lock that reads: the old one or
// the new one, never a torn one.
TEST(PackageLock, AWriterKilledMidWriteLeavesAReadableLock) {
  test::TempDir dir;
  SharedPackageLock big;
  // With 200 characters of integrity in each of 2000 entries the file exceeds 400 kB, so a write
  // takes long enough for the kill to land inside it.
  for (int i = 0; i < 2000; ++i) {
    big.packages.push_back(locked(fmt::format("korvel://owner/package-{}", i), "1.0.0", std::string(200, 'x')));
  }
  // A complete file must exist before the first fork, as the child may be killed before it
  // finishes any write.
  ASSERT_TRUE(save_lock(dir.path(), big));
  for (int round = 0; round < 5; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child has no way out of this loop, so it cannot return into the test runner and run
      // the remaining tests a second time. It changes its own copy of the lock; the parent's stays
      // as it was.
      for (int n = 0;; ++n) {
        big.packages.front().last_resolved_version = std::to_string(n);
        (void)save_lock(dir.path(), big);
      }
    }
    // The waits are 20, 35, 50, 65 and 80 ms, so the kill falls at a different point of the
    // writing in each round.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 15 * round));
    // SIGKILL cannot be caught, so the writer gets no chance to clean up or finish.
    kill(child, SIGKILL);
    int status = 0;
    // Waiting for the child leaves no zombie and makes sure that it is gone before the file is
    // read.
    waitpid(child, &status, 0);
    auto lock = load_lock(dir.path());
    ASSERT_TRUE(lock) << lock.error().full();
    // Only the number of entries is compared: the first entry's version may be the original or any
    // number the child had reached.
    EXPECT_EQ(lock->packages.size(), big.packages.size());
  }
}

}  // namespace
}  // namespace korvel::package_plan
