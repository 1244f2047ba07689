// The credential store on both roads: a real Secret Service (make test runs
// the suite under dbus-run-session with an unlocked gnome-keyring) and no
// D-Bus at all, where secrets go to the scrambled fallback files.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/config/account.h"
#include "core/config/credential_store.h"
#include "core/config/edits.h"
#include "core/config/home.h"
#include "core/config/fallback_secret.h"
#include "core/config/memory_credential_store.h"
#include "core/config/session_token.h"
#include "core/config/settings.h"

namespace korvel::config {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const ServerConfig kConfig{"mud.example", 4000, {}, false};

// Each test uses names of its own: ctest runs tests in parallel against one
// keyring.
std::string unique_server(const fs::path& home) {
  std::string name = "srv_" + home.filename().string();
  for (char& c : name) {
    if (c == '.' || c == '-') c = '_';
  }
  return name;
}

mode_t file_mode(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

class SecretServiceTest : public korvel::test::TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    set_credential_store(nullptr);
    // A locked or absent keyring refuses writes; that road is the fallback
    // test's, not this one's.
    auto store = make_secret_service_store();
    const std::string probe = "test-probe:" + unique_server(home());
    auto written = store->write(probe, "probe");
    if (!written) GTEST_SKIP() << "no usable Secret Service here (run under make test): " << written.error().message;
    (void)store->remove(probe);
  }
};

TEST_F(SecretServiceTest, StoreReadReplaceAndRemove) {
  auto store = make_secret_service_store();
  const std::string account = "test:" + unique_server(home());
  ASSERT_TRUE(store->write(account, "first \xC3\xA9"));
  EXPECT_EQ(store->read(account), "first \xC3\xA9");
  ASSERT_TRUE(store->write(account, "second"));
  EXPECT_EQ(store->read(account), "second");
  ASSERT_TRUE(store->remove(account));
  auto gone = store->read(account);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, CredentialFailure::NoEntry);
  auto again = store->remove(account);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, CredentialFailure::NoEntry);
}

TEST_F(SecretServiceTest, ProfilePasswordLivesInTheKeyringAndGoesWithItsServer) {
  const std::string server = unique_server(home());
  ASSERT_TRUE(create_server(korvel_home(), server, kConfig));
  ASSERT_TRUE(create_profile(korvel_home(), server, "hero", ProfileConfig{"", "$PASSWORD"}));
  auto stored = store_profile_password(korvel_home(), server, "hero", "hunter2");
  ASSERT_TRUE(stored) << stored.error().full();
  EXPECT_EQ(*stored, PasswordStorage::Keyring);
  EXPECT_FALSE(fs::exists(home() / server / "profiles" / "hero" / ".password"));
  EXPECT_EQ(make_secret_service_store()->read(profile_password_account(server, "hero")), "hunter2");
  EXPECT_EQ(expand_send_on_connect(korvel_home(), server, "hero", "$PASSWORD").text, "hunter2");

  ASSERT_TRUE(delete_server(korvel_home(), server));
  auto entry = make_secret_service_store()->read(profile_password_account(server, "hero"));
  ASSERT_FALSE(entry);
  EXPECT_EQ(entry.error().kind, CredentialFailure::NoEntry);
  EXPECT_FALSE(has_profile_password(korvel_home(), server, "hero"));
}

// With D-Bus pointing nowhere, every secret goes to its fallback file. The
// check runs in a fresh child process, because a process keeps the bus
// connection it made first.
TEST(NoSecretServiceTest, SecretsFallBackToOwnerOnlyFiles) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/korvel-test-bus", 1);
        korvel::test::TempDir dir;
        const auto home = Home::resolve(dir.path());
        set_credential_store(nullptr);
        auto fail = [](const char* what) {
          std::fprintf(stderr, "FAILED: %s\n", what);
          std::_Exit(1);
        };
        auto read = make_secret_service_store()->read("anything");
        if (read || read.error().kind != CredentialFailure::Unavailable) fail("store should be unavailable");

        if (!create_server(home, "mud", kConfig) || !create_profile(home, "mud", "hero", ProfileConfig{}))
          fail("setup");
        auto stored = store_profile_password(home, "mud", "hero", "pw");
        if (!stored || *stored != PasswordStorage::FallbackFile) fail("store_profile_password");
        const fs::path pw = dir.path() / "mud/profiles/hero/.password";
        if (file_mode(pw) != 0600) fail(".password mode");
        if (get_profile_password(home, "mud", "hero") != "pw") fail("get_profile_password");

        if (!store_session_token(home, "tok")) fail("store_session_token");
        if (file_mode(dir.path() / ".cloud-session") != 0600) fail(".cloud-session mode");
        if (read_session_token(home) != "tok") fail("read_session_token");

        auto cleared = clear_session_token(home);
        if (cleared || cleared.error().message().find("Failed to delete session token from the OS keyring: ") != 0) {
          fail("clear_session_token should report the store");
        }
        if (fs::exists(dir.path() / ".cloud-session")) fail("token file left");

        if (!delete_server(home, "mud")) fail("delete_server");
        if (has_profile_password(home, "mud", "hero")) fail("password survived its server");
        std::fprintf(stderr, "no-bus checks passed\n");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "no-bus checks passed");
}

class SessionTokenTest : public test::MemoryStoreHome {};

TEST_F(SessionTokenTest, ReadsTheStoreThenTheFallbackFile) {
  const std::string address(kDefaultApiBaseUrl);
  EXPECT_FALSE(read_session_token(korvel_home()));
  ASSERT_TRUE(store_session_token(korvel_home(), "tok-1"));
  EXPECT_EQ(store().entries.at(session_token_entry(korvel_home(), address)), "tok-1");
  EXPECT_EQ(read_session_token(korvel_home()), "tok-1");

  store().available = false;
  ASSERT_TRUE(store_session_token(korvel_home(), "tok-2"));
  EXPECT_EQ(korvel::test::read_text_file(home() / ".cloud-session"),
            scramble_secret(address + " tok-2", default_fallback_scramble_phrase()));
  EXPECT_EQ(read_session_token(korvel_home()), "tok-2");

  // Back online, a store write removes the stale file.
  store().available = true;
  ASSERT_TRUE(store_session_token(korvel_home(), "tok-3"));
  EXPECT_FALSE(fs::exists(home() / ".cloud-session"));

  store().entries.clear();
  for (const char* bad : {"xyz", "abc"}) {
    korvel::test::write_text_file(home() / ".cloud-session", bad);
    EXPECT_FALSE(read_session_token(korvel_home())) << bad;
  }
  ASSERT_TRUE(clear_session_token(korvel_home()));
  EXPECT_FALSE(fs::exists(home() / ".cloud-session"));
  EXPECT_TRUE(clear_session_token(korvel_home())) << "nothing left to clear is fine";
}

// A stored sign-in answers only for the home and the address it was stored
// for: another home of the same user, or another address named in this
// home's settings, reads none (and so sends none).
TEST_F(SessionTokenTest, ASignInBelongsToOneHomeAndOneAddress) {
  const std::string phrase = default_fallback_scramble_phrase();
  const std::string mine = "http://127.0.0.1:18711";
  ASSERT_TRUE(store_session_token(korvel_home(), mine, "tok", phrase));
  EXPECT_EQ(read_session_token(korvel_home(), mine + "/", phrase), "tok") << "one address, two spellings";
  EXPECT_EQ(read_session_token(korvel_home(), "HTTP://127.0.0.1:18711", phrase), "tok");
  EXPECT_FALSE(read_session_token(korvel_home(), "http://127.0.0.1:18712", phrase));
  EXPECT_FALSE(read_session_token(korvel_home())) << "the settings name the built-in address";

  korvel::test::TempDir other_dir;
  const Home other = Home::resolve(other_dir.path());
  EXPECT_FALSE(read_session_token(other, mine, phrase)) << "another home reads none";

  // The settings' address decides for the calls without one; an unreadable
  // file means none at all.
  Settings settings;
  settings.api_base_url = mine;
  ASSERT_TRUE(save_settings(korvel_home(), settings));
  EXPECT_EQ(read_session_token(korvel_home()), "tok");
  korvel::test::write_text_file(home() / "settings.json", "{");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(read_session_token(korvel_home()));
  ::testing::internal::GetCapturedStderr();
  fs::remove(home() / "settings.json");

  // In the fallback file the address goes with the token.
  store().available = false;
  ASSERT_TRUE(store_session_token(korvel_home(), mine, "tok-file", phrase));
  EXPECT_EQ(read_session_token(korvel_home(), mine, phrase), "tok-file");
  EXPECT_FALSE(read_session_token(korvel_home(), "https://elsewhere.example", phrase));
  // Signing out of another address leaves this one's file (the store's own
  // refusal is reported).
  EXPECT_FALSE(clear_session_token(korvel_home(), "https://elsewhere.example"));
  EXPECT_TRUE(fs::exists(home() / ".cloud-session"));
  // A file from before addresses were kept is the home's own.
  korvel::test::write_text_file(home() / ".cloud-session", scramble_secret("old-tok", phrase));
  EXPECT_EQ(read_session_token(korvel_home(), mine, phrase), "old-tok");
}

// The one entry every home once shared does not say which address issued
// its token: a home that was signed in is told of it and leaves it alone, a
// home that never was is not; neither reads it as its own.
TEST_F(SessionTokenTest, TheSharedEntryIsLeftAloneAndNeverReadAsAHomesOwn) {
  store().entries[session_token_account()] = "shared-tok";
  EXPECT_FALSE(shared_session_token_left(korvel_home())) << "no account.json: never signed in here";

  AccountInfo account;
  account.user_id = parse_uuid("5e0c3a9e-8f3b-4c52-9a0d-2b1f6e7d8c9a").value();
  ASSERT_TRUE(save_account(korvel_home(), account));
  EXPECT_TRUE(shared_session_token_left(korvel_home()));
  EXPECT_FALSE(read_session_token(korvel_home()));
  EXPECT_EQ(store().entries.at(session_token_account()), "shared-tok") << "left for no one";
  EXPECT_EQ(store().entries.size(), 1U);

  store().entries.clear();
  EXPECT_FALSE(shared_session_token_left(korvel_home()));
}

// A sign-in is kept for the folder, however its path was written: the same
// folder by a relative path, with a trailing slash or through a link is one
// home, and the same relative path from another place is another.
TEST_F(SessionTokenTest, ASignInIsKeptForTheFolderNotForItsSpelling) {
  const std::string phrase = default_fallback_scramble_phrase();
  const std::string address = "http://127.0.0.1:18711";
  const fs::path absolute = fs::canonical(home());
  ASSERT_TRUE(store_session_token(Home::resolve(absolute), address, "tok", phrase));

  korvel::test::TempDir links;
  fs::create_directory_symlink(absolute, links.path() / "link");
  const fs::path before = fs::current_path();
  fs::current_path(absolute.parent_path());
  struct Spelling {
    const char* what;
    fs::path path;
  };
  const Spelling same[] = {
      {"trailing slash", absolute.string() + "/"},
      {"relative", absolute.filename()},
      {"relative with dot", fs::path(".") / absolute.filename()},
      {"through a link", links.path() / "link"},
      {"with a dot-dot", absolute / ".." / absolute.filename()},
  };
  for (const Spelling& s : same) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(read_session_token(Home::resolve(s.path), address, phrase), "tok");
  }
  // The same relative text from another folder names another home.
  korvel::test::TempDir elsewhere;
  fs::create_directory(elsewhere.path() / absolute.filename());
  fs::current_path(elsewhere.path());
  EXPECT_FALSE(read_session_token(Home::resolve(absolute.filename()), address, phrase));
  fs::current_path(before);

  // An entry stored under an absolute path as it was written moves to the
  // folder's own; one under a relative path stays where it is.
  store().entries.clear();
  const std::string typed = session_token_account() + ":" + absolute.string() + "/:" + address;
  store().entries[typed] = "typed-tok";
  EXPECT_EQ(read_session_token(Home::resolve(absolute.string() + "/"), address, phrase), "typed-tok");
  EXPECT_EQ(store().entries.count(typed), 0U);
  EXPECT_EQ(store().entries.at(session_token_entry(Home::resolve(absolute), address)), "typed-tok");
  store().entries.clear();
  const std::string relative = session_token_account() + ":" + absolute.filename().string() + ":" + address;
  store().entries[relative] = "relative-tok";
  fs::current_path(absolute.parent_path());
  EXPECT_FALSE(read_session_token(Home::resolve(absolute.filename()), address, phrase));
  fs::current_path(before);
  EXPECT_EQ(store().entries.count(relative), 1U);
}

TEST(KeyringUserTest, FirstOverrideWinsForTheSessionTokenOnly) {
  EXPECT_EQ(session_token_account(), "cloud-session");
  // The override is set once per process, so it is set in a child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        set_keyring_user_override("alice@example");
        set_keyring_user_override("bob@example");
        const bool ok = session_token_account() == "alice@example" &&
                        profile_password_account("mud", "hero") == "profile-password:mud/hero";
        std::fprintf(stderr, "%s\n", ok ? "override ok" : "override wrong");
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "override ok");
}

class AccountTest : public test::MemoryStoreHome {};

TEST_F(AccountTest, AccountFileRoundTripsAndBadFilesAreIgnored) {
  EXPECT_FALSE(load_account(korvel_home()));

  korvel::test::write_text_file(home() / "account.json", "{}");
  EXPECT_EQ(load_account(korvel_home()), AccountInfo{});

  AccountInfo info;
  info.user_id = parse_uuid("5E0C3A9E-8F3B-4C52-9A0D-2B1F6E7D8C9A").value();
  info.email = "a@example.com";
  info.email_verified = true;
  ASSERT_TRUE(save_account(korvel_home(), info));
  EXPECT_EQ(korvel::test::read_text_file(home() / "account.json"),
            "{\n  \"user_id\": \"5e0c3a9e-8f3b-4c52-9a0d-2b1f6e7d8c9a\",\n  \"email\": \"a@example.com\",\n  "
            "\"nickname\": null,\n  \"email_verified\": true,\n  \"needs_nickname\": false\n}");
  EXPECT_EQ(load_account(korvel_home()), info);

  for (const char* bad : {R"({"user_id": "not-a-uuid"})", R"({"email": 5})", R"({"email": "a", "email": "b"})",
                          "{", "[]"}) {
    korvel::test::write_text_file(home() / "account.json", bad);
    EXPECT_FALSE(load_account(korvel_home())) << bad;
  }
}

TEST_F(AccountTest, ForgettingClearsTheTokenAndTheFile) {
  ASSERT_TRUE(save_account(korvel_home(), AccountInfo{}));
  ASSERT_TRUE(store_session_token(korvel_home(), "tok"));
  ASSERT_TRUE(forget_account(korvel_home()));
  EXPECT_FALSE(fs::exists(home() / "account.json"));
  EXPECT_FALSE(read_session_token(korvel_home()));
  EXPECT_TRUE(forget_account(korvel_home()));

  ASSERT_TRUE(save_account(korvel_home(), AccountInfo{}));
  store().available = false;
  auto failed = forget_account(korvel_home());
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message(), HasSubstr("Failed to delete session token from the OS keyring"));
  EXPECT_FALSE(fs::exists(home() / "account.json"));
}

}  // namespace
}  // namespace korvel::config
