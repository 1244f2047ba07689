// The Security tab: the account's sign-in sessions and API keys, a key's
// creation and the revokes, each revoke after the user's yes. Lists only
// take the answer of the latest refresh, so an older answer (listing a key
// since revoked) never replaces a newer one. A failure's line stays until
// the user acts again: the lists' reload after a change is no act of theirs.

#include <boost/uuid/uuid_io.hpp>
#include <fmt/format.h>

#include "cloud/api/cloud_api_client.h"
#include "ui/window_kit/awaited.h"
#include "ui/windows/settings_window/handlers.h"

namespace korvel::ui::settings_window {
namespace {

using cloud::api::CloudError;

// The lists' answer to a refused credential right after a session was
// revoked: that session was the one in use, and the window signs out as
// the tab says it does.
std::optional<Update> signed_out_by_revoke(Window& w, const CloudError& error) {
  if (!w.session_revoke_checking || !error.is<CloudError::NotSignedIn>()) return std::nullopt;
  w.session_revoke_checking = false;
  if (!w.cloud.snapshot->load()->signed_in) return std::nullopt;
  w.sign_out_everywhere = false;
  w.reset_account_caches();
  w.notice = std::string(kSignedOut);
  return Update::with_event(event::SignOut{false});
}

}  // namespace

// A key is shown once, in the answer that made it.
constexpr std::string_view kCreateAnswerLost =
    "The service may have made the key, but its answer was lost, so the key cannot be shown. If a new key is "
    "listed below, revoke it and create another.";

Update handle(Window& w, RefreshSecurity& /*m*/) {
  w.security_error.reset();
  return w.refresh_security();
}

Update handle(Window& w, ApiKeysLoaded& m) {
  if (m.refresh != w.security_refresh) return {};
  if (!m.result) {
    if (auto out = signed_out_by_revoke(w, m.result.error())) return std::move(*out);
    w.security_error = m.result.error().display();
    return {};
  }
  w.api_keys = std::move(*m.result);
  return {};
}

Update handle(Window& w, SessionsLoaded& m) {
  if (m.refresh != w.security_refresh) return {};
  if (!m.result) {
    if (auto out = signed_out_by_revoke(w, m.result.error())) return std::move(*out);
    w.security_error = m.result.error().display();
    return {};
  }
  w.session_revoke_checking = false;
  w.sessions = std::move(*m.result);
  return {};
}

Update handle(Window& w, CreateApiKey& /*m*/) {
  w.security_error.reset();
  cloud::api::CloudApiClient api = *w.cloud.client;
  return window_kit::awaited<Message>(
      w.window, [api] { return api.create_api_key(); },
      [epoch = w.account_epoch](CloudResult<cloud::api::CreatedApiKey> r) {
        return Message(ApiKeyCreated{std::move(r), epoch});
      });
}

Update handle(Window& w, ApiKeyCreated& m) {
  if (m.epoch != w.account_epoch) return {};
  if (!m.result) {
    // The key may have been made all the same: the list shows whether.
    if (cloud::api::answer_lost(m.result.error())) {
      w.security_error = std::string(kCreateAnswerLost);
      return w.refresh_security();
    }
    w.security_error = m.result.error().is<CloudError::NotSignedIn>()
                           ? "Creating API keys requires being logged in (not just an API key)."
                           : m.result.error().display();
    return {};
  }
  w.new_api_keys.emplace_back(std::move(*m.result));
  return w.refresh_security();
}

Update handle(Window& w, DismissNewApiKey& /*m*/) {
  w.new_api_keys.clear();
  return {};
}

Update handle(Window& w, RevokeApiKey& m) {
  w.pending_revoke = PendingRevoke{PendingRevoke::Kind::ApiKey, m.id};
  return {};
}

Update handle(Window& w, RevokeSession& m) {
  w.pending_revoke = PendingRevoke{PendingRevoke::Kind::Session, m.id};
  return {};
}

Update handle(Window& w, RevokeCancelled& /*m*/) {
  w.pending_revoke.reset();
  return {};
}

Update handle(Window& w, RevokeConfirmed& /*m*/) {
  if (!w.pending_revoke) return {};
  const PendingRevoke revoke = *std::exchange(w.pending_revoke, std::nullopt);
  w.security_error.reset();
  cloud::api::CloudApiClient api = *w.cloud.client;
  const std::uint64_t epoch = w.account_epoch;
  if (revoke.kind == PendingRevoke::Kind::ApiKey) {
    return window_kit::awaited<Message>(
        w.window, [api, id = revoke.id] { return api.delete_api_key(id); },
        [epoch](CloudStatus r) { return Message(ApiKeyRevoked{std::move(r), epoch}); });
  }
  return window_kit::awaited<Message>(
      w.window, [api, id = revoke.id] { return api.delete_session(id); },
      [epoch](CloudStatus r) { return Message(SessionRevoked{std::move(r), epoch}); });
}

Update handle(Window& w, ApiKeyRevoked& m) {
  if (m.epoch != w.account_epoch) return {};
  if (!m.result) w.security_error = fmt::format("Revoking the API key failed: {}", m.result.error().display());
  return w.refresh_security();
}

Update handle(Window& w, SessionRevoked& m) {
  if (m.epoch != w.account_epoch) return {};
  if (!m.result) {
    w.security_error = fmt::format("Revoking the session failed: {}", m.result.error().display());
  } else {
    w.session_revoke_checking = true;
  }
  return w.refresh_security();
}

}  // namespace korvel::ui::settings_window
