/*
 * Checks the on-disk package cache from both ends: how a name or hash becomes a path, and what
 * reading and writing under those paths accept. Path building comes first, because the later tests
 * plant files through it or beside it. The fixture gives each test its own temporary home with one
 * cache on top, so no state passes between tests. Reads report damaged or ill-formed content as
 * nothing there, while writes return an error with a message.
 */
#include "core/package_plan/package_cache.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/sha256.h"
#include "support/temp_home.h"

namespace korvel::package_plan {
namespace {

using test::TempDir;
using test::write_text_file;

// Gives the recorded form of a digest, prefix included, which is the form blob_path accepts.
std::string hash_of(std::string_view body) { return "sha256-" + sha256_hex(body); }

// The two folder names are bytes 0-1 and 2-3 of the whole hash text, prefix included, so
// "sha256-0a1b" gives "sh" and "a2". A piece that is too short, or whose cut would split a UTF-8
// character, becomes "00". In "abc\xc3\xa9" the first piece is "ab", but the second would end
// inside the two-byte character, so it falls back.
TEST(PackageCacheLayout, FansBlobsOutByTheHashTextAsRecorded) {
  struct Row {
    const char* hash;
    const char* first;
    const char* second;
  };
  const Row rows[] = {
      {"sha256-0a1b", "sh", "a2"},
      {"abcd", "ab", "cd"},
      {"abc", "ab", "00"},
      {"ab", "ab", "00"},
      {"a", "00", "00"},
      {"\xe2\x82\xac"
       "abc",
       "00", "00"},
      {"a\xc3\xa9z", "00", "00"},
      {"abc\xc3\xa9", "ab", "00"},
      {"abcde", "ab", "cd"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(blob_fanout(row.hash), (std::pair<std::string, std::string>{row.first, row.second})) << row.hash;
  }
}

TEST(PackageCacheLayout, BuildsPathsOnlyFromCheckedNames) {
  const PackageCache cache("/home/u");
  const std::string good = hash_of("x");
  // A well-formed hash starts with "sha256-", so the fan-out puts every such blob under sh/a2; the
  // digits do not spread them.
  EXPECT_EQ(*cache.blob_path(good), std::filesystem::path("/home/u/cache/packages/blobs/sh/a2") / good);
  // The version may hold dots and a plus sign, and ".json" is appended to it whole instead of
  // replacing what follows its last dot.
  EXPECT_EQ(*cache.meta_path({"acme", "weather"}, "1.2.0+b.1"),
            std::filesystem::path("/home/u/cache/packages/meta/acme/weather/1.2.0+b.1.json"));

  // blob_path is stricter than blob_fanout: "abcd" has a fan-out but gets no path. The last entry
  // has the right length of 64, yet ends in a NUL byte, so a check of length alone would let it
  // through.
  for (const std::string& bad : {std::string("abcd"), std::string("sha256-0a1b"), "SHA256-" + sha256_hex("x"),
                                 "sha256-" + std::string(64, 'A'), std::string("sha256-../../../../etc/passwd"),
                                 good + "/", "sha256-" + std::string(63, '0') + std::string(1, '\0')}) {
    auto path = cache.blob_path(bad);
    ASSERT_FALSE(path) << bad;
    EXPECT_THAT(path.error().message(), ::testing::HasSubstr("is not \"sha256-\" followed by 64 lower-case hex"));
  }
  struct Row {
    PackageKey key;
    const char* version;
    const char* named;
  };
  // One part is bad in each row, and the third column is the word the error must start with, so a
  // refusal for the wrong part fails the test. The name with a NUL is built with an explicit
  // length of 3; as a plain C string it would end at "w" and be a valid name.
  const Row refused[] = {
      {{"..", "weather"}, "1.0.0", "owner"},
      {{"acme", "a/b"}, "1.0.0", "name"},
      {{"acme", "a\\b"}, "1.0.0", "name"},
      {{"acme", "weather"}, "../../x", "version"},
      {{"acme", "weather"}, "1.0.0/../../x", "version"},
      {{"", "weather"}, "1.0.0", "owner"},
      {{"acme", std::string("w\0x", 3)}, "1.0.0", "name"},
      {{"acme", "weather"}, ".", "version"},
      {{"acme", "w\xc3\xa9"}, "1.0.0", "name"},
      {{".acme", "weather"}, "1.0.0", "owner"},
      {{"acme", ".git"}, "1.0.0", "name"},
  };
  for (const auto& row : refused) {
    auto path = cache.meta_path(row.key, row.version);
    ASSERT_FALSE(path) << row.key.owner << "/" << row.key.package << "@" << row.version;
    EXPECT_THAT(path.error().message(), ::testing::StartsWith(row.named));
  }
}

class PackageCacheTest : public ::testing::Test {
 protected:
  // Spells the record's path out by hand instead of asking meta_path, so the tests also pin down
  // where write_meta puts its file.
  std::filesystem::path meta(std::string_view owner, std::string_view name, std::string_view version) const {
    return cache_.root() / "meta" / std::string(owner) / std::string(name) / (std::string(version) + ".json");
  }
  // Plants bytes under a hash without the digest check that write_blob makes, which is how the
  // tests get a mismatched body into the cache. The hash must be well formed, since the path is
  // dereferenced unchecked.
  void put_blob(std::string_view hash, std::string_view bytes) const {
    write_text_file(*cache_.blob_path(hash), bytes);
  }

  TempDir home_;
  // Declared after home_ because its initialiser calls home_.path(), and members are built in
  // declaration order.
  PackageCache cache_{home_.path()};
};

TEST_F(PackageCacheTest, ReadsBlobsOnlyWhenTheyAreTheBodyTheirHashNames) {
  const std::string body = "export const x = 1;\n";
  const std::string hash = hash_of(body);
  EXPECT_FALSE(cache_.read_blob(hash));
  put_blob(hash, body);
  EXPECT_EQ(cache_.read_blob(hash), body);

  // A truncated body (a torn write, a damaged disk) reads as missing.
  put_blob(hash, body.substr(0, 10));
  EXPECT_FALSE(cache_.read_blob(hash));

  // The digest matches here, so the refusal comes from the text itself: byte E9 opens a three-byte
  // UTF-8 sequence that never continues. A body has to be valid UTF-8 as well as match its hash.
  const std::string latin1 = "caf\xe9";
  put_blob(hash_of(latin1), latin1);
  EXPECT_FALSE(cache_.read_blob(hash_of(latin1)));
}

TEST_F(PackageCacheTest, ReadsResolutionRecordsAsTheFormatSays) {
  const std::string h = hash_of("m");
  const std::string module = R"({"subpath":"index.ts","content_hash":")" + h + R"(","media_type":"ts","byte_size":1})";
  struct Row {
    std::string text;
    bool reads;
  };
  // In order: a full record, no version, no integrity, a repeated key, a manifest without a
  // version, a dependency without a range, a dependency without a resolved version, a module
  // without a content hash, and text after the closing brace. Of the incomplete ones, only the
  // missing range is tolerated.
  const Row rows[] = {
      {R"({"version":"1.0.0","integrity":"i","manifest":{"version":"1.0.0"},"modules":[)" + module + "]}", true},
      {R"({"integrity":"i","manifest":{"version":"1.0.0"},"modules":[]})", false},
      {R"({"version":"1.0.0","manifest":{"version":"1.0.0"},"modules":[]})", false},
      {R"({"version":"1.0.0","version":"1.0.0","integrity":"i","manifest":{"version":"1.0.0"},"modules":[]})", false},
      {R"({"version":"1.0.0","integrity":"i","manifest":{},"modules":[]})", false},
      {R"({"version":"1.0.0","integrity":"i","manifest":{"version":"1.0.0"},"modules":[],"dependencies":[{"owner_nickname":"a","name":"b","resolved_version":"1.0.0"}]})",
       true},
      {R"({"version":"1.0.0","integrity":"i","manifest":{"version":"1.0.0"},"modules":[],"dependencies":[{"owner_nickname":"a","name":"b","range":"^1"}]})",
       false},
      {R"({"version":"1.0.0","integrity":"i","manifest":{"version":"1.0.0"},"modules":[{"subpath":"a.ts"}]})", false},
      {R"({"version":"1.0.0","integrity":"i","manifest":{"version":"1.0.0"},"modules":[]} x)", false},
  };
  for (const auto& row : rows) {
    write_text_file(meta("acme", "weather", "1.0.0"), row.text);
    EXPECT_EQ(cache_.read_meta({"acme", "weather"}, "1.0.0").has_value(), row.reads) << row.text;
  }
  // Row 5 is the dependency without a range, so this index must follow if rows are added above it.
  // The missing range reads back as an empty string.
  write_text_file(meta("acme", "weather", "1.0.0"), rows[5].text);
  const auto deps = cache_.read_meta({"acme", "weather"}, "1.0.0");
  ASSERT_TRUE(deps);
  EXPECT_EQ(deps->dependencies, (std::vector<ResolvedDependency>{{"a", "b", "", "1.0.0"}}));
  // The owner is matched as spelled: a record kept for "acme" is not handed out for "Acme".
  EXPECT_FALSE(cache_.read_meta({"Acme", "weather"}, "1.0.0"));
}

TEST_F(PackageCacheTest, RefusesRecordsThatNameABlobOutsideTheCache) {
  write_text_file(home_.path() / "secret.txt", "token");
  write_text_file(meta("acme", "weather", "1.0.0"),
                  R"({"version":"1.0.0","integrity":"i","manifest":{"version":"1.0.0"},)"
                  R"("modules":[{"subpath":"index.ts","content_hash":"../../../../../secret.txt"}]})");
  // One ill-formed content hash makes the whole record unreadable; the module is not just dropped
  // from it.
  EXPECT_FALSE(cache_.read_meta({"acme", "weather"}, "1.0.0"));
  EXPECT_FALSE(cache_.read_blob("../../../../../secret.txt"));
}

TEST_F(PackageCacheTest, WritesPrivateFoldersAndReadsBackWhatItWrote) {
  const std::string body = "export default 1;\n";
  const std::string hash = hash_of(body);
  ASSERT_TRUE(cache_.write_blob(hash, body));
  EXPECT_EQ(cache_.read_blob(hash), body);
  // write_blob hashes the body itself, so a body offered under another body's name is refused
  // before it can be kept there.
  auto wrong = cache_.write_blob(hash_of("other"), body);
  ASSERT_FALSE(wrong);
  EXPECT_THAT(wrong.error().message(), ::testing::HasSubstr("digest does not match"));

  CachedResolution record;
  record.version = "1.2.0";
  // The integrity is kept as opaque text: this value is no full digest and is still accepted,
  // while a module's content hash is checked.
  record.integrity = "sha256-abc";
  record.manifest.version = "1.2.0";
  record.manifest.entry = "index.ts";
  record.modules = {{"index.ts", hash}};
  record.dependencies = {{"acme", "lib", "^2", "2.1.0"}};
  ASSERT_TRUE(cache_.write_meta({"acme", "weather"}, record));
  EXPECT_EQ(cache_.read_meta({"acme", "weather"}, "1.2.0"), record);
  // Compared as exact text, which fixes the key order, the compact form without spaces and the
  // absence of a final newline.
  EXPECT_EQ(
      test::read_text_file(meta("acme", "weather", "1.2.0")),
      R"({"version":"1.2.0","integrity":"sha256-abc","manifest":{"version":"1.2.0","entry":"index.ts"},)"
      R"("modules":[{"subpath":"index.ts","content_hash":")" +
          hash +
          R"("}],"dependencies":[{"owner_nickname":"acme","name":"lib","range":"^2","resolved_version":"2.1.0"}]})");

  for (const auto& dir : {cache_.root() / "meta" / "acme" / "weather", cache_.root() / "blobs" / "sh" / "a2"}) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // The mask strips the file type bits from st_mode and leaves the permissions, which must be
    // owner-only.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path();
    }
  }

  // Writing applies the same rule to content hashes as reading, so the cache never stores a record
  // it would refuse to read back.
  record.modules = {{"index.ts", "../x"}};
  auto refused = cache_.write_meta({"acme", "weather"}, record);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().full(), ::testing::HasSubstr("\"acme/weather@1.2.0\""));
  // With the bad module gone, the package name ".." is the one thing left to refuse.
  record.modules.clear();
  EXPECT_FALSE(cache_.write_meta({"acme", ".."}, record));
}

}  // namespace
}  // namespace korvel::package_plan
