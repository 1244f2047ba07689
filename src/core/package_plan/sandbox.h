#pragma once

// Where a sandboxed package keeps its files, and how its file grants become
// the permission container's options. Inside the server's folder:
//   .isolate-storage/<storage slug>/data/ and webstorage/  per package, all versions
//   .isolates/<isolate slug>/                              per package version
// Slugs are a readable part plus a hash that keeps differently spelled
// identities apart, so they are always safe single path components.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/package_plan/lock.h"
#include "script/package/permissions.h"

namespace korvel::package_plan {

inline constexpr std::string_view kIsolateStorageDir = ".isolate-storage";
inline constexpr std::string_view kIsolatesDir = ".isolates";

// SHA-256 over the parts with one zero byte between them; hex of the first 16 bytes.
std::string slug_hash(std::initializer_list<std::string_view> parts);
// The first 80 characters of `text`, each ASCII letter, digit, '-', '.' or
// '_' kept and every other character turned into one '_'.
std::string slug_readable_part(std::string_view text);

std::string sandbox_storage_slug(std::string_view owner, std::string_view name);
std::string isolate_slug(std::string_view owner, std::string_view name, std::string_view version);

std::filesystem::path sandbox_storage_root(const std::filesystem::path& server_dir, std::string_view owner,
                                           std::string_view name);
std::filesystem::path isolate_dir(const std::filesystem::path& server_dir, std::string_view owner,
                                  std::string_view name, std::string_view version);

// Creates the package's data folder (and the folders above it inside the
// server folder) with mode 0700 under the server folder's lock and gives its
// path, refusing one that does not resolve to <server>/.isolate-storage/
// <slug>/data (a planted symbolic link). Take the session's lease first.
[[nodiscard]] Result<std::filesystem::path> create_sandbox_data_dir(const std::filesystem::path& server_dir,
                                                                    std::string_view owner, std::string_view name);

// One read or write entry with "$DATA" replaced by the data folder; nothing
// (and a warning in the log) for a "$DATA" entry that climbs out with "..".
std::optional<std::string> expand_data_grant(std::string_view entry, const std::filesystem::path& data_dir);

// The permission container's allow lists; an empty list is not granted at all.
struct SandboxPermissionOptions {
  std::optional<std::vector<std::string>> allow_net;
  std::optional<std::vector<std::string>> allow_read;
  std::optional<std::vector<std::string>> allow_write;
  std::optional<std::vector<std::string>> allow_env;

  friend bool operator==(const SandboxPermissionOptions&, const SandboxPermissionOptions&) = default;
};

SandboxPermissionOptions sandbox_permission_options(const script::package::PackagePermissions& granted,
                                                    const std::filesystem::path& data_dir);

struct RunningIsolate {
  std::string owner;
  std::string name;
  std::string version;
};

// The sandboxes that this process's sessions run, per server folder. A
// session holds a lease on its package isolates from before it creates their
// folders until its engine goes away, and pruning spares every leased
// folder, so two sessions of one server never delete each other's data.
class LiveSandboxes {
 public:
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();

   private:
    friend class LiveSandboxes;
    LiveSandboxes* owner_ = nullptr;
    std::string server_;
    std::vector<std::string> isolate_slugs_;
    std::vector<std::string> storage_slugs_;
  };

  static LiveSandboxes& process();

  [[nodiscard]] Lease hold(const std::filesystem::path& server_dir, const std::vector<RunningIsolate>& isolates);

  // The isolate and storage slugs leased for a server folder.
  std::pair<std::set<std::string>, std::set<std::string>> held(const std::filesystem::path& server_dir) const;

 private:
  void release(Lease& lease);

  mutable std::mutex mutex_;
  // server folder -> slug -> number of leases
  std::map<std::string, std::map<std::string, int>> isolates_;
  std::map<std::string, std::map<std::string, int>> storage_;
};

// Deletes the folders under .isolates and .isolate-storage that neither the
// lock, nor `running`, nor any lease of `live` names, holding the server
// folder's lock while it does. When the lock could not be read nothing is
// deleted: without it, every other package's data would look stale.
void prune_sandbox_folders(const std::filesystem::path& server_dir, const std::vector<RunningIsolate>& running,
                           const Result<SharedPackageLock>& lock, const LiveSandboxes& live = LiveSandboxes::process());

}  // namespace korvel::package_plan
