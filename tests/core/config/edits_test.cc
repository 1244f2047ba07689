/*
 * Runs the create, update and delete calls for servers and profiles against a real directory tree
 * in a home of the test's own, with passwords going to an in-memory store that a test can switch
 * off. A profile can only be made inside an existing server, so the tests build the server first,
 * then make the edit and check both the returned result and what is left on disk. Refusals come
 * back as errors whose texts are compared, so rewording a message breaks tests here. Several cases
 * then load the file again or create the same name anew, to show what an edit really left behind.
 */
#include "core/config/edits.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/config/memory_credential_store.h"
#include "core/config/server.h"

namespace korvel::config {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Valid as it stands, so a refused creation that uses it is refused for its name or its place. The
// last field is trust_all_links, false here so that an update to true can be seen.
const ServerConfig kConfig{"mud.example", 4000, {}, false};

// store() gives direct access to the password entries, keyed like "profile-password:mud/hero", and
// setting its available flag to false makes it fail.
class EditsTest : public test::MemoryStoreHome {};

TEST_F(EditsTest, ServerNamesAreCheckedAtCreation) {
  // The accented name is UTF-8 for a letter outside ASCII, which counts as alphanumeric. A dot is
  // refused even in "a.b", where it could not lead out of the home.
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {{"Aardwolf", true}, {"caf\xC3\xA9_9-x", true}, {"my mud", false}, {"", false},
               {"a.b", false},     {"..", false},             {"a/b", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto created = create_server(korvel_home(), c.name, kConfig);
    EXPECT_EQ(created.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(created.error().message(),
                fmt::format("Invalid server name: '{}'. Use only alphanumeric, underscore, or hyphen.", c.name));
    }
  }
  // Reading the accented name back shows that it also works as a folder name and that the config
  // survives the round trip.
  auto server = load_server(korvel_home(), "caf\xC3\xA9_9-x");
  ASSERT_TRUE(server);
  EXPECT_EQ(server->config, kConfig);
}

TEST_F(EditsTest, CreationNeverOverwritesAndRefusesInvalidConfigs) {
  // A bare folder without a server.json is enough to take the name.
  fs::create_directories(home() / "maps");
  auto taken = create_server(korvel_home(), "maps", kConfig);
  ASSERT_FALSE(taken);
  EXPECT_THAT(taken.error().message(), StartsWith("Server 'maps' already exists at "));

  // The port of 0 is what makes this config invalid.
  auto invalid = create_server(korvel_home(), "newmud", ServerConfig{"h", 0, {}, false});
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message(), "Invalid configuration for server 'newmud'");
  // A refused config must leave no folder, or the valid creation of the same name just below would
  // fail as already existing.
  EXPECT_FALSE(fs::exists(home() / "newmud"));

  auto created = create_server(korvel_home(), "newmud", kConfig);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->directory, home() / "newmud");
  EXPECT_TRUE(fs::is_directory(home() / "newmud" / "triggers"));
  EXPECT_FALSE(create_server(korvel_home(), "newmud", kConfig));

  ASSERT_TRUE(create_profile(korvel_home(), "newmud", "hero", ProfileConfig{"a", "b"}));
  // The values differ from the first profile's, so an overwrite would show when the file is loaded
  // below.
  auto again = create_profile(korvel_home(), "newmud", "hero", ProfileConfig{"c", "d"});
  ASSERT_FALSE(again);
  EXPECT_THAT(again.error().message(), StartsWith("Profile 'hero' already exists in server 'newmud' at "));
  EXPECT_EQ(load_profile(korvel_home(), "newmud", "hero")->config, (ProfileConfig{"a", "b"}));
}

TEST_F(EditsTest, ProfileCreationNeedsTheServerAndItsProfilesDirectory) {
  auto no_server = create_profile(korvel_home(), "ghost", "hero", ProfileConfig{});
  ASSERT_FALSE(no_server);
  EXPECT_THAT(no_server.error().message(), StartsWith("Server directory not found or not a directory: "));

  ASSERT_TRUE(create_server(korvel_home(), "mud", kConfig));
  auto bad_name = create_profile(korvel_home(), "mud", "my hero", ProfileConfig{});
  ASSERT_FALSE(bad_name);
  EXPECT_EQ(bad_name.error().message(), "Invalid profile name: 'my hero'. Use only alphanumeric, underscore, or hyphen.");

  // create_profile does not make a missing profiles folder itself; it fails and leaves the folder
  // absent.
  fs::remove_all(home() / "mud" / "profiles");
  auto no_dir = create_profile(korvel_home(), "mud", "hero", ProfileConfig{});
  ASSERT_FALSE(no_dir);
  EXPECT_THAT(no_dir.error().message(), StartsWith("Profiles directory not found within server 'mud': "));
  EXPECT_FALSE(fs::exists(home() / "mud" / "profiles"));

  // Loading the server puts the missing profiles folder back, which is why the creation that
  // failed above now succeeds.
  ASSERT_TRUE(load_server(korvel_home(), "mud"));
  EXPECT_TRUE(create_profile(korvel_home(), "mud", "hero", ProfileConfig{}));
}

TEST_F(EditsTest, EditingRewritesOnlyTheFile) {
  ASSERT_TRUE(create_server(korvel_home(), "mud", kConfig));
  ASSERT_TRUE(create_profile(korvel_home(), "mud", "hero", ProfileConfig{"old", "x"}));
  auto updated = update_profile(korvel_home(), "mud", "hero", ProfileConfig{"new", "y"});
  ASSERT_TRUE(updated);
  EXPECT_EQ(load_profile(korvel_home(), "mud", "hero")->config, (ProfileConfig{"new", "y"}));

  auto server = update_server(korvel_home(), "mud", ServerConfig{"other.example", 23, {}, true});
  ASSERT_TRUE(server);
  EXPECT_TRUE(load_server(korvel_home(), "mud")->config.trust_all_links);

  ASSERT_TRUE(delete_profile(korvel_home(), "mud", "hero"));
  // An update never creates: once the profile is deleted, it fails and names the directory it
  // looked for.
  auto gone = update_profile(korvel_home(), "mud", "hero", ProfileConfig{});
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), fmt::format("Looked for directory: {}", (home() / "mud/profiles/hero").string()));
}

// profile.json holds on-connect text (logins): a new profile is the user's
// alone, and one left readable by others is tightened at its next save.
TEST_F(EditsTest, ProfilesAreTheUsersAlone) {
  // The mask drops the set-uid, set-gid and sticky bits, so a folder that inherits set-gid from
  // its parent (02700) still compares equal to 0700.
  const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  ASSERT_TRUE(create_server(korvel_home(), "mud", kConfig));
  const fs::path dir = home() / "mud/profiles/hero";
  ASSERT_TRUE(create_profile(korvel_home(), "mud", "hero", ProfileConfig{"connect hero secret", "x"}));
  EXPECT_EQ(mode(dir), fs::perms::owner_all);
  EXPECT_EQ(mode(dir / "profile.json"), fs::perms::owner_read | fs::perms::owner_write);

  // Opens both to 0777 explicitly, since the umask does not apply to a permission change. The
  // update must then bring the folder back to 0700 and the file to 0600.
  fs::permissions(dir, fs::perms::all, fs::perm_options::replace);
  fs::permissions(dir / "profile.json", fs::perms::all, fs::perm_options::replace);
  ASSERT_TRUE(update_profile(korvel_home(), "mud", "hero", ProfileConfig{"connect hero new", "x"}));
  EXPECT_EQ(mode(dir), fs::perms::owner_all);
  EXPECT_EQ(mode(dir / "profile.json"), fs::perms::owner_read | fs::perms::owner_write);
}

// An edit made while server.json or profile.json does not load (the user's
// own typo, say) keeps the broken file beside the new one.
TEST_F(EditsTest, EditingOverAnUnloadableFileKeepsIt) {
  ASSERT_TRUE(create_server(korvel_home(), "mud", kConfig));
  ASSERT_TRUE(create_profile(korvel_home(), "mud", "hero", ProfileConfig{"old", "x"}));
  const fs::path server_file = home() / "mud" / "server.json";
  const fs::path profile_file = home() / "mud" / "profiles" / "hero" / "profile.json";
  korvel::test::write_text_file(server_file, R"({"host": "h", "port": 0})");  // parses, fails validation
  // Also valid JSON, yet it does not load as a profile, so both files take the path that keeps a
  // copy.
  korvel::test::write_text_file(profile_file, R"({"caption": "only"})");

  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(update_server(korvel_home(), "mud", kConfig));
  ASSERT_TRUE(update_profile(korvel_home(), "mud", "hero", ProfileConfig{"new", "y"}));
  // The whole of stderr is compared: one warning for each edit, in the order the edits were made,
  // and nothing else.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            fmt::format("Warning: Kept the unreadable server.json of server 'mud' as {}.bad\n"
                        "Warning: Kept the unreadable profile.json of profile 'hero' in server 'mud' as {}.bad\n",
                        server_file.string(), profile_file.string()));
  EXPECT_EQ(korvel::test::read_text_file(server_file.string() + ".bad"), R"({"host": "h", "port": 0})");
  EXPECT_EQ(korvel::test::read_text_file(profile_file.string() + ".bad"), R"({"caption": "only"})");
  EXPECT_EQ(load_profile(korvel_home(), "mud", "hero")->config, (ProfileConfig{"new", "y"}));
}

TEST_F(EditsTest, DeletingAProfileClearsItsPassword) {
  ASSERT_TRUE(create_server(korvel_home(), "mud", kConfig));
  ASSERT_TRUE(create_profile(korvel_home(), "mud", "hero", ProfileConfig{}));
  ASSERT_TRUE(store_profile_password(korvel_home(), "mud", "hero", "pw"));
  auto deleted = delete_profile(korvel_home(), "mud", "hero");
  ASSERT_TRUE(deleted);
  EXPECT_FALSE(fs::exists(home() / "mud" / "profiles" / "hero"));
  EXPECT_FALSE(has_profile_password(korvel_home(), "mud", "hero"));

  // Only the password is left: it is cleared, with an informational line.
  store().entries["profile-password:mud/ghost"] = "pw";
  ::testing::internal::CaptureStdout();
  // A missing profile is no error for a deletion, so the leftover password can still be cleared by
  // the same call.
  ASSERT_TRUE(delete_profile(korvel_home(), "mud", "ghost"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Info: Profile 'ghost' not found in server 'mud' for deletion.\n");
  EXPECT_FALSE(has_profile_password(korvel_home(), "mud", "ghost"));

  // A store failure does not undo the deletion.
  ASSERT_TRUE(create_profile(korvel_home(), "mud", "alt", ProfileConfig{}));
  store().available = false;
  EXPECT_TRUE(delete_profile(korvel_home(), "mud", "alt"));
  EXPECT_FALSE(fs::exists(home() / "mud" / "profiles" / "alt"));
}

TEST_F(EditsTest, DeletingAServerRemovesEverythingAndItsProfilesPasswords) {
  ASSERT_TRUE(create_server(korvel_home(), "mud", kConfig));
  ASSERT_TRUE(create_profile(korvel_home(), "mud", "hero", ProfileConfig{}));
  ASSERT_TRUE(create_profile(korvel_home(), "mud", "alt", ProfileConfig{}));
  ASSERT_TRUE(store_profile_password(korvel_home(), "mud", "hero", "pw1"));
  // Switching the store off for one call puts this password in the fallback file while hero's
  // stays in the store, so the deletion has to clear both places.
  store().available = false;
  ASSERT_TRUE(store_profile_password(korvel_home(), "mud", "alt", "pw2"));  // in the fallback file
  store().available = true;
  // Same profile name under another server: cleanup that matched on the profile name alone would
  // take this entry too.
  store().entries["profile-password:other/hero"] = "keep";

  auto deleted = delete_server(korvel_home(), "mud");
  ASSERT_TRUE(deleted);
  EXPECT_FALSE(fs::exists(home() / "mud"));

  // Passwords are looked up by server and profile name, so an entry that outlived the deletion
  // would reappear once both names exist again.
  ASSERT_TRUE(create_server(korvel_home(), "mud", kConfig));
  ASSERT_TRUE(create_profile(korvel_home(), "mud", "hero", ProfileConfig{}));
  ASSERT_TRUE(create_profile(korvel_home(), "mud", "alt", ProfileConfig{}));
  EXPECT_FALSE(has_profile_password(korvel_home(), "mud", "hero"))
      << "a recreated server must not inherit old passwords";
  EXPECT_FALSE(has_profile_password(korvel_home(), "mud", "alt"));
  EXPECT_EQ(store().entries.count("profile-password:other/hero"), 1u);

  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(delete_server(korvel_home(), "never"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Info: Server 'never' not found for deletion.\n");
}

TEST_F(EditsTest, DeletionRefusesPlainFilesAndEscapingNames) {
  korvel::test::write_text_file(home() / "afile", "x");
  auto file = delete_server(korvel_home(), "afile");
  ASSERT_FALSE(file);
  EXPECT_THAT(file.error().message(), StartsWith("Cannot delete server 'afile': Path exists but is not a directory: "));
  EXPECT_TRUE(fs::exists(home() / "afile"));

  ASSERT_TRUE(create_server(korvel_home(), "mud", kConfig));
  // Joined to the home as a path, "." and the empty name would mean the home itself and ".." its
  // parent; as a profile of mud, ".." would mean the server's own folder.
  for (const char* name : {"..", ".", "", "mud/profiles"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(delete_server(korvel_home(), name));
    EXPECT_FALSE(delete_profile(korvel_home(), "mud", name));
    EXPECT_FALSE(update_profile(korvel_home(), "mud", name, ProfileConfig{}));
  }
  EXPECT_FALSE(delete_profile(korvel_home(), "..", "mud"));
  // Refusing is not enough: the server and the unrelated file must still be there after all the
  // attempts.
  EXPECT_TRUE(fs::exists(home() / "mud" / "server.json"));
  EXPECT_TRUE(fs::exists(home() / "afile"));
}

}  // namespace
}  // namespace korvel::config
