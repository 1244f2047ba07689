/*
 * Runs migrate_local_maps against a temporary home and judges it by the files it leaves. Each test
 * fills an old store at home/local, puts server folders beside it, passes the list of those
 * folders to the migration and reads the tree back from disk. The tests look at no return value,
 * so a failed copy shows only in which files are still there.
 */
#include "ui/app/local_map_migration.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace korvel::ui::app {
namespace {

namespace fs = std::filesystem;
using korvel::test::read_text_file;
using korvel::test::write_text_file;

class LocalMapMigrationTest : public ::testing::Test {
 protected:
  fs::path home() const { return dir_.path(); }
  fs::path old_store() const { return home() / "local"; }
  // Writes server.json as well as building the path, so the folder exists before the migration
  // runs. For the name "local" this is the same path as old_store().
  fs::path server(const char* name) const {
    const fs::path p = home() / name;
    write_text_file(p / "server.json", R"({"host": "example.org", "port": 4000})");
    return p;
  }

 private:
  korvel::test::TempDir dir_;
};

TEST_F(LocalMapMigrationTest, CopiesJsonMapsIntoEveryServerWithoutOverwritingThenRemovesTheOldStore) {
  write_text_file(old_store() / "areas" / "a.JSON", "old a");
  write_text_file(old_store() / "areas" / "b.json", "old b");
  // A name that is only ".json" has no stem and is not copied, nor is notes.txt. Both disappear
  // with the old store. The upper-case extension of a.JSON does count.
  write_text_file(old_store() / "areas" / ".json", "hidden");
  write_text_file(old_store() / "areas" / "notes.txt", "notes");
  write_text_file(old_store() / "atlases" / "x.json", "atlas");
  const fs::path dune = server("dune");
  const fs::path moo = server("moo");
  write_text_file(dune / "local" / "areas" / "b.json", "dune's own b");
  // The marker must not keep moo from receiving the maps, and the migration takes it away.
  write_text_file(moo / "local" / ".seeded-from-global", "");

  migrate_local_maps(home(), {dune, moo});

  EXPECT_EQ(read_text_file(dune / "local" / "areas" / "a.JSON"), "old a");
  EXPECT_EQ(read_text_file(dune / "local" / "areas" / "b.json"), "dune's own b");
  EXPECT_EQ(read_text_file(moo / "local" / "areas" / "b.json"), "old b");
  EXPECT_EQ(read_text_file(moo / "local" / "atlases" / "x.json"), "atlas");
  EXPECT_FALSE(fs::exists(moo / "local" / "areas" / ".json"));
  EXPECT_FALSE(fs::exists(moo / "local" / "areas" / "notes.txt"));
  EXPECT_FALSE(fs::exists(moo / "local" / ".seeded-from-global"));
  EXPECT_FALSE(fs::exists(old_store()));
}

TEST_F(LocalMapMigrationTest, AServerNamedLocalIsNotAnOldStore) {
  const fs::path local = server("local");
  write_text_file(local / "areas" / "a.json", "a");
  const fs::path dune = server("dune");
  // The folder sits where an old store would, but it is a server in the list. Its maps must stay
  // put and must not spread to dune.
  migrate_local_maps(home(), {local, dune});
  EXPECT_TRUE(fs::exists(local / "areas" / "a.json"));
  EXPECT_FALSE(fs::exists(dune / "local" / "areas"));
}

TEST_F(LocalMapMigrationTest, NoServersStillRemovesTheOldStore) {
  write_text_file(old_store() / "areas" / "a.json", "a");
  // With no server to copy to, no copy can fail, so the store goes and its maps with it.
  migrate_local_maps(home(), {});
  EXPECT_FALSE(fs::exists(old_store()));
}

TEST_F(LocalMapMigrationTest, AFailedCopyKeepsTheOldStoreAndTheNextStartFinishes) {
  write_text_file(old_store() / "areas" / "a.json", "a");
  write_text_file(old_store() / "areas" / "b.json", "b");
  const fs::path dune = server("dune");
  // A file where the areas folder should go makes its creation fail.
  write_text_file(dune / "local" / "areas", "in the way");
  migrate_local_maps(home(), {dune});
  EXPECT_TRUE(fs::exists(old_store() / "areas" / "a.json"));

  fs::remove(dune / "local" / "areas");
  // The second run meets a map already in place. It must leave "kept" alone, add only the missing
  // b.json, and then drop the old store.
  write_text_file(dune / "local" / "areas" / "a.json", "kept");
  migrate_local_maps(home(), {dune});
  EXPECT_EQ(read_text_file(dune / "local" / "areas" / "a.json"), "kept");
  EXPECT_EQ(read_text_file(dune / "local" / "areas" / "b.json"), "b");
  EXPECT_FALSE(fs::exists(old_store()));
}

}  // namespace
}  // namespace korvel::ui::app
