/*
 * Answers HTTP requests from one in-memory state, a request at a time under a mutex. The
 * constructor reads the saved state, lets the groups add their routes and savers, and creates the
 * server last. For each request, answer calls dispatch, which goes through scripted faults, client
 * version, route and bearer in that order before it runs the group's handler. Handlers change the
 * shared state directly. After a request other than GET, and after with_state, the savers run and
 * the state is written to the folder, if there is one, in the form from_json reads back.
 */
#include "support/stand_in_service.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <random>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/percent_encoding.h"
#include "cloud/map/uuid_text.h"
#include "support/cloud_map_service.h"
#include "support/cloud_replies.h"

namespace korvel::test {

namespace {

constexpr std::string_view kClientVersionHeader = "x-korvel-client-version";
constexpr std::string_view kUpgradeHeader = "x-korvel-upgrade-available";
constexpr std::string_view kStateFile = "stand-in.json";

// Expects a leading slash and starts after it. Segments are decoded after the split, so an encoded
// slash stays inside its segment. One empty segment at the end is dropped: "/areas/" gives
// {"areas"} and "/" gives no segments, while an empty one in the middle is kept.
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 1;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    parts.push_back(percent_decode(path.substr(start, end - start)));
    start = end + 1;
  }
  if (!parts.empty() && parts.back().empty()) parts.pop_back();
  return parts;
}

// Dotted numbers compared as numbers; a part that is not one counts as 0.
bool older_than(std::string_view version, std::string_view minimum) {
  // Stops at the first "-" or "+", so "1.4.2-beta" gives {1, 4, 2} and equals "1.4.2". As numbers,
  // 1.10 is newer than 1.9.
  auto numbers = [](std::string_view text) {
    std::vector<std::uint64_t> out;
    while (!text.empty()) {
      const std::size_t dot = text.find_first_of(".-+");
      const std::string_view part = text.substr(0, dot);
      std::uint64_t n = 0;
      std::from_chars(part.data(), part.data() + part.size(), n);
      out.push_back(n);
      if (dot == std::string_view::npos || text[dot] != '.') break;
      text.remove_prefix(dot + 1);
    }
    // Pads or cuts to three parts, so "2.1" equals "2.1.0" and a fourth part has no say.
    out.resize(3);
    return out;
  };
  return numbers(version) < numbers(minimum);
}

// None is written as null, which text_or_none reads back as none.
template <class T>
StandInJson optional_text(const std::optional<T>& value) {
  return value ? StandInJson(*value) : StandInJson();
}

std::optional<std::string> text_or_none(const StandInJson& json, const char* key) {
  if (!json.contains(key) || !json[key].is_string()) return std::nullopt;
  return json[key].get<std::string>();
}

std::string text_of(const StandInJson& json, const char* key) { return text_or_none(json, key).value_or(""); }

}  // namespace

// Whole seconds in UTC, each field padded to a fixed width, so that comparing two texts compares
// the times. The expiry check in dispatch relies on this.
std::string stand_in_time(std::chrono::system_clock::time_point when) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
  const auto day = std::chrono::floor<std::chrono::days>(seconds);
  const std::chrono::year_month_day ymd{day};
  const std::chrono::hh_mm_ss hms{seconds - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count());
}

// The counter fills the last twelve hex digits: with made at 25, the next id ends in 00000000001a.
// new_secret raises the same counter, so ids may skip numbers.
std::string StandInState::new_id() {
  ++made;
  return fmt::format("5a0d1e00-0000-4000-8000-{:012x}", made);
}

// The counter in the text keeps secrets distinct even if the random part repeated. Each 32-bit
// draw is widened before the shift, which would otherwise push it out of its type.
std::string StandInState::new_secret(std::string_view prefix) {
  static std::random_device device;
  ++made;
  return fmt::format("{}_{}_{:016x}{:016x}", prefix, made, std::uint64_t{device()} << 32 | device(),
                     std::uint64_t{device()} << 32 | device());
}

// The match is exact, case included. The pointer goes into the accounts vector, so it must not be
// used after an account is added or removed.
StandInAccount* StandInState::account_by_email(std::string_view email) {
  for (StandInAccount& a : accounts) {
    if (a.email == email) return &a;
  }
  return nullptr;
}

StandInAccount* StandInState::account_by_id(std::string_view id) {
  for (StandInAccount& a : accounts) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

StandInJson StandInState::to_json() const {
  StandInJson out = StandInJson::object();
  out["made"] = made;
  StandInJson list = StandInJson::array();
  for (const StandInAccount& a : accounts) {
    list.push_back({{"id", a.id},
                    {"email", a.email},
                    {"nickname", optional_text(a.nickname)},
                    {"requested_nickname", optional_text(a.requested_nickname)},
                    {"email_verified_at", optional_text(a.email_verified_at)},
                    {"nickname_updated_at", optional_text(a.nickname_updated_at)},
                    {"created_at", a.created_at}});
  }
  out["accounts"] = std::move(list);
  StandInJson mailed = StandInJson::object();
  for (const auto& [email, c] : codes) {
    mailed[email] = {{"code", c.code}, {"expires_at", c.expires_at}, {"wrong_tries", c.wrong_tries}};
  }
  out["codes"] = std::move(mailed);
  // The list was moved from just above and needs a new array before it is filled again.
  list = StandInJson::array();
  for (const StandInSession& s : sessions) {
    list.push_back({{"id", s.id},
                    {"token", s.token},
                    {"account", s.account},
                    {"created_at", s.created_at},
                    {"last_used_at", optional_text(s.last_used_at)},
                    {"expires_at", s.expires_at}});
  }
  out["sessions"] = std::move(list);
  list = StandInJson::array();
  for (const StandInApiKey& k : api_keys) {
    list.push_back({{"id", k.id},
                    {"key", k.key},
                    {"account", k.account},
                    {"created_at", k.created_at},
                    {"last_used_at", optional_text(k.last_used_at)}});
  }
  out["api_keys"] = std::move(list);
  StandInJson groups = StandInJson::object();
  // A group that never stored anything holds no valid text; nothing of it
  // is written, so the file always reads back.
  for (const auto& [name, text] : extra) {
    StandInJson value = StandInJson::parse(text, nullptr, false);
    if (!value.is_discarded()) groups[name] = std::move(value);
  }
  out["extra"] = std::move(groups);
  return out;
}

// Reads leniently: text that did not parse arrives as a discarded value and gives an empty state,
// and a missing text field becomes empty or none.
StandInState StandInState::from_json(const StandInJson& json) {
  StandInState state;
  if (!json.is_object()) return state;
  if (json.contains("made") && json["made"].is_number_unsigned()) state.made = json["made"].get<std::uint64_t>();
  for (const StandInJson& a : json.value("accounts", StandInJson::array())) {
    state.accounts.push_back(StandInAccount{text_of(a, "id"), text_of(a, "email"), text_or_none(a, "nickname"),
                                            text_or_none(a, "requested_nickname"),
                                            text_or_none(a, "email_verified_at"),
                                            text_or_none(a, "nickname_updated_at"), text_of(a, "created_at")});
  }
  // Held in locals: items() of a temporary would iterate a destroyed value.
  const StandInJson codes = json.value("codes", StandInJson::object());
  for (const auto& [email, c] : codes.items()) {
    if (!c.is_object()) continue;
    const int tries = c.contains("wrong_tries") && c["wrong_tries"].is_number_integer() ? c["wrong_tries"].get<int>() : 0;
    state.codes[email] = StandInCode{text_of(c, "code"), text_of(c, "expires_at"), tries};
  }
  for (const StandInJson& s : json.value("sessions", StandInJson::array())) {
    state.sessions.push_back(StandInSession{text_of(s, "id"), text_of(s, "token"), text_of(s, "account"),
                                            text_of(s, "created_at"), text_or_none(s, "last_used_at"),
                                            text_of(s, "expires_at")});
  }
  for (const StandInJson& k : json.value("api_keys", StandInJson::array())) {
    state.api_keys.push_back(StandInApiKey{text_of(k, "id"), text_of(k, "key"), text_of(k, "account"),
                                           text_of(k, "created_at"), text_or_none(k, "last_used_at")});
  }
  const StandInJson extra = json.value("extra", StandInJson::object());
  for (const auto& [name, value] : extra.items()) {
    // Kept as text again, since to_json parses each entry of extra when it writes.
    state.extra[name] = value.dump();
  }
  return state;
}

// Parses anew on each call, so a handler should keep the result. Bad JSON comes back as a
// discarded value, not as an exception.
std::optional<StandInJson> StandInRequest::body() const {
  StandInJson parsed = StandInJson::parse(http.body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

void StandInRoutes::add(std::string method, std::string path, StandInAccess access, StandInHandler handler) {
  entries_.push_back(Entry{std::move(method), std::move(path), access, std::move(handler)});
}

// The pointer goes into entries_ and holds only until the next add. Within each of the two passes,
// the entry added first wins.
const StandInRoutes::Entry* StandInRoutes::find(std::string_view method, const std::vector<std::string>& parts) const {
  // Exact patterns first, so a group's own route under a prefix that
  // another group takes whole ("/areas/*") reaches its handler.
  for (const bool wildcard : {false, true}) {
    for (const Entry& entry : entries_) {
      if (entry.method != method) continue;
      std::vector<std::string> pattern = split_path(entry.path);
      const bool rest = !pattern.empty() && pattern.back() == "*";
      if (rest != wildcard) continue;
      if (rest) pattern.pop_back();
      if (rest ? parts.size() < pattern.size() : pattern.size() != parts.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < pattern.size() && same; ++i) same = pattern[i] == "{}" || pattern[i] == parts[i];
      if (same) return &entry;
    }
  }
  return nullptr;
}

// Each call makes a new map service, so two services with default groups do not share areas.
std::vector<StandInGroup> all_stand_in_groups() {
  return all_stand_in_groups(
      std::make_shared<CloudMapService>("", map::parse_uuid_text("5a0d1e00-0000-4000-8000-00000000ffff").value()));
}

std::vector<StandInGroup> all_stand_in_groups(std::shared_ptr<CloudMapService> maps) {
  // One map service behind every group that reads or changes areas.
  return {stand_in_account_routes(),   stand_in_area_pref_routes(),    stand_in_map_routes(maps),
          stand_in_share_routes(maps), stand_in_transfer_routes(maps), stand_in_copy_routes(maps),
          stand_in_secret_routes(maps),  stand_in_package_routes(),      stand_in_social_routes()};
}

StandInService::StandInService(Options options) : options_(std::move(options)) {
  if (options_.folder) {
    // A file that cannot be opened leaves the state empty, as on a first run.
    std::ifstream in(*options_.folder / kStateFile);
    if (in) {
      std::stringstream text;
      text << in.rdbuf();
      state_ = StandInState::from_json(StandInJson::parse(text.str(), nullptr, false));
    }
  }
  // The context lives only as long as this constructor. A group that needs the mail function or
  // the clock later must copy them out, not capture the context by reference.
  StandInContext context{routes_,
                         [this](const std::string& email, const std::string& code) {
                           // Runs while answer holds the mutex, which is not recursive: an on_mail
                           // that called mailed_code or state would deadlock.
                           if (options_.on_mail) options_.on_mail(email, code);
                         },
                         state_, savers_, options_.clock};
  for (const StandInGroup& group : options_.groups) group(context);
  // Created once the state and routes are complete, because requests may come in from here on.
  server_ = std::make_unique<HttpRouteServer>(options_.port);
  for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
    // One prefix for each method sends every path to answer, so the 404 for an unknown path comes
    // from dispatch.
    server_->route_prefix(method, "/", [this](const RecordedRequest& r) { return answer(r); });
  }
}

// The server goes first, as its routes call answer on this object and need the other members.
StandInService::~StandInService() { server_.reset(); }

// Compares plain text, so "/areas" also counts "/areas/7".
std::size_t StandInService::count(std::string_view method, std::string_view path_prefix) const {
  return static_cast<std::size_t>(std::ranges::count_if(requests(), [&](const RecordedRequest& r) {
    return r.method == method && r.path.starts_with(path_prefix);
  }));
}

// Does not consult the clock: a code is returned as long as its entry stands in codes.
std::optional<std::string> StandInService::mailed_code(const std::string& email) const {
  std::lock_guard lock(mutex_);
  const auto it = state_.codes.find(email);
  if (it == state_.codes.end()) return std::nullopt;
  return it->second.code;
}

void StandInService::announce_upgrade(std::optional<std::string> version) {
  std::lock_guard lock(mutex_);
  upgrade_ = std::move(version);
}

void StandInService::require_client_version(std::optional<std::string> version) {
  std::lock_guard lock(mutex_);
  min_version_ = std::move(version);
}

void StandInService::fail(std::string method, std::string prefix, HttpReply reply, std::size_t times) {
  std::lock_guard lock(mutex_);
  faults_.push_back(Fault{std::move(method), std::move(prefix), std::move(reply), times});
}

// The last field marks the fault as after_work: dispatch passes it over, and answer puts the
// hang-up in place of the finished reply.
void StandInService::lose_answer(std::string method, std::string prefix, std::size_t times) {
  std::lock_guard lock(mutex_);
  HttpReply hang_up;
  hang_up.stall = HttpReply::Stall::HangUp;
  faults_.push_back(Fault{std::move(method), std::move(prefix), std::move(hang_up), times, true});
}

void StandInService::clear_faults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

// The callback must not call back into methods that take the lock, and pointers into the state
// must not outlive it.
void StandInService::with_state(const std::function<void(StandInState&)>& change) {
  std::lock_guard lock(mutex_);
  change(state_);
  save_locked();
}

StandInState StandInService::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

// The caller must hold the mutex. Without a folder the savers do not run either, so records a
// group keeps elsewhere are not copied into the state. File errors go to ec and are dropped, so a
// failed save is not reported.
void StandInService::save_locked() {
  if (!options_.folder) return;
  for (const auto& saver : savers_) saver(state_);
  std::error_code ec;
  std::filesystem::create_directories(*options_.folder, ec);
  const std::filesystem::path path = *options_.folder / kStateFile;
  // Written beside the real file and renamed over it, so an interrupted write leaves the earlier
  // state readable.
  const std::filesystem::path temp = path.string() + ".tmp";
  {
    // The inner block closes the stream, and so flushes it, before the file is renamed.
    std::ofstream out(temp, std::ios::trunc);
    out << state_.to_json().dump(2);
  }
  // It holds live tokens and keys.
  std::filesystem::permissions(temp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
  std::filesystem::rename(temp, path, ec);
}

HttpReply StandInService::answer(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  HttpReply reply = dispatch(request);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (!it->after_work || it->method != request.method || !request.path.starts_with(it->prefix)) continue;
    // The handler's changes stay; only its reply is replaced. The copy is made before the erase
    // below destroys the fault.
    reply = it->reply;
    // With left at 2, the first match makes it 1 and the second removes the fault; 0 never counts
    // down. The erase invalidates the iterator, so the loop must end right after it.
    if (it->left > 0 && --it->left == 0) faults_.erase(it);
    break;
  }
  // Added after the faults, so scripted replies and refusals carry the header too.
  if (upgrade_) reply.headers.emplace_back(std::string(kUpgradeHeader), *upgrade_);
  // A GET can still stamp last_used_at; that reaches the file with the next save.
  if (request.method != "GET") save_locked();
  return reply;
}

HttpReply StandInService::dispatch(const RecordedRequest& request) {
  // Comes before the version check, so a scripted reply goes out even to a request without the
  // header.
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->after_work || it->method != request.method || !request.path.starts_with(it->prefix)) continue;
    HttpReply reply = it->reply;
    if (it->left > 0 && --it->left == 0) faults_.erase(it);
    return reply;
  }
  const std::optional<std::string> version = request.header(kClientVersionHeader);
  if (!version || version->empty()) return error_reply(400, "missing x-korvel-client-version header");
  if (min_version_ && older_than(*version, *min_version_)) return error_reply(426, "client out of date");

  StandInRequest call{request, state_, std::nullopt, split_path(request.path)};
  const StandInRoutes::Entry* entry = routes_.find(request.method, call.parts);
  // Decided before the bearer is looked at: an unknown path is 404 even without a token.
  if (entry == nullptr) return error_reply(404, "not found");
  if (entry->access != StandInAccess::Open) {
    const std::optional<std::string> authorization = request.header("authorization");
    const std::string_view bearer = "Bearer ";
    if (!authorization || !authorization->starts_with(bearer)) return error_reply(401, "invalid token");
    const std::string token = authorization->substr(bearer.size());
    const std::string now = stand_in_time(options_.clock());
    for (StandInSession& s : state_.sessions) {
      if (s.token != token) continue;
      // A session is still good in the very second it expires: one ending at 09:00:00 passes then
      // and is refused at 09:00:01.
      if (s.expires_at < now) return error_reply(401, "session expired");
      s.last_used_at = now;
      call.caller = StandInCaller{s.account, s.id};
    }
    if (!call.caller) {
      // Keys are tried only when no session has the token. On a session-only route a known key
      // gets 403, an unknown one the 401 below.
      for (StandInApiKey& k : state_.api_keys) {
        if (k.key != token) continue;
        if (entry->access == StandInAccess::Session) return error_reply(403, "a session token is required");
        k.last_used_at = now;
        call.caller = StandInCaller{k.account, std::nullopt};
      }
    }
    // A token can outlast its account, so the account is looked up too. A handler behind a bearer
    // can count on the caller's account being there when it starts.
    if (!call.caller || state_.account_by_id(call.caller->account) == nullptr) {
      return error_reply(401, "invalid token");
    }
  }
  return entry->handler(call);
}

}  // namespace korvel::test
