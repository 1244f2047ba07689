// The stand-in's sign-in, account, session, API key and health routes.

#include <algorithm>
#include <random>

#include <fmt/format.h>

#include "support/cloud_replies.h"
#include "support/stand_in_service.h"

namespace korvel::test {

namespace {

// Thirty days, renewed by every refresh.
constexpr auto kSessionLife = std::chrono::hours(24 * 30);

HttpReply no_content() { return HttpReply::text(204, ""); }

std::string now_text() { return stand_in_time(std::chrono::system_clock::now()); }

// An empty optional becomes JSON null, so the member is still present in the reply.
template <class T>
StandInJson optional_text(const std::optional<T>& value) {
  return value ? StandInJson(*value) : StandInJson();
}

StandInJson profile_json(const StandInAccount& a) {
  return {{"id", a.id},
          {"email", a.email},
          {"nickname", optional_text(a.nickname)},
          {"requested_nickname", optional_text(a.requested_nickname)},
          {"email_verified_at", optional_text(a.email_verified_at)},
          {"nickname_updated_at", optional_text(a.nickname_updated_at)},
          {"created_at", a.created_at}};
}

// Leaves the token out: verify_email is the one handler here that sends it.
StandInJson session_json(const StandInSession& s) {
  return {{"id", s.id}, {"created_at", s.created_at}, {"last_used_at", optional_text(s.last_used_at)},
          {"expires_at", s.expires_at}};
}

// Shows only the last four characters of the key, which must have at least four or substr throws.
StandInJson key_json(const StandInApiKey& k) {
  return {{"id", k.id}, {"key_suffix", k.key.substr(k.key.size() - 4)}, {"created_at", k.created_at},
          {"last_used_at", optional_text(k.last_used_at)}};
}

// A missing body, a missing member and a member that is not a string all give nullopt, so callers
// answer them alike.
std::optional<std::string> text_member(const std::optional<StandInJson>& body, const char* key) {
  if (!body || !body->contains(key) || !(*body)[key].is_string()) return std::nullopt;
  return (*body)[key].get<std::string>();
}

// A rough check: something on both sides of the first @ and no space. "a@b" passes, "@b" and "a@"
// do not.
bool plausible_email(const std::string& email) {
  const std::size_t at = email.find('@');
  return at != std::string::npos && at > 0 && at + 1 < email.size() && email.find(' ') == std::string::npos;
}

std::string new_code() {
  static std::random_device device;
  // Padded with zeros to six digits: 42 becomes "000042". The code is text throughout, so the
  // leading zeros count when it is compared.
  return fmt::format("{:06}", device() % 1000000);
}

// Signing in and signing up are one step: an unknown email gets an account at once, with
// email_verified_at empty until verify_email accepts a code. The code leaves through the mail
// callback only; the reply has no body.
HttpReply login(StandInRequest& r, const StandInContext::Mail& mail, const StandInClock& clock) {
  const std::optional<std::string> email = text_member(r.body(), "email");
  if (!email || !plausible_email(*email)) return error_reply(400, "invalid email");
  if (r.state.account_by_email(*email) == nullptr) {
    r.state.accounts.push_back(StandInAccount{r.state.new_id(), *email, std::nullopt, std::nullopt, std::nullopt,
                                              std::nullopt, now_text()});
  }
  const std::string code = new_code();
  // A new code replaces the earlier one and its count of wrong tries.
  r.state.codes[*email] = StandInCode{code, stand_in_time(clock() + kStandInCodeLife), 0};
  mail(*email, code);
  return no_content();
}

// What the client's contract reads for a code that does not sign in: 404,
// whether it is wrong, expired or used up.
HttpReply invalid_code() { return error_reply(404, "invalid or expired code"); }

// Trades an emailed code for a session. The checks run in order: both members present, a code and
// an account on record, not expired, then the code itself. An expired code is therefore dropped
// without counting a wrong try.
HttpReply verify_email(StandInRequest& r, const StandInClock& clock) {
  const auto body = r.body();
  const std::optional<std::string> email = text_member(body, "email");
  const std::optional<std::string> code = text_member(body, "code");
  if (!email || !code) return error_reply(400, "email and code are required");
  const auto sent = r.state.codes.find(*email);
  StandInAccount* account = r.state.account_by_email(*email);
  if (sent == r.state.codes.end() || account == nullptr) return invalid_code();
  const std::string now = stand_in_time(clock());
  // Times are compared as text, which relies on stand_in_time writing them so that text order is
  // time order. A code whose expiry equals now still works.
  if (sent->second.expires_at < now) {
    r.state.codes.erase(sent);
    return invalid_code();
  }
  if (sent->second.code != *code) {
    // A few guesses, then the code is gone: a six-digit code is not a
    // secret against unlimited tries.
    if (++sent->second.wrong_tries >= kStandInCodeAttempts) r.state.codes.erase(sent);
    return invalid_code();
  }
  // A code signs in once; sending it again finds nothing and gets 404.
  r.state.codes.erase(sent);
  // Later sign-ins keep the date of the first verification.
  if (!account->email_verified_at) account->email_verified_at = now;
  StandInSession session{r.state.new_id(), r.state.new_secret("kvs"), account->id, now, std::nullopt,
                         stand_in_time(std::chrono::system_clock::now() + kSessionLife)};
  r.state.sessions.push_back(session);
  return envelope(200, {{"session_token", session.token},
                        {"user", profile_json(*account)},
                        {"needs_nickname", !account->nickname.has_value()}});
}

// Null when the caller has no session on record. The pointer goes into the sessions vector, so use
// it before adding or erasing sessions.
StandInSession* caller_session(StandInRequest& r) {
  for (StandInSession& s : r.state.sessions) {
    if (r.caller && r.caller->session == s.id) return &s;
  }
  return nullptr;
}

HttpReply refresh(StandInRequest& r) {
  StandInSession* session = caller_session(r);
  if (session == nullptr) return error_reply(401, "invalid token");
  // Moves the expiry of the stored session; its token stays the same, and the reply does not
  // repeat it.
  session->expires_at = stand_in_time(std::chrono::system_clock::now() + kSessionLife);
  return envelope(200, session_json(*session));
}

HttpReply logout(StandInRequest& r) {
  // Reads r.caller unchecked, as do the handlers below, so their routes must not be registered as
  // Open.
  std::erase_if(r.state.sessions, [&](const StandInSession& s) { return r.caller->session == s.id; });
  return no_content();
}

HttpReply me(StandInRequest& r) { return envelope(200, profile_json(*r.state.account_by_id(r.caller->account))); }

HttpReply set_nickname(StandInRequest& r) {
  const std::optional<std::string> nickname = text_member(r.body(), "nickname");
  // The length is in bytes, 2 to 32 inclusive, so a name with non-ASCII letters reaches the limit
  // with fewer characters.
  if (!nickname || nickname->size() < 2 || nickname->size() > 32) return error_reply(400, "invalid nickname");
  StandInAccount& account = *r.state.account_by_id(r.caller->account);
  for (const StandInAccount& other : r.state.accounts) {
    // The caller's own account is passed over, so setting the nickname it already has succeeds.
    // The match is exact, including case.
    if (&other != &account && other.nickname == nickname) return error_reply(409, "nickname taken");
  }
  account.nickname = *nickname;
  // Setting a nickname also ends a pending request for one.
  account.requested_nickname.reset();
  account.nickname_updated_at = now_text();
  return envelope(200, profile_json(account));
}

HttpReply list_sessions(StandInRequest& r) {
  StandInJson list = StandInJson::array();
  for (const StandInSession& s : r.state.sessions) {
    if (s.account == r.caller->account) list.push_back(session_json(s));
  }
  return envelope(200, std::move(list));
}

HttpReply delete_session(StandInRequest& r) {
  // The path splits into "me", "sessions" and the identifier, hence index 2.
  const std::string& id = r.parts[2];
  // The account must match too, so another account's session gets the same 404 as an unknown one.
  // The caller may delete the session it is using.
  const auto erased = std::erase_if(
      r.state.sessions, [&](const StandInSession& s) { return s.id == id && s.account == r.caller->account; });
  return erased > 0 ? no_content() : error_reply(404, "not found");
}

HttpReply list_keys(StandInRequest& r) {
  StandInJson list = StandInJson::array();
  for (const StandInApiKey& k : r.state.api_keys) {
    if (k.account == r.caller->account) list.push_back(key_json(k));
  }
  return envelope(200, std::move(list));
}

// This reply is the one place the whole key is sent; list_keys gives just its suffix. The route
// asks for Session access, while listing and deleting keys take Bearer.
HttpReply create_key(StandInRequest& r) {
  StandInApiKey key{r.state.new_id(), r.state.new_secret("kvk"), r.caller->account, now_text(), std::nullopt};
  r.state.api_keys.push_back(key);
  return envelope(200, {{"id", key.id},
                        {"api_key", key.key},
                        {"key_suffix", key.key.substr(key.key.size() - 4)},
                        {"created_at", key.created_at}});
}

HttpReply delete_key(StandInRequest& r) {
  const std::string& id = r.parts[2];
  // Matches on the account as well, as delete_session does.
  const auto erased = std::erase_if(
      r.state.api_keys, [&](const StandInApiKey& k) { return k.id == id && k.account == r.caller->account; });
  return erased > 0 ? no_content() : error_reply(404, "not found");
}

}  // namespace

StandInGroup stand_in_account_routes() {
  // Nothing is registered until the group is called with a context. The handlers copy the mail
  // callback and the clock, so they do not refer to the context afterwards.
  return [](StandInContext& context) {
    using A = StandInAccess;
    StandInRoutes& routes = context.routes;
    routes.add("POST", "/auth/login", A::Open,
               [mail = context.mail, clock = context.clock](StandInRequest& r) { return login(r, mail, clock); });
    routes.add("POST", "/auth/verify-email", A::Open,
               [clock = context.clock](StandInRequest& r) { return verify_email(r, clock); });
    routes.add("POST", "/auth/refresh", A::Session, refresh);
    routes.add("POST", "/auth/logout", A::Session, logout);
    routes.add("GET", "/me", A::Bearer, me);
    routes.add("PATCH", "/me", A::Bearer, set_nickname);
    routes.add("GET", "/me/sessions", A::Bearer, list_sessions);
    routes.add("DELETE", "/me/sessions/{}", A::Bearer, delete_session);
    routes.add("GET", "/me/api-keys", A::Bearer, list_keys);
    routes.add("POST", "/me/api-keys", A::Session, create_key);
    routes.add("DELETE", "/me/api-keys/{}", A::Bearer, delete_key);
    routes.add("GET", "/health", A::Open, [](StandInRequest&) { return envelope(200, {{"status", "ok"}}); });
  };
}

}  // namespace korvel::test
