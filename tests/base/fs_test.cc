/*
 * Exercises the file helpers on a real file system: atomic replacement, capped reads, the sweeps
 * of leftover temporaries and the setting aside of files that do not load. Each test works in a
 * temporary directory of its own, so none depends on what another left behind. Files are made
 * older by setting their modification time back an hour, which lets the sweep tests run without
 * waiting. Most checks look at what is on disk afterwards as well as at the returned result.
 */
#include "base/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace korvel {
namespace {

TEST(WriteFileAtomic, ReplacesWholeFileAndLeavesNoTemporaries) {
  test::TempDir dir;
  const auto path = dir.path() / "settings.json";
  // The first text is the longer one on purpose: a write over the old bytes without truncation
  // would leave "second and longer".
  ASSERT_TRUE(write_file_atomic(path, "first, and longer").has_value());
  ASSERT_TRUE(write_file_atomic(path, "second").has_value());
  EXPECT_EQ(test::read_text_file(path), "second");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  // A single entry means the temporary became the file; one left beside it would make two.
  EXPECT_EQ(entries, 1);
}

TEST(WriteFileAtomic, ModeOfNewAndExistingFiles) {
  test::TempDir dir;
  const auto secret = dir.path() / "secret";
  ASSERT_TRUE(write_file_atomic(secret, "x", 0600, true).has_value());
  struct stat st{};
  ASSERT_EQ(::stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const auto plain = dir.path() / "plain";
  ASSERT_TRUE(write_file_atomic(plain, "x").has_value());
  ::chmod(plain.c_str(), 0640);
  // No mode is passed this time. Renaming a temporary into place brings a new inode with it, so
  // 0640 survives only because the writer carries the old file's mode over.
  ASSERT_TRUE(write_file_atomic(plain, "y").has_value());
  ASSERT_EQ(::stat(plain.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(WriteFileAtomic, MissingDirectoryIsAnError) {
  test::TempDir dir;
  // The writer does not create missing parent folders; the system's error for the absent one comes
  // back as it is.
  auto r = write_file_atomic(dir.path() / "nope" / "file", "x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "No such file or directory (os error 2)");
}

TEST(ReadFileIfExists, MissingIsNoneOtherFailuresAreErrors) {
  test::TempDir dir;
  // The answer has two layers: the outer result tells whether the lookup worked, the inner
  // optional whether there was a file.
  auto missing = read_file_if_exists(dir.path() / "absent");
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());
  // A directory does exist, so it must not pass for a missing file; a caller would then carry on
  // as if nothing were there.
  auto directory = read_file_if_exists(dir.path());
  EXPECT_FALSE(directory.has_value());
}

// A FIFO must not hang the loader, /dev/zero must not exhaust memory, and a
// file past the cap is refused before it is read.
TEST(ReadFileIfExists, OnlyRegularFilesUpToTheCap) {
  test::TempDir dir;
  const auto fifo = dir.path() / "settings.json";
  // Nothing ever opens the writing end, so a plain blocking open for reading would wait here
  // forever.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto from_fifo = read_file_if_exists(fifo);
  ASSERT_FALSE(from_fifo.has_value());
  EXPECT_EQ(from_fifo.error().message(), "not a regular file");

  auto from_device = read_file_if_exists("/dev/zero");
  ASSERT_FALSE(from_device.has_value());
  EXPECT_EQ(from_device.error().message(), "not a regular file");

  const auto big = dir.path() / "big.json";
  {
    std::FILE* f = std::fopen(big.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // One byte past the cap: 64 MiB is 67108864 bytes, so the file claims 67108865 while taking up
    // almost no disk space.
    ASSERT_EQ(::ftruncate(::fileno(f), static_cast<off_t>(kMaxReadFileSize) + 1), 0);  // sparse
    std::fclose(f);
  }
  auto too_big = read_file_if_exists(big);
  ASSERT_FALSE(too_big.has_value());
  EXPECT_EQ(too_big.error().message(), "file is larger than the limit of 64 MiB");

  // Cutting off that one byte shows that the limit is inclusive: a file of exactly the cap is
  // still read whole.
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(kMaxReadFileSize)), 0);
  auto at_cap = read_file_if_exists(big);
  ASSERT_TRUE(at_cap.has_value()) << at_cap.error().full();
  EXPECT_EQ((*at_cap)->size(), kMaxReadFileSize);
}

// A symlinked configuration file stays a link, and its target takes the
// new text; a relative link resolves against the link's folder.
TEST(WriteFileAtomic, WritesThroughSymbolicLinks) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "dotfiles" / "korvel");
  const auto real = dir.path() / "dotfiles" / "korvel" / "settings.json";
  test::write_text_file(real, "old");
  ::chmod(real.c_str(), 0640);
  const auto hop = dir.path() / "dotfiles" / "current.json";
  // The target is relative and must be resolved from dotfiles/, where this link lies, giving
  // dotfiles/korvel/settings.json. Resolved from the folder of the first link it would name a file
  // that does not exist.
  std::filesystem::create_symlink("korvel/settings.json", hop);
  const auto link = dir.path() / "settings.json";
  // Two hops in all: settings.json leads by an absolute path to dotfiles/current.json, and that by
  // a relative one to the real file.
  std::filesystem::create_symlink(hop, link);

  ASSERT_TRUE(write_file_atomic(link, "new").has_value());
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_symlink(hop));
  EXPECT_EQ(test::read_text_file(real), "new");
  struct stat st{};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  // The mode kept is that of the file at the end of the chain, not that of a link.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A dangling link creates its target.
  const auto dangling = dir.path() / "scopes.json";
  std::filesystem::create_symlink(dir.path() / "dotfiles" / "scopes.json", dangling);
  ASSERT_TRUE(write_file_atomic(dangling, "made").has_value());
  EXPECT_EQ(test::read_text_file(dir.path() / "dotfiles" / "scopes.json"), "made");

  // Nothing but a regular file is replaced.
  const auto fifo = dir.path() / "fifo.json";
  // A rename would succeed here and quietly turn the FIFO into an ordinary file, so the writer has
  // to look at the type of what it replaces.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto onto_fifo = write_file_atomic(fifo, "x");
  ASSERT_FALSE(onto_fifo.has_value());
  EXPECT_EQ(onto_fifo.error().message(), "not a regular file");
  const auto loop = dir.path() / "loop.json";
  // The link points to itself, so following it never reaches a file; the writer must give up with
  // an error instead of going round.
  std::filesystem::create_symlink(loop, loop);
  EXPECT_FALSE(write_file_atomic(loop, "x").has_value());
}

// Saves killed between creating and renaming their temporary leave it
// behind; the next save of that file sweeps old ones away, leaves young ones
// (a save in progress) and other files' alone, and a taken name is skipped.
TEST(WriteFileAtomic, SweepsStaleTemporariesOfTheSameFile) {
  test::TempDir dir;
  const auto path = dir.path() / "settings.json";
  const auto make = [&](std::string name, bool old) {
    test::write_text_file(dir.path() / name, "partial");
    if (old) {
      // UTIME_OMIT leaves the access time alone; only the modification time moves, to 3600 seconds
      // ago.
      const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
      ::utimensat(AT_FDCWD, (dir.path() / name).c_str(), times, 0);
    }
  };
  // The suffixes run from 10000 to 1012b in hex (0x10000 + 299), all old, so one save has to clear
  // all 300 of them.
  for (int i = 0; i < 300; ++i) make(fmt::format("settings.json.{:x}.tmp", 0x10000 + i), true);
  // "abc" is a proper hex suffix, so its age alone protects this file. The next two are old enough
  // to go and are kept for their names.
  make("settings.json.abc.tmp", false);        // young: another save's
  make("map-scopes.json.1234abcd.tmp", true);  // another file's
  make("settings.json.notes.tmp", true);       // not a temporary name
  ASSERT_TRUE(write_file_atomic(path, "saved").has_value());
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename());
  // Directory iteration has no fixed order, so the names are sorted before they are compared with
  // the list.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"map-scopes.json.1234abcd.tmp", "settings.json",
                                            "settings.json.abc.tmp", "settings.json.notes.tmp"}));
}

// A save killed mid-write leaves its temporary behind (a 1 MB aliases
// file's, say) and the file may never be saved again: the sweep at start-up
// removes the old ones of every store in the home, in the forms the
// program's writers use, and nothing else.
TEST(RemoveStaleTemporariesUnder, RemovesOldTemporariesOfEveryStoreAndNothingElse) {
  test::TempDir home;
  const auto make = [&](const std::filesystem::path& rel, bool old) {
    std::filesystem::create_directories((home.path() / rel).parent_path());
    test::write_text_file(home.path() / rel, "partial");
    if (old) {
      // Same ageing as in the test above: the file now looks an hour old.
      const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
      ::utimensat(AT_FDCWD, (home.path() / rel).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
  };
  // One file to create below the home and its expected fate; the reason is printed when the check
  // fails.
  struct Case {
    const char* path;
    bool old;
    bool removed;
    const char* why;
  };
  // Each row that is kept breaks one condition for removal: the name has no temporary suffix, the
  // file is young, the suffix is not made of digits, or nothing is left before it. The
  // node_modules row is old and well named, so only the folder it lies in saves it.
  const Case cases[] = {
      {"srv/aliases/aliases.json.1a2b3c4d.tmp", true, true, "an atomic write's"},
      {"srv/aliases/aliases.json", true, false, "the file itself"},
      {"settings.json.f.tmp", true, true, "one hex digit, at the top"},
      {"srv/maps/area 1/rooms.json.00ab.tmp", true, true, "deep in the map store"},
      {"cache/patterns/db.bin.4242.3141592653.tmp", true, true, "pid and random number"},
      {"packages/.lock.json.9f.tmp", true, true, "hidden file's"},
      {"srv/triggers/triggers.json.abc.tmp", false, false, "young: a save in progress"},
      {"srv/notes.tmp", true, false, "no digits: not a temporary name"},
      {"srv/triggers/triggers.json.notes.tmp", true, false, "not digits"},
      {"srv/.123.tmp", true, false, "names no file"},
      {"packages/x/node_modules/y/z.js.1f.tmp", true, false, "installed code's own"},
  };
  for (const auto& c : cases) make(c.path, c.old);
  // A link out of the home is not followed.
  test::TempDir outside;
  test::write_text_file(outside.path() / "keep.json.ab.tmp", "x");
  const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
  ::utimensat(AT_FDCWD, (outside.path() / "keep.json.ab.tmp").c_str(), times, 0);
  // The file behind this link is old and named like a temporary, so it survives only if the walk
  // does not descend through the link.
  std::filesystem::create_directory_symlink(outside.path(), home.path() / "srv" / "linked");

  std::size_t expected = 0;
  for (const auto& c : cases) expected += c.removed ? 1 : 0;
  // Five rows are marked as removed. Comparing the count as well catches a removal that the table
  // does not list.
  EXPECT_EQ(remove_stale_temporaries_under(home.path()), expected);
  for (const auto& c : cases) {
    EXPECT_EQ(std::filesystem::exists(home.path() / c.path), !c.removed) << c.path << ": " << c.why;
  }
  EXPECT_TRUE(std::filesystem::exists(outside.path() / "keep.json.ab.tmp"));
  // A home that does not exist yet is no failure: there is nothing to sweep and the count is 0.
  EXPECT_EQ(remove_stale_temporaries_under(home.path() / "missing"), 0u);
}

TEST(KeepUnloadableFile, KeepsEveryBadCopyUnderAFreshName) {
  test::TempDir dir;
  const auto path = dir.path() / "settings.json";
  // Stands in for a loader: text that starts with "{" loads, and "broken 0" does not.
  const auto good = [](std::string_view text) { return text.starts_with("{"); };

  auto none = keep_unloadable_file(path, good);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value()) << "no file, nothing kept";
  test::write_text_file(path, "{ fine");
  none = keep_unloadable_file(path, good);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value()) << "a file that loads stays";

  const std::string suffixes[] = {".bad", ".bad.1", ".bad.2"};
  for (int i = 0; i < 3; ++i) {
    test::write_text_file(path, fmt::format("broken {}", i));
    // Each round writes a new bad file, because the one before was moved away. The first free name
    // is taken: .bad, then .bad.1, then .bad.2.
    auto kept = keep_unloadable_file(path, good);
    ASSERT_TRUE(kept.has_value()) << kept.error().full();
    ASSERT_TRUE(kept->has_value());
    EXPECT_EQ(**kept, dir.path() / ("settings.json" + suffixes[i]));
    // The file is moved, not copied, so the original name is free again.
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  // Read back only after all three rounds, so a later copy that overwrote an earlier one would
  // show.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(test::read_text_file(dir.path() / ("settings.json" + suffixes[i])), fmt::format("broken {}", i));
  }

  // Through a link, the target is kept beside itself and the link stays.
  const auto real = dir.path() / "real.json";
  test::write_text_file(real, "broken");
  const auto link = dir.path() / "linked.json";
  std::filesystem::create_symlink(real, link);
  auto kept = keep_unloadable_file(link, good);
  ASSERT_TRUE(kept.has_value() && kept->has_value());
  // The kept name comes from the target, real.json, and not from linked.json.
  EXPECT_EQ(**kept, dir.path() / "real.json.bad");
  // is_symlink looks at the link itself, so this holds whether or not its target is still there.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST(CheckPathComponent, Table) {
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {{"Aardwolf", true}, {"my server", true}, {".hidden", true}, {"", false}, {".", false},
               {"..", false},      {"a/b", false},      {"../x", false},   {"/", false}};
  // A name must be exactly one step down: empty, "." and ".." name no child, and a slash would add
  // further steps. A leading dot alone is fine.
  for (const auto& c : cases) EXPECT_EQ(check_path_component(c.name).has_value(), c.ok) << c.name;
  // The length is given because a plain C string would end at the NUL and be checked as just "a".
  EXPECT_FALSE(check_path_component(std::string_view("a\0b", 3)).has_value());
}

TEST(DisplayPath, ReplacesInvalidUtf8) {
  EXPECT_EQ(display_path(std::filesystem::path("/tmp/caf\xc3\xa9")), "/tmp/caf\xc3\xa9");
  // The byte 0xff can't occur in UTF-8 and becomes U+FFFD, the bytes EF BF BD; the "x" after it is
  // kept.
  EXPECT_EQ(display_path(std::filesystem::path("/tmp/\xff" "x")), "/tmp/\xEF\xBF\xBDx");
}

}  // namespace
}  // namespace korvel
