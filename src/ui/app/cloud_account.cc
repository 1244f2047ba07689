/*
 * Keeps one home's cloud sign-in in step across three places: the credential used for requests,
 * the snapshot that readers see, and the copies on disk. Methods that ask the service return a
 * task, and its answer comes back to `update` as a message. Profile and session answers carry the
 * credential generation they were asked under and are dropped once that has moved on. The
 * credential, the client and the snapshot cell are shared through `handles_`, so a change made
 * here reaches whoever holds them. Lines meant for the user collect in `notices_`.
 */
#include "ui/app/cloud_account.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/overloaded.h"
#include "base/version.h"
#include "cloud/api/cloud_api_client.h"
#include "cloud/api/service_address.h"
#include "cloud/map/uuid_text.h"
#include "core/config/account.h"
#include "core/config/session_token.h"
#include "script/package/semver.h"
#include "ui/window_kit/awaited.h"

namespace korvel::ui::app {

using cloud::api::CloudApiClient;
using cloud::api::CloudError;
using cloud::api::Credential;
using cloud::api::CredentialKind;
using cloud::api::CredentialSource;
using window_kit::AccountSnapshot;
using window_kit::SnapshotCell;
namespace msg = cloud_account;

namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_ui::cloud_account");
  return l;
}

// Errors that mean the credential itself was refused. Only these sign the user out; other failures
// leave the sign-in standing.
bool is_rejection(const CloudError& e) {
  return e.is<CloudError::Authentication>() || e.is<CloudError::NotSignedIn>();
}

// Whether `announced` is a later release than `running`; a text that is no
// version is never offered.
bool newer_than(const std::string& announced, const std::string& running) {
  auto a = script::package::Version::parse(announced);
  auto r = script::package::Version::parse(running);
  if (!a || !r) return false;
  // Compared by version precedence, not as text: 1.10.0 is later than 1.9.0, while 1.4.0-rc.1 is
  // not later than 1.4.0.
  return script::package::compare_precedence(*a, *r) == std::strong_ordering::greater;
}

// The remote half of sign-out, on a client of its own.
boost::asio::awaitable<msg::SignedOutEverywhere> remote_sign_out(CloudApiClient client, bool everywhere) {
  msg::SignedOutEverywhere outcome;
  if (everywhere) {
    // This device's own session is ended by the logout below; the walk
    // ends the others, and only they count in what the user is told.
    std::optional<boost::uuids::uuid> own;
    // The refresh is made for its answer, which names this device's session. If it fails, `own`
    // stays empty and no session is skipped.
    if (auto renewed = co_await client.refresh()) own = renewed->id;
    auto listed = co_await client.sessions();
    if (listed) {
      for (const auto& session : *listed) {
        if (session.id == own) continue;
        ++outcome.listed;
        // One failure does not stop the walk. With four sessions, one of them this device's, and
        // one refusal, `listed` is 3, `failed` is 1 and the refusal's text is kept.
        auto ended = co_await client.delete_session(session.id);
        if (ended) continue;
        ++outcome.failed;
        if (!outcome.first_error) outcome.first_error = ended.error().display();
      }
    } else {
      // Both counts stay 0 here, which is how `update` tells a failed listing from sessions that
      // would not end.
      outcome.first_error = listed.error().display();
    }
  }
  // Refused when the walk above already ended this very session; that is
  // no failure of the user's sign-out.
  (void)co_await client.logout();
  co_return outcome;
}

}  // namespace

CloudAccount::CloudAccount(Init init)
    : home_(std::move(init.home)),
      api_base_url_(init.api_base_url),
      claimed_for_user_(init.claimed_for_user),
      fallback_scramble_phrase_(std::move(init.fallback_scramble_phrase)),
      running_version_(init.running_version.empty() ? std::string(kVersion) : std::move(init.running_version)),
      auto_check_for_updates_(init.auto_check_for_updates),
      dismissed_upgrade_version_(std::move(init.dismissed_upgrade_version)) {
  // Taken before the token is moved into the credential below.
  const bool has_token = init.token.has_value();
  std::optional<Credential> credential;
  if (init.token) credential = Credential{CredentialKind::Session, std::move(*init.token), issuer()};
  handles_.credentials = CredentialSource(std::move(credential));
  // `api_base_url_` received a copy earlier, so `issuer()` could already use it, and this last use
  // may move the text out.
  handles_.api_base_url = std::make_shared<const std::string>(std::move(init.api_base_url));
  client_ = std::make_shared<const CloudApiClient>(*handles_.api_base_url, handles_.credentials);
  handles_.client = client_;
  AccountSnapshot first;
  first.signed_in = has_token;
  first.email_verified = init.email_verified;
  first.needs_nickname = init.needs_nickname;
  // A stored token counts as signed in at once, but stays marked as being checked until the
  // service has answered.
  first.checking = has_token;
  handles_.snapshot = std::make_shared<SnapshotCell>(std::move(first));
}

std::string CloudAccount::issuer() const { return cloud::api::service_address(api_base_url_); }

// Copies the current snapshot, changes the copy and stores it whole, so fields changed in one call
// appear together and the others keep their values.
template <class F>
void CloudAccount::publish(F change) {
  AccountSnapshot next = *snapshot();
  change(next);
  handles_.snapshot->store(std::move(next));
}

// A failed save does not end the sign-in: the caller still puts the token into the credential, and
// the user is told that it will not outlast this run.
void CloudAccount::store_token(const std::string& token) {
  auto stored = config::store_session_token(home_, api_base_url_, token, fallback_scramble_phrase_);
  if (!stored) {
    log()->warn("failed to persist session token: {}", stored.error().full());
    notices_.push_back(fmt::format(
        "Your cloud sign-in could not be saved ({}), so it lasts only until korvel closes.", stored.error().message()));
  } else if (*stored == config::TokenStorage::FallbackFile) {
    notices_.emplace_back(kTokenInFallbackFile);
  }
}

// `notice` must hold one placeholder, for the error's text. It arrives as a parameter, so fmt
// checks it only at run time and throws if it does not fit.
void CloudAccount::forget_token(std::string_view notice) {
  auto cleared = config::clear_session_token(home_, api_base_url_);
  if (cleared) return;
  log()->warn("failed to clear stored session token: {}", cleared.error().full());
  // A store that does not answer holds nothing to forget (the token then
  // lived in the fallback file, which is gone); one that still gives a
  // token back would sign the next start in again.
  if (config::read_session_token(home_, api_base_url_, fallback_scramble_phrase_)) {
    notices_.push_back(fmt::format(fmt::runtime(notice), cleared.error().message()));
  }
}

// The credential is set before the snapshot says signed in, because `notice_dropped_credential`
// reads signed in without a credential as a refusal. The claimed user is cleared too, so the next
// profile is not compared with an earlier claim.
void CloudAccount::establish_session(const cloud::api::AuthSession& auth) {
  store_token(auth.session_token);
  claimed_for_user_.reset();
  handles_.credentials.set(Credential{CredentialKind::Session, auth.session_token, issuer()});
  publish([&](AccountSnapshot& s) {
    s.signed_in = true;
    s.checking = false;
    s.needs_nickname = auth.needs_nickname;
    s.profile_error.reset();
  });
  absorb_profile(auth.user);
}

void CloudAccount::absorb_profile(const cloud::api::UserProfile& profile) {
  config::AccountInfo info;
  info.user_id = profile.id;
  info.email = profile.email;
  info.nickname = profile.nickname;
  info.email_verified = profile.email_verified();
  // A nickname is asked for only once the address is verified: verified without a nickname gives
  // true, unverified without one gives false.
  info.needs_nickname = info.email_verified && !profile.nickname;
  // A failed save is only logged; the snapshot below still takes the new profile.
  if (auto saved = config::save_account(home_, info); !saved) {
    log()->warn("failed to persist account info: {}", saved.error().full());
  }
  publish([&](AccountSnapshot& s) {
    s.email = profile.email;
    s.nickname = profile.nickname;
    s.email_verified = info.email_verified;
    s.needs_nickname = info.needs_nickname;
    s.checking = false;
    s.profile_error.reset();
  });
}

msg::Task CloudAccount::refresh_profile() const {
  // Read when the request is made, so that `update` can tell whether the credential has changed by
  // the time the answer arrives.
  const std::uint64_t generation = handles_.credentials.auth_generation();
  return window_kit::awaited<msg::Message>(
      0, [client = *client_] { return client.profile(); },
      [generation](cloud::api::CloudResult<cloud::api::UserProfile> r) {
        return msg::Message(msg::ProfileFetched{std::move(r), generation});
      });
}

msg::Task CloudAccount::poke() {
  // Without a credential there would be no answer to clear the checking mark, so it is not set.
  if (!handles_.credentials.has_credential()) return {};
  publish([](AccountSnapshot& s) { s.checking = true; });
  return refresh_profile();
}

msg::Task CloudAccount::refresh_session() const {
  if (!handles_.credentials.has_credential()) return {};
  const std::uint64_t generation = handles_.credentials.auth_generation();
  return window_kit::awaited<msg::Message>(
      0, [client = *client_] { return client.refresh(); },
      [generation](cloud::api::CloudResult<cloud::api::SessionInfo> r) {
        return msg::Message(msg::SessionRefreshed{std::move(r), generation});
      });
}

msg::Task CloudAccount::check_for_updates() const {
  // Needs no credential and carries no generation: the answer is taken whoever is signed in by
  // then.
  return window_kit::awaited<msg::Message>(
      0, [client = *client_] { return client.check_for_updates(); },
      [](cloud::api::CloudStatus r) { return msg::Message(msg::UpdateCheckCompleted{std::move(r)}); });
}

msg::Task CloudAccount::sign_out(bool everywhere) {
  // Built before anything is cleared, so the remote half still carries the token.
  CloudApiClient detached = client_->detached();
  // Must be read before the credential is cleared below, or the remote half would never run.
  const bool had_credential = handles_.credentials.has_credential();
  forget_token("Signed out, but the stored sign-in could not be deleted ({}), so korvel may sign you in again at "
               "its next start.");
  if (auto removed = config::delete_account_file(home_); !removed) {
    log()->warn("failed to clear account info: {}", removed.error().full());
  }
  handles_.credentials.set(std::nullopt);
  // A fresh snapshot, unlike the partial change in `sign_out_locally`, so the e-mail and nickname
  // go as well.
  handles_.snapshot->store(AccountSnapshot{});
  if (!had_credential) return {};
  return window_kit::awaited<msg::Message>(
      0, [client = std::move(detached), everywhere] { return remote_sign_out(client, everywhere); },
      [everywhere](msg::SignedOutEverywhere r) -> std::optional<msg::Message> {
        // A plain sign-out sends no message back; the user is already signed out here and has
        // nothing more to be told.
        if (!everywhere) return std::nullopt;
        return msg::Message(std::move(r));
      });
}

// For a credential the service has refused, so no remote logout is sent. The account file stays,
// and the snapshot keeps its e-mail and nickname.
void CloudAccount::sign_out_locally() {
  forget_token("The refused cloud sign-in could not be deleted ({}), so korvel may try it again at its next start.");
  handles_.credentials.set(std::nullopt);
  publish([](AccountSnapshot& s) {
    s.signed_in = false;
    s.checking = false;
  });
  notices_.push_back(
      fmt::format("The cloud service no longer accepts your sign-in. {}.", cloud::api::kSignInAgainToSync));
}

void CloudAccount::give_back_claimed_token() {
  log()->info("the shared session token belongs to another home's account; giving it back");
  // Giving the token back needs its text, so this comes before the credential is cleared.
  if (auto credential = handles_.credentials.get()) {
    config::give_back_shared_session_token(home_, api_base_url_, credential->token);
  }
  claimed_for_user_.reset();
  handles_.credentials.set(std::nullopt);
  publish([](AccountSnapshot& s) {
    s.signed_in = false;
    s.checking = false;
  });
  notices_.emplace_back(kSignInOfAnotherHome);
}

// The client shares the credential, which can therefore be gone while the snapshot still says
// signed in. Signing out locally clears that flag, so one loss is reported once and the next call
// returns false.
bool CloudAccount::notice_dropped_credential() {
  if (!snapshot()->signed_in || handles_.credentials.has_credential()) return false;
  log()->info("a cloud request was refused; signing out locally");
  sign_out_locally();
  return true;
}

void CloudAccount::update(msg::Message message) {
  const std::uint64_t current = handles_.credentials.auth_generation();
  std::visit(
      Overloaded{
          [&](msg::ProfileFetched& m) {
            // A profile asked for at generation 4 and answered at 5 belongs to an earlier
            // credential and must not touch the present one.
            if (m.generation != current) return;
            // Tested before the profile is absorbed, so another user's details reach neither the
            // account file nor the snapshot.
            if (m.result && claimed_for_user_ && m.result->id != *claimed_for_user_) {
              give_back_claimed_token();
            } else if (m.result) {
              // The first matching profile settles the claim; later ones are no longer compared.
              claimed_for_user_.reset();
              absorb_profile(*m.result);
              recompute_upgrade_prompt();
            } else if (is_rejection(m.result.error())) {
              claimed_for_user_.reset();
              log()->info("stored session rejected; signing out locally");
              sign_out_locally();
            } else if (m.result.error().is<CloudError::ClientOutdated>()) {
              mark_upgrade_required();
            } else {
              log()->warn("cloud profile probe failed: {}", m.result.error().display());
              // The user stays signed in, with the error on show until a later profile or sign-in
              // clears it.
              publish([&](AccountSnapshot& s) {
                s.checking = false;
                s.profile_error = m.result.error().display();
              });
            }
          },
          [&](msg::SessionRefreshed& m) {
            if (m.generation != current) return;
            if (m.result) {
              recompute_upgrade_prompt();
            } else if (is_rejection(m.result.error())) {
              log()->info("session refresh rejected; signing out locally");
              sign_out_locally();
            } else if (m.result.error().is<CloudError::ClientOutdated>()) {
              mark_upgrade_required();
            } else {
              // Only logged: unlike a failed profile fetch, this leaves the snapshot as it is.
              log()->warn("cloud session refresh failed: {}", m.result.error().display());
            }
          },
          [&](msg::UpdateCheckCompleted& m) {
            if (m.result) {
              recompute_upgrade_prompt();
            } else if (m.result.error().is<CloudError::ClientOutdated>()) {
              mark_upgrade_required();
            } else {
              log()->warn("cloud update check failed: {}", m.result.error().display());
            }
          },
          [&](msg::SignedOutEverywhere& m) {
            if (!m.first_error) return;
            if (m.failed > 0) {
              log()->warn("sign-out everywhere: {} of {} sessions could not be ended: {}", m.failed, m.listed,
                          *m.first_error);
              notices_.push_back(fmt::format("Signed out here, but {} of your {} other cloud sessions could not be "
                                             "ended: {}",
                                             m.failed, m.listed, *m.first_error));
            } else {
              log()->warn("sign-out everywhere: the sessions could not be listed: {}", *m.first_error);
              notices_.push_back(fmt::format(
                  "Signed out here, but your other cloud sessions could not be ended: {}", *m.first_error));
            }
          },
      },
      message);
}

// Worked out afresh each time, so a condition that no longer holds also takes away a prompt
// already on show. Running 2.3.0 with 2.4.0 dismissed, an announced 2.4.0 gives no prompt but
// 2.5.0 does, unless prompts are hidden for this run.
void CloudAccount::recompute_upgrade_prompt() {
  const std::optional<std::string> announced = client_->upgrade_available();
  std::optional<std::string> prompt;
  if (announced && auto_check_for_updates_ && !upgrade_hidden_this_run_ && announced != dismissed_upgrade_version_ &&
      newer_than(*announced, running_version_)) {
    prompt = announced;
  }
  publish([&](AccountSnapshot& s) { s.upgrade_prompt_version = prompt; });
}

void CloudAccount::dismiss_upgrade_for_version() {
  if (const std::optional<std::string> announced = client_->upgrade_available()) {
    // The version is also kept in memory below, so the dismissal holds for this run even if the
    // file cannot be written.
    auto st = config::update_settings(home_, [&](config::Settings& s) { s.dismissed_upgrade_version = announced; });
    if (!st) log()->warn("failed to persist dismissed upgrade version: {}", st.error().full());
    dismissed_upgrade_version_ = announced;
  }
  // Set even when no version is announced, and it covers every version until the program ends.
  upgrade_hidden_this_run_ = true;
  recompute_upgrade_prompt();
}

// Writes nothing to the settings, so the same version may be offered again at the next start.
void CloudAccount::remind_upgrade_later() {
  upgrade_hidden_this_run_ = true;
  recompute_upgrade_prompt();
}

void CloudAccount::mark_upgrade_required() {
  log()->warn("cloud rejected this client as out of date; surfacing upgrade prompt");
  // The sign-in is left alone, since the refusal concerns the program's version and not the
  // credential.
  publish([](AccountSnapshot& s) {
    s.checking = false;
    s.upgrade_required = true;
  });
}

}  // namespace korvel::ui::app
