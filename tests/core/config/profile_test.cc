/*
 * Drives profiles and their passwords through real files in a temporary home and an in-memory
 * credential store. A password can sit in two places, the store under
 * "profile-password:server/profile" and a scrambled .password file in the profile's directory, and
 * much of the code checks which one answers, is written or is removed. Tests plant state directly
 * in either place and switch the store's available flag to force the fallback. The store is
 * installed process-wide, so the fixture's setup must run before any password call and its
 * teardown must uninstall it.
 */
#include "core/config/profile.h"

#include <sys/stat.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/config/edits.h"
#include "core/config/fallback_secret.h"
#include "core/config/settings.h"
#include "core/config/memory_credential_store.h"

namespace korvel::config {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Each test starts with one server, "mud", that has no profiles yet, and with an empty store that
// accepts calls.
class ProfileTest : public test::MemoryStoreHome {
 protected:
  // The base goes first because it creates the home that create_server writes into. If the
  // assertion fails, GoogleTest skips the test body, so no test runs against a half-made home.
  void SetUp() override {
    MemoryStoreHome::SetUp();
    ASSERT_TRUE(create_server(korvel_home(), "mud", ServerConfig{"mud.example", 4000, {}, false}));
  }
  fs::path profile_dir(const std::string& name) const { return home() / "mud" / "profiles" / name; }
  // Writes the text as given, without scrambling it, so that a test can also plant damaged
  // content. Callers that want a readable password pass it through scramble_secret first.
  void write_fallback(const std::string& profile, std::string_view text) {
    korvel::test::write_text_file(profile_dir(profile) / ".password", text);
  }
  // The phrase used to build fallback files here must be the one the code under test uses, or the
  // planted passwords would not unscramble.
  std::string phrase() const { return default_fallback_scramble_phrase(); }
};

TEST_F(ProfileTest, ProfilesRoundTripThroughTheirFiles) {
  ASSERT_TRUE(create_profile(korvel_home(), "mud", "hero", ProfileConfig{"The hero", "hero\n$PASSWORD"}));
  ASSERT_TRUE(create_profile(korvel_home(), "mud", "alt", ProfileConfig{"", ""}));
  // Pins the exact bytes: caption first, two-space indent, the line break escaped, $PASSWORD
  // stored unexpanded, and no newline at the end.
  EXPECT_EQ(korvel::test::read_text_file(profile_dir("hero") / "profile.json"),
            "{\n  \"caption\": \"The hero\",\n  \"send_on_connect\": \"hero\\n$PASSWORD\"\n}");

  auto hero = load_profile(korvel_home(), "mud", "hero");
  ASSERT_TRUE(hero) << hero.error().full();
  EXPECT_EQ(*hero, (Profile{"hero", profile_dir("hero"), {"The hero", "hero\n$PASSWORD"}}));

  auto listed = list_profiles(korvel_home(), "mud");
  ASSERT_TRUE(listed);
  std::vector<std::string> names;
  for (const auto& p : *listed) names.push_back(p.name);
  // Listing promises no order, so the names are compared as a set.
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("hero", "alt"));
  auto alt = load_profile(korvel_home(), "mud", "alt");
  ASSERT_TRUE(alt);
  EXPECT_EQ(alt->config, (ProfileConfig{"", ""}));
}

TEST_F(ProfileTest, BadProfileFilesFailToLoadAndAreSkippedWhenListing) {
  ASSERT_TRUE(create_profile(korvel_home(), "mud", "good", ProfileConfig{"g", ""}));
  // "half" lacks send_on_connect and "dup" repeats caption; either one makes the file unusable,
  // and nothing is filled in from defaults.
  korvel::test::write_text_file(profile_dir("half") / "profile.json", R"({"caption": "only"})");
  korvel::test::write_text_file(profile_dir("dup") / "profile.json",
                                R"({"caption": "a", "caption": "b", "send_on_connect": ""})");
  // A plain file among the profile directories is not a broken profile, so it must be passed over
  // without a warning.
  korvel::test::write_text_file(profile_dir("stray.txt"), "not a profile");

  auto half = load_profile(korvel_home(), "mud", "half");
  ASSERT_FALSE(half);
  EXPECT_EQ(half.error().message(), "Failed to load config for profile 'half' in server 'mud'");
  EXPECT_THAT(half.error().full(), HasSubstr("Failed to parse profile config file: "));
  EXPECT_THAT(half.error().full(), HasSubstr("missing field `send_on_connect`"));

  ::testing::internal::CaptureStderr();
  auto listed = list_profiles(korvel_home(), "mud");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().name, "good");
  EXPECT_THAT(err, HasSubstr("Warning: Skipping profile 'half' in server 'mud'. Failed to load config: "));
  EXPECT_THAT(err, HasSubstr("Warning: Skipping profile 'dup' in server 'mud'."));
  EXPECT_THAT(err, ::testing::Not(HasSubstr("stray")));
}

TEST_F(ProfileTest, MissingProfilesAndProfilesDirectories) {
  // The outer message says where the search went and the cause says what was missing, so both
  // levels are checked.
  auto missing = load_profile(korvel_home(), "mud", "ghost");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().message(), HasSubstr("Looked in directory: "));
  EXPECT_EQ(missing.error().cause()->message(), "Profile 'ghost' not found in server 'mud'");

  // A server without a profiles directory simply has no profiles: listing succeeds with an empty
  // result and prints nothing.
  fs::remove_all(home() / "mud" / "profiles");
  ::testing::internal::CaptureStderr();
  auto none = list_profiles(korvel_home(), "mud");
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), IsEmpty());
  ASSERT_TRUE(none);
  EXPECT_THAT(*none, IsEmpty());
}

TEST_F(ProfileTest, NamesThatEscapeTheirDirectoryAreRefused) {
  // Only the first element spells out std::pair; the list's type is deduced from it and the other
  // braces convert to it. Both parts are tried with "..", and with an empty name, which would join
  // to the parent directory itself.
  for (auto [server, profile] : {std::pair{"..", "x"}, {"mud", ".."}, {"mud", "a/b"}, {"", "x"}, {"mud", ""}}) {
    SCOPED_TRACE(fmt::format("{}/{}", server, profile));
    EXPECT_FALSE(load_profile(korvel_home(), server, profile));
    EXPECT_FALSE(password_fallback_path(korvel_home(), server, profile));
    // The store is online and would accept the write, so a failure here comes from the name and
    // not from storage.
    EXPECT_FALSE(store_profile_password(korvel_home(), server, profile, "pw"));
    EXPECT_FALSE(get_profile_password(korvel_home(), server, profile));
  }
  EXPECT_FALSE(list_profiles(korvel_home(), ".."));
}

TEST_F(ProfileTest, TheCredentialStoreWinsOverTheFallbackFile) {
  ASSERT_TRUE(create_profile(korvel_home(), "mud", "hero", ProfileConfig{"", ""}));
  // The two places hold different passwords, so the value returned shows which one was read.
  store().entries["profile-password:mud/hero"] = "from-store";
  write_fallback("hero", scramble_secret("from-file", phrase()));
  EXPECT_EQ(get_profile_password(korvel_home(), "mud", "hero"), "from-store");

  // With the entry gone the store answers NoEntry, and once switched off it answers Unavailable.
  // Both answers must lead on to the file.
  store().entries.clear();
  EXPECT_EQ(get_profile_password(korvel_home(), "mud", "hero"), "from-file");
  store().available = false;
  EXPECT_EQ(get_profile_password(korvel_home(), "mud", "hero"), "from-file");
}

TEST_F(ProfileTest, DamagedFallbackFilesReadAsNoPassword) {
  ASSERT_TRUE(create_profile(korvel_home(), "mud", "hero", ProfileConfig{"", ""}));
  // The file holds hex text, so dropping one character leaves an odd count and "zz" is not a digit
  // pair. In the UTF-8 case one byte is prepared so that unscrambling yields a lone 0xC3, the
  // first half of a two-byte character. An empty file is not damage: it reads as an empty
  // password, which counts as present.
  const std::string good = scramble_secret("s3cret", phrase());
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> password;
  } cases[] = {
      {"trailing line break", good + "\n", "s3cret"},
      {"surrounding blanks", "  " + good + " \r\n", "s3cret"},
      {"odd length", good.substr(1), std::nullopt},
      {"non-hex", "zz" + good.substr(2), std::nullopt},
      {"not UTF-8 once unscrambled", hex_encode(std::string(1, static_cast<char>(0xC3 ^ phrase()[0]))), std::nullopt},
      {"empty file", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_fallback("hero", c.text);
    EXPECT_EQ(get_profile_password(korvel_home(), "mud", "hero"), c.password);
    // The presence check must agree with the read: a damaged file means no password, not an
    // unreadable one.
    EXPECT_EQ(has_profile_password(korvel_home(), "mud", "hero"), c.password.has_value());
  }
}

TEST_F(ProfileTest, StoringFallsBackToAnOwnerOnlyFileWhenTheStoreRefuses) {
  ASSERT_TRUE(create_profile(korvel_home(), "mud", "hero", ProfileConfig{"", ""}));
  store().available = false;
  // The blanks around the password are part of it. Only blanks around the hex text in the file are
  // trimmed, so they must survive the round trip.
  auto to_file = store_profile_password(korvel_home(), "mud", "hero", " pass word ");
  ASSERT_TRUE(to_file) << to_file.error().full();
  EXPECT_EQ(*to_file, PasswordStorage::FallbackFile);
  const fs::path file = profile_dir("hero") / ".password";
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(korvel::test::read_text_file(file), scramble_secret(" pass word ", phrase()));
  EXPECT_EQ(get_profile_password(korvel_home(), "mud", "hero"), " pass word ");

  // Back online: the store takes the password and the stale file goes.
  store().available = true;
  auto to_store = store_profile_password(korvel_home(), "mud", "hero", "new");
  ASSERT_TRUE(to_store) << to_store.error().full();
  EXPECT_EQ(*to_store, PasswordStorage::Keyring);
  // If the old file stayed, a later read with the store offline would fall back to it and return
  // the outdated password.
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(store().entries.at("profile-password:mud/hero"), "new");

  // Neither road works: the error names the file that could not be written.
  store().available = false;
  // "ghost" was never created, so there is no directory to hold the file, and storing a password
  // does not make one.
  auto lost = store_profile_password(korvel_home(), "mud", "ghost", "pw");
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().message(), fmt::format("Failed to write password fallback file {}",
                                                (profile_dir("ghost") / ".password").string()));
}

TEST_F(ProfileTest, ClearingReportsOnlyStoreFailures) {
  ASSERT_TRUE(create_profile(korvel_home(), "mud", "hero", ProfileConfig{"", ""}));
  // The store reports NoEntry here, which clearing treats as success because the wanted state is
  // already reached.
  EXPECT_TRUE(clear_profile_password(korvel_home(), "mud", "hero")) << "nothing stored is fine";

  store().entries["profile-password:mud/hero"] = "pw";
  write_fallback("hero", scramble_secret("pw", phrase()));
  ASSERT_TRUE(clear_profile_password(korvel_home(), "mud", "hero"));
  EXPECT_FALSE(has_profile_password(korvel_home(), "mud", "hero"));
  EXPECT_FALSE(fs::exists(profile_dir("hero") / ".password"));

  write_fallback("hero", scramble_secret("pw", phrase()));
  store().available = false;
  // The text after the colon is the store's own message. The failure is reported although the file
  // has been deleted, because a password may still be in the store.
  auto cleared = clear_profile_password(korvel_home(), "mud", "hero");
  ASSERT_FALSE(cleared);
  EXPECT_EQ(cleared.error().message(), "Failed to delete profile password from the OS keyring: store offline");
  EXPECT_FALSE(fs::exists(profile_dir("hero") / ".password")) << "the file goes even when the store fails";
}

TEST_F(ProfileTest, OnConnectTextFillsInThePassword) {
  ASSERT_TRUE(create_profile(korvel_home(), "mud", "hero", ProfileConfig{"", ""}));
  auto plain = expand_send_on_connect(korvel_home(), "mud", "hero", "look\nsay hi");
  EXPECT_EQ(plain.text, "look\nsay hi");
  EXPECT_FALSE(plain.secret);

  // Without a password each placeholder becomes nothing but its line breaks stay, so three lines
  // remain, two of them empty. The secret stays unset, as there is nothing to hide.
  auto none = expand_send_on_connect(korvel_home(), "mud", "hero", "hero\n$PASSWORD\n$PASSWORD");
  EXPECT_EQ(none.text, "hero\n\n");
  EXPECT_FALSE(none.secret);

  // The password contains the placeholder itself, so expansion that scanned its own output again
  // would give a different text. The secret is the password once, however often it was inserted.
  store().entries["profile-password:mud/hero"] = "pw$PASSWORD";
  auto both = expand_send_on_connect(korvel_home(), "mud", "hero", "$PASSWORD-$PASSWORD");
  EXPECT_EQ(both.text, "pw$PASSWORD-pw$PASSWORD") << "the password itself is not expanded again";
  EXPECT_EQ(both.secret, "pw$PASSWORD");
}

}  // namespace
}  // namespace korvel::config
