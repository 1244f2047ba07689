/*
 * Gathers, for one server folder, the script files, the trusted and sandboxed package lists and
 * the typings records a session starts from. build_isolate_plan checks the server name, asks for
 * the folder lock and then runs the passes in order: typings, the tsconfig hook, main modules,
 * package lists. The typings pass copies cached registry files into the mirror while noting the
 * folders it kept, and pruning uses that set, so it has to come last within the pass. The typings
 * and package list passes each load the lock themselves, and a failed load costs only that pass
 * its results. Failures are logged or skipped, and the plan is returned with what was gathered.
 */
#include "core/package_plan/isolate_plan.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/debug_quote.h"
#include "base/fs.h"
#include "base/log.h"
#include "core/package_plan/lock.h"
#include "core/package_plan/package_dirs.h"

namespace korvel::package_plan {
namespace {

// Stands in for a manifest without an entry, for local and registry packages alike.
constexpr std::string_view kDefaultEntry = "index.ts";
// Order matters: entry_source_subpath returns the first of these that the package lists.
constexpr std::array<std::string_view, 5> kEntryProbes = {"index.ts", "index.tsx", "index.js", "index.jsx", "mod.ts"};
constexpr std::array<std::string_view, 4> kModuleSuffixes = {".js", ".ts", ".jsx", ".tsx"};
constexpr std::string_view kSkippedLinkText =
    "Module {} was not loaded: it is a symbolic link, and the modules folder loads only the files kept in it";

// "types/x.d.ts" gives "x.d.ts"; a path ending in a slash gives an empty text, which is_file_name
// refuses.
std::string_view last_component(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool is_file_name(std::string_view name) { return !name.empty() && name != "." && name != ".."; }

// The text after the last '.', for a name whose '.' is not only its first character.
std::optional<std::string_view> extension(std::string_view name) {
  // ".ts" has no extension here, while "a." has an empty one, which is not the same as none.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Takes off one extension only: "a.d.ts" becomes "a.d". is_dts_subpath relies on this to find the
// inner "d".
std::string_view stem(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// Percent-encodes what a file URL's path may not hold as is.
std::string file_url(const std::filesystem::path& path) {
  std::string out = "file://";
  for (const char ch : path.native()) {
    // Where char is signed, a byte from 0x80 up is negative and would be formatted with a minus
    // sign; the cast keeps two hex digits, as in %C3%A9 for a UTF-8 e with an acute accent.
    const auto c = static_cast<unsigned char>(ch);
    // '%' is encoded too, so a file really named "a%20b.ts" becomes "a%2520b.ts" and decodes back
    // to its own name.
    const bool encode = c <= 0x20 || c >= 0x7f || ch == '"' || ch == '#' || ch == '<' || ch == '>' || ch == '?' ||
                        ch == '`' || ch == '{' || ch == '}' || ch == '%';
    if (encode) {
      out += fmt::format("%{:02X}", c);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// Encodes what file_url does and the backslash as well. '/' stays as it is, so a subpath such as
// "src/main.ts" keeps its folders.
std::string module_url_piece(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool encode = c <= 0x20 || c >= 0x7f || ch == '"' || ch == '#' || ch == '<' || ch == '>' || ch == '?' ||
                        ch == '`' || ch == '{' || ch == '}' || ch == '%' || ch == '\\';
    if (encode) {
      out += fmt::format("%{:02X}", c);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  for (const auto& s : list) {
    if (s == item) return true;
  }
  return false;
}

// Builds the record from the modules in memory and writes no files, so a local package gets no
// mirror folder. The owner is kept as the lock spells it, be it "local" or the nickname.
std::optional<InstalledPackageTypes> local_package_types(const PlanServices& services,
                                                         const script::package::KorvelSpecifier& spec, const LocalPackage& pkg) {
  const std::string entry = pkg.manifest.entry.value_or(std::string(kDefaultEntry));
  std::vector<std::string> subpaths;
  for (const auto& m : pkg.modules) subpaths.push_back(m.subpath);
  InstalledPackageTypes types{spec.owner, pkg.name, {}, {}, true};
  if (auto source = entry_source_subpath(entry, subpaths)) {
    for (const auto& m : pkg.modules) {
      if (m.subpath != *source) continue;
      // A source that is not valid UTF-8 is not parsed: the record stands, but without handles.
      if (text::is_valid_utf8(m.contents)) {
        types.handles =
            extract_entry_handles(services.extract_interop_handles, spec.owner, spec.package, *source, m.contents);
      }
      break;
    }
    types.types_subpath = *source;
  } else {
    types.types_subpath = entry_dts_subpath(entry);
  }
  // A source found above is in the list by construction, so this turns away only a declaration
  // path worked out from the entry name that the package does not hold.
  if (!contains(subpaths, types.types_subpath)) return std::nullopt;
  return types;
}

// Copies the entry source and declaration modules of a cached registry
// package into the mirror. Gives the record, or nothing when no module could
// be written; `written` collects the package folders kept.
std::optional<InstalledPackageTypes> mirror_registry_package(const PlanServices& services, const PackageCache& cache,
                                                             const std::filesystem::path& server_dir,
                                                             BeneathWriter& writer, const script::package::KorvelSpecifier& spec,
                                                             const CachedResolution& cached,
                                                             std::set<std::string>& written) {
  const std::string entry = cached.manifest.entry.value_or(std::string(kDefaultEntry));
  std::vector<std::string> subpaths;
  for (const auto& m : cached.modules) subpaths.push_back(m.subpath);
  const auto source = entry_source_subpath(entry, subpaths);
  const std::string dts = entry_dts_subpath(entry);
  // Both names become folders in the mirror path, so they are checked before that path is built. A
  // refused package gets no record, and its name is not added to `written`.
  for (auto st : {check_package_name_component("owner", spec.owner), check_package_name_component("name", spec.package)}) {
    if (!st) {
      logger(kScriptEngineLogTarget)->warn("script typings: not mirroring a package: {}", st.error().message());
      return std::nullopt;
    }
  }
  const std::string folder_rel = fmt::format(".korvel/packages/{}/{}", spec.owner, spec.package);
  const auto folder = server_dir / folder_rel;

  bool any_written = false;
  std::optional<std::string> source_body;
  for (const auto& m : cached.modules) {
    const bool is_source = source && m.subpath == *source;
    // The entry source goes in, and so do declarations, except the one that sits beside a known
    // source. With the entry "index.ts" listed, "index.ts" and "types/x.d.ts" are copied and
    // "index.d.ts" is left out.
    const bool copy = is_source || (is_dts_subpath(m.subpath) && !(source && m.subpath == dts));
    if (!copy) continue;
    const std::string rel = folder_rel + "/" + m.subpath;
    // A mirror file that is already the body its hash names needs neither
    // the blob read nor a write: the common case at every session start.
    auto body = writer.read(rel);
    // The mirror copy is reused only while the cache also still has the blob. Otherwise the blob
    // is read again, and if that fails the module counts as not written, even when the mirror file
    // matched.
    if (!body || !PackageCache::body_matches(m.content_hash, *body) || !cache.has_blob(m.content_hash)) {
      body = cache.read_blob(m.content_hash);
      if (!body) continue;
      if (auto st = writer.write(rel, *body); !st) {
        logger(kScriptEngineLogTarget)
            ->warn("script typings: package {}/{}: not mirroring {}: {}", spec.owner, spec.package,
                   text::debug_quote(m.subpath), st.error().full());
        continue;
      }
    }
    any_written = true;
    if (is_source) source_body = std::move(*body);
  }
  writer.release(folder_rel);
  // Returning before the insert below leaves the folder out of `written`, so prune_mirror treats a
  // copy from an earlier pass as stale.
  if (!any_written) return std::nullopt;
  // prune_mirror compares these as text, so both sides must start from the same server_dir and go
  // through display_path.
  written.insert(display_path(folder));

  InstalledPackageTypes types{spec.owner, spec.package, {}, {}, false};
  // A listed source whose body could not be read or written falls to the declaration path, and the
  // file check below decides whether the record stands.
  if (source && source_body) {
    types.handles =
        extract_entry_handles(services.extract_interop_handles, spec.owner, spec.package, *source, *source_body);
    types.types_subpath = *source;
  } else {
    types.types_subpath = dts;
  }
  std::error_code ec;
  // symlink_status does not follow links, so a link in this place yields no record. The folder is
  // already in `written` by now and survives the pruning.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(folder / types.types_subpath, ec))) {
    return std::nullopt;
  }
  return types;
}

// Deletes package folders of the mirror that this pass did not write; files
// and the owner folders stay.
void prune_mirror(const std::filesystem::path& mirror_root, const std::set<std::string>& written) {
  std::error_code ec;
  // Stale folders are collected first and deleted after the walk, so no folder disappears while
  // its owner is being listed.
  std::vector<std::filesystem::path> stale;
  for (const auto& owner : list_folder(mirror_root, ec)) {
    std::error_code type_ec;
    // is_directory follows links, hence the second test: without it the walk would enter a linked
    // folder and delete packages at its target.
    if (!owner.is_directory(type_ec) || owner.is_symlink(type_ec)) continue;
    std::error_code list_ec;
    for (const auto& pkg : list_folder(owner.path(), list_ec)) {
      if (!pkg.is_directory(type_ec) || pkg.is_symlink(type_ec)) continue;
      if (!written.contains(display_path(pkg.path()))) stale.push_back(pkg.path());
    }
  }
  for (const auto& path : stale) {
    std::error_code rm_ec;
    // The error is dropped: a folder that could not be removed is tried again by a later pass that
    // does not write it.
    std::filesystem::remove_all(path, rm_ec);
  }
}

std::vector<InstalledPackageTypes> typings_pass(const PlanRequest& request, const PlanServices& services,
                                                const std::filesystem::path& server_dir) {
  std::vector<InstalledPackageTypes> records;
  const PackageCache cache(request.home);
  auto lock = load_lock(server_dir);
  if (!lock) {
    logger(kScriptEngineLogTarget)->warn("script typings: load lock for {}: {}", request.server, lock.error().full());
    // Leaves before the pruning on purpose of the data: `written` is still empty here, and pruning
    // with it would delete every package folder of the mirror.
    return records;
  }
  std::set<std::string> written;
  BeneathWriter writer(server_dir);
  for (const auto& entry : lock->packages) {
    // A disabled package is not mirrored either, so its earlier copy is pruned below unless
    // another entry writes it.
    if (!entry.enabled) continue;
    auto spec = script::package::KorvelSpecifier::parse(entry.specifier);
    if (!spec) continue;
    const bool maybe_local = spec->owner == "local" || (request.nickname && spec->owner == *request.nickname);
    if (maybe_local && services.load_local_package) {
      auto local = services.load_local_package(spec->package);
      // A local package that loads wins over the cached registry copy, even when it yields no
      // record. A failed load or an empty result goes on to the cache.
      if (local && *local) {
        if (auto types = local_package_types(services, *spec, **local)) records.push_back(std::move(*types));
        continue;
      }
    }
    // The cache is looked up by exact version, so an entry that was never resolved has nothing to
    // mirror.
    if (!entry.last_resolved_version) continue;
    auto cached = cache.read_meta(spec->package_key(), *entry.last_resolved_version);
    if (!cached) continue;
    if (auto types = mirror_registry_package(services, cache, server_dir, writer, *spec, *cached, written)) {
      records.push_back(std::move(*types));
    }
  }
  prune_mirror(server_dir / ".korvel" / "packages", written);
  return records;
}

std::vector<std::string> main_modules_pass(const std::filesystem::path& server_dir, std::vector<std::string>& skipped) {
  std::vector<std::string> urls;
  const auto dir = server_dir / "modules";
  std::error_code ec;
  const auto entries = list_folder(dir, ec);
  if (ec) {
    // A missing modules folder just means no modules; other read errors are worth a warning.
    if (ec != std::errc::no_such_file_or_directory) {
      logger(kScriptEngineLogTarget)->warn("Could not read modules directory {}: {}", display_path(dir), ec.message());
    }
    return urls;
  }
  for (const auto& entry : entries) {
    std::error_code type_ec;
    // Reads the entry's own status rather than its target's, which is what lets the link test
    // below see a link.
    const auto status = entry.symlink_status(type_ec);
    if (type_ec) continue;
    const std::string name = display_path(entry.path().filename());
    bool is_module = false;
    // The match is case-sensitive: "a.ts" is a module, "a.TS" is not. Since it comes before the
    // link test, links with other names are passed over without a message.
    for (const auto suffix : kModuleSuffixes) is_module = is_module || name.ends_with(suffix);
    if (!is_module) continue;
    // A link could lead anywhere (into a package's sandbox, say), so the
    // folder loads only the files kept in it, and says so of a link.
    if (std::filesystem::is_symlink(status)) {
      skipped.push_back(fmt::format(fmt::runtime(kSkippedLinkText), name));
      continue;
    }
    // Drops folders and special files that merely carry a script suffix, such as a folder named
    // "lib.js".
    if (!std::filesystem::is_regular_file(status)) continue;
    // file_url needs a leading slash, so a home given as a relative path is made absolute first.
    const auto path = std::filesystem::absolute(dir / entry.path().filename(), type_ec);
    if (type_ec || !path.is_absolute()) {
      logger(kScriptEngineLogTarget)->warn("Skipping module with non-file path: {}", name);
      continue;
    }
    urls.push_back(file_url(path));
  }
  return urls;
}

void package_lists_pass(const PlanRequest& request, const std::filesystem::path& server_dir, IsolatePlan& plan) {
  auto lock = load_lock(server_dir);
  if (!lock) {
    logger(kScriptEngineLogTarget)
        ->warn("Failed to load package lockfile for {}: {}", request.server, lock.error().full());
    return;
  }
  // One package loads once: of two entries that name it alike, or as
  // "local" and as the signed-in owner (both stand for the local folder),
  // the first loads.
  std::set<PackageKey> planned;
  for (const auto& entry : lock->packages) {
    // Tested before the duplicate check, so a disabled entry does not keep a later enabled one of
    // the same package from loading.
    if (!entry.enabled) continue;
    // A specifier that does not parse skips the duplicate check and gets no sandboxed_by_key
    // entry, but is still listed below by its trust flag.
    if (auto spec = script::package::KorvelSpecifier::parse(entry.specifier)) {
      const bool own = spec->owner == "local" || (request.nickname && spec->owner == *request.nickname);
      if (!planned.insert(own ? PackageKey{"local", spec->package} : spec->package_key()).second) {
        logger(kScriptEngineLogTarget)
            ->warn("Package {} is listed twice in the lock of {}; it loads once", entry.specifier, request.server);
        continue;
      }
      plan.sandboxed_by_key.insert_or_assign(spec->package_key().folded(), !entry.trusted);
    }
    (entry.trusted ? plan.trusted_specifiers : plan.sandboxed_specifiers).push_back(entry.specifier);
  }
}

}  // namespace

std::optional<std::string> entry_source_subpath(std::string_view entry, const std::vector<std::string>& subpaths) {
  // A declaration entry is not returned as the source, but the probes still run: "types.d.ts" in a
  // package that lists "index.ts" gives "index.ts".
  const bool dts = is_dts_subpath(entry);
  if (!dts && subpaths.empty()) return std::nullopt;
  if (!dts && contains(subpaths, entry)) return std::string(entry);
  for (const auto probe : kEntryProbes) {
    if (contains(subpaths, probe)) return std::string(probe);
  }
  return std::nullopt;
}

std::string entry_dts_subpath(std::string_view entry) {
  const std::size_t slash = entry.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? entry : entry.substr(slash + 1);
  const std::string_view before = slash == std::string_view::npos ? std::string_view() : entry.substr(0, slash);
  // Only the last extension is replaced: "lib/a.b.js" gives "lib/a.b.d.ts".
  const std::string_view name_stem = is_file_name(last) ? stem(last) : entry;
  if (before.empty()) return fmt::format("{}.d.ts", name_stem);
  std::string parent(before);
  // Backslashes in the folder part become slashes, so "a\b/c.ts" gives "a/b/c.d.ts".
  std::replace(parent.begin(), parent.end(), '\\', '/');
  return fmt::format("{}/{}.d.ts", parent, name_stem);
}

bool is_dts_subpath(std::string_view subpath) {
  const std::string_view name = last_component(subpath);
  if (!is_file_name(name)) return false;
  const auto ext = extension(name);
  if (!ext || !ascii_iequals(*ext, "ts")) return false;
  const auto inner = extension(stem(name));
  // Looks for a second extension under the first: "x.D.TS" leaves "x.D", whose extension matches
  // "d" without regard to case. "d.ts" leaves "d" and ".d.ts" leaves ".d", and neither has an
  // extension.
  return inner && ascii_iequals(*inner, "d");
}

std::vector<script::package::InteropHandle> extract_entry_handles(const script::package::InteropExtractor& extractor,
                                                         std::string_view owner, std::string_view name,
                                                         std::string_view subpath, std::string_view text) {
  // The extractor is optional; without one, packages keep their records but have no handles.
  if (!extractor) return {};
  // The version in this URL is fixed at 0.0.0 and says nothing about the installed one.
  const std::string url = fmt::format("korvel-pkg:///{}/{}/0.0.0/{}", module_url_piece(owner), module_url_piece(name),
                                      module_url_piece(subpath));
  auto extraction = extractor(url, text);
  if (!extraction) {
    logger(kScriptEngineLogTarget)
        ->warn("script typings: parse {}/{} entry for handles: {}", owner, name, extraction.error().message());
    return {};
  }
  // Duplicates and diagnostics are only logged; the handles that were extracted are still
  // returned.
  if (!extraction->duplicates.empty()) {
    logger(kScriptEngineLogTarget)
        ->warn("script typings: package {}/{} declares duplicate interop handle name(s): {}", owner, name,
               fmt::join(extraction->duplicates, ", "));
  }
  for (const auto& message : extraction->diagnostics) {
    logger(kScriptEngineLogTarget)->warn("script typings: package {}/{}: {}", owner, name, message);
  }
  return std::move(extraction->handles);
}

IsolatePlan build_isolate_plan(const PlanRequest& request, const PlanServices& services) {
  IsolatePlan plan;
  // The name is joined to the home path below, so a refused one returns an empty plan before
  // anything on disk is read or written.
  if (auto st = check_path_component(request.server); !st) {
    logger(kScriptEngineLogTarget)
        ->warn("No script plan for server folder {}: {}", text::debug_quote(request.server), st.error().message());
    return plan;
  }
  const auto server_dir = request.home / request.server;
  // Sessions of one server share the mirror and the sandbox folders; the
  // folder lock keeps one session's pruning out of another's planning.
  auto folder_lock = FolderLock::acquire(server_dir);

  // The typings pass runs first because the tsconfig hook takes its records. The folder lock
  // object lives until the function returns, so it spans all the passes.
  plan.package_types = typings_pass(request, services, server_dir);
  if (services.ensure_script_tsconfig_in) {
    // A failed write of the tsconfig is logged and does not stop the passes below.
    if (auto st = services.ensure_script_tsconfig_in(server_dir, plan.package_types); !st) {
      logger(kScriptEngineLogTarget)
          ->warn("Failed to write script tsconfig for {}: {}", request.server, st.error().full());
    }
  }
  plan.main_modules = main_modules_pass(server_dir, plan.skipped_modules);
  package_lists_pass(request, server_dir, plan);
  return plan;
}

std::set<PackageKey> blocked_by_required_params(
    const std::vector<std::pair<std::string, std::vector<script::package::PackageParameter>>>& declared,
    const std::function<std::vector<std::string>(
        std::string_view specifier, const std::vector<script::package::PackageParameter>&)>& missing_required_params,
    const std::function<void(std::string)>& notice) {
  std::set<PackageKey> blocked;
  for (const auto& [specifier, params] : declared) {
    const auto missing = missing_required_params(specifier, params);
    auto spec = script::package::KorvelSpecifier::parse(specifier);
    if (missing.empty() || !spec) continue;
    // One notice per declared entry names all its unset keys together, for example "token,
    // region". It shows the package name alone, while the blocked set holds the whole key with the
    // owner.
    notice(fmt::format("[package] {} not loaded: required param(s) {} are unset — configure them in settings",
                       spec->package, fmt::join(missing, ", ")));
    blocked.insert(spec->package_key());
  }
  return blocked;
}

}  // namespace korvel::package_plan
