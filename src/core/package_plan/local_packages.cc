/*
 * Reads the packages kept under a server folder into memory and writes single files back into
 * them. A load takes a name, reads and parses the manifest, adds the readme if there is a usable
 * one, and then lets collect_modules walk the folder tree for the rest. Paths are tested twice,
 * once as text and once with their links resolved, because a path that looks harmless can still
 * lead elsewhere through a link. Two helpers at the end tie these packages to the stored account
 * and to the lock, and two classify module files by extension alone.
 */
#include "core/package_plan/local_packages.h"

#include <algorithm>
#include <array>
#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/ascii.h"
#include "base/debug_quote.h"
#include "base/fs.h"
#include "base/log.h"
#include "core/config/session_token.h"
#include "core/package_plan/file_turns.h"
#include "core/package_plan/lock.h"
#include "core/package_plan/package_dirs.h"

namespace korvel::package_plan {
namespace {

namespace fs = std::filesystem;

// Compared with the bare name at every depth and before the entry's kind is known, so a plain file
// called "out" is passed over just as a folder is.
constexpr std::array<std::string_view, 7> kSkippedNames = {"out",      "dist",         "build",        "target",
                                                           "coverage", "node_modules", "tsconfig.json"};

// Returns the bare error, so the same call serves functions that return a Status and ones that
// return a Result.
auto read_error(const fs::path& path, std::string cause) {
  return make_error(fmt::format("read {}", display_path(path)), Error(std::move(cause)));
}

// Whether `path`, with every link followed, lies within `folder` (itself
// with its links followed).
bool stays_within(const fs::path& folder, const fs::path& path) {
  // Compares component by component rather than as strings: "/p/lamp-old" begins with the text
  // "/p/lamp" but is not within it. weakly_canonical accepts a tail that does not exist yet, so a
  // file about to be created can be tested too. A path that cannot be resolved counts as outside.
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  const fs::path real = fs::weakly_canonical(path, ec);
  if (ec) return false;
  auto b = base.begin();
  auto r = real.begin();
  for (; b != base.end(); ++b, ++r) {
    if (r == real.end() || *b != *r) return false;
  }
  return true;
}

// The name after its last dot, when that dot is not the first character.
std::optional<std::string_view> extension_of(std::string_view path, std::string_view* stem = nullptr) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // Only the last component counts, so "a.b/readme" has no extension. A leading dot does not start
  // one either, while "name." has an extension that is present but empty. The stem is set only on
  // success and excludes the dot: "index.d.ts" gives "ts" and the stem "index.d".
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  if (stem != nullptr) *stem = name.substr(0, dot);
  return name.substr(dot + 1);
}

// Module subpaths use '/' on every platform, so the same package yields the same subpaths on
// Windows.
std::string subpath_text(const fs::path& relative) {
  std::string text = display_path(relative);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace

fs::path packages_dir(const fs::path& server_dir) { return server_dir / "packages"; }

Result<std::vector<std::string>> list_local_packages(const fs::path& server_dir) {
  const fs::path dir = packages_dir(server_dir);
  std::error_code ec;
  const auto entries = list_folder(dir, ec);
  // A server without a packages folder simply has no local packages; every other failure to list
  // the folder is an error.
  if (ec == std::errc::no_such_file_or_directory) return std::vector<std::string>{};
  if (ec) return read_error(dir, ec.message());
  std::vector<std::string> names;
  for (const auto& entry : entries) {
    std::error_code type_ec;
    // is_directory follows links, so a link to a folder passes the first test and has to be ruled
    // out by the second. An entry whose type cannot be read is skipped without failing the whole
    // list.
    if (!entry.is_directory(type_ec) || entry.is_symlink(type_ec) || type_ec) continue;
    if (!fs::is_regular_file(entry.path() / std::string(script::package::kManifestFileName), type_ec)) continue;
    const std::string name = entry.path().filename().string();
    if (!text::is_valid_utf8(name)) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Recurses depth first and appends to `out` as it goes, so after an error `out` still holds the
// modules found before it. `root` stays the same through the recursion while `dir` descends.
Status collect_modules(const fs::path& root, const fs::path& dir, std::vector<LocalModule>& out) {
  std::error_code ec;
  const auto entries = list_folder(dir, ec);
  if (ec) return read_error(dir, ec.message());
  for (const auto& entry : entries) {
    std::error_code type_ec;
    // symlink_status describes the link itself, not its target. A link is therefore neither a
    // regular file nor a directory below, and is passed over without being read or walked into.
    const auto status = entry.symlink_status(type_ec);
    if (type_ec) return make_error(type_ec.message());
    const std::string name = display_path(entry.path().filename());
    if (name.starts_with('.') ||
        std::find(kSkippedNames.begin(), kSkippedNames.end(), name) != kSkippedNames.end()) {
      continue;
    }
    if (fs::is_regular_file(status)) {
      // Applies in subfolders as well, so a nested README.md is not a module either.
      if (name == kReadmeFileName || name == script::package::kManifestFileName) continue;
      auto bytes = read_file_if_exists(entry.path());
      // The file was there when the folder was listed; if it has vanished since, the load fails
      // rather than returning a package with a module left out.
      if (!bytes || !*bytes) {
        return read_error(entry.path(), bytes ? "the file went away" : bytes.error().full());
      }
      out.push_back({subpath_text(entry.path().lexically_relative(root)), std::move(**bytes)});
    } else if (fs::is_directory(status)) {
      if (auto st = collect_modules(root, entry.path(), out); !st) return st;
    }
  }
  return {};
}

Result<std::optional<LocalPackage>> load_local_package(const fs::path& server_dir, std::string_view name) {
  // The name becomes a folder name in the paths below, so it is checked before any path is built
  // from it.
  if (auto st = check_path_component(name); !st) return std::unexpected(st.error());
  const fs::path packages = packages_dir(server_dir);
  const fs::path folder = packages / std::string(name);
  const fs::path manifest_path = folder / std::string(script::package::kManifestFileName);
  std::error_code ec;
  // A missing manifest means that there is no such local package, which is an empty result and not
  // an error.
  if (!fs::is_regular_file(manifest_path, ec)) return std::optional<LocalPackage>{};
  // A package folder or manifest that is a link to elsewhere would read
  // what the user never put in the package.
  if (fs::is_symlink(folder, ec) || !stays_within(folder, manifest_path)) {
    return make_error(fmt::format("read {}", display_path(manifest_path)),
                      Error("it leads out of the package folder"));
  }
  auto text = read_file_if_exists(manifest_path);
  if (!text || !*text) {
    return read_error(manifest_path, text ? "the file went away" : text.error().full());
  }
  if (!text::is_valid_utf8(**text)) return read_error(manifest_path, "stream did not contain valid UTF-8");
  auto manifest = script::package::PackageManifest::parse(**text);
  if (!manifest) {
    return make_error(fmt::format("invalid {}: {}", display_path(manifest_path), manifest.error().full()));
  }
  LocalPackage package;
  package.name = std::string(name);
  package.folder = folder;
  package.manifest = std::move(*manifest);
  // The readme is optional: if it is absent, unreadable or not UTF-8 the package loads without it,
  // whereas the same trouble with the manifest fails the load.
  if (auto readme = read_file_if_exists(folder / std::string(kReadmeFileName));
      readme && *readme && text::is_valid_utf8(**readme)) {
    package.readme = std::move(**readme);
  }
  if (auto st = collect_modules(folder, folder, package.modules); !st) return std::unexpected(st.error());
  // The walk groups files by folder, while this orders whole subpaths by their bytes: "a.ts" comes
  // before "a/b.ts" because '.' sorts before '/'.
  std::stable_sort(package.modules.begin(), package.modules.end(),
                   [](const LocalModule& a, const LocalModule& b) { return a.subpath < b.subpath; });
  return std::optional<LocalPackage>(std::move(package));
}

Status write_local_file(const fs::path& server_dir, std::string_view name, std::string_view relative,
                        std::string_view bytes) {
  if (auto st = check_path_component(name); !st) return st;
  const fs::path rel(relative);
  // Looks at whole components, so "a..b/x.ts" is accepted, while "src/../x.ts" is refused even
  // though it would end up inside the folder.
  const bool climbs = std::any_of(rel.begin(), rel.end(), [](const fs::path& part) { return part == ".."; });
  const fs::path folder = packages_dir(server_dir) / std::string(name);
  const fs::path target = folder / rel;
  if (relative.empty() || rel.is_absolute() || climbs) {
    return make_error(fmt::format("refusing to write {}: the path leaves the package folder", text::debug_quote(relative)));
  }
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return make_error(fmt::format("create {}", display_path(target.parent_path())), Error(ec.message()));
  // The test on the text cannot see links: "src/a.ts" looks fine even when "src" is a link to some
  // other place. This one resolves both sides before the file is written.
  if (!stays_within(folder, target)) {
    return make_error(fmt::format("refusing to write {}: the path leads out of the package folder through a link",
                                  text::debug_quote(relative)));
  }
  // Held until the function returns, so writers that take the turn for the same target follow one
  // another.
  std::lock_guard turn(file_turn(target));
  if (auto st = write_file_atomic(target, bytes); !st) {
    return make_error(fmt::format("write {}", display_path(target)), st.error());
  }
  return {};
}

// Looks only at the last extension and ignores ASCII case: "Main.TSX" becomes "tsx" and matches,
// and "index.d.ts" is typed as plain "ts". A missing, empty or unlisted extension falls back to
// the generic binary type.
std::string_view media_type_for(std::string_view path) {
  const auto ext = extension_of(path);
  if (!ext || ext->empty() || !text::is_valid_utf8(*ext)) return "application/octet-stream";
  const std::string lower = ascii_lower(*ext);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 27> kTypes = {{
      {"ts", "application/typescript"},   {"tsx", "application/typescript"},  {"mts", "application/typescript"},
      {"js", "application/javascript"},   {"jsx", "application/javascript"},  {"mjs", "application/javascript"},
      {"cjs", "application/javascript"},  {"json", "application/json"},       {"wasm", "application/wasm"},
      {"html", "text/html"},              {"htm", "text/html"},               {"css", "text/css"},
      {"md", "text/plain"},               {"txt", "text/plain"},              {"wgsl", "text/plain"},
      {"glsl", "text/plain"},             {"vert", "text/plain"},             {"frag", "text/plain"},
      {"png", "image/png"},               {"jpg", "image/jpeg"},              {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},               {"webp", "image/webp"},             {"svg", "image/svg+xml"},
      {"wav", "audio/wav"},               {"ogg", "audio/ogg"},               {"mp3", "audio/mpeg"},
  }};
  for (const auto& [e, type] : kTypes) {
    if (e == lower) return type;
  }
  return "application/octet-stream";
}

bool is_declaration_file(std::string_view path) {
  std::string_view stem;
  const auto ext = extension_of(path, &stem);
  if (!ext) return false;
  const std::string lower = ascii_lower(*ext);
  if (lower != "ts" && lower != "mts" && lower != "cts") return false;
  // Takes the extension of the stem in turn. For "d.ts" the stem is "d", which has none, and for
  // ".d.ts" it is ".d", whose only dot comes first, so both are refused.
  const auto inner = extension_of(stem);
  return inner && ascii_lower(*inner) == "d";
}

void follow_own_installs(const std::filesystem::path& server_dir, const std::optional<std::string>& nickname) {
  auto moved = reconcile_local_installs(server_dir, nickname);
  if (!moved) {
    logger(kScriptEngineLogTarget)->warn("Failed to reconcile local installs: {}", moved.error().full());
  } else if (!moved->empty()) {
    logger(kScriptEngineLogTarget)->info("Reconciled local package installs: {}", fmt::join(*moved, ", "));
  }
}

std::optional<config::AccountInfo> signed_in_account(const config::Home& home) {
  auto account = config::load_account(home);
  // An account without a nickname is returned as it is, without a look at the token. One with a
  // nickname counts only while a session token can be read.
  if (!account || !account->nickname) return account;
  if (!config::read_session_token(home)) return std::nullopt;
  return account;
}

}  // namespace korvel::package_plan
