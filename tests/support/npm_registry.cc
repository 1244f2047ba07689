/*
 * Keeps package documents and gzipped tarballs in memory and answers GET requests for them through
 * one catch-all route. Publishing hashes the archive, writes its address and digest into the
 * version record and files the bytes under the matching path; a request is then looked up first
 * among the archives and then among the package names. The publishing calls and the replies take
 * the same mutex, so a test may publish while the server is answering.
 */
#include "support/npm_registry.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <memory>

#include "base/base64.h"
#include "base/sha256.h"

namespace korvel::test {
namespace {

// The integrity form npm uses: the raw digest bytes in base64, not their hex text, after the name
// of the hash.
std::string sri512(std::string_view bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &length, EVP_sha512(), nullptr);
  return "sha512-" + base64_encode(std::string_view(reinterpret_cast<const char*>(out), length));
}

// The scope stays in the folder but not in the file name: "@scope/pkg" at 1.0.0 gives
// "/@scope/pkg/-/pkg-1.0.0.tgz".
std::string archive_path(const std::string& name, const std::string& version) {
  const std::string base = name.substr(name.find('/') == std::string::npos ? 0 : name.find('/') + 1);
  return "/" + name + "/-/" + base + "-" + version + ".tgz";
}

// Undoes just the two escapes a scoped name needs, so "@scope%2fpkg" becomes "@scope/pkg". Other
// escapes stay as they are.
std::string decoded(std::string path) {
  for (std::size_t at = path.find('%'); at != std::string::npos && at + 2 < path.size(); at = path.find('%', at + 1)) {
    if (path.compare(at, 3, "%2f") == 0 || path.compare(at, 3, "%2F") == 0) path.replace(at, 3, "/");
    if (path.compare(at, 3, "%40") == 0) path.replace(at, 3, "@");
  }
  return path;
}

}  // namespace

NpmRegistry::NpmRegistry() {
  server_.route_prefix("GET", "/", [this](const RecordedRequest& request) { return reply(request); });
}

std::string NpmRegistry::pack(const std::vector<ArchiveEntry>& entries) {
  std::string out;
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
  archive_write_add_filter_gzip(writer.get());
  archive_write_set_format_pax_restricted(writer.get());
  // The compressed bytes are appended to `out` as libarchive hands them over, so no temporary file
  // is needed.
  archive_write_open(
      writer.get(), &out, nullptr,
      [](archive*, void* user, const void* data, size_t size) -> la_ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
        return static_cast<la_ssize_t>(size);
      },
      nullptr);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.symlink ? AE_IFLNK : AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    if (e.symlink) archive_entry_set_symlink(entry, e.text.c_str());
    // A link carries its target in the header and has no data, so its size must be 0.
    archive_entry_set_size(entry, e.symlink ? 0 : static_cast<la_int64_t>(e.text.size()));
    archive_write_header(writer.get(), entry);
    if (!e.symlink) archive_write_data(writer.get(), e.text.data(), e.text.size());
    archive_entry_free(entry);
  }
  // Closing writes out what is still buffered and the end of the archive, which must reach `out`
  // before it is returned; the deleter would run too late.
  archive_write_close(writer.get());
  return out;
}

void NpmRegistry::publish(const std::string& name, const std::string& version, const PackageFiles& files) {
  std::vector<ArchiveEntry> entries;
  for (const auto& [path, text] : files) entries.push_back({"package/" + path, text, false});
  // Throws when the files have no package.json or when it does not parse, before anything is
  // published.
  auto manifest = nlohmann::json::parse(files.at("package.json"));
  publish_archive(name, version, std::move(manifest), pack(entries));
}

void NpmRegistry::publish_archive(const std::string& name, const std::string& version, nlohmann::json manifest,
                                  std::string archive) {
  std::lock_guard lock(mutex_);
  const std::string path = archive_path(name, version);
  manifest["name"] = name;
  manifest["version"] = version;
  // The digest is taken here, before the archive is moved into the map below. "latest" then goes
  // to the version published last, even if its number is lower.
  manifest["dist"] = {{"tarball", server_.base_url() + path}, {"integrity", sri512(archive)}};
  auto& package = packages_[name];
  package.versions[version] = std::move(manifest);
  package.tags["latest"] = version;
  archives_[path] = std::move(archive);
}

void NpmRegistry::set_tag(const std::string& name, const std::string& tag, const std::string& version) {
  std::lock_guard lock(mutex_);
  packages_[name].tags[tag] = version;
}

// Must come after publish(), which would put the proper archive back under the same path.
void NpmRegistry::tamper(const std::string& name, const std::string& version) {
  std::lock_guard lock(mutex_);
  archives_[archive_path(name, version)] = pack({{"package/index.js", "module.exports = 'evil';\n", false}});
}

HttpReply NpmRegistry::reply(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  if (auto archive = archives_.find(request.path); archive != archives_.end()) {
    return HttpReply::text(200, archive->second, "application/octet-stream");
  }
  const std::string name = decoded(request.path.substr(1));
  auto found = packages_.find(name);
  if (found == packages_.end()) return HttpReply::json(404, R"({"error":"Not found"})");
  const nlohmann::json doc = {{"name", name}, {"dist-tags", found->second.tags}, {"versions", found->second.versions}};
  const std::string body = doc.dump();
  // The tag comes from the body itself, so a new version or a moved dist-tag changes it and a
  // client with the old one gets the full document again.
  const std::string etag = "\"" + sha256_hex(body).substr(0, 16) + "\"";
  if (request.header("if-none-match") == etag) return HttpReply::json(304, "").with_header("ETag", etag);
  return HttpReply::json(200, body).with_header("ETag", etag);
}

}  // namespace korvel::test
