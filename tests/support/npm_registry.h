#pragma once

// An npm registry on loopback for tests of npm imports, on top of
// HttpRouteServer: it packs fixture folders (file name to text, their
// package.json among them) into gzipped tarballs under npm's "package/"
// folder, lists each with its SHA-512 integrity in the package's document,
// and answers a document asked for with its current entity tag with 304.
// An archive can be tampered with after publishing, or published as raw
// bytes (entries a well-behaved packer would not write).

#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "support/http_route_server.h"

namespace korvel::test {

using PackageFiles = std::map<std::string, std::string>;

struct ArchiveEntry {
  std::string name;  // as written in the archive, "package/..." normally
  std::string text;
  bool symlink = false;  // `text` is then the link's target
};

class NpmRegistry {
 public:
  NpmRegistry();

  HttpRouteServer& server() { return server_; }
  const HttpRouteServer& server() const { return server_; }
  // "http://127.0.0.1:<port>/"
  std::string url() const { return server_.base_url() + "/"; }

  // The version record is the files' package.json with "dist" added.
  void publish(const std::string& name, const std::string& version, const PackageFiles& files);
  void publish_archive(const std::string& name, const std::string& version, nlohmann::json manifest,
                       std::string archive);
  void set_tag(const std::string& name, const std::string& tag, const std::string& version);
  // Serves other bytes for the archive; the document keeps its integrity.
  void tamper(const std::string& name, const std::string& version);

  static std::string pack(const std::vector<ArchiveEntry>& entries);

  // What the registry answers; for routes laid over its own.
  HttpReply reply(const RecordedRequest& request);

  // Requests for package documents and archives, 304s among them.
  std::size_t request_count() const { return server_.request_count(); }

 private:
  struct Package {
    nlohmann::json versions = nlohmann::json::object();
    nlohmann::json tags = nlohmann::json::object();
  };

  mutable std::mutex mutex_;
  std::map<std::string, Package> packages_;
  std::map<std::string, std::string> archives_;  // by path
  HttpRouteServer server_;
};

}  // namespace korvel::test
