#pragma once

// A stand-in of the cloud service and the package registry on loopback,
// stateful, for tests (in-process, port 0) and for a person trying the
// windows by hand (the korvel_cloud_stand_in program). Built on
// HttpRouteServer.
//
// Every request must carry the client-version header (400 without it; 426
// when a minimum version is set and the client's is older); a route that
// wants a bearer checks it (401 "invalid token" for a missing or unknown
// one), a route that wants a session token refuses an API key (403).
//
// Routes come in groups, one file each (stand_in_*_routes.cc), each a
// function that adds its routes to a StandInRoutes table and keeps what it
// needs in the shared StandInState; the service installs the groups it is
// given, by default all of them. Mailed sign-in codes go to `on_mail`
// (the program prints them).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/http_route_server.h"

namespace korvel::test {

using StandInJson = nlohmann::ordered_json;

struct StandInAccount {
  std::string id;  // lower-case hyphenated UUID
  std::string email;
  std::optional<std::string> nickname;
  std::optional<std::string> requested_nickname;
  std::optional<std::string> email_verified_at;  // RFC 3339
  std::optional<std::string> nickname_updated_at;
  std::string created_at;
};

struct StandInSession {
  std::string id;
  std::string token;
  std::string account;  // its id
  std::string created_at;
  std::optional<std::string> last_used_at;
  std::string expires_at;
};

struct StandInApiKey {
  std::string id;
  std::string key;
  std::string account;
  std::string created_at;
  std::optional<std::string> last_used_at;
};

// Everything the groups keep, behind the service's one lock: the groups'
// handlers run under it, one request at a time. Groups that come later keep
// their records in `extra`, JSON text per group name, saved with the rest.
// A mailed sign-in code: it ends after kCodeLife or kCodeAttempts wrong
// tries, whichever comes first, as a real service's does.
struct StandInCode {
  std::string code;
  std::string expires_at;  // RFC 3339
  int wrong_tries = 0;
};
inline constexpr auto kStandInCodeLife = std::chrono::minutes(15);
inline constexpr int kStandInCodeAttempts = 5;

struct StandInState {
  std::vector<StandInAccount> accounts;
  std::map<std::string, StandInCode> codes;  // email -> the last code mailed
  std::vector<StandInSession> sessions;
  std::vector<StandInApiKey> api_keys;
  std::map<std::string, std::string> extra;
  std::uint64_t made = 0;  // ids and secrets handed out

  // A fresh UUID text and a fresh secret, distinct for the service's life
  // and, with a folder, across its runs.
  std::string new_id();
  std::string new_secret(std::string_view prefix);

  StandInAccount* account_by_email(std::string_view email);
  StandInAccount* account_by_id(std::string_view id);

  [[nodiscard]] StandInJson to_json() const;
  static StandInState from_json(const StandInJson& json);
};

// Who a request's bearer belongs to.
struct StandInCaller {
  std::string account;
  std::optional<std::string> session;  // the session's id; none for an API key
};

enum class StandInAccess : std::uint8_t {
  Open,      // no bearer needed (one sent is not looked at)
  Bearer,    // a session token or an API key
  Session,   // a session token only
};

struct StandInRequest {
  const RecordedRequest& http;
  StandInState& state;
  std::optional<StandInCaller> caller;  // set for routes that want a bearer
  std::vector<std::string> parts;       // the path's segments, percent-decoded
  // The body as a JSON object; none when it is empty or not one.
  std::optional<StandInJson> body() const;
};

using StandInHandler = std::function<HttpReply(StandInRequest&)>;

class StandInRoutes {
 public:
  struct Entry {
    std::string method;
    // "{}" matches any one segment ("/me/sessions/{}"), a last "*" any
    // number of them ("/areas/*" matches "/areas" too); a pattern without
    // "*" wins over one with it, whatever their order.
    std::string path;
    StandInAccess access = StandInAccess::Bearer;
    StandInHandler handler;
  };
  void add(std::string method, std::string path, StandInAccess access, StandInHandler handler);
  // The first entry whose method and pattern match, or none.
  [[nodiscard]] const Entry* find(std::string_view method, const std::vector<std::string>& parts) const;
  [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

using StandInClock = std::function<std::chrono::system_clock::time_point()>;

// What a group gets when it is installed.
struct StandInContext {
  // Called with the address and the code, under the lock.
  using Mail = std::function<void(const std::string&, const std::string&)>;
  StandInRoutes& routes;
  Mail mail;
  // The state as read from the folder, for a group that keeps records of
  // its own elsewhere to restore them.
  StandInState& state;
  // Run under the lock before the state is written, for such a group to put
  // its records into the state.
  std::vector<std::function<void(StandInState&)>>& savers;
  StandInClock clock;
};
using StandInGroup = std::function<void(StandInContext&)>;

// The groups this stand-in has.
StandInGroup stand_in_account_routes();
StandInGroup stand_in_area_pref_routes();
StandInGroup stand_in_social_routes();
class CloudMapService;
// The map routes (areas, rooms, atlases, sync rows) of `maps`, or of a map
// service of its own. A caller sees their own areas, those shared with them
// (stand_in_sharing.h) and those of no account (seeded by a test).
StandInGroup stand_in_map_routes(std::shared_ptr<CloudMapService> maps = nullptr);
StandInGroup stand_in_package_routes();
// Sharing, transfers, copies and secrets over the areas of `maps`, the same
// service the map group serves.
StandInGroup stand_in_share_routes(std::shared_ptr<CloudMapService> maps);
StandInGroup stand_in_transfer_routes(std::shared_ptr<CloudMapService> maps);
StandInGroup stand_in_copy_routes(std::shared_ptr<CloudMapService> maps);
StandInGroup stand_in_secret_routes(std::shared_ptr<CloudMapService> maps);
std::vector<StandInGroup> all_stand_in_groups();
// Every group, the map-reading ones over `maps` (which a test seeds).
std::vector<StandInGroup> all_stand_in_groups(std::shared_ptr<CloudMapService> maps);

class StandInService {
 public:
  struct Options {
    // State is read from <folder>/stand-in.json at start and written after
    // every request that changed it; none keeps it in memory.
    std::optional<std::filesystem::path> folder;
    std::uint16_t port = 0;  // 0: any free port
    std::function<void(const std::string& email, const std::string& code)> on_mail;
    std::vector<StandInGroup> groups = all_stand_in_groups();
    // The service's time (code and session expiry); a test moves it on.
    StandInClock clock = [] { return std::chrono::system_clock::now(); };
  };

  explicit StandInService(Options options);
  StandInService() : StandInService(Options{}) {}
  ~StandInService();
  StandInService(const StandInService&) = delete;
  StandInService& operator=(const StandInService&) = delete;

  std::string base_url() const { return server_->base_url(); }
  std::uint16_t port() const { return server_->port(); }
  std::vector<RecordedRequest> requests() const { return server_->requests(); }
  std::size_t count(std::string_view method, std::string_view path_prefix) const;

  // The code last mailed to `email` (while it lasts).
  std::optional<std::string> mailed_code(const std::string& email) const;
  // Every answer carries "x-korvel-upgrade-available" with this version.
  void announce_upgrade(std::optional<std::string> version);
  // Clients older than `version` get 426.
  void require_client_version(std::optional<std::string> version);
  // Requests of `method` whose path begins with `prefix` get `reply`, before
  // any check; the first matching fault wins. `times` 0: for good.
  void fail(std::string method, std::string prefix, HttpReply reply, std::size_t times = 0);
  void clear_faults();
  // The next `times` requests of `method` whose path begins with `prefix`
  // are carried out, then the connection closes with no answer: the work is
  // done and the client never learns it.
  void lose_answer(std::string method, std::string prefix, std::size_t times = 1);
  // A change of state from the test, under the lock (saved afterwards).
  void with_state(const std::function<void(StandInState&)>& change);
  [[nodiscard]] StandInState state() const;

 private:
  struct Fault {
    std::string method;
    std::string prefix;
    HttpReply reply;
    std::size_t left = 0;  // 0: for good
    bool after_work = false;  // carried out first (lose_answer)
  };
  HttpReply answer(const RecordedRequest& request);
  HttpReply dispatch(const RecordedRequest& request);
  void save_locked();

  Options options_;
  mutable std::mutex mutex_;
  StandInState state_;
  StandInRoutes routes_;
  std::vector<std::function<void(StandInState&)>> savers_;
  std::optional<std::string> upgrade_;
  std::optional<std::string> min_version_;
  std::vector<Fault> faults_;
  std::unique_ptr<HttpRouteServer> server_;
};

// "2026-12-28T09:00:00Z" for a time point.
std::string stand_in_time(std::chrono::system_clock::time_point when);

}  // namespace korvel::test
