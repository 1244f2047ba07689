#include "core/automation/pattern_database.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/automation/pattern_set.h"
#include "support/temp_home.h"

namespace korvel::automation {
namespace {

namespace fs = std::filesystem;
using Ids = std::vector<unsigned>;

Ids scan(const PatternDatabase& database, std::string_view text) {
  Ids ids;
  database.scan(text, scratch_for(database), [&](unsigned id) { ids.push_back(id); });
  std::ranges::sort(ids);
  return ids;
}

unsigned mode_bits(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

const std::vector<std::string> kExpressions = {"gold", "\\bhp\\b", "(?U)a+", "(\\w+) tells you"};

TEST(PatternDatabase, HoldsWhatItCanAndSaysHow) {
  auto database = compile_database(kExpressions);
  ASSERT_TRUE(database) << database.error().message();
  const auto& db = **database;
  EXPECT_EQ(db.modes(), (std::vector{ExpressionMode::Exact, ExpressionMode::Prefilter, ExpressionMode::Refused,
                                     ExpressionMode::Exact}));
  EXPECT_EQ(db.find("\\bhp\\b"), 1);
  EXPECT_EQ(db.find("mana"), -1);
  EXPECT_EQ(scan(db, "Bob tells you 12 gold"), (Ids{0, 3}));
  // Approximate: reports where the real pattern may match, at least there.
  EXPECT_EQ(scan(db, "hp 10"), (Ids{1}));
  EXPECT_EQ(scan(db, "aaa"), (Ids{}));
}

TEST(PatternDatabase, EveryExpressionRefusedGivesAnEmptyDatabase) {
  auto database = compile_database({"(?U)a", "(?U)b"});
  ASSERT_TRUE(database);
  EXPECT_EQ((*database)->get(), nullptr);
  EXPECT_EQ(scan(**database, "ab"), (Ids{}));
}

class DatabaseCacheTest : public ::testing::Test {
 protected:
  fs::path folder() const { return dir_.path() / "caches" / "trigger-patterns"; }
  DatabaseCache cache() const {
    return DatabaseCache([f = folder()]() -> Result<fs::path> { return f; });
  }
  fs::path file() const { return cache().file_of(folder(), database_key(kExpressions)); }
  void store() {
    auto database = compile_database(kExpressions);
    ASSERT_TRUE(database);
    ASSERT_TRUE(cache().store(**database));
  }

  test::TempDir dir_;
};

TEST_F(DatabaseCacheTest, StoresPrivatelyAndLoadsTheSameDatabase) {
  store();
  EXPECT_EQ(mode_bits(folder()), 0700u);
  EXPECT_EQ(mode_bits(file()), 0600u);
  const SharedDatabase loaded = cache().load(kExpressions);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->modes()[2], ExpressionMode::Refused);
  EXPECT_EQ(scan(*loaded, "Bob tells you 12 gold"), (Ids{0, 3}));
  // Other expressions have another key, and nothing stored under it.
  EXPECT_FALSE(cache().load({"gold"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

// A file that is not exactly what was written for its key is ignored, and
// the next store replaces it.
TEST_F(DatabaseCacheTest, IgnoresSpoiledOrForeignFiles) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& file, const fs::path& folder)> spoil;
  };
  const Case cases[] = {
      {"a flipped byte", [](const fs::path& f, const fs::path&) {
         std::string bytes = test::read_text_file(f);
         bytes[bytes.size() / 2] ^= 0x20;
         test::write_text_file(f, bytes);
         fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write);
       }},
      {"cut short", [](const fs::path& f, const fs::path&) { fs::resize_file(f, fs::file_size(f) / 2); }},
      {"a byte added", [](const fs::path& f, const fs::path&) {
         test::write_text_file(f, test::read_text_file(f) + "x");
         fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write);
       }},
      {"foreign text", [](const fs::path& f, const fs::path&) {
         test::write_text_file(f, "not a database");
         fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write);
       }},
      {"readable by others", [](const fs::path& f, const fs::path&) {
         fs::permissions(f, fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
       }},
      {"a folder others can write", [](const fs::path&, const fs::path& d) {
         fs::permissions(d, fs::perms::others_write, fs::perm_options::add);
       }},
      {"a symbolic link", [](const fs::path& f, const fs::path& d) {
         fs::rename(f, d / "elsewhere");
         fs::create_symlink(d / "elsewhere", f);
       }},
      {"written for other patterns", [](const fs::path& f, const fs::path& d) {
         auto other = compile_database({"mana"});
         ASSERT_TRUE(other);
         DatabaseCache cache([d]() -> Result<fs::path> { return d; });
         ASSERT_TRUE(cache.store(**other));
         fs::rename(cache.file_of(d, (*other)->key()), f);
       }},
  };
  for (const Case& c : cases) {
    store();
    ASSERT_TRUE(cache().load(kExpressions)) << c.name;
    c.spoil(file(), folder());
    EXPECT_FALSE(cache().load(kExpressions)) << c.name;
    fs::remove(file());
    fs::permissions(folder(), fs::perms::owner_all);
    store();
    EXPECT_TRUE(cache().load(kExpressions)) << c.name << ", stored again";
  }
}

TEST_F(DatabaseCacheTest, KeepsTheNewestFilesOnly) {
  for (std::size_t i = 0; i < DatabaseCache::kKeep + 3; ++i) {
    auto database = compile_database({"token" + std::to_string(i)});
    ASSERT_TRUE(database);
    ASSERT_TRUE(cache().store(**database));
  }
  EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(folder()), fs::directory_iterator())),
            DatabaseCache::kKeep);
  EXPECT_TRUE(cache().load({"token" + std::to_string(DatabaseCache::kKeep + 2)}));
}

// A list asked for while another list's whole database compiles (seconds for
// a large one) has its interim databases at once, not after that compile.
TEST(PatternDatabase, InterimDatabasesDoNotWaitBehindAnotherListsCompile) {
  // Unicode word classes make large automata: a fifth of a second or so each.
  DatabaseRequest slow;
  slow.expressions = {"(\\w+) behind (\\w+) one", "(\\w+) behind (\\w+) two", "(\\w+) behind (\\w+) three"};
  const auto first = request_database(std::move(slow), nullptr);
  DatabaseRequest quick;
  quick.expressions = {"ahead \\d+ quick"};
  quick.texts = {"ahead "};
  quick.caseless = {false};
  const auto second = request_database(std::move(quick), nullptr);
  while (second->interim_ready.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(first->done.load());
  ASSERT_TRUE(second->interim[0]);
  EXPECT_EQ(scan(*second->interim[0], "go ahead 12 quick"), (Ids{0}));
  while (!second->done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(second->database);
  EXPECT_EQ(scan(*second->database, "ahead 12 quick"), (Ids{0}));
}

// A set compiles on the background thread and leaves its database in the
// cache for the next run.
TEST_F(DatabaseCacheTest, ASetLeavesItsDatabaseInTheCache) {
  // Patterns no other test uses, so no database for them is in memory.
  const std::vector<std::string> patterns = {"^cache test (\\w+)$", "cache\\d{3}"};
  auto set = PatternSet::build(
      patterns, PatternSet::Options{.cache = std::make_shared<const DatabaseCache>(cache())});
  ASSERT_TRUE(set);
  set->wait_ready();
  std::vector<std::uint32_t> got;
  set->matches("cache test ok", got);
  EXPECT_EQ(got, (std::vector<std::uint32_t>{0}));
  EXPECT_TRUE(cache().load(set->database()->expressions()));
}

// A set with pieces compiled on the background thread ends with its own
// database in use, the interim ones dropped, and the whole in the cache.
TEST_F(DatabaseCacheTest, ASetCompiledInPiecesEndsWithTheWholeCached) {
  // Patterns no other test uses, so no database for them is in memory.
  const std::vector<std::string> patterns = {"^pieces (\\w+)$", "(?i)piece\\d{2}", "\\d+ pieces?", "(?i)^x+$",
                                             "pieces of (\\w+)"};
  auto set = PatternSet::build(patterns, PatternSet::Options{.cache = std::make_shared<const DatabaseCache>(cache()),
                                                             .piece_size = 2});
  ASSERT_TRUE(set);
  set->wait_ready();
  EXPECT_EQ(set->interim_in_use(), 0u);
  EXPECT_TRUE(set->fallback_positions().empty());
  std::vector<std::uint32_t> got;
  set->matches("pieces of PIECE42", got);
  EXPECT_EQ(got, (std::vector<std::uint32_t>{1, 4}));
  set->matches("XXX", got);
  EXPECT_EQ(got, (std::vector<std::uint32_t>{3}));
  EXPECT_TRUE(cache().load(set->database()->expressions()));
}

// A trigger list compiled in an earlier run is in use from the first line:
// its database is read from the cache when the set is built, with no wait
// for the background thread.
TEST_F(DatabaseCacheTest, ASetTakesAStoredDatabaseAtOnce) {
  // Patterns no other test uses, so no database for them is in memory.
  const std::vector<std::string> patterns = {"^stored (\\w+) ready$", "stored\\d{4}", "plain stored text"};
  std::vector<std::string> expressions;
  auto probe = PatternSet::build(patterns, PatternSet::Options{.request = [&](DatabaseRequest request,
                                                                             std::shared_ptr<const DatabaseCache>) {
                                   expressions = std::move(request.expressions);
                                   return std::make_shared<DatabaseJob>();
                                 }});
  ASSERT_TRUE(probe);
  auto compiled = compile_database(expressions);
  ASSERT_TRUE(compiled);
  ASSERT_TRUE(cache().store(**compiled));

  auto set = PatternSet::build(patterns, PatternSet::Options{.cache = std::make_shared<const DatabaseCache>(cache())});
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->ready());
  EXPECT_TRUE(set->fallback_positions().empty());
  std::vector<std::uint32_t> got;
  set->matches("stored1234 is not ready", got);
  EXPECT_EQ(got, (std::vector<std::uint32_t>{1}));
  set->matches("stored ÿ! ready and plain stored text", got);
  EXPECT_EQ(got, (std::vector<std::uint32_t>{2}));
  set->matches("stored héros ready", got);
  EXPECT_EQ(got, (std::vector<std::uint32_t>{0}));
}

}  // namespace
}  // namespace korvel::automation
