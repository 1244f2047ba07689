// The settings window's update, one row per message: what the state
// becomes, and the event or task the message returns. No request is sent:
// the tasks are only named.

#include <filesystem>
#include <fstream>
#include <functional>

#include <boost/uuid/string_generator.hpp>
#include <gtest/gtest.h>

#include "settings_fixture.h"
#include "support/temp_home.h"

namespace korvel::ui::settings_window {
namespace {

using test::effect_names;
using Check = std::function<void(const SettingsWindow&, const Update&)>;
using Prepare = std::function<void(SettingsWindow&)>;
namespace api = cloud::api;

// One valid id serves keys, sessions and revokes alike; the rows tell these apart by message or by
// kind, not by id.
const boost::uuids::uuid kId = boost::uuids::string_generator()("0b6f9a46-2d2f-4d2c-9c1e-2a3b4c5d6e7f");

// Prepare may be left empty and then the window is used as opened. Otherwise it runs before the
// message is sent, and check sees the window after the update together with what the update
// returned.
struct Row {
  // Printed with a failure, since all rows of a table share one test. Rows whose names begin with
  // the same number send the same type of message.
  const char* name;
  Prepare prepare;
  Message message;
  Check check;
};

// Null both when the update carries no event and when its event is of another type. The pointer
// leads into u, so it may be used only while that update is alive.
template <class E>
const E* event_of(const Update& u) {
  return u.event ? std::get_if<E>(&*u.event) : nullptr;
}

// Passes the null on, so callers have to assert on the result before they read the change.
const SettingsChange* change_of(const Update& u) {
  const auto* e = event_of<event::SettingsChanged>(u);
  return e == nullptr ? nullptr : &e->change;
}

// A save of exactly this key, nothing else returned.
Check saves(SettingKey key, std::function<void(const SettingsWindow&)> more = {}, bool typing = false) {
  // The captures are copies because the returned check runs later, from the table, when the
  // arguments of this call are gone.
  return [key, more, typing](const SettingsWindow& w, const Update& u) {
    const SettingsChange* c = change_of(u);
    // A failed ASSERT leaves only this lambda. The remaining expectations of the row are skipped,
    // which avoids reading through null, and run goes on with the next row.
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->has(key));
    // Together with has(key) this means exactly that key. A second one would let this save
    // overwrite a setting that was changed elsewhere since the window opened.
    EXPECT_EQ(c->keys.count(), 1U);
    EXPECT_EQ(c->typing, typing);
    // The event holds the full settings, but the keys decide which of them are written, so the two
    // have to be read together.
    EXPECT_EQ(c->settings, w.working_settings) << "the event carries the working copy";
    EXPECT_EQ(effect_names(u.task), "");
    if (more) more(w);
  };
}

// Says only that nothing is returned: no event and no task. The window's own state may well have
// changed, and more is where a row looks at that.
Check nothing(std::function<void(const SettingsWindow&)> more = {}) {
  return [more](const SettingsWindow& w, const Update& u) {
    EXPECT_FALSE(u.event.has_value());
    EXPECT_EQ(effect_names(u.task), "");
    if (more) more(w);
  };
}

// The task's effects are compared by name, in order and joined by commas, so "Await,Await" stands
// for two requests. An event returned beside the task fails the row.
Check starts(const char* effects, std::function<void(const SettingsWindow&)> more = {}) {
  return [effects, more](const SettingsWindow& w, const Update& u) {
    EXPECT_FALSE(u.event.has_value());
    EXPECT_EQ(effect_names(u.task), effects);
    if (more) more(w);
  };
}

// A tweak save names a palette and no key at all. The set must hold Korvel alone, so this check
// fits rows where the window's theme resolves to that palette.
Check saves_tweaks(std::function<void(const SettingsWindow&)> more = {}) {
  return [more](const SettingsWindow& w, const Update& u) {
    const SettingsChange* c = change_of(u);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->keys.count(), 0U);
    EXPECT_EQ(c->tweaked_palettes, std::set<std::string>{"Korvel"});
    EXPECT_EQ(c->settings, w.working_settings);
    if (more) more(w);
  };
}

// Without a nickname the profile is that of an account which still has to choose one, and this
// decides the notice after a sign-in.
api::UserProfile profile(std::optional<std::string> nickname) {
  api::UserProfile p;
  p.email = "ada@example.com";
  p.nickname = std::move(nickname);
  return p;
}

// Copies the current snapshot, changes the two flags and stores the copy, so the snapshot's other
// fields keep their values. Rows use it where a tab asks the service only for an account that is
// signed in and verified.
void verified(SettingsWindow& w) {
  window_kit::AccountSnapshot snapshot = *w.cloud.snapshot->load();
  snapshot.signed_in = snapshot.email_verified = true;
  w.cloud.snapshot->store(std::move(snapshot));
}

class SettingsUpdateTableTest : public korvel::test::TempHome {
 protected:
  // The tasks these windows return are looked at but not run, so the loopback address is never
  // contacted.
  SettingsWindow fresh() { return SettingsWindow::opening(7, korvel_home(), test::handles_for("http://127.0.0.1:9")); }
  void run(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      // Every row gets a new window, so no row depends on what an earlier one left in memory. The
      // home directory, though, is shared by all rows of a test.
      SettingsWindow w = fresh();
      if (row.prepare) row.prepare(w);
      // The rows are const, so the message is copied here and the copy is moved into the update.
      Message m = row.message;
      const Update u = w.update(std::move(m));
      row.check(w, u);
    }
  }
};

TEST_F(SettingsUpdateTableTest, OpeningFillsTheBuffersFromTheSettingsFile) {
  config::Settings s;
  s.terminal_font_size = 13.5F;
  s.terminal_line_length = 120;
  s.scrollback_length = 5000;
  s.command_separator = "&&";
  s.raw_line_prefix = "#";
  // The file has to be written before the window is opened, since opening is what reads it into
  // the text buffers.
  ASSERT_TRUE(config::save_settings(korvel_home(), s));
  const SettingsWindow w = fresh();
  EXPECT_EQ(w.font_size_text, "13.5");
  EXPECT_EQ(w.line_length_text, "120");
  EXPECT_EQ(w.scrollback_text, "5000");
  EXPECT_EQ(w.separator_text, "&&");
  EXPECT_EQ(w.raw_prefix_text, "#");
  EXPECT_EQ(w.tab, SettingsTab::Account);
  EXPECT_EQ(fresh().font_size_text, "13.5");
  // Writing the defaults over the file shows that the next window reads it again and keeps nothing
  // of the earlier values.
  ASSERT_TRUE(config::save_settings(korvel_home(), config::Settings{}));
  const SettingsWindow d = fresh();
  EXPECT_EQ(d.font_size_text, "16") << "the shortest form of 16.0";
  // An unset line length gives an empty text, which is also the text that parse_line_length takes
  // for wrapping to the window, so submitting it untouched changes nothing.
  EXPECT_EQ(d.line_length_text, "");
}

TEST_F(SettingsUpdateTableTest, FrameAndAccountMessages) {
  // The label is captured as a view and not as a copy, so it has to outlive the row; the string
  // literals passed in the table do.
  auto busy_with = [](std::string_view label) {
    return [label](SettingsWindow& w) { w.busy = label; };
  };
  run({
      {"0 Preferences loads the system fonts once", {}, TabSelected{SettingsTab::Preferences},
       starts("Spawn", [](const SettingsWindow& w) { EXPECT_EQ(w.tab, SettingsTab::Preferences); })},
      {"0 Preferences with fonts loaded", [](SettingsWindow& w) { w.system_fonts.emplace(); },
       TabSelected{SettingsTab::Preferences}, nothing()},
      {"0 Security loads both lists", verified, TabSelected{SettingsTab::Security}, starts("Await,Await")},
      {"0 Security while signed out asks nothing", {}, TabSelected{SettingsTab::Security},
       nothing([](const SettingsWindow& w) { EXPECT_FALSE(w.api_keys || w.security_error); })},
      {"0 Security loaded is not reloaded", [](SettingsWindow& w) { w.api_keys.emplace(); },
       TabSelected{SettingsTab::Security}, nothing()},
      {"0 Licenses parses the notice at once", {}, TabSelected{SettingsTab::Licenses},
       nothing([](const SettingsWindow& w) {
         // The text has to be there as soon as the update returns, because no task comes back that
         // could deliver it later.
         ASSERT_TRUE(w.licenses);
         EXPECT_TRUE(w.licenses->starts_with("# Licenses"));
       })},
      {"0 Friends while unverified loads nothing", {}, TabSelected{SettingsTab::Friends},
       nothing([](const SettingsWindow& w) { EXPECT_EQ(w.tab, SettingsTab::Friends); })},
      {"0 Friends of a verified account loads the panel's four lists", verified, TabSelected{SettingsTab::Friends},
       starts("Await,Await,Await,Await")},
      {"0 Friends already loaded loads nothing",
       [](SettingsWindow& w) {
         // Signed in as well, so that the loaded list is the only reason left for starting
         // nothing; a window without an account would start nothing either.
         verified(w);
         // This one list is enough to count as loaded, even though the other lists of the panel
         // are still unset.
         w.social->friends.emplace();
       },
       TabSelected{SettingsTab::Friends}, nothing()},
      {"1 code target set, code and feedback cleared",
       [](SettingsWindow& w) {
         // All three fields are filled first, because on a window as opened they would be empty
         // anyway and the row would show nothing.
         w.code_input = "123";
         w.error = "e";
         w.notice = "n";
       },
       CodeTargetChanged{"ada@example.com"}, nothing([](const SettingsWindow& w) {
         EXPECT_EQ(w.code_sent_to, "ada@example.com");
         EXPECT_EQ(w.code_input, "");
         EXPECT_FALSE(w.error || w.notice);
       })},
      {"2 email", {}, EmailChanged{"a@b"}, nothing([](const SettingsWindow& w) { EXPECT_EQ(w.email_input, "a@b"); })},
      {"3 send: address without an at sign", [](SettingsWindow& w) { w.email_input = "ada.example.com"; }, SendCode{},
       nothing([](const SettingsWindow& w) { EXPECT_EQ(w.error, "Enter a valid email address."); })},
      {"3 send: trimmed address", [](SettingsWindow& w) { w.email_input = "  a@b  "; }, SendCode{},
       starts("Await", [](const SettingsWindow& w) { EXPECT_EQ(w.busy, "Emailing you a code…"); })},
      {"3 send while busy does nothing", busy_with("Emailing you a code…"), SendCode{}, nothing()},
      {"4 code sent: the form moves to the address the code went to",
       [](SettingsWindow& w) {
         w.busy = "Emailing you a code…";
         // The address field has changed while the request was under way. The answer carries the
         // address the code was mailed to, and that one has to win, or the code would be checked
         // against the wrong account.
         w.email_input = "typed-since@example.com";
       },
       SendCodeResult{{}, "ada@example.com", 0}, nothing([](const SettingsWindow& w) {
         EXPECT_EQ(w.code_sent_to, "ada@example.com");
         EXPECT_FALSE(w.busy);
       })},
      {"4 code refused", busy_with("x"), SendCodeResult{std::unexpected(api::CloudError(api::CloudError::Network{"down"})), "a@b", 0},
       nothing([](const SettingsWindow& w) {
         EXPECT_TRUE(w.error);
         // Without an address in code_sent_to the form stays at its first step, where the user can
         // ask for a code again.
         EXPECT_FALSE(w.code_sent_to);
       })},
      {"4 an answer from before a sign-out is dropped", [](SettingsWindow& w) { w.account_epoch = 1; },
       SendCodeResult{{}, "a@b", 0}, nothing([](const SettingsWindow& w) { EXPECT_FALSE(w.code_sent_to); })},
      {"5 code", {}, CodeChanged{"12 34"}, nothing([](const SettingsWindow& w) { EXPECT_EQ(w.code_input, "12 34"); })},
      {"6 verify: no digits", [](SettingsWindow& w) { w.code_input = "abc-def"; }, VerifyCode{},
       nothing([](const SettingsWindow& w) { EXPECT_EQ(w.error, "Paste the code from the email."); })},
      {"6 verify: no address", [](SettingsWindow& w) { w.code_input = "12-34"; }, VerifyCode{},
       nothing([](const SettingsWindow& w) {
         // "12-34" does contain digits and so passes the test for an empty code; the missing
         // address is then the only complaint left.
         EXPECT_EQ(w.error, "Enter your email first so we know which account the code is for.");
       })},
      {"6 verify", [](SettingsWindow& w) { w.code_input = "12 3-4"; w.code_sent_to = "a@b"; }, VerifyCode{},
       starts("Await", [](const SettingsWindow& w) { EXPECT_EQ(w.busy, "Verifying…"); })},
      {"6 verify while busy does nothing", [](SettingsWindow& w) { w.code_input = "1"; w.busy = "Sending…"; },
       VerifyCode{}, nothing()},
      {"7 verified, nickname needed: caches reset and the session handed over",
       [](SettingsWindow& w) {
         w.busy = "Verifying…";
         w.code_input = "1234";
         w.code_sent_to = "a@b";
         // Both lists stand for what an earlier account had loaded. They have to become unset and
         // not merely empty, because the Security tab does not ask again while api_keys holds a
         // list.
         w.api_keys.emplace();
         w.sessions.emplace();
         w.email_input = "a@b";
       },
       VerifyResult{api::AuthSession{"tok", profile(std::nullopt), true}, 0},
       [](const SettingsWindow& w, const Update& u) {
         // Written out in full because the row wants an event and several state changes at once,
         // which neither nothing nor starts allows.
         ASSERT_NE(event_of<event::EstablishSession>(u), nullptr);
         // The profile in this answer has no nickname, so the notice asks for one. The next row's
         // profile has the nickname ada and gets the plain welcome.
         EXPECT_EQ(w.notice, "Signed in! Choose a nickname to claim your handle.");
         EXPECT_FALSE(w.code_sent_to || w.api_keys || w.sessions || w.busy);
         EXPECT_EQ(w.code_input, "");
         EXPECT_EQ(w.email_input, "");
       }},
      {"7 verified", {}, VerifyResult{api::AuthSession{"tok", profile("ada"), false}, 0},
       [](const SettingsWindow& w, const Update& u) {
         ASSERT_NE(event_of<event::EstablishSession>(u), nullptr);
         EXPECT_EQ(w.notice, "Signed in — you're all set.");
       }},
      {"7 code refused as not found", [](SettingsWindow& w) { w.code_input = "1"; w.code_sent_to = "a@b"; },
       VerifyResult{std::unexpected(api::CloudError(api::CloudError::NotFoundOrNoAccess{})), 0},
       nothing([](const SettingsWindow& w) {
         // The general not-found error is put into words about the code, since at this step a
         // wrong or old code is what the user can act on.
         EXPECT_EQ(w.error, "That code is invalid or expired — request a new one.");
         EXPECT_EQ(w.code_input, "1") << "the typed code stays";
         // With code and address both kept, the user can correct a digit and verify again without
         // starting over.
         EXPECT_EQ(w.code_sent_to, "a@b");
       })},
      {"7 a late check after a sign-out never signs in", [](SettingsWindow& w) { w.account_epoch = 3; },
       VerifyResult{api::AuthSession{"tok", profile("ada"), false}, 2}, nothing()},
      {"8 resend: no address", {}, ResendCode{}, nothing([](const SettingsWindow& w) {
         // A resend goes to the address in code_sent_to. Nothing is set there on a new window, so
         // the update ends with this line and no request.
         EXPECT_EQ(w.error, "Enter your email in the form first so we know where to send it.");
       })},
      {"8 resend", [](SettingsWindow& w) { w.code_sent_to = "a@b"; }, ResendCode{},
       starts("Await", [](const SettingsWindow& w) { EXPECT_EQ(w.busy, "Sending…"); })},
      {"8 resend while busy does nothing", [](SettingsWindow& w) { w.code_sent_to = "a@b"; w.busy = "Sending…"; },
       ResendCode{}, nothing()},
      {"9 resent", [](SettingsWindow& w) { w.code_sent_to = "a@b"; }, ResendResult{{}, 0},
       nothing([](const SettingsWindow& w) {
         // The wording leaves open whether the address has an account at all, so the notice does
         // not tell the reader that.
         EXPECT_EQ(w.notice,
                   "If that address has an account, a fresh code is on its way (it replaces any earlier one).");
         EXPECT_EQ(w.code_sent_to, "a@b");
       })},
      {"10 nickname", {}, NicknameChanged{"ada"},
       nothing([](const SettingsWindow& w) { EXPECT_EQ(w.nickname_input, "ada"); })},
      {"11 save nickname: invalid", [](SettingsWindow& w) { w.nickname_input = "ab"; }, SaveNickname{},
       nothing([](const SettingsWindow& w) {
         // Two characters are below the minimum of three, and the rule is applied before anything
         // is sent, so a refused name costs no request.
         EXPECT_EQ(w.error, "Nickname must be 3-24 characters: letters, digits, '-' or '_'.");
       })},
      {"11 save nickname", [](SettingsWindow& w) { w.nickname_input = " ada "; }, SaveNickname{},
       starts("Await", [](const SettingsWindow& w) { EXPECT_EQ(w.busy, "Saving nickname…"); })},
      {"12 nickname saved", [](SettingsWindow& w) { w.editing_nickname = true; }, NicknameResult{profile("ada"), 0},
       [](const SettingsWindow& w, const Update& u) {
         // The window does not keep the new profile to itself. It returns it as an event, so that
         // whoever owns the window can take it over.
         ASSERT_NE(event_of<event::ProfileUpdated>(u), nullptr);
         EXPECT_EQ(w.notice, "You are now ada.");
         EXPECT_FALSE(w.editing_nickname);
       }},
      {"12 nickname taken", {},
       NicknameResult{std::unexpected(api::CloudError(api::CloudError::NameUnavailable{"taken"})), 0},
       nothing([](const SettingsWindow& w) { EXPECT_TRUE(w.error); })},
      {"13 change nickname opens the form with the profile's", [](SettingsWindow& w) { w.error = "e"; },
       EditNickname{true}, nothing([](const SettingsWindow& w) {
         EXPECT_TRUE(w.editing_nickname);
         EXPECT_FALSE(w.error);
         // Opening the form fills the field from the profile in the account snapshot. This
         // window's snapshot has none, so the field has to be empty and not hold a leftover text.
         EXPECT_EQ(w.nickname_input, "") << "no profile in the snapshot";
       })},
      {"13 cancel keeps the text", [](SettingsWindow& w) { w.editing_nickname = true; w.nickname_input = "x"; },
       EditNickname{false}, nothing([](const SettingsWindow& w) { EXPECT_EQ(w.nickname_input, "x"); })},
      {"14 re-check", {}, Recheck{},
       [](const SettingsWindow&, const Update& u) { EXPECT_NE(event_of<event::PokeAccount>(u), nullptr); }},
      {"15 sign out everywhere: once, then unchecked",
       [](SettingsWindow& w) {
         w.sign_out_everywhere = true;
         // A code check is still under way here, which is the case where a sign-out must not leave
         // the form blocked by a flow nobody waits for.
         w.busy = "Verifying…";
         w.new_api_keys.emplace_back(api::CreatedApiKey{kId, "secret", "cret", {}});
         // The argument makes a list with one default row, so the panel really holds a friend that
         // the sign-out has to remove.
         w.social->friends.emplace(1);
       },
       SignOut{}, [](const SettingsWindow& w, const Update& u) {
         const auto* e = event_of<event::SignOut>(u);
         ASSERT_NE(e, nullptr);
         // The event has to carry the box as it was when the user pressed, although the window
         // clears the box in the same update.
         EXPECT_TRUE(e->everywhere);
         // Ending every session is chosen for one sign-out at a time, so the next one concerns
         // only this session unless the box is ticked again.
         EXPECT_FALSE(w.sign_out_everywhere);
         EXPECT_EQ(w.notice, "Signed out.");
         EXPECT_TRUE(w.new_api_keys.empty());
         EXPECT_FALSE(w.busy) << "the abandoned flow no longer blocks the form";
         // Raised from 0 to 1. Answers carry the epoch they were asked under, so a code check or a
         // new key asked for at epoch 0 no longer matches and is dropped when it arrives.
         EXPECT_EQ(w.account_epoch, 1U);
         // The panel itself has to remain, as the Friends tab still draws from it; only what it
         // had loaded goes.
         ASSERT_TRUE(w.social);
         // Unset and not empty, so the next verified account that opens the tab gets its own lists
         // loaded.
         EXPECT_FALSE(w.social->friends) << "nothing of this account's friends shows for the next";
       }},
      {"16 everywhere box", {}, SignOutEverywhereToggled{true},
       nothing([](const SettingsWindow& w) { EXPECT_TRUE(w.sign_out_everywhere); })},
      {"54 a licence's web address opens with the desktop's launcher", {},
       LicenseLinkClicked{"HTTPS://example.com"}, starts("Spawn")},
      {"54 any other link opens nothing", {}, LicenseLinkClicked{"file:///etc/passwd"}, nothing()},
      {"55 a panel message reaches the panel, its task mapped back", {},
       Social{social::message::Refresh{}}, starts("Await,Await,Await,Await")},
  });
}

TEST_F(SettingsUpdateTableTest, SecurityMessages) {
  const api::ApiKeyInfo key{kId, "abcd", {}, {}};
  const api::SessionInfo session{kId, {}, {}, {}};
  // Wraps any kind of error as a CloudError, so a row can name just the failure it is about.
  const auto refused = [](auto kind) { return api::CloudError(kind); };
  run({
      {"17 refresh: the user's act clears the old line", [](SettingsWindow& w) { w.security_error = "e"; },
       RefreshSecurity{}, starts("Await,Await", [](const SettingsWindow& w) {
         // Each refresh raises this number and the list answers carry the one they were asked
         // under. With the window at 2, an answer marked 1 is out of date and dropped; the other
         // rows answer 0, which matches a window as opened.
         EXPECT_EQ(w.security_refresh, 1U);
         EXPECT_FALSE(w.security_error);
       })},
      {"18 keys: the reload keeps the line of the failure before it", [](SettingsWindow& w) { w.security_error = "e"; },
       ApiKeysLoaded{std::vector{key}, 0}, nothing([](const SettingsWindow& w) {
         ASSERT_TRUE(w.api_keys);
         EXPECT_EQ(w.api_keys->size(), 1U);
         // A failed revoke sets this line and starts a reload in the same update. If a list that
         // loads well cleared it, the user would hardly see why the revoke failed.
         EXPECT_EQ(w.security_error, "e");
       })},
      {"18 an answer older than the latest refresh is dropped", [](SettingsWindow& w) { w.security_refresh = 2; },
       ApiKeysLoaded{std::vector{key}, 1}, nothing([](const SettingsWindow& w) { EXPECT_FALSE(w.api_keys); })},
      {"18 keys failed: the list stays unloaded", {},
       ApiKeysLoaded{std::unexpected(refused(api::CloudError::Network{"down"})), 0},
       nothing([](const SettingsWindow& w) {
         EXPECT_TRUE(w.security_error);
         // An empty list would tell the user that there are no keys. Left unset, it says that
         // nothing is known yet, and opening the tab can ask again.
         EXPECT_FALSE(w.api_keys);
       })},
      {"19 sessions keep the error line", [](SettingsWindow& w) { w.security_error = "e"; },
       SessionsLoaded{std::vector{session}, 0}, nothing([](const SettingsWindow& w) {
         EXPECT_TRUE(w.sessions);
         // The two lists arrive in either order, so this answer has to leave the line alone just
         // as the keys' answer does.
         EXPECT_EQ(w.security_error, "e");
       })},
      {"20 create", [](SettingsWindow& w) { w.security_error = "e"; }, CreateApiKey{},
       starts("Await", [](const SettingsWindow& w) { EXPECT_FALSE(w.security_error); })},
      {"21 answer lost: a key may have been made, and the lists show it",
       {}, ApiKeyCreated{std::unexpected(refused(api::CloudError::Network{
                             "error sending request: the connection closed before the service answered; the service "
                             "may have done it: check before trying again"})),
                         0},
       starts("Await,Await", [](const SettingsWindow& w) {
         ASSERT_TRUE(w.security_error);
         // The connection broke after the request may have been carried out, so the text must not
         // claim that no key exists. Reloading both lists, as the row expects, is what lets the
         // user find out.
         EXPECT_NE(w.security_error->find("may have made the key"), std::string::npos);
         EXPECT_TRUE(w.new_api_keys.empty());
       })},
      {"21 created twice keeps both",
       [&](SettingsWindow& w) { w.new_api_keys.emplace_back(api::CreatedApiKey{kId, "first", "irst", {}}); },
       ApiKeyCreated{api::CreatedApiKey{kId, "second", "cond", {}}, 0},
       starts("Await,Await", [](const SettingsWindow& w) {
         // The new key is appended and not put in place of the first. Two quick presses make two
         // keys, and each secret has to stay on show until the user dismisses them.
         ASSERT_EQ(w.new_api_keys.size(), 2U);
         EXPECT_EQ(w.new_api_keys[0].key.api_key, "first");
         EXPECT_EQ(w.new_api_keys[1].key.api_key, "second");
       })},
      {"21 refused without a session", {},
       ApiKeyCreated{std::unexpected(refused(api::CloudError::NotSignedIn{"api key"})), 0},
       nothing([](const SettingsWindow& w) {
         // This refusal is certain, unlike a lost answer: no key was made, so the row expects no
         // reload of the lists.
         EXPECT_EQ(w.security_error, "Creating API keys requires being logged in (not just an API key).");
       })},
      {"21 a key answered after a sign-out is not shown", [](SettingsWindow& w) { w.account_epoch = 1; },
       ApiKeyCreated{api::CreatedApiKey{kId, "old", "old", {}}, 0},
       nothing([](const SettingsWindow& w) { EXPECT_TRUE(w.new_api_keys.empty()); })},
      {"22 dismiss", [](SettingsWindow& w) { w.new_api_keys.emplace_back(api::CreatedApiKey{kId, "k", "k", {}}); },
       DismissNewApiKey{}, nothing([](const SettingsWindow& w) { EXPECT_TRUE(w.new_api_keys.empty()); })},
      {"23 revoking a key asks first", {}, RevokeApiKey{kId}, nothing([](const SettingsWindow& w) {
         // Only the question is stored, and the delete waits for RevokeConfirmed. The extra
         // parentheses keep the comma inside the braces from being read as a further macro
         // argument.
         EXPECT_EQ(w.pending_revoke, (PendingRevoke{PendingRevoke::Kind::ApiKey, kId}));
       })},
      {"24 revoked: the lists again", {}, ApiKeyRevoked{{}, 0}, starts("Await,Await")},
      {"24 revoke failed: the error and the lists again", {},
       ApiKeyRevoked{std::unexpected(refused(api::CloudError::NotFoundOrNoAccess{})), 0},
       starts("Await,Await", [](const SettingsWindow& w) { EXPECT_TRUE(w.security_error); })},
      {"25 revoking a session asks first", {}, RevokeSession{kId}, nothing([](const SettingsWindow& w) {
         // The id is the same as in the key's row, so the kind alone tells which of the two
         // deletes a later yes has to send.
         EXPECT_EQ(w.pending_revoke, (PendingRevoke{PendingRevoke::Kind::Session, kId}));
       })},
      {"26 session revoked: the lists again, watching for the one in use", {}, SessionRevoked{{}, 0},
       starts("Await,Await", [](const SettingsWindow& w) { EXPECT_TRUE(w.session_revoke_checking); })},
      {"56 yes: the delete",
       [](SettingsWindow& w) {
         // Sets the question directly, so the row tests the yes on its own. The error line is
         // filled as well, because starting a new act has to clear the old failure.
         w.pending_revoke = PendingRevoke{PendingRevoke::Kind::Session, kId};
         w.security_error = "e";
       },
       RevokeConfirmed{}, starts("Await", [](const SettingsWindow& w) {
         // Cleared as the delete starts, so a second yes finds no question and does nothing, which
         // is what the following row expects.
         EXPECT_FALSE(w.pending_revoke);
         EXPECT_FALSE(w.security_error);
       })},
      {"56 yes with nothing asked", {}, RevokeConfirmed{}, nothing()},
      {"57 no", [](SettingsWindow& w) { w.pending_revoke = PendingRevoke{PendingRevoke::Kind::ApiKey, kId}; },
       RevokeCancelled{}, nothing([](const SettingsWindow& w) { EXPECT_FALSE(w.pending_revoke); })},
  });
}

TEST_F(SettingsUpdateTableTest, PreferenceMessages) {
  using K = SettingKey;
  // For the fields that are taken only on Enter: typing changes the text buffer, and the update
  // returns no event, so a half-typed number never reaches the settings. The field is passed as a
  // pointer to member, so one helper fits all of them.
  const auto text_only = [](auto field, const char* value) {
    return nothing([field, value](const SettingsWindow& w) { EXPECT_EQ(w.*field, value); });
  };
  // Kept outside the rows so that a refused value can be compared with the setting as it was when
  // the window opened.
  const config::Settings defaults;
  run({
      {"27 font", {}, TerminalFontSelected{"VT323"},
       saves(K::TerminalFontFamily, [](const SettingsWindow& w) { EXPECT_EQ(w.working_settings.terminal_font_family, "VT323"); })},
      {"28 font size typed", {}, FontSizeInput{"12.5"}, text_only(&SettingsWindow::font_size_text, "12.5")},
      {"29 font size taken on Enter", [](SettingsWindow& w) { w.font_size_text = " 12.5 "; }, FontSizeSubmitted{},
       saves(K::TerminalFontSize, [](const SettingsWindow& w) {
         EXPECT_EQ(w.working_settings.terminal_font_size, 12.5F);
         // The number is parsed from a trimmed copy; the blanks stay in the field, because
         // rewriting the text would disturb what the user is editing.
         EXPECT_EQ(w.font_size_text, " 12.5 ") << "the text is not rewritten";
       })},
      {"29 a refused Enter writes nothing", [](SettingsWindow& w) { w.font_size_text = "41"; }, FontSizeSubmitted{},
       nothing([&](const SettingsWindow& w) {
         EXPECT_EQ(w.working_settings.terminal_font_size, defaults.terminal_font_size);
         // 41 is over the upper limit of 40. The refused text stays visible for correction while
         // the setting keeps its old value.
         EXPECT_EQ(w.font_size_text, "41");
       })},
      {"29 NaN refused", [](SettingsWindow& w) { w.font_size_text = "nan"; }, FontSizeSubmitted{}, nothing()},
      {"30 line length typed", {}, LineLengthInput{"80"}, text_only(&SettingsWindow::line_length_text, "80")},
      {"31 empty wraps to the window",
       [](SettingsWindow& w) { w.working_settings.terminal_line_length = 80; }, LineLengthSubmitted{},
       saves(K::TerminalLineLength, [](const SettingsWindow& w) { EXPECT_FALSE(w.working_settings.terminal_line_length); })},
      {"31 19 refused", [](SettingsWindow& w) { w.line_length_text = "19"; }, LineLengthSubmitted{}, nothing()},
      {"32 theme closes the colour editor",
       [](SettingsWindow& w) { w.open_color_slot = OpenColorSlot{"fg", {}}; }, ThemeSelected{"Dracula"},
       saves(K::Theme, [](const SettingsWindow& w) {
         EXPECT_EQ(w.working_settings.theme, "Dracula");
         // The open editor belongs to a colour of the former palette, so leaving it open would let
         // the next drag write that colour onto Dracula.
         EXPECT_FALSE(w.open_color_slot);
       })},
      {"33 scrollback typed", {}, ScrollbackInput{"500"}, text_only(&SettingsWindow::scrollback_text, "500")},
      {"34 scrollback taken", [](SettingsWindow& w) { w.scrollback_text = "10000000"; }, ScrollbackSubmitted{},
       saves(K::ScrollbackLength, [](const SettingsWindow& w) { EXPECT_EQ(w.working_settings.scrollback_length, 10'000'000U); })},
      {"34 99 refused", [](SettingsWindow& w) { w.scrollback_text = "99"; }, ScrollbackSubmitted{}, nothing()},
      {"35 separator cut to four and saved as typed", {}, CommandSeparatorInput{"abcdef"},
       saves(K::CommandSeparator, [](const SettingsWindow& w) {
         // The cut applies to the visible text as well as to the setting, so "abcdef" leaves
         // "abcd" in both and the two cannot drift apart. The change is marked as typing, unlike
         // the one made by Enter in the next rows.
         EXPECT_EQ(w.separator_text, "abcd");
         EXPECT_EQ(w.working_settings.command_separator, "abcd");
       }, true)},
      {"35 an empty separator is kept", {}, CommandSeparatorInput{""},
       saves(K::CommandSeparator, [](const SettingsWindow& w) { EXPECT_EQ(w.working_settings.command_separator, ""); }, true)},
      {"36 separator on Enter", [](SettingsWindow& w) { w.separator_text = "|"; }, CommandSeparatorSubmitted{},
       saves(K::CommandSeparator, [](const SettingsWindow& w) { EXPECT_EQ(w.working_settings.command_separator, "|"); })},
      {"37 raw prefix on every edit", {}, RawLinePrefixInput{"#!"},
       saves(K::RawLinePrefix, [](const SettingsWindow& w) { EXPECT_EQ(w.working_settings.raw_line_prefix, "#!"); }, true)},
      {"38 raw prefix on Enter", [](SettingsWindow& w) { w.raw_prefix_text = ""; }, RawLinePrefixSubmitted{},
       saves(K::RawLinePrefix, [](const SettingsWindow& w) { EXPECT_EQ(w.working_settings.raw_line_prefix, ""); })},
      {"39 input behaviour", {}, CommandInputBehaviorSelected{config::CommandInputBehavior::Clear},
       saves(K::CommandInputBehavior, [](const SettingsWindow& w) {
         EXPECT_EQ(w.working_settings.command_input_behavior, config::CommandInputBehavior::Clear);
       })},
      {"40 headers", {}, HidePaneHeadersToggled{false},
       saves(K::HidePaneHeaders, [](const SettingsWindow& w) { EXPECT_FALSE(w.working_settings.hide_pane_headers); })},
      {"41 session logs", {}, SessionLogsToggled{false},
       saves(K::SessionLogs, [](const SettingsWindow& w) { EXPECT_FALSE(w.working_settings.logging.enabled); })},
      {"42 raw logs", {}, RawLogsToggled{true},
       saves(K::RawLogs, [](const SettingsWindow& w) { EXPECT_TRUE(w.working_settings.logging.log_raw); })},
      {"43 advanced scripting", {}, AdvancedScriptingToggled{true},
       saves(K::AdvancedScripting, [](const SettingsWindow& w) { EXPECT_TRUE(w.working_settings.advanced_scripting_features); })},
      {"45 system fonts", {}, SystemFontsLoaded{{"Mono A"}},
       nothing([](const SettingsWindow& w) { EXPECT_EQ(w.system_fonts, std::vector<std::string>{"Mono A"}); })},
  });
}

TEST_F(SettingsUpdateTableTest, SwitchingAutomaticChecksDeletesTheSeedEitherWay) {
  // Both directions are tried because the seed has to go whichever way the box is switched, not
  // only when the checks are turned off.
  for (const bool on : {false, true}) {
    const auto dir = korvel_home().dir();
    ASSERT_TRUE(dir);
    // An output stream does not create directories, so the home has to exist before the seed can
    // be written.
    std::filesystem::create_directories(*dir);
    // The stream that writes it sits in a block of its own, so the file is closed and on disk
    // before the window handles the toggle.
    const auto seed = *dir / "update-check-seed";
    { std::ofstream(seed) << "{}"; }
    SettingsWindow w = fresh();
    const Update u = w.update(AutoUpdateCheckToggled{on});
    // The table's check is an ordinary callable and is used directly here, since the seed file has
    // to be made anew before each update and the rows have no place for the test after it.
    saves(SettingKey::AutoCheckForUpdates)(w, u);
    EXPECT_EQ(w.working_settings.auto_check_for_updates, on);
    EXPECT_FALSE(std::filesystem::exists(seed)) << on;
  }
}

TEST_F(SettingsUpdateTableTest, TweakMessages) {
  // The second number of TweakSliderMoved picks the slider: 0 is background, 1 brightness and 2
  // contrast. Moves change only the working copy, and the release is what saves, so a drag does
  // not cause a write at every step.
  run({
      {"46 colours page", {}, TweakTabSelected{1}, nothing([](const SettingsWindow& w) { EXPECT_EQ(w.tweak_tab, 1); })},
      {"47 a drag changes the copy without saving", {}, TweakSliderMoved{0.35F, 2},
       nothing([](const SettingsWindow& w) { EXPECT_EQ(w.working_settings.theme_tweaks.at("Korvel").contrast, 0.35F); })},
      {"47 keyed by the palette's own name",
       [](SettingsWindow& w) { w.working_settings.theme = "dracula"; }, TweakSliderMoved{0.5F, 0},
       nothing([](const SettingsWindow& w) { EXPECT_EQ(w.working_settings.theme_tweaks.at("Dracula").background, 0.5F); })},
      {"47 a theme text naming no palette goes under Korvel",
       [](SettingsWindow& w) { w.working_settings.theme = "No Such Theme"; }, TweakSliderMoved{0.5F, 1},
       nothing([](const SettingsWindow& w) { EXPECT_EQ(w.working_settings.theme_tweaks.at("Korvel").brightness, 0.5F); })},
      {"48 release saves", [](SettingsWindow& w) { w.working_settings.theme_tweaks["Korvel"].saturation = 0.2F; },
       TweakSliderReleased{}, saves_tweaks()},
      {"48 a neutral entry is dropped on save", [](SettingsWindow& w) { w.working_settings.theme_tweaks["Korvel"]; },
       TweakSliderReleased{},
       saves_tweaks([](const SettingsWindow& w) { EXPECT_FALSE(w.working_settings.theme_tweaks.contains("Korvel")); })},
      {"49 open a slot from its colour", {}, ColorSlotToggled{"foreground"},
       nothing([](const SettingsWindow& w) {
         // Stops the row before the optional is read, should the slot not have opened.
         ASSERT_TRUE(w.open_color_slot);
         EXPECT_EQ(w.open_color_slot->slot, "foreground");
         // With no override set, the picker starts from the palette's own colour. Both sides are
         // compared as hex text, the form in which overrides are stored.
         EXPECT_EQ(theme::to_hex(w.open_color_slot->picker.color()),
                   theme::to_hex(theme::palette_by_name("Korvel").foreground));
       })},
      {"49 the same slot again closes it", [](SettingsWindow& w) { w.open_color_slot = OpenColorSlot{"echo", {}}; },
       ColorSlotToggled{"echo"}, nothing([](const SettingsWindow& w) { EXPECT_FALSE(w.open_color_slot); })},
      {"49 an unknown slot starts white", {}, ColorSlotToggled{"nope"},
       nothing([](const SettingsWindow& w) { EXPECT_EQ(theme::to_hex(w.open_color_slot->picker.color()), "#ffffff"); })},
      {"50 a drag writes the colour without saving",
       [](SettingsWindow& w) { w.open_color_slot = OpenColorSlot{"warn", {}}; },
       ColorPickerChanged{view_kit::SaturationValue{false, 1.0F, 1.0F}}, nothing([](const SettingsWindow& w) {
         // The picker starts at hue 0, so full saturation and full value give pure red, "#ff0000".
         // The first field of the message is false during a drag, which is why no event may come
         // back.
         EXPECT_EQ(w.working_settings.theme_tweaks.at("Korvel").overrides.at("warn"), "#ff0000");
       })},
      {"50 the release saves",
       [](SettingsWindow& w) { w.open_color_slot = OpenColorSlot{"warn", {}}; },
       ColorPickerChanged{view_kit::SaturationValue{true, 1.0F, 1.0F}}, saves_tweaks([](const SettingsWindow& w) {
         // The same colour as in the row above; only the released flag differs, and that alone has
         // to turn the change into a save.
         EXPECT_EQ(w.working_settings.theme_tweaks.at("Korvel").overrides.at("warn"), "#ff0000");
       })},
      {"50 ignored with no slot open", {}, ColorPickerChanged{view_kit::Hue{true, 90.0F}},
       nothing([](const SettingsWindow& w) { EXPECT_TRUE(w.working_settings.theme_tweaks.empty()); })},
      {"51 clear override",
       [](SettingsWindow& w) {
         w.open_color_slot = OpenColorSlot{"warn", {}};
         // This override is the only thing in the entry, so clearing it leaves an entry equal to
         // having none at all.
         w.working_settings.theme_tweaks["Korvel"].overrides["warn"] = "#010203";
       },
       ColorSlotReset{}, saves_tweaks([](const SettingsWindow& w) {
         // The reset also closes the editor, which would otherwise go on showing the colour that
         // was just removed.
         EXPECT_FALSE(w.open_color_slot);
         EXPECT_FALSE(w.working_settings.theme_tweaks.contains("Korvel")) << "left neutral, so dropped";
       })},
      {"51 ignored with no slot open", {}, ColorSlotReset{}, nothing()},
      {"52 reset adjustments keeps the overrides",
       [](SettingsWindow& w) {
         // Indexing creates the entry if it is not there, so the reference can be filled at once
         // with one slider value and one override.
         auto& t = w.working_settings.theme_tweaks["Korvel"];
         t.contrast = 0.5F;
         t.overrides["fg"] = "#000000";
       },
       TweakSlidersReset{}, saves_tweaks([](const SettingsWindow& w) {
         // at() throws if the entry is gone. It has to survive here, because the remaining
         // override keeps it from being neutral and so from being dropped on save.
         const auto& t = w.working_settings.theme_tweaks.at("Korvel");
         EXPECT_EQ(t.contrast, 0.0F);
         EXPECT_EQ(t.overrides.size(), 1U);
       })},
      {"52 reset without an entry leaves none", {}, TweakSlidersReset{},
       saves_tweaks([](const SettingsWindow& w) { EXPECT_TRUE(w.working_settings.theme_tweaks.empty()); })},
      {"53 reset colours closes the editor",
       [](SettingsWindow& w) {
         w.open_color_slot = OpenColorSlot{"fg", {}};
         // The entry has an override and no slider values, so resetting the colours leaves it
         // neutral.
         w.working_settings.theme_tweaks["Korvel"].overrides["fg"] = "#000000";
       },
       TweakColorsReset{}, saves_tweaks([](const SettingsWindow& w) {
         EXPECT_FALSE(w.open_color_slot);
         // The neutral entry is dropped on save, and as it was the only one, the whole map ends up
         // empty.
         EXPECT_TRUE(w.working_settings.theme_tweaks.empty());
       })},
  });
}

}  // namespace
}  // namespace korvel::ui::settings_window
