/*
 * Maps package identities to folder names, creates a package's data folder, turns its file grants
 * into allow lists and deletes folders that nothing names any more. Creation, leases and pruning
 * build their names with the same slug functions, so a change to a slug's form has to reach them
 * together or pruning will miss a folder in use. A session takes its lease first and creates its
 * folder second. Creation and pruning both run under the server folder's lock, while the lease
 * counts have a mutex of their own.
 */
#include "core/package_plan/sandbox.h"

#include <cstdlib>
#include <limits.h>

#include <fmt/format.h>

#include "base/debug_quote.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/sha256.h"
#include "core/package_plan/package_dirs.h"
#include "script/package/package_names.h"

namespace korvel::package_plan {
namespace {

// Counts characters, and each gives one output byte, so a slug is at most 80 + 1 + 32 = 113 bytes
// long.
constexpr std::size_t kReadableChars = 80;

// Length of the UTF-8 sequence at the front of `s`; a malformed one counts as
// one byte, so every byte belongs to exactly one character.
std::size_t char_length(std::string_view s) {
  // Needs a non-empty `s`. The cast matters because plain char may be signed, and a byte such as
  // 0xc3 would then be negative in the comparisons and shifts.
  const auto b = static_cast<unsigned char>(s[0]);
  // The lead byte's top bits give the length: 0xc3 >> 5 is 0x6, so 2 bytes, and 0xe2 >> 4 is 0xe,
  // so 3. A stray continuation byte such as 0x80 matches no pattern and counts as 1.
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 1;
  if (n > s.size()) return 1;
  for (std::size_t i = 1; i < n; ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xc0) != 0x80) return 1;
  }
  return n;
}

// `identity` is only for reading; `parts` tell packages apart. Owner "a-b" with name "c" and owner
// "a" with name "b-c" both read "a-b-c", but their hashes differ.
std::string slug(std::string_view identity, std::initializer_list<std::string_view> parts) {
  return slug_readable_part(identity) + "-" + slug_hash(parts);
}

// Follows every symbolic link, and gives nothing when the path does not exist or cannot be
// resolved.
std::optional<std::filesystem::path> real_path(const std::filesystem::path& p) {
  char buf[PATH_MAX];
  if (::realpath(p.c_str(), buf) == nullptr) return std::nullopt;
  return std::filesystem::path(buf);
}

// The key of the lease tables, so hold and held must both use it. It works on the text alone:
// "srv" and "./srv" give one key, but links are not resolved.
std::string server_id(const std::filesystem::path& server_dir) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(server_dir, ec);
  return (ec ? server_dir : absolute).lexically_normal().string();
}

// Deletes every folder in `dir` whose name is not in `keep`; files, links and
// failures are left alone.
void prune_folder(const std::filesystem::path& dir, const std::set<std::string>& keep) {
  std::error_code ec;
  std::vector<std::filesystem::path> stale;
  for (const auto& entry : list_folder(dir, ec)) {
    std::error_code type_ec;
    // is_directory follows links, so a link to a folder would pass it; the second test is what
    // spares links.
    if (!entry.is_directory(type_ec) || entry.is_symlink(type_ec)) continue;
    if (!keep.contains(display_path(entry.path().filename()))) stale.push_back(entry.path());
  }
  for (const auto& path : stale) {
    std::error_code rm_ec;
    std::filesystem::remove_all(path, rm_ec);
  }
}

}  // namespace

std::string slug_hash(std::initializer_list<std::string_view> parts) {
  Sha256 h;
  bool first = true;
  for (const auto part : parts) {
    // The explicit length is needed, as a view made from the bare literal would stop at the zero
    // byte and be empty. With the separator, {"ab", "c"} and {"a", "bc"} hash differently.
    if (!first) h.update(std::string_view("\0", 1));
    first = false;
    h.update(part);
  }
  const auto digest = h.finish();
  return hex_lower(std::string_view(reinterpret_cast<const char*>(digest.data()), 16));
}

std::string slug_readable_part(std::string_view text) {
  std::string out;
  for (std::size_t chars = 0; !text.empty() && chars < kReadableChars; ++chars) {
    const std::size_t n = char_length(text);
    const char c = text[0];
    // A multi-byte character becomes a single '_'. A malformed byte also has length 1 but falls
    // outside the ASCII ranges, so it is replaced too.
    const bool keep = n == 1 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                 c == '-' || c == '.' || c == '_');
    out.push_back(keep ? c : '_');
    text.remove_prefix(n);
  }
  return out;
}

// The version is left out, so data survives a change of version.
std::string sandbox_storage_slug(std::string_view owner, std::string_view name) {
  return slug(fmt::format("{}-{}", owner, name), {owner, name});
}

std::string isolate_slug(std::string_view owner, std::string_view name, std::string_view version) {
  return slug(fmt::format("{}-{}-{}", owner, name, version), {owner, name, version});
}

std::filesystem::path sandbox_storage_root(const std::filesystem::path& server_dir, std::string_view owner,
                                           std::string_view name) {
  return server_dir / std::string(kIsolateStorageDir) / sandbox_storage_slug(owner, name);
}

std::filesystem::path isolate_dir(const std::filesystem::path& server_dir, std::string_view owner,
                                  std::string_view name, std::string_view version) {
  return server_dir / std::string(kIsolatesDir) / isolate_slug(owner, name, version);
}

Result<std::filesystem::path> create_sandbox_data_dir(const std::filesystem::path& server_dir, std::string_view owner,
                                                      std::string_view name) {
  const auto data = sandbox_storage_root(server_dir, owner, name) / "data";
  // Created under the server folder's lock, so a pruning session that has not
  // seen this session's lease yet cannot delete the folder half made.
  if (auto st = create_private_dirs(server_dir); !st) {
    return make_error(fmt::format("create package data dir {}", display_path(data)), st.error());
  }
  // Held until the function returns, so it covers the link check below as well as the creation.
  auto folder_lock = FolderLock::acquire(server_dir);
  if (!folder_lock) {
    return make_error(fmt::format("lock server folder {}", display_path(server_dir)), folder_lock.error());
  }
  if (auto st = create_private_dirs(data); !st) {
    return make_error(fmt::format("create package data dir {}", display_path(data)), st.error());
  }
  // Below the server folder every step must be a real folder: a planted
  // link anywhere would make the package's data land elsewhere.
  const auto real_data = real_path(data);
  // The server folder is resolved as well, so it may itself be reached through a link. If /srv
  // links to /mnt/s, both sides start with /mnt/s and only the steps below are compared.
  const auto real_server = real_path(server_dir);
  if (!real_data || !real_server ||
      *real_data != *real_server / std::string(kIsolateStorageDir) / sandbox_storage_slug(owner, name) / "data") {
    return make_error(fmt::format("package data dir {} resolves outside the server folder", display_path(data)));
  }
  return data;
}

// "$DATA/cache" becomes the cache folder inside `data_dir`. "$DATABASE" is returned unchanged,
// because the character after "$DATA" must be a separator or the end.
std::optional<std::string> expand_data_grant(std::string_view entry, const std::filesystem::path& data_dir) {
  if (entry.empty()) return std::string();
  if (!entry.starts_with("$DATA") || (entry.size() > 5 && entry[5] != '/' && entry[5] != '\\')) {
    return std::string(entry);
  }
  // Leading separators must go: joining a path with an absolute right-hand side discards the left,
  // so "$DATA//etc" would otherwise become "/etc".
  std::string_view rest = entry.substr(5);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  for (std::size_t start = 0;;) {
    const std::size_t sep = rest.find_first_of("/\\", start);
    // Compares whole components, so "a..b" passes, while "x/../y" is refused although it would end
    // up inside the folder.
    if (rest.substr(start, sep == std::string_view::npos ? rest.npos : sep - start) == "..") {
      logger(kScriptEngineLogTarget)
          ->warn("dropping package permission entry {}: a $DATA grant may not escape the data dir with '..'",
                 text::debug_quote(entry));
      return std::nullopt;
    }
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  if (rest.empty()) return display_path(data_dir);
  return display_path(data_dir / std::string(rest));
}

SandboxPermissionOptions sandbox_permission_options(const script::package::PackagePermissions& granted,
                                                    const std::filesystem::path& data_dir) {
  const auto granted_list = [](std::vector<std::string> list) -> std::optional<std::vector<std::string>> {
    if (list.empty()) return std::nullopt;
    return list;
  };
  // Refused entries are left out one by one. If none remain the result is nullopt, the same as for
  // a list that was empty from the start.
  const auto expanded = [&](const std::vector<std::string>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
      if (auto grant = expand_data_grant(e, data_dir)) out.push_back(std::move(*grant));
    }
    return granted_list(std::move(out));
  };
  SandboxPermissionOptions o;
  o.allow_net = granted_list(granted.net);
  o.allow_read = expanded(granted.read);
  o.allow_write = expanded(granted.write);
  o.allow_env = granted_list(granted.env);
  return o;
}

LiveSandboxes::Lease::Lease(Lease&& other) noexcept
    : owner_(other.owner_),
      server_(std::move(other.server_)),
      isolate_slugs_(std::move(other.isolate_slugs_)),
      storage_slugs_(std::move(other.storage_slugs_)) {
  // Clearing the source's owner leaves one lease responsible for the counts, so they are dropped
  // once.
  other.owner_ = nullptr;
}

LiveSandboxes::Lease& LiveSandboxes::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    // The counts held so far are given back before the members naming them are overwritten.
    if (owner_) owner_->release(*this);
    owner_ = other.owner_;
    server_ = std::move(other.server_);
    isolate_slugs_ = std::move(other.isolate_slugs_);
    storage_slugs_ = std::move(other.storage_slugs_);
    other.owner_ = nullptr;
  }
  return *this;
}

LiveSandboxes::Lease::~Lease() {
  if (owner_) owner_->release(*this);
}

LiveSandboxes& LiveSandboxes::process() {
  static LiveSandboxes live;
  return live;
}

// Duplicates are counted, not merged. Versions 1.0 and 2.0 of one package raise its storage slug
// to 2 and each isolate slug to 1, and release takes off the same amounts.
LiveSandboxes::Lease LiveSandboxes::hold(const std::filesystem::path& server_dir,
                                         const std::vector<RunningIsolate>& isolates) {
  Lease lease;
  lease.owner_ = this;
  lease.server_ = server_id(server_dir);
  for (const auto& i : isolates) {
    lease.isolate_slugs_.push_back(isolate_slug(i.owner, i.name, i.version));
    lease.storage_slugs_.push_back(sandbox_storage_slug(i.owner, i.name));
  }
  const std::lock_guard guard(mutex_);
  for (const auto& s : lease.isolate_slugs_) ++isolates_[lease.server_][s];
  for (const auto& s : lease.storage_slugs_) ++storage_[lease.server_][s];
  return lease;
}

void LiveSandboxes::release(Lease& lease) {
  const std::lock_guard guard(mutex_);
  const auto drop = [&](auto& table, const std::vector<std::string>& slugs) {
    auto& counts = table[lease.server_];
    for (const auto& s : slugs) {
      // A slug must be erased at zero, since held reports every key present without looking at its
      // count.
      if (--counts[s] == 0) counts.erase(s);
    }
    // Has to come last, as erasing the table entry invalidates `counts`.
    if (counts.empty()) table.erase(lease.server_);
  };
  drop(isolates_, lease.isolate_slugs_);
  drop(storage_, lease.storage_slugs_);
  lease.owner_ = nullptr;
}

// Returns copies made under the mutex, a snapshot that later leases do not change.
std::pair<std::set<std::string>, std::set<std::string>> LiveSandboxes::held(
    const std::filesystem::path& server_dir) const {
  const std::string id = server_id(server_dir);
  std::pair<std::set<std::string>, std::set<std::string>> out;
  const std::lock_guard guard(mutex_);
  if (auto it = isolates_.find(id); it != isolates_.end()) {
    for (const auto& [slug, count] : it->second) out.first.insert(slug);
  }
  if (auto it = storage_.find(id); it != storage_.end()) {
    for (const auto& [slug, count] : it->second) out.second.insert(slug);
  }
  return out;
}

void prune_sandbox_folders(const std::filesystem::path& server_dir, const std::vector<RunningIsolate>& running,
                           const Result<SharedPackageLock>& lock, const LiveSandboxes& live) {
  if (!lock) {
    logger(kScriptEngineLogTarget)
        ->warn("Skipping package folder cleanup for {}: the package lock could not be read: {}",
               display_path(server_dir), lock.error().full());
    return;
  }
  auto folder_lock = FolderLock::acquire(server_dir);
  if (!folder_lock) return;  // no server folder: nothing to prune

  // Leases are read under the folder lock, after any session that planned
  // before us has taken its own.
  auto [keep_isolates, keep_storage] = live.held(server_dir);
  for (const auto& i : running) {
    keep_isolates.insert(isolate_slug(i.owner, i.name, i.version));
    keep_storage.insert(sandbox_storage_slug(i.owner, i.name));
  }
  for (const auto& entry : lock->packages) {
    auto spec = script::package::KorvelSpecifier::parse(entry.specifier);
    if (!spec) continue;
    // Storage is kept for a listed package even when no version has been resolved yet.
    keep_storage.insert(sandbox_storage_slug(spec->owner, spec->package));
    if (entry.last_resolved_version) {
      keep_isolates.insert(isolate_slug(spec->owner, spec->package, *entry.last_resolved_version));
    }
    // A pin adds to the last resolved version and does not replace it: with 1.2.0 resolved and
    // 1.0.0 pinned, both isolate folders stay.
    if (const auto* pinned = std::get_if<UpdatePinned>(&entry.mode)) {
      keep_isolates.insert(isolate_slug(spec->owner, spec->package, pinned->version));
    }
  }
  // The keep sets must be complete by here, as any folder they lack is removed with all its
  // contents.
  prune_folder(server_dir / std::string(kIsolatesDir), keep_isolates);
  prune_folder(server_dir / std::string(kIsolateStorageDir), keep_storage);
}

}  // namespace korvel::package_plan
