/*
 * Checks how a package's isolate and storage folders are named, which file permissions it is
 * granted, and which of its folders a cleanup deletes. The slug tests and the permission table
 * work on plain strings and never touch the disk, while the SandboxFolders tests build real
 * folders under a temporary home. There, folder paths come from the same slug-based helpers that
 * creation and pruning use, so a test can look for exactly the folder it made. Pruning weighs
 * three sources against the folders on disk: the caller's running isolates, the parsed lock, and
 * the leases held in LiveSandboxes.
 */
#include "core/package_plan/sandbox.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/sha256.h"
#include "support/temp_home.h"

namespace korvel::package_plan {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_text_file;

// Keeps the first 32 hex digits of the digest, which is 16 bytes of hash.
std::string hash16(std::string_view joined) { return sha256_hex(joined).substr(0, 32); }

TEST(SandboxSlugs, JoinAReadablePartAndAHashOfTheRawParts) {
  using namespace std::string_view_literals;
  // The sv suffix matters: the parts are joined with a NUL, and a view built from a plain char
  // pointer would end at "acme".
  EXPECT_EQ(sandbox_storage_slug("acme", "weather"), "acme-weather-" + hash16("acme\0weather"sv));
  // The literal is split before "1.2.0" because "\01" would be read as a single octal escape
  // instead of a NUL followed by the digit 1.
  EXPECT_EQ(isolate_slug("acme", "weather", "1.2.0"), "acme-weather-1.2.0-" + hash16("acme\0weather\0"
                                                                                     "1.2.0"sv));
  EXPECT_EQ(slug_hash({"acme", "weather"}), hash16("acme\0weather"sv));
  // The space becomes '_' in the readable part alone; the hash still covers the raw "x y".
  EXPECT_EQ(sandbox_storage_slug("acme", "x y"), "acme-x_y-" + hash16("acme\0x y"sv));
  // The slash is replaced, so the name stays one path component and the dots in "../up" cannot
  // climb out of the folder.
  EXPECT_EQ(sandbox_storage_slug("acme", "../up").substr(0, 10), "acme-.._up");
  // One '_' per character, not per byte.
  EXPECT_EQ(slug_readable_part("caf\xc3\xa9/\xe2\x82\xac"), "caf___");

  EXPECT_NE(sandbox_storage_slug("Acme", "tools"), sandbox_storage_slug("acme", "tools"));
  // The hashes differ by themselves, so the two folders stay apart even on a file system that
  // ignores case.
  EXPECT_NE(slug_hash({"Acme", "tools"}), slug_hash({"acme", "tools"}));

  const std::string long_name(100, 'n');
  const std::string slug = sandbox_storage_slug("acme", long_name);
  // The cut to 80 applies to the joined readable part, here 105 characters, while the hash sees
  // the full name. That gives 80 + 1 + 32 = 113.
  EXPECT_EQ(slug, ("acme-" + long_name).substr(0, 80) + "-" + slug_hash({"acme", long_name}));
  EXPECT_EQ(slug.size(), 113u);
  // Malformed UTF-8: if a lead byte swallowed the two bytes after it, 90 bytes would give 30
  // characters and never reach the cap of 80.
  EXPECT_EQ(slug_readable_part(std::string(90, '\xe9')).size(), 80u);
}

TEST(SandboxPermissions, ExpandsDataGrantsAndDropsEscapes) {
  const fs::path data = "/srv/korvel/mud/.isolate-storage/acme-weather-x/data";
  struct Row {
    const char* entry;
    const char* granted;  // nullptr: dropped
  };
  // "$DATA" is expanded when it is the whole entry or is followed by a slash or backslash, so
  // "$DATABASE" and the lower-case "$data/x" pass through unchanged. A ".." counts as an escape
  // when it is a whole component: "a..b" is kept, "$DATA\.." is dropped. An empty entry comes back
  // as an empty string, which is not the same as dropped.
  const Row rows[] = {
      {"$DATA", "/srv/korvel/mud/.isolate-storage/acme-weather-x/data"},
      {"$DATA/", "/srv/korvel/mud/.isolate-storage/acme-weather-x/data"},
      {"$DATA\\", "/srv/korvel/mud/.isolate-storage/acme-weather-x/data"},
      {"$DATA/cache/x", "/srv/korvel/mud/.isolate-storage/acme-weather-x/data/cache/x"},
      {"$DATA//logs", "/srv/korvel/mud/.isolate-storage/acme-weather-x/data/logs"},
      {"$DATA/a..b", "/srv/korvel/mud/.isolate-storage/acme-weather-x/data/a..b"},
      {"$DATA/../secret", nullptr},
      {"$DATA/a/../../b", nullptr},
      {"$DATA\\..", nullptr},
      {"$data/x", "$data/x"},
      {"$DATABASE", "$DATABASE"},
      {"DATA/x", "DATA/x"},
      {"/tmp", "/tmp"},
      {"", ""},
  };
  for (const auto& row : rows) {
    const auto granted = expand_data_grant(row.entry, data);
    EXPECT_EQ(granted, row.granted ? std::optional<std::string>(row.granted) : std::nullopt) << row.entry;
  }

  script::package::PackagePermissions p;
  p.net = {"api.example:443"};
  // The sole read entry is dropped, which must leave allow_read unset instead of set to an empty
  // list. In the write list the dropped entry disappears and the others keep their order.
  p.read = {"$DATA/.."};
  p.write = {"$DATA/../x", "$DATA/out", "/tmp"};
  const auto options = sandbox_permission_options(p, data);
  EXPECT_EQ(options.allow_net, (std::vector<std::string>{"api.example:443"}));
  EXPECT_FALSE(options.allow_read);
  EXPECT_EQ(options.allow_write, (std::vector<std::string>{data.string() + "/out", "/tmp"}));
  EXPECT_FALSE(options.allow_env);
}

class SandboxFolders : public ::testing::Test {
 protected:
  fs::path server() const { return home_.path() / "mud"; }
  fs::path isolate(std::string_view owner, std::string_view name, std::string_view version) const {
    return isolate_dir(server(), owner, name, version);
  }
  fs::path storage(std::string_view owner, std::string_view name) const {
    return sandbox_storage_root(server(), owner, name);
  }
  // Puts a file below the folder, so a deletion has to be recursive and a survivor can be shown to
  // have kept its contents.
  void make(const fs::path& dir) const { write_text_file(dir / "data" / "kept.txt", "x"); }

  TempDir home_;
};

TEST_F(SandboxFolders, CreatesThePrivateDataFolderInsideTheServerFolder) {
  auto data = create_sandbox_data_dir(server(), "acme", "weather");
  ASSERT_TRUE(data) << data.error().full();
  EXPECT_EQ(*data, storage("acme", "weather") / "data");
  // All three levels must be private to the owner; the mask strips the file-type bits from st_mode
  // before the comparison.
  for (const auto& dir : {server() / ".isolate-storage", storage("acme", "weather"), *data}) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
  }

  // A storage folder that is a link to elsewhere is refused, and nothing is made there.
  TempDir elsewhere;
  // The real folder has to go first, since a link cannot be created over it. Afterwards both the
  // storage folder and the slug folder inside it are links that resolve to existing directories,
  // so a check that merely follows links would accept them.
  fs::remove_all(server() / ".isolate-storage");
  fs::create_directory_symlink(elsewhere.path(), server() / ".isolate-storage");
  fs::create_directories(elsewhere.path() / "x");
  fs::create_directory_symlink(elsewhere.path() / "x", elsewhere.path() / sandbox_storage_slug("acme", "tools"));
  auto planted = create_sandbox_data_dir(server(), "acme", "tools");
  EXPECT_FALSE(planted);
}

TEST_F(SandboxFolders, PruneKeepsWhatTheLockAndTheRunningIsolatesName) {
  make(isolate("acme", "weather", "1.2.0"));  // last resolved
  make(isolate("acme", "weather", "1.1.0"));  // stale version
  make(isolate("acme", "pinned", "0.3.0"));   // pinned version
  make(isolate("acme", "running", "2.0.0"));  // running, not in the lock
  make(storage("acme", "weather"));
  make(storage("acme", "disabled"));  // disabled: kept
  make(storage("acme", "gone"));      // uninstalled: deleted
  make(storage("acme", "running"));
  write_text_file(server() / ".isolates" / "note.txt", "files stay");

  // The lock keeps an isolate through last_resolved_version or through the version inside a pinned
  // mode. The last entry is no usable specifier: it must neither fail the parse nor keep weather
  // 1.1.0 alive through its "1.1.0".
  auto lock = parse_lock(R"({"packages": [
    {"specifier": "korvel://acme/weather", "last_resolved_version": "1.2.0"},
    {"specifier": "korvel://acme/pinned", "mode": {"version": "0.3.0", "mode": "pinned"}},
    {"specifier": "korvel://acme/disabled", "enabled": false},
    ["not a specifier", {"mode": "auto"}, "1.1.0"]
  ]})");
  ASSERT_TRUE(lock) << lock.error().message();
  LiveSandboxes live;
  // Storage has no version in its path, so weather's data survives although its 1.1.0 isolate
  // goes. The running package is kept by the second argument alone.
  prune_sandbox_folders(server(), {{"acme", "running", "2.0.0"}}, lock, live);

  EXPECT_TRUE(fs::exists(isolate("acme", "weather", "1.2.0")));
  EXPECT_FALSE(fs::exists(isolate("acme", "weather", "1.1.0")));
  EXPECT_TRUE(fs::exists(isolate("acme", "pinned", "0.3.0")));
  EXPECT_TRUE(fs::exists(isolate("acme", "running", "2.0.0")));
  EXPECT_TRUE(fs::exists(storage("acme", "weather") / "data" / "kept.txt"));
  EXPECT_TRUE(fs::exists(storage("acme", "disabled")));
  EXPECT_FALSE(fs::exists(storage("acme", "gone")));
  EXPECT_TRUE(fs::exists(storage("acme", "running")));
  EXPECT_TRUE(fs::exists(server() / ".isolates" / "note.txt"));
}

TEST_F(SandboxFolders, PruneDeletesNothingWhenTheLockCannotBeRead) {
  make(storage("acme", "weather"));
  make(isolate("acme", "weather", "1.2.0"));
  LiveSandboxes live;
  // A failed lock must not be treated as an empty one, which would name nothing and let both
  // folders be deleted.
  prune_sandbox_folders(server(), {}, std::unexpected(Error("Failed to parse korvel.lock.json")), live);
  EXPECT_TRUE(fs::exists(storage("acme", "weather") / "data" / "kept.txt"));
  EXPECT_TRUE(fs::exists(isolate("acme", "weather", "1.2.0")));
}

TEST_F(SandboxFolders, PruneSparesWhatAnotherSessionOfTheServerRuns) {
  LiveSandboxes live;
  // The lease lasts as long as the returned object, so it has to be kept in a variable. With an
  // empty lock and no running isolates passed below, it is all that protects the two folders.
  auto other = live.hold(server(), {{"acme", "extra", "1.0.0"}});
  make(storage("acme", "extra"));
  make(isolate("acme", "extra", "1.0.0"));
  prune_sandbox_folders(server(), {}, SharedPackageLock{}, live);
  EXPECT_TRUE(fs::exists(storage("acme", "extra")));
  EXPECT_TRUE(fs::exists(isolate("acme", "extra", "1.0.0")));

  // Leases of another server's folder do not count here, and a released lease no longer counts.
  auto unrelated = live.hold(home_.path() / "other", {{"acme", "extra", "1.0.0"}});
  { auto moved = std::move(other); }
  // Moving the lease into a block-local variable ended it at the closing brace. The unrelated
  // lease is still held for the same package and version, so the deletion shows that leases are
  // matched by server folder too.
  prune_sandbox_folders(server(), {}, SharedPackageLock{}, live);
  EXPECT_FALSE(fs::exists(storage("acme", "extra")));
  EXPECT_FALSE(fs::exists(isolate("acme", "extra", "1.0.0")));
}

}  // namespace
}  // namespace korvel::package_plan
