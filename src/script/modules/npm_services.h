#pragma once

// The npm side of one script runtime: "npm:" specifiers, installing a
// requirement with everything it depends on into the runtime's npm cache
// (package documents kept with their entity tags, archives checked and
// unpacked, one folder per package version), the resolution snapshot that
// says which version each requirement and each dependency got, and the
// resolution of files inside installed packages. Used on the runtime's
// thread only; downloads run on the download client's threads and come
// back through the runtime's post.
//
// Installs run one at a time, so none drops another's additions. A
// package document in the cache is used as it is, and asked for again
// (with its entity tag) only when it holds no version a range admits, so
// an installed package imports again without a request, offline too. A
// failure is not remembered: the next import tries again.

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "script/js_runtime/module_host.h"
#include "script/modules/npm_download_client.h"
#include "script/modules/npm_node_resolver.h"
#include "script/modules/npm_packument.h"

namespace korvel::script::modules {

struct NpmSettings {
  std::filesystem::path root;  // the runtime's npm cache: <data dir>/npm
  std::string registry;        // with a trailing "/"; empty: from the environment
  std::string os = "linux";
  std::string cpu = "x64";
};

struct NpmPackageId {
  std::string name;
  std::string version;
  friend auto operator<=>(const NpmPackageId&, const NpmPackageId&) = default;
  std::string text() const { return name + "@" + version; }
};

struct NpmSnapshot {
  struct Package {
    std::map<std::string, NpmPackageId> dependencies;
    std::optional<NpmDist> dist;
    bool on_system = true;
  };
  std::map<std::string, NpmPackageId> requirements;  // by requirement text
  std::map<NpmPackageId, Package> packages;
};

// "npm:[/]name[@range][/path]" with scoped names.
struct NpmSpecifier {
  std::string name;
  std::string range = "*";
  std::string subpath = ".";  // or "./<path>"
  // Errors: "invalid npm specifier {}: {}".
  [[nodiscard]] static Result<NpmSpecifier> parse(std::string_view url);
  // The bare name when the range is "*", else name@range.
  std::string requirement_text() const;
};

struct NpmFile {
  std::filesystem::path path;
  std::string text;
};

// Creates `dir` inside the npm cache, with its parents. Errors: "failed to
// create npm cache dir {}".
[[nodiscard]] Status make_npm_cache_dir(const std::filesystem::path& dir);

class KorvelNpmServices {
 public:
  explicit KorvelNpmServices(NpmSettings settings);

  const std::filesystem::path& root() const { return settings_.root; }
  const std::string& registry() const { return settings_.registry; }
  // The folder of the registry's packages inside the npm cache.
  std::filesystem::path registry_dir() const;
  std::filesystem::path package_dir(const NpmPackageId& id) const;

  // Installs what `url` names and reads the file it names. Errors: "invalid
  // npm specifier {}: {}", the install's, "failed resolving {}: {}".
  void load_npm_async(const std::string& url, const js_runtime::PostToRuntime& post, js_runtime::Answer<NpmFile> done);
  // Errors: "failed resolving npm package {}: {}", "failed resolving npm
  // dependencies for {}: {}", "failed caching npm package {}: {}", each
  // with its cause.
  void ensure_package(const NpmSpecifier& requirement, const js_runtime::PostToRuntime& post,
                      js_runtime::Answer<NpmPackageId> done);
  // A bare or "#" specifier written in an installed package's file.
  [[nodiscard]] Result<std::filesystem::path> resolve_from(std::string_view specifier,
                                                           const std::filesystem::path& from_file,
                                                           NpmImportKind kind) const;
  bool in_package(const std::filesystem::path& file) const;
  const NpmSnapshot& snapshot() const { return snapshot_; }

 private:
  struct Resolve;
  friend struct Resolve;
  void run_install(const NpmSpecifier& requirement, const js_runtime::PostToRuntime& post,
                   js_runtime::Answer<NpmPackageId> done);
  void next_install();
  // The package document: the cached copy when `usable` accepts it, else
  // asked for again with its entity tag. A package the registry did not
  // have is not asked for again for an optional dependency.
  void packument(const std::string& name, const std::function<bool(const NpmPackument&)>& usable, bool optional,
                 const js_runtime::PostToRuntime& post, js_runtime::Answer<std::shared_ptr<const NpmPackument>> done);
  void ensure_tarball(const NpmPackageId& id, const NpmDist& dist, const js_runtime::PostToRuntime& post,
                      js_runtime::Answer<bool> done);
  std::optional<NpmPackageId> owner_of(const std::filesystem::path& file) const;
  // A package and everything it depends on, itself first.
  std::vector<NpmPackageId> closure(const NpmPackageId& root) const;

  NpmSettings settings_;
  std::shared_ptr<NpmDownloadClient> client_;
  NpmSnapshot snapshot_;
  std::set<NpmPackageId> installed_;  // unpacked, with all they depend on
  std::map<std::string, std::shared_ptr<const NpmPackument>, std::less<>> packuments_;
  std::map<std::string, std::vector<js_runtime::Answer<std::shared_ptr<const NpmPackument>>>> packuments_in_flight_;
  std::map<NpmPackageId, std::vector<js_runtime::Answer<bool>>> tarballs_in_flight_;
  std::deque<std::function<void()>> installs_;
  bool installing_ = false;
};

}  // namespace korvel::script::modules
