/*
 * Answers registry requests from packages held in memory. The constructor sets the routes, and
 * answered wraps each handler so that the outage and delay settings apply to it. The handlers take
 * the request apart, search packages_ under mutex_ and build JSON or module bytes, while the
 * setters change that same state under the same lock. Resolution hands out content URLs built by
 * module_url and module_body splits them again, so the two must agree on the shape of the path.
 */
#include "support/fake_registry.h"

#include <fmt/format.h>

#include "base/sha256.h"
#include "support/cloud_replies.h"

namespace korvel::test {

using Json = nlohmann::ordered_json;

namespace {

// Leading, doubled and trailing slashes leave no empty parts: "/packages//abc/versions/" gives
// "packages", "abc" and "versions".
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    if (path.front() == '/') {
      path.remove_prefix(1);
      continue;
    }
    const std::size_t slash = path.find('/');
    parts.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    // The slash itself stays at the front and is dropped on the next turn.
    path.remove_prefix(slash);
  }
  return parts;
}

}  // namespace

FakeRegistry::FakeRegistry() {
  // Resolution needs this route of its own: versions_route would answer the path with 404, since
  // it has only two parts.
  server_.route("GET", "/packages/resolve", answered(&FakeRegistry::resolve));
  for (const char* method : {"GET", "PATCH", "DELETE"}) {
    server_.route_prefix(method, "/packages/", answered(&FakeRegistry::versions_route));
  }
  server_.route_prefix("GET", "/modules/", answered(&FakeRegistry::module_body));
}

Route FakeRegistry::answered(HttpReply (FakeRegistry::*route)(const RecordedRequest&)) {
  return [this, route](const RecordedRequest& r) {
    std::chrono::milliseconds delay{0};
    bool down = false;
    {
      // The settings are copied and the lock released before the handler runs, because the
      // handlers lock mutex_ themselves and a std::mutex cannot be taken twice by one thread.
      std::lock_guard lock(mutex_);
      delay = delay_;
      down = down_;
    }
    HttpReply reply = down ? error_reply(503, "registry unavailable") : (this->*route)(r);
    // Set on whichever reply was made, so the 503 of an outage is delayed as well.
    reply.delay = delay;
    return reply;
  };
}

void FakeRegistry::set_delay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delay_ = delay;
}

void FakeRegistry::set_down(bool down) {
  std::lock_guard lock(mutex_);
  down_ = down;
}

std::string FakeRegistry::add_package(std::string owner, std::string name, std::vector<FakeVersion> versions) {
  std::lock_guard lock(mutex_);
  // The number is the package's place in packages_, counted from 1 in hex: the first id ends in
  // 000000000001, the tenth in 00000000000a. Ids stay unique because packages are never removed,
  // and the lock covers both the count and the push.
  const std::string id = fmt::format("0b5e8a4c-6f1d-4e2a-9c3b-{:012x}", packages_.size() + 1);
  packages_.push_back({id, std::move(owner), std::move(name), std::move(versions)});
  return id;
}

void FakeRegistry::require_token(std::string token) {
  std::lock_guard lock(mutex_);
  token_ = std::move(token);
}

// Takes no lock, and must not: resolved_record calls it while its caller holds mutex_. The index
// counts from 0.
std::string FakeRegistry::module_url(const std::string& package_id, const std::string& version,
                                     std::size_t index) const {
  return fmt::format("{}/modules/{}/{}/{}", server_.base_url(), package_id, version, index);
}

// Returns a copy, so the caller can read it without the lock, but later yanks do not show in it.
// Deleted versions are found too, with their flag set.
std::optional<FakeVersion> FakeRegistry::version(const std::string& package_id, const std::string& version) const {
  std::lock_guard lock(mutex_);
  for (const Package& p : packages_) {
    if (p.id != package_id) continue;
    for (const FakeVersion& v : p.versions) {
      if (v.version == version) return v;
    }
  }
  return std::nullopt;
}

// The caller holds mutex_, which guards token_. Until require_token has been called, no request is
// authorised.
bool FakeRegistry::authorised(const RecordedRequest& request) const {
  return token_ && request.header("authorization") == "Bearer " + *token_;
}

Json FakeRegistry::resolved_record(const Package& package, const FakeVersion& version) const {
  Json modules = Json::array();
  for (std::size_t i = 0; i < version.modules.size(); ++i) {
    const FakeModule& m = version.modules[i];
    Json module = Json::object();
    module["subpath"] = m.subpath;
    // A hash given by the test replaces the real digest, while byte_size below still counts the
    // actual bytes.
    module["content_hash"] = m.content_hash.value_or("sha256-" + sha256_hex(m.bytes));
    if (m.media_type) module["media_type"] = *m.media_type;
    module["byte_size"] = m.bytes.size();
    module["is_entry"] = m.is_entry;
    module["content_url"] = module_url(package.id, version.version, i);
    modules.push_back(std::move(module));
  }
  Json record = Json::object();
  record["package_id"] = package.id;
  record["owner_nickname"] = package.owner;
  record["name"] = package.name;
  record["version"] = version.version;
  if (!version.manifest.is_null()) record["manifest"] = version.manifest;
  record["is_public"] = true;
  record["modules"] = std::move(modules);
  record["dependencies"] = version.dependencies;
  return record;
}

// Yanked and deleted versions stay in the list and are told apart by their flags.
Json FakeRegistry::version_list(const Package& package) {
  Json list = Json::array();
  for (const FakeVersion& v : package.versions) {
    Json item = Json::object();
    item["version"] = v.version;
    item["yanked"] = v.yanked;
    item["deleted"] = v.deleted;
    item["published_at"] = v.published_at;
    list.push_back(std::move(item));
  }
  return list;
}

HttpReply FakeRegistry::resolve(const RecordedRequest& request) {
  std::string owner, name, wanted;
  for (const auto& [key, value] : request.query_pairs()) {
    if (key == "owner") owner = value;
    if (key == "name") name = value;
    if (key == "version") wanted = value;
  }
  std::lock_guard lock(mutex_);
  for (const Package& p : packages_) {
    if (p.owner != owner || p.name != name) continue;
    const FakeVersion* found = nullptr;
    for (const FakeVersion& v : p.versions) {
      if (v.deleted) continue;
      // "latest" skips yanked versions, but an exact request still finds one. With 1.0.0 and a
      // yanked 1.1.0, "latest" gives 1.0.0 and "1.1.0" gives 1.1.0. Among several matches the last
      // in the list wins, whatever its number.
      if (wanted == "latest" ? !v.yanked : v.version == wanted) found = &v;
    }
    // The record is built before the lock goes, as found points into packages_.
    if (found != nullptr) return envelope(200, resolved_record(p, *found));
  }
  return error_reply(404, "package not found");
}

HttpReply FakeRegistry::versions_route(const RecordedRequest& request) {
  // packages/{id}/versions[/{version}]
  const auto parts = split_path(request.path);
  // Three parts name the version list, four a single version.
  if (parts.size() < 3 || parts.size() > 4 || parts[2] != "versions") return error_reply(404, "no such route");
  const bool one_version = parts.size() == 4;
  if (request.method == "GET" && one_version) return error_reply(404, "no such route");
  if (request.method != "GET" && !one_version) return error_reply(405, "method not allowed");
  std::lock_guard lock(mutex_);
  // Checked before the lookup, so a change without the token gets 401 even for an unknown package.
  if (request.method != "GET" && !authorised(request)) return error_reply(401, "invalid or missing token");
  for (Package& p : packages_) {
    if (p.id != parts[1]) continue;
    if (!one_version) return envelope(200, version_list(p));
    for (FakeVersion& v : p.versions) {
      if (v.version != parts[3]) continue;
      if (request.method == "DELETE") {
        if (!v.yanked) return error_reply(409, fmt::format("version_not_yanked: yank {} first", v.version));
        v.deleted = true;
        return HttpReply::text(204, "");
      }
      // With exceptions turned off, a malformed body parses to a discarded value, which is not an
      // object and so ends in the 422 below.
      const Json body = Json::parse(request.body, nullptr, false);
      if (!body.is_object() || !body.contains("yanked") || !body["yanked"].is_boolean()) {
        return error_reply(422, "expected {\"yanked\": boolean}");
      }
      // Sending false takes a yank back, after which DELETE is refused again.
      v.yanked = body["yanked"].get<bool>();
      return envelope(200, version_list(p));
    }
  }
  return error_reply(404, "package or version not found");
}

// The yanked and deleted flags are not looked at here, so a content URL handed out earlier keeps
// serving its bytes.
HttpReply FakeRegistry::module_body(const RecordedRequest& request) {
  // modules/{id}/{version}/{index}
  const auto parts = split_path(request.path);
  if (parts.size() != 4) return HttpReply::text(404, "no such module");
  std::lock_guard lock(mutex_);
  for (const Package& p : packages_) {
    if (p.id != parts[1]) continue;
    for (const FakeVersion& v : p.versions) {
      if (v.version != parts[2]) continue;
      const std::size_t index = std::stoul(parts[3]);
      // Indexes start at 0, so with two modules index 2 leaves the loop and ends in the 404 below.
      if (index >= v.modules.size()) break;
      return HttpReply::text(200, v.modules[index].bytes, "application/javascript");
    }
  }
  return HttpReply::text(404, "no such module");
}

}  // namespace korvel::test
