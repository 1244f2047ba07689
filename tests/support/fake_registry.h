#pragma once

// A package registry on loopback for tests of the registry client, on top of
// HttpRouteServer: resolution (GET /packages/resolve), version lists (GET
// /packages/{id}/versions), yanking (PATCH /packages/{id}/versions/{v},
// body {"yanked": bool}), deletion (DELETE of the same path, refused with
// 409 "version_not_yanked" while the version is not yanked) and module
// bodies at content URLs under /modules/. Changes need the bearer token
// given to require_token; reads take it when sent.
//
// Faults are played by routing over the registry's own routes through
// server(): status errors, envelopes without "data", bodies that do not
// decode, the upgrade header, slow and stalled answers. Wrong hashes and
// bodies that are not UTF-8 are modules whose `content_hash` or bytes say so.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/http_route_server.h"

namespace korvel::test {

struct FakeModule {
  std::string subpath;
  std::string bytes;
  bool is_entry = false;
  std::optional<std::string> media_type;    // left out of the record when none
  std::optional<std::string> content_hash;  // "sha256-" and the bytes' digest when none
};

struct FakeVersion {
  std::string version;
  std::vector<FakeModule> modules;
  bool yanked = false;
  bool deleted = false;
  std::string published_at = "2026-03-04T05:06:07Z";
  nlohmann::ordered_json manifest;  // null: left out of the record
  nlohmann::ordered_json dependencies = nlohmann::ordered_json::array();
};

class FakeRegistry {
 public:
  FakeRegistry();

  HttpRouteServer& server() { return server_; }
  std::string base_url() const { return server_.base_url(); }

  // Adds a package and returns its id (lower-case hyphenated UUID text).
  std::string add_package(std::string owner, std::string name, std::vector<FakeVersion> versions);
  // Changes answer 401 unless they carry "Bearer <token>".
  void require_token(std::string token);
  // Every answer waits this long before its head, as a distant registry's.
  void set_delay(std::chrono::milliseconds delay);
  // While down, every request gets 503 "registry unavailable".
  void set_down(bool down);

  // The content URL the resolution gives for module `index` of a version.
  std::string module_url(const std::string& package_id, const std::string& version, std::size_t index) const;
  std::optional<FakeVersion> version(const std::string& package_id, const std::string& version) const;

 private:
  struct Package {
    std::string id;
    std::string owner;
    std::string name;
    std::vector<FakeVersion> versions;
  };

  Route answered(HttpReply (FakeRegistry::*route)(const RecordedRequest&));
  HttpReply resolve(const RecordedRequest& request);
  HttpReply versions_route(const RecordedRequest& request);
  HttpReply module_body(const RecordedRequest& request);
  nlohmann::ordered_json resolved_record(const Package& package, const FakeVersion& version) const;
  static nlohmann::ordered_json version_list(const Package& package);
  bool authorised(const RecordedRequest& request) const;

  HttpRouteServer server_;
  mutable std::mutex mutex_;
  std::vector<Package> packages_;
  std::optional<std::string> token_;
  std::chrono::milliseconds delay_{0};
  bool down_ = false;
};

}  // namespace korvel::test
