#pragma once

// A JSR registry on loopback for tests of the JSR import provider, on top
// of HttpRouteServer: package metadata (/@scope/name/meta.json, with the
// versions and their yank marks and the latest version), version metadata
// (/@scope/name/<version>_meta.json, with the exports and a manifest that
// lists each file's SHA-256) and the files themselves. A file can be
// tampered with after publishing: the registry then serves other bytes
// than its metadata lists. Replies can be delayed, to show which requests
// overlap.

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/http_route_server.h"

namespace korvel::test {

struct JsrFile {
  std::string path;  // "mod.ts", no leading "/"
  std::string text;
};

class JsrRegistry {
 public:
  JsrRegistry();

  HttpRouteServer& server() { return server_; }
  // "http://127.0.0.1:<port>"
  std::string origin() const { return server_.base_url(); }

  // `exports` maps export keys to values; absent: {".": "./<first file>"}.
  void publish(const std::string& package, const std::string& version, std::vector<JsrFile> files,
               nlohmann::json exports = nullptr, bool yanked = false);
  void set_latest(const std::string& package, std::string version);
  // Serves `text` for the file from now on; the metadata keeps the checksum
  // of what was published.
  void tamper(const std::string& package, const std::string& version, const std::string& path, std::string text);
  void delay_replies(std::chrono::milliseconds delay);
  // Answers `path` with a redirect to "<origin>/relocated<path>", which
  // serves what `path` did; `origin` empty: a relative redirect.
  void relocate(const std::string& path, const std::string& origin = {});

  // Requests whose path is exactly `path`.
  std::size_t requests_of(const std::string& path) const;

 private:
  struct Version {
    std::vector<JsrFile> published;
    std::map<std::string, std::string> served;
    nlohmann::json exports;
    bool yanked = false;
  };
  struct Package {
    std::map<std::string, Version> versions;
    std::string latest;
  };
  HttpReply answer(const RecordedRequest& request);

  mutable std::mutex mutex_;
  std::map<std::string, Package> packages_;
  std::chrono::milliseconds delay_{0};
  HttpRouteServer server_;
};

}  // namespace korvel::test
