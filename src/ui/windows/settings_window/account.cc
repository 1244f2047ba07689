// The Account tab: sign-in by an emailed one-time code, the nickname and
// sign-out. The four calls that reach the service are one at a time
// (`busy`); each result first checks that it still belongs to the account
// the window shows.

#include <algorithm>

#include <fmt/format.h>

#include "base/unicode_space.h"
#include "cloud/api/cloud_api_client.h"
#include "ui/window_kit/awaited.h"
#include "ui/windows/settings_window/handlers.h"

namespace korvel::ui::settings_window {
namespace {

constexpr std::string_view kEmailing = "Emailing you a code…";
constexpr std::string_view kVerifying = "Verifying…";
constexpr std::string_view kSending = "Sending…";
constexpr std::string_view kSavingNickname = "Saving nickname…";

std::string trimmed(std::string_view text) { return std::string(trim_unicode_space(text)); }

// A result of an earlier account epoch: the user signed in or out since.
template <class R>
bool stale(const Window& w, const R& m) {
  // Result handlers ask this before they touch `busy`, so a late answer from an earlier account
  // neither shows its text nor frees the guard that a newer call may hold.
  return m.epoch != w.account_epoch;
}

}  // namespace

Update handle(Window& w, CodeTargetChanged& m) {
  // A code typed so far was meant for the previous target, so it is dropped together with that
  // target's messages.
  w.code_sent_to = std::move(m.target);
  w.code_input.clear();
  w.clear_feedback();
  return {};
}

Update handle(Window& w, EmailChanged& m) {
  w.email_input = std::move(m.text);
  return {};
}

Update handle(Window& w, SendCode& /*m*/) {
  // A second request is dropped, not queued, and the messages on show stay as they are.
  if (w.busy) return {};
  w.clear_feedback();
  std::string email = trimmed(w.email_input);
  // The only local check is for an @ in the trimmed text: " a@b " goes out as "a@b", while "bob"
  // stops here without a call.
  if (email.find('@') == std::string::npos) {
    w.error = "Enter a valid email address.";
    return {};
  }
  w.busy = kEmailing;
  cloud::api::CloudApiClient api = *w.cloud.client;
  // The request holds copies of the client and the address, so editing the field meanwhile does
  // not change it. The epoch is captured now, at sending, and comes back in the result for `stale`
  // to compare.
  return window_kit::awaited<Message>(
      w.window, [api, email] { return api.login(email); },
      [email, epoch = w.account_epoch](CloudStatus r) { return Message(SendCodeResult{std::move(r), email, epoch}); });
}

Update handle(Window& w, SendCodeResult& m) {
  if (stale(w, m)) return {};
  w.busy.reset();
  if (m.result) {
    // The code is for the address it went to, whatever the field holds now.
    w.code_sent_to = std::move(m.email);
  } else {
    // `code_sent_to` keeps its earlier value on failure, so a code already sent to that address
    // can still be entered.
    w.error = m.result.error().display();
  }
  return {};
}

Update handle(Window& w, CodeChanged& m) {
  w.code_input = std::move(m.text);
  return {};
}

Update handle(Window& w, VerifyCode& /*m*/) {
  if (w.busy) return {};
  w.clear_feedback();
  std::string code;
  // Pasted text may carry spaces, dashes or words; only ASCII digits survive, so "Code: 12 34-56"
  // becomes "123456". The length is not checked here, and the field itself keeps what was pasted.
  std::ranges::copy_if(w.code_input, std::back_inserter(code), [](char c) { return c >= '0' && c <= '9'; });
  if (code.empty()) {
    w.error = "Paste the code from the email.";
    return {};
  }
  // The address is looked up after the code is checked, so with both missing the user is told
  // about the code first.
  std::string email = w.code_target_email();
  if (email.empty()) {
    w.error = "Enter your email first so we know which account the code is for.";
    return {};
  }
  w.busy = kVerifying;
  cloud::api::CloudApiClient api = *w.cloud.client;
  return window_kit::awaited<Message>(
      w.window, [api, email, code] { return api.verify_email(email, code); },
      [epoch = w.account_epoch](CloudResult<cloud::api::AuthSession> r) {
        return Message(VerifyResult{std::move(r), epoch});
      });
}

Update handle(Window& w, VerifyResult& m) {
  if (stale(w, m)) return {};
  w.busy.reset();
  if (!m.result) {
    // This one error kind gets a text about the code; the others show their own description. The
    // typed code is left in the field in either case.
    w.error = m.result.error().is<cloud::api::CloudError::NotFoundOrNoAccess>()
                  ? "That code is invalid or expired — request a new one."
                  : m.result.error().display();
    return {};
  }
  w.code_input.clear();
  w.code_sent_to.reset();
  w.reset_account_caches();
  // Set after the caches are reset, so nothing the reset does can remove this text.
  // `needs_nickname` also has to be read before the session is moved into the event below.
  w.notice = m.result->needs_nickname ? "Signed in! Choose a nickname to claim your handle."
                                      : "Signed in — you're all set.";
  return Update::with_event(event::EstablishSession{std::move(*m.result)});
}

Update handle(Window& w, ResendCode& /*m*/) {
  if (w.busy) return {};
  w.clear_feedback();
  // Unlike SendCode, this takes the address the code is meant for rather than the raw field, and a
  // success leaves `code_sent_to` alone.
  std::string email = w.code_target_email();
  if (email.empty()) {
    w.error = "Enter your email in the form first so we know where to send it.";
    return {};
  }
  w.busy = kSending;
  cloud::api::CloudApiClient api = *w.cloud.client;
  return window_kit::awaited<Message>(
      w.window, [api, email] { return api.login(email); },
      [epoch = w.account_epoch](CloudStatus r) { return Message(ResendResult{std::move(r), epoch}); });
}

Update handle(Window& w, ResendResult& m) {
  if (stale(w, m)) return {};
  w.busy.reset();
  if (m.result) {
    w.notice = "If that address has an account, a fresh code is on its way (it replaces any earlier one).";
  } else {
    w.error = m.result.error().display();
  }
  return {};
}

Update handle(Window& w, NicknameChanged& m) {
  w.nickname_input = std::move(m.text);
  return {};
}

Update handle(Window& w, SaveNickname& /*m*/) {
  if (w.busy) return {};
  w.clear_feedback();
  std::string nickname = trimmed(w.nickname_input);
  // The check sees the same trimmed text that is sent, so " Ann " is judged and saved as "Ann".
  if (auto problem = nickname_problem(nickname)) {
    w.error = std::string(*problem);
    return {};
  }
  w.busy = kSavingNickname;
  cloud::api::CloudApiClient api = *w.cloud.client;
  return window_kit::awaited<Message>(
      w.window, [api, nickname] { return api.set_nickname(nickname); },
      [epoch = w.account_epoch](CloudResult<cloud::api::UserProfile> r) {
        return Message(NicknameResult{std::move(r), epoch});
      });
}

Update handle(Window& w, NicknameResult& m) {
  if (stale(w, m)) return {};
  w.busy.reset();
  if (!m.result) {
    w.error = m.result.error().display();
    return {};
  }
  // Reached on success only: after an error the editing state and the typed nickname stay, ready
  // for another try.
  w.editing_nickname = false;
  // The profile may come back without a nickname; then an older notice is removed instead of being
  // left to look like the outcome. The name is read before the profile is moved into the event.
  if (m.result->nickname) {
    w.notice = fmt::format("You are now {}.", *m.result->nickname);
  } else {
    w.notice.reset();
  }
  return Update::with_event(event::ProfileUpdated{std::move(*m.result)});
}

Update handle(Window& w, EditNickname& m) {
  w.editing_nickname = m.on;
  w.clear_feedback();
  // Opening the editor overwrites the field with the nickname in the current snapshot, or with
  // nothing if there is none. Closing leaves the text alone, as the next opening replaces it.
  if (m.on) {
    const auto snapshot = w.cloud.snapshot->load();
    w.nickname_input = snapshot->nickname.value_or("");
  }
  return {};
}

Update handle(Window& /*w*/, Recheck& /*m*/) { return Update::with_event(event::PokeAccount{}); }

Update handle(Window& w, SignOut& /*m*/) {
  // Reads the choice and clears it in one step, so it counts for this sign-out only. `busy` is not
  // consulted: signing out goes ahead even while a call is under way.
  const bool everywhere = std::exchange(w.sign_out_everywhere, false);
  w.reset_account_caches();
  w.notice = std::string(kSignedOut);
  return Update::with_event(event::SignOut{everywhere});
}

Update handle(Window& w, SignOutEverywhereToggled& m) {
  w.sign_out_everywhere = m.on;
  return {};
}

}  // namespace korvel::ui::settings_window
