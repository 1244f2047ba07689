// The cloud account's handling of its tasks' results and of the upgrade
// prompt, against the loopback stand-in where an answer must come from the
// service (an announced version), with the credential store in memory.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/config/account.h"
#include "core/config/memory_credential_store.h"
#include "core/config/session_token.h"
#include "cloud/api/cloud_api_client.h"
#include "cloud/run_awaitable.h"
#include "support/log_capture.h"
#include "support/stand_in_service.h"
#include "ui/app/app_task_runs.h"
#include "ui/app/cloud_account.h"

namespace korvel::ui::app {
namespace {

using cloud::api::CloudError;
using ::testing::HasSubstr;
namespace msg = cloud_account;

class CloudAccountTest : public config::test::MemoryStoreHome {
 protected:
  // Builds an account directly from Init, without loading settings.json, so a test decides each
  // startup value itself. When signed in, the token goes both into the account and into the
  // credential store; a test can then see whether a sign-out clears both. The claimed_for argument
  // has no effect on a signed-out account.
  CloudAccount make(bool signed_in, bool auto_check = true, std::optional<std::string> dismissed = std::nullopt,
                    std::optional<boost::uuids::uuid> claimed_for = std::nullopt) {
    CloudAccount::Init init{korvel_home()};
    init.api_base_url = service.base_url();
    if (signed_in) {
      init.token = "tok";
      init.claimed_for_user = claimed_for;
      EXPECT_TRUE(config::store_session_token(korvel_home(), service.base_url(), "tok", phrase()));
    }
    init.auto_check_for_updates = auto_check;
    init.dismissed_upgrade_version = std::move(dismissed);
    // Must equal phrase(), which make and token_stored use for the store; with another phrase the
    // account and the test could not read each other's token.
    init.fallback_scramble_phrase = config::default_fallback_scramble_phrase();
    // The prompt tests compare announced versions with this one: 1.3.0 is newer, 1.2.0 is equal
    // and 0.9.0 is older.
    init.running_version = "1.2.0";
    return CloudAccount(std::move(init));
  }

  // The id begins with 7 so that a test can make a different user by changing that byte. The
  // verification time is the epoch: its presence marks the address as verified, whatever its
  // value.
  static cloud::api::UserProfile profile(std::optional<std::string> nickname) {
    cloud::api::UserProfile p;
    p.id.data[0] = 7;
    p.email = "ada@example.com";
    p.nickname = std::move(nickname);
    p.email_verified_at = cloud::wire::UtcTime{};
    return p;
  }

  // Runs the account's update check against the stand-in and takes its result.
  void check(CloudAccount& account) {
    // The task yields messages and the account changes when update takes them, so the announcement
    // must be set on the service before this call.
    for (msg::Message& m : test::run_account_task(account.check_for_updates())) account.update(std::move(m));
  }

  static std::string phrase() { return config::default_fallback_scramble_phrase(); }
  // Looks up the token with the same home, address and phrase that make stored it under.
  bool token_stored() const { return config::read_session_token(korvel_home(), service.base_url(), phrase()).has_value(); }

  korvel::test::StandInService service;
};

// Every result as the account takes it: the snapshot afterwards, whether the
// stored token is still there, and what the user is told.
TEST_F(CloudAccountTest, EachResultAsTheAccountTakesIt) {
  // The message is a function because the credential's generation is known once the row's account
  // exists. Rows pass g for an answer to the current credential, and g - 1 or g + 1 for one that
  // belongs to another credential.
  struct Row {
    const char* what;
    bool auto_check;
    std::function<msg::Message(std::uint64_t generation)> message;
    std::function<void(const window_kit::AccountSnapshot&)> check;
    bool token_kept;
    const char* notice;  // a part of the one notice, or none
  };
  const Row rows[] = {
      {"a profile", true, [](auto g) { return msg::ProfileFetched{profile(std::nullopt), g}; },
       [](const auto& s) {
         EXPECT_TRUE(s.signed_in);
         EXPECT_FALSE(s.checking);
         EXPECT_EQ(s.email, "ada@example.com");
         EXPECT_TRUE(s.email_verified);
         EXPECT_TRUE(s.needs_nickname);
       },
       true, nullptr},
      {"a profile of an older credential", true, [](auto g) { return msg::ProfileFetched{profile("ada"), g - 1}; },
       [](const auto& s) {
         // The answer is dropped whole: the check that a signed-in account starts with is still
         // pending, and the address is not taken over.
         EXPECT_TRUE(s.checking);
         EXPECT_FALSE(s.email);
       },
       true, nullptr},
      {"the profile fetch refused", true,
       [](auto g) { return msg::ProfileFetched{CloudError::NotSignedIn{"invalid token"}, g}; },
       [](const auto& s) {
         // A refusal of the current credential ends the session, removes the token from memory and
         // store, and leaves a notice for the user.
         EXPECT_FALSE(s.signed_in);
         EXPECT_FALSE(s.checking);
       },
       false, "Sign in again to sync"},
      {"the renewal refused", true,
       [](auto g) { return msg::SessionRefreshed{CloudError::Authentication{"expired"}, g}; },
       [](const auto& s) { EXPECT_FALSE(s.signed_in); }, false, "Sign in again to sync"},
      {"a refusal of an older credential changes nothing", true,
       [](auto g) { return msg::SessionRefreshed{CloudError::NotSignedIn{"old"}, g + 1}; },
       [](const auto& s) { EXPECT_TRUE(s.signed_in); }, true, nullptr},
      {"an outdated client, with update checks off", false,
       [](auto g) { return msg::ProfileFetched{CloudError::ClientOutdated{}, g}; },
       [](const auto& s) {
         // The requirement to upgrade shows even with update checks off, while no version is
         // offered because the answer names none. The credential is not at fault, so the token
         // stays.
         EXPECT_TRUE(s.upgrade_required);
         EXPECT_FALSE(s.checking);
         EXPECT_FALSE(s.upgrade_prompt_version);
       },
       true, nullptr},
      {"the renewal answered outdated", true,
       [](auto g) { return msg::SessionRefreshed{CloudError::ClientOutdated{}, g}; },
       [](const auto& s) { EXPECT_TRUE(s.upgrade_required); }, true, nullptr},
      {"the update check answered outdated", false,
       [](auto) { return msg::UpdateCheckCompleted{CloudError::ClientOutdated{}}; },
       [](const auto& s) { EXPECT_TRUE(s.upgrade_required); }, true, nullptr},
      {"the profile fetch failed otherwise", true,
       [](auto g) { return msg::ProfileFetched{CloudError::Network{"down"}, g}; },
       [](const auto& s) {
         // A network failure says nothing about the credential, so the user stays signed in. The
         // error goes into the snapshot and raises no notice.
         EXPECT_TRUE(s.signed_in);
         EXPECT_FALSE(s.checking);
         EXPECT_EQ(s.profile_error, "Network error: down");
       },
       true, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row gets a new account, and make stores the token again, so a row that removed it does
    // not affect the next.
    CloudAccount account = make(true, row.auto_check);
    account.update(row.message(account.credentials().auth_generation()));
    row.check(*account.snapshot());
    EXPECT_EQ(token_stored(), row.token_kept);
    // The credential in memory and the stored token must stay or go together; a token left in the
    // store could sign the user in again at the next start.
    EXPECT_EQ(account.credentials().has_credential(), row.token_kept);
    const std::vector<std::string> notices = account.take_notices();
    if (row.notice == nullptr) {
      EXPECT_THAT(notices, ::testing::IsEmpty());
    } else {
      // Asserts before indexing, so a missing notice ends the test instead of reading past the
      // end.
      ASSERT_EQ(notices.size(), 1U);
      EXPECT_THAT(notices[0], HasSubstr(row.notice));
    }
  }
}

// The banner offers an announced version only while checks are on, it was
// not hidden or skipped, and it is newer than the running one (1.2.0).
TEST_F(CloudAccountTest, TheUpgradePromptAndItsButtons) {
  struct Row {
    const char* announced;
    bool auto_check;
    std::optional<std::string> dismissed;
    std::optional<std::string> prompt;
  };
  // A skipped version hides just itself: with 1.3.0 dismissed, an announced 1.3.0 gives no prompt
  // but 1.3.1 does. Text that does not parse as a version gives none either.
  const Row rows[] = {
      {"1.3.0", true, std::nullopt, "1.3.0"},
      {"1.2.0", true, std::nullopt, std::nullopt},
      {"0.9.0", true, std::nullopt, std::nullopt},
      {"not a version", true, std::nullopt, std::nullopt},
      {"1.3.0", false, std::nullopt, std::nullopt},
      {"1.3.0", true, "1.3.0", std::nullopt},
      {"1.3.1", true, "1.3.0", "1.3.1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.announced);
    service.announce_upgrade(row.announced);
    // Signed out on purpose, as the update check works without a credential.
    CloudAccount account = make(false, row.auto_check, row.dismissed);
    check(account);
    EXPECT_EQ(account.snapshot()->upgrade_prompt_version, row.prompt);
  }

  service.announce_upgrade("1.4.0");
  config::Settings settings;
  // A value other than the skipped version, saved first, so that the end of the test can tell an
  // update of the file from a rewrite with defaults.
  settings.scrollback_length = 777;
  ASSERT_TRUE(config::save_settings(korvel_home(), settings));
  {
    CloudAccount account = make(false);
    check(account);
    ASSERT_EQ(account.snapshot()->upgrade_prompt_version, "1.4.0");
    // Hides the prompt in this account object's memory. The settings file gets no version, and the
    // hiding is not tied to 1.4.0.
    account.remind_upgrade_later();
    EXPECT_FALSE(account.snapshot()->upgrade_prompt_version);
    EXPECT_FALSE(config::load_settings(korvel_home()).dismissed_upgrade_version) << "nothing saved";
    // A newer announcement in the same run stays hidden.
    service.announce_upgrade("1.5.0");
    check(account);
    EXPECT_FALSE(account.snapshot()->upgrade_prompt_version);
  }
  {
    // A second account on the same home acts as the next run. The service still announces 1.5.0,
    // and the prompt is back because the reminder was never saved.
    CloudAccount account = make(false);
    check(account);
    ASSERT_EQ(account.snapshot()->upgrade_prompt_version, "1.5.0");
    account.dismiss_upgrade_for_version();
    EXPECT_FALSE(account.snapshot()->upgrade_prompt_version);
    const config::Settings saved = config::load_settings(korvel_home());
    EXPECT_EQ(saved.dismissed_upgrade_version, "1.5.0");
    EXPECT_EQ(saved.scrollback_length, 777U) << "only the skipped version is written";
  }
}

// "Skip this version" read an unreadable file as the defaults and wrote
// them over it; the file now stays as the user left it.
TEST_F(CloudAccountTest, SkippingAVersionLeavesAnUnreadableSettingsFileAlone) {
  // The trailing comma and the missing closing brace make this unreadable, yet it holds values the
  // user would lose if defaults were written.
  const std::string broken = R"({"theme": "Mine", "api_base_url": "https://elsewhere.example",)";
  korvel::test::write_text_file(home() / "settings.json", broken);
  service.announce_upgrade("1.5.0");
  CloudAccount account = make(false);
  check(account);
  ASSERT_EQ(account.snapshot()->upgrade_prompt_version, "1.5.0");
  ::testing::internal::CaptureStderr();
  account.dismiss_upgrade_for_version();
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(account.snapshot()->upgrade_prompt_version) << "hidden for this run all the same";
  EXPECT_EQ(korvel::test::read_text_file(home() / "settings.json"), broken);
  // No copy is set aside because no save takes place; an ordinary save over an unreadable file
  // would have moved it to this name.
  EXPECT_FALSE(std::filesystem::exists(home() / "settings.json.bad"));
}

// A token moved from the entry all homes once shared is kept only when the
// service's profile is the user this home's account.json names.
TEST_F(CloudAccountTest, AMovedSharedTokenIsKeptOnlyForItsOwnAccount) {
  const cloud::api::UserProfile ada = profile("ada");
  {
    // Passing ada's id as claimed_for makes the account compare the first profile with it. Here
    // they match, so the token stays.
    CloudAccount account = make(true, true, std::nullopt, ada.id);
    account.update(msg::ProfileFetched{ada, account.credentials().auth_generation()});
    EXPECT_TRUE(account.snapshot()->signed_in);
    EXPECT_TRUE(token_stored());
  }
  cloud::api::UserProfile other = ada;
  other.id.data[0] = 8;
  CloudAccount account = make(true, true, std::nullopt, ada.id);
  // The generation is the current one, so the answer is not dropped as outdated; the differing id,
  // 8 against 7, is what ends the session.
  account.update(msg::ProfileFetched{other, account.credentials().auth_generation()});
  EXPECT_FALSE(account.snapshot()->signed_in);
  EXPECT_FALSE(account.credentials().has_credential());
  EXPECT_FALSE(token_stored());
  // The token leaves this home's own entry and returns to the shared one, where the home it
  // belongs to can still find it.
  EXPECT_EQ(store().entries.at(config::session_token_account()), "tok") << "given back for its own home";
  EXPECT_THAT(account.take_notices(), ::testing::ElementsAre(std::string(kSignInOfAnotherHome)));
  EXPECT_EQ(config::load_account(korvel_home())->user_id, ada.id) << "the other account is not written here";
}

// The account's credential goes only to the address that issued it: a
// client of another address (a session that read a changed settings.json)
// sends none.
TEST_F(CloudAccountTest, TheCredentialGoesOnlyToTheAddressThatIssuedIt) {
  CloudAccount account = make(true);
  korvel::test::StandInService elsewhere;
  // Shares the account's credentials but has another base address, so the refusal must come from
  // comparing addresses, not from a missing token.
  cloud::api::CloudApiClient other(elsewhere.base_url(), account.credentials());
  auto me = korvel::test::run_awaitable(other.profile());
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error().display(), "Not signed in: " + std::string(cloud::api::kSignInElsewhere));
  // The refusal happens before anything is sent, so the other service sees no request at all, not
  // even one without a token.
  EXPECT_TRUE(elsewhere.requests().empty());
  // The added slash must not make this a different address: the token is still sent.
  cloud::api::CloudApiClient own(service.base_url() + "/", account.credentials());
  (void)korvel::test::run_awaitable(own.profile());
  ASSERT_FALSE(service.requests().empty());
  EXPECT_EQ(service.requests().back().header("authorization"), "Bearer tok");
}

TEST_F(CloudAccountTest, PokeAndRenewalNeedACredential) {
  CloudAccount signed_out = make(false);
  // An empty task means there is nothing to run, so a signed-out account never starts a check that
  // could not finish.
  EXPECT_TRUE(signed_out.poke().empty());
  EXPECT_TRUE(signed_out.refresh_session().empty());
  EXPECT_FALSE(signed_out.snapshot()->checking);
  EXPECT_FALSE(signed_out.check_for_updates().empty()) << "the update check needs no sign-in";

  CloudAccount signed_in = make(true);
  signed_in.absorb_profile(profile("ada"));
  EXPECT_FALSE(signed_in.poke().empty());
  // The snapshot shows the check as soon as the task is made, before it runs.
  EXPECT_TRUE(signed_in.snapshot()->checking);
  EXPECT_EQ(service.requests().size(), 0U) << "tasks are only made, not run";
}

}  // namespace
}  // namespace korvel::ui::app
