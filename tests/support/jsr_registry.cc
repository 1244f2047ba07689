/*
 * Serves package metadata, version metadata and files out of an in-memory table that the test
 * fills through publish, set_latest and tamper. One method, answer, takes the path apart and
 * builds the reply for direct and relocated requests alike. The test's thread writes the table and
 * the server's thread reads it, so both hold mutex_.
 */
#include "support/jsr_registry.h"

#include "base/sha256.h"

namespace korvel::test {

JsrRegistry::JsrRegistry() {
  // The server's thread is already running here. server_ is the last member, so the state answer
  // uses is built before it and outlives its thread.
  server_.route_prefix("GET", "/@", [this](const RecordedRequest& request) { return answer(request); });
  server_.route_prefix("GET", "/relocated/", [this](const RecordedRequest& request) {
    RecordedRequest moved = request;
    // "/relocated/@a/b/meta.json" becomes "/@a/b/meta.json". The server's record keeps the longer
    // path, so requests_of counts the two apart.
    moved.path = request.path.substr(std::string_view("/relocated").size());
    return answer(moved);
  });
}

void JsrRegistry::relocate(const std::string& path, const std::string& origin) {
  // An exact route beats the "/@" prefix, so this hides the registry's own answer for the path.
  // delay_ does not apply to the redirect.
  server_.route("GET", path, [to = origin + "/relocated" + path](const RecordedRequest&) {
    return HttpReply::text(302, "").with_header("Location", to);
  });
}

void JsrRegistry::publish(const std::string& package, const std::string& version, std::vector<JsrFile> files,
                          nlohmann::json exports, bool yanked) {
  std::lock_guard lock(mutex_);
  Version v;
  if (exports.is_null()) exports = {{".", "./" + files.front().path}};
  v.exports = std::move(exports);
  v.yanked = yanked;
  for (const auto& file : files) v.served[file.path] = file.text;
  v.published = std::move(files);
  // Replaces the whole version, undoing any tampering with it. latest is left alone: the metadata
  // reports null until set_latest is called.
  packages_[package].versions[version] = std::move(v);
}

void JsrRegistry::set_latest(const std::string& package, std::string version) {
  std::lock_guard lock(mutex_);
  packages_[package].latest = std::move(version);
}

void JsrRegistry::tamper(const std::string& package, const std::string& version, const std::string& path,
                         std::string text) {
  std::lock_guard lock(mutex_);
  packages_[package].versions[version].served[path] = std::move(text);
}

void JsrRegistry::delay_replies(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delay_ = delay;
}

std::size_t JsrRegistry::requests_of(const std::string& path) const {
  std::size_t n = 0;
  for (const auto& request : server_.requests()) n += request.path == path ? 1 : 0;
  return n;
}

// Splits "/@a/b/1.0.0/src/x.ts" into package "@a/b" and rest "1.0.0/src/x.ts", which is split
// again below into version and file path. Errors are delayed like the other replies.
HttpReply JsrRegistry::answer(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  auto reply = [&](HttpReply r) {
    r.delay = delay_;
    return r;
  };
  // "/@scope/name/rest"
  const std::string& path = request.path;
  const std::size_t first = path.find('/', 1);
  const std::size_t second = first == std::string::npos ? first : path.find('/', first + 1);
  if (second == std::string::npos) return reply(HttpReply::text(404, "not found"));
  const std::string package = path.substr(1, second - 1);
  const std::string rest = path.substr(second + 1);
  auto found = packages_.find(package);
  if (found == packages_.end()) return reply(HttpReply::text(404, "no such package"));
  const Package& p = found->second;
  if (rest == "meta.json") {
    nlohmann::json versions = nlohmann::json::object();
    for (const auto& [number, v] : p.versions) {
      versions[number] = v.yanked ? nlohmann::json{{"yanked", true}} : nlohmann::json::object();
    }
    nlohmann::json doc = {{"scope", package.substr(1, first - 1)}, {"versions", versions}};
    doc["latest"] = p.latest.empty() ? nlohmann::json(nullptr) : nlohmann::json(p.latest);
    return reply(HttpReply::json(200, doc.dump()));
  }
  if (rest.ends_with("_meta.json")) {
    // 10 is the length of "_meta.json": "1.0.0_meta.json" leaves "1.0.0".
    auto v = p.versions.find(rest.substr(0, rest.size() - 10));
    if (v == p.versions.end()) return reply(HttpReply::text(404, "no such version"));
    nlohmann::json manifest = nlohmann::json::object();
    for (const auto& file : v->second.published) {
      manifest["/" + file.path] = {{"size", file.text.size()}, {"checksum", "sha256-" + sha256_hex(file.text)}};
    }
    return reply(HttpReply::json(200, nlohmann::json{{"manifest", manifest}, {"exports", v->second.exports}}.dump()));
  }
  const std::size_t slash = rest.find('/');
  if (slash == std::string::npos) return reply(HttpReply::text(404, "not found"));
  // A yanked version still has its files served; the mark shows only in meta.json.
  auto v = p.versions.find(rest.substr(0, slash));
  if (v == p.versions.end()) return reply(HttpReply::text(404, "no such version"));
  auto file = v->second.served.find(rest.substr(slash + 1));
  if (file == v->second.served.end()) return reply(HttpReply::text(404, "no such file"));
  return reply(HttpReply::text(200, file->second, "application/typescript"));
}

}  // namespace korvel::test
