/*
 * Takes a local package from its folder to a published registry version and words the result for a
 * status line. publish_local_package drives the steps: it loads and checks the manifest, generates
 * typings, locks the dependencies, creates or updates the registry package, compares interop
 * handles and finally sends the version. Steps that only inform, such as typings and the interop
 * comparison, turn their failures into warnings or silence, while locking and the registry writes
 * end the publish with an error. The findings gather in one PublishSummary, which
 * publish_status_text renders.
 */
#include "core/package_plan/own_publish.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "base/ascii.h"
#include "base/unicode_space.h"
#include "base/debug_quote.h"
#include "base/fs.h"
#include "base/sha256.h"
#include "cloud/registry/highest_satisfying_version.h"
#include "core/package_plan/local_packages.h"
#include "script/package/semver.h"

namespace korvel::package_plan {
namespace {

namespace fs = std::filesystem;
using cloud::registry::PackageApiClient;
using cloud::registry::PublishDependency;
using script::package::InteropKind;
using script::package::Version;
using script::package::VersionReq;

constexpr std::string_view kWidenHint = " — widen the range or re-publish to pick it up";
constexpr std::string_view kZeroPatchHint =
    " — a caret/bare requirement on a 0.0.x version pins to that exact patch and never advances; widen it (e.g. "
    "\"*\" or \">=0.0.x\")";

std::string_view kind_word(InteropKind kind) {
  switch (kind) {
    case InteropKind::State: return "state";
    case InteropKind::Event: return "event";
    case InteropKind::Procedure: return "procedure";
  }
  return "state";
}

// Decides whether a module is handed to the declaration generator as TypeScript. Declaration files
// are left out, as they already are typings, and so is text that is not valid UTF-8.
bool is_typescript_source(const LocalModule& m) {
  const std::size_t dot = m.subpath.rfind('.');
  const std::size_t slash = m.subpath.rfind('/');
  // The dot must belong to the last path component and have something before it: "src/a.ts" passes
  // (dot 5, slash 3), while "src/.ts" (dot 4, slash 3) and "a.b/c" (dot 1, slash 3) have no
  // extension.
  if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot <= slash + 1)) return false;
  const std::string ext = ascii_lower(std::string_view(m.subpath).substr(dot + 1));
  if (ext != "ts" && ext != "tsx" && ext != "mts" && ext != "cts") return false;
  return !is_declaration_file(m.subpath) && text::is_valid_utf8(m.contents);
}

// The default has to agree with the one interop_publish_warnings assumes for the published
// version, or the two sides would compare different modules.
std::string entry_text(const script::package::PackageManifest& manifest) {
  return manifest.entry.value_or("index.ts");
}

using Handles = std::vector<script::package::InteropHandle>;

std::optional<script::package::InteropExtraction> extract(const script::package::InteropExtractor& extractor,
                                                          std::string_view subpath, std::string_view text) {
  auto out = extractor(fmt::format("file:///{}", subpath), text);
  if (!out) return std::nullopt;
  return std::move(*out);
}

}  // namespace

// Asks the registry for each dependency in turn, and the first one that cannot be locked ends the
// whole call. A range that excludes the newest version is only a warning, since the publish is
// still valid.
boost::asio::awaitable<Result<LockedDependencies>> lock_dependencies(std::vector<std::string> texts,
                                                                    PackageApiClient client) {
  LockedDependencies out;
  for (const auto& dep : script::package::PackageManifest::korvel_requires(texts)) {
    const std::string range = dep.range.value_or("*");
    const auto cloud_failure = [&](const cloud::api::CloudError& e) {
      return make_error(fmt::format("lock dependency {}/{}: {}", dep.owner, dep.package, e.display()));
    };
    auto resolved = co_await client.resolve_package(dep.owner, dep.package, std::nullopt);
    if (!resolved) co_return cloud_failure(resolved.error());
    auto versions = co_await client.list_versions(resolved->package_id);
    if (!versions) co_return cloud_failure(versions.error());
    auto locked = cloud::registry::highest_satisfying_version<Version, VersionReq>(*versions, range);
    if (!locked) {
      co_return make_error(fmt::format("dependency {}/{} has an invalid range {}: {}", dep.owner, dep.package, range,
                                       locked.error().message()));
    }
    // The outer result reports a range that does not parse; an empty inner value means the range
    // is fine but no version meets it.
    if (!*locked) {
      co_return make_error(fmt::format("no published version of {}/{} satisfies {}", dep.owner, dep.package, range));
    }
    auto latest = cloud::registry::highest_satisfying_version<Version, VersionReq>(*versions, std::nullopt);
    // The second lookup has no range, so it gives the newest version overall. With 1.3.0 and 2.0.0
    // published, the range "^1.2" locks 1.3.0 and warns that v2.0.0 is excluded.
    if (latest && *latest && **latest != **locked) {
      std::string_view bare = trim_unicode_space(range);
      if (bare.starts_with('^')) bare.remove_prefix(1);
      // "^0.0.3" and "0.0.3" both qualify once the caret is removed, and get the hint about 0.0.x
      // ranges. "=0.0.3" does not, because only a caret is stripped.
      const bool zero_patch = bare.starts_with("0.0.") && std::string_view(**locked).starts_with("0.0.");
      out.warnings.push_back(fmt::format("dependency {}/{}: locked v{}, but v{} is published and your range \"{}\" excludes it{}",
                                         dep.owner, dep.package, **locked, **latest, range,
                                         zero_patch ? kZeroPatchHint : kWidenHint));
    }
    out.dependencies.push_back(PublishDependency{dep.owner, dep.package, range, **locked});
  }
  co_return out;
}

// Collects problems in the package's own entry module first, then compares its handles with those
// of the published version. The parameters are taken by value because the coroutine can outlive
// its caller's temporaries while it waits on the network.
boost::asio::awaitable<std::vector<std::string>> interop_publish_warnings(
    LocalPackage package, std::string entry, std::string name, std::optional<std::string> nickname,
    script::package::InteropExtractor extractor, PackageApiClient client) {
  std::vector<std::string> warnings;
  if (!extractor) co_return warnings;
  const auto module = std::find_if(package.modules.begin(), package.modules.end(),
                                   [&](const LocalModule& m) { return m.subpath == entry; });
  if (module == package.modules.end() || !text::is_valid_utf8(module->contents)) co_return warnings;
  auto mine = extract(extractor, module->subpath, module->contents);
  if (!mine) co_return warnings;
  if (!mine->duplicates.empty()) {
    warnings.push_back(fmt::format("duplicate interop handle name(s): {} (first declaration wins)",
                                   fmt::join(mine->duplicates, ", ")));
  }
  for (const auto& d : mine->diagnostics) warnings.push_back(d);
  // The warnings gathered so far need no account. From here on each failure returns just those, so
  // an unpublished package or a registry error does not stop a publish.
  if (!nickname || nickname->empty()) co_return warnings;

  auto published = co_await client.resolve_package(*nickname, name, std::nullopt);
  if (!published) co_return warnings;
  // The published manifest may name another entry than the local one, so the older module is
  // looked up by its own entry path.
  std::string published_entry = "index.ts";
  if (published->manifest.is_object()) {
    const auto e = published->manifest.find("entry");
    if (e != published->manifest.end() && e->is_string()) published_entry = e->get<std::string>();
  }
  const auto wire = std::find_if(published->modules.begin(), published->modules.end(),
                                 [&](const auto& m) { return m.subpath == published_entry; });
  if (wire == published->modules.end()) co_return warnings;
  auto body = co_await client.fetch_module_body(wire->content_url, wire->content_hash);
  if (!body) co_return warnings;
  auto theirs = extract(extractor, published_entry, *body);
  if (!theirs) co_return warnings;

  std::set<std::pair<InteropKind, std::string>> kept;
  // Handles are matched by kind and folded name together. A state handle that became an event of
  // the same name therefore counts as dropped, while a spelling that folds to the same name does
  // not.
  for (const auto& h : mine->handles) kept.emplace(h.kind, script::package::fold_interop_name(h.name));
  for (const auto& h : theirs->handles) {
    if (kept.contains({h.kind, script::package::fold_interop_name(h.name)})) continue;
    // JSON quoting escapes quotes and control characters, so the name can stand inside the code
    // sample of the warning.
    const std::string quoted = Json(h.name).dump();
    warnings.push_back(fmt::format(
        "v{} published the {} handle {}, which this version drops — consumers importing it will break. If this is "
        "a rename, keep the identity by passing the old name explicitly (e.g. create…({}, …))",
        published->version, kind_word(h.kind), quoted, quoted));
  }
  co_return warnings;
}

PublishTypings generate_publish_typings(const std::vector<LocalModule>& modules, const PublishTools& tools) {
  PublishTypings out;
  script::dts::FileTexts sources;
  bool any_typescript = false;
  for (const LocalModule& m : modules) {
    if (is_typescript_source(m)) {
      sources[m.subpath] = m.contents;
      any_typescript = true;
    } else if (m.subpath.ends_with(".json") && text::is_valid_utf8(m.contents)) {
      // JSON files go along as sources but do not set any_typescript, so a package with only JSON
      // and no TypeScript skips the generator.
      sources[m.subpath] = m.contents;
    }
  }
  if (!any_typescript) return out;
  Result<script::dts::GeneratedDeclarations> generated = make_error("no declaration generator");
  try {
    // A generator supplied in the tools replaces the built-in one. Exceptions derived from
    // std::exception are caught here so that they cost the typings and not the publish.
    generated = tools.generate ? tools.generate(sources, tools.libraries)
                               : script::dts::generate_declarations(sources, tools.libraries);
  } catch (const std::exception& e) {
    out.warnings.push_back(fmt::format("declaration generation panicked — publishing without typings: {}", e.what()));
    return out;
  }
  if (!generated) {
    out.warnings.push_back(
        fmt::format("declaration generation failed — publishing without typings: {}", generated.error().full()));
    return out;
  }
  for (auto& [path, text] : generated->files) out.files.push_back({path, std::move(text)});
  out.warnings = std::move(generated->diagnostics);
  return out;
}

boost::asio::awaitable<Result<PublishSummary>> publish_local_package(fs::path server_dir, std::string name,
                                                                     PackageApiClient client, PublishTools tools) {
  auto loaded = load_local_package(server_dir, name);
  if (!loaded) co_return std::unexpected(loaded.error());
  if (!*loaded) co_return make_error(fmt::format("no local package named {}", name));
  LocalPackage package = std::move(**loaded);
  const auto& manifest = package.manifest;
  // Refused here, before anything reaches the registry.
  if (auto problem = publish_version_problem(manifest.version, {})) co_return make_error(*problem);
  const std::string entry = entry_text(manifest);
  if (auto outside = script::package::entry_outside_problem(entry)) co_return make_error(*outside);

  PublishSummary summary;
  // A copy, because the contents are moved out of `files` further down while package.modules is
  // still needed for the typings and the interop check.
  std::vector<LocalModule> files = package.modules;
  PublishTypings typings = generate_publish_typings(package.modules, tools);
  summary.typings_warnings = std::move(typings.warnings);
  for (LocalModule& generated : typings.files) {
    // Files added in earlier rounds are searched too, so each generated path is added at most once
    // and typings_count covers only those added.
    const bool own = std::any_of(files.begin(), files.end(),
                                 [&](const LocalModule& m) { return m.subpath == generated.subpath; });
    if (own) continue;  // the package's own declarations win
    files.push_back(std::move(generated));
    ++summary.typings_count;
  }

  Json manifest_json = script::package::manifest_to_json(manifest);

  auto locked = co_await lock_dependencies(manifest.dependencies, client);
  if (!locked) co_return std::unexpected(locked.error());
  for (const PublishDependency& d : locked->dependencies) {
    summary.locked_dependencies.emplace_back(fmt::format("korvel://{}/{}", d.owner_nickname, d.name),
                                             d.resolved_version);
  }
  summary.dependency_warnings = std::move(locked->warnings);

  auto created = co_await client.create_package(name, manifest.description);
  if (!created) co_return make_error(fmt::format("create package namespace: {}", created.error().display()));
  // The answer can carry another description than the manifest, for instance when the package
  // existed before, and is then brought in line.
  if (created->description != manifest.description) {
    auto patched = co_await client.patch_package(created->id, manifest.description, std::nullopt);
    if (!patched) co_return make_error(fmt::format("update package description: {}", patched.error().display()));
  }

  // Must run before publish_version: afterwards the registry could resolve to the new version
  // itself, and no handle would appear to be dropped.
  summary.interop_warnings = co_await interop_publish_warnings(package, entry, name, tools.nickname,
                                                               tools.extract_interop_handles, client);

  std::optional<std::string> readme;
  // A README that is missing, unreadable or not valid UTF-8 is left out, and the publish goes on
  // without it.
  if (auto text = read_file_if_exists(packages_dir(server_dir) / name / std::string(kReadmeFileName));
      text && *text && text::is_valid_utf8(**text)) {
    readme = std::move(**text);
  }

  cloud::registry::PublicationBody body;
  body.version = manifest.version;
  body.manifest = std::move(manifest_json);
  body.dependencies = std::move(locked->dependencies);
  body.readme = std::move(readme);
  std::map<std::string, std::string> bodies;
  for (LocalModule& m : files) {
    cloud::registry::PublishModule meta;
    meta.subpath = m.subpath;
    // Hash and size are taken before the contents are moved into `bodies`.
    meta.content_hash = sha256_hex(m.contents);
    meta.byte_size = static_cast<std::int64_t>(m.contents.size());
    meta.media_type = std::string(media_type_for(m.subpath));
    meta.is_entry = m.subpath == entry;
    // Bodies are keyed by content hash, so two files with equal contents give two module records
    // but one body. try_emplace leaves its argument unmoved when the key is already there.
    bodies.try_emplace(meta.content_hash, std::move(m.contents));
    body.modules.push_back(std::move(meta));
  }
  auto published = co_await client.publish_version(created->id, std::move(body), std::move(bodies));
  if (!published) {
    co_return make_error(fmt::format("publish version {}: {}", manifest.version, published.error().display()));
  }
  summary.version = published->version;
  co_return summary;
}

// Checks the form first and then looks for a clash, returning the first problem found.
std::optional<std::string> publish_version_problem(std::string_view version,
                                                   const std::vector<cloud::registry::VersionListItem>& published) {
  const std::string_view text = trim_unicode_space(version);
  auto parsed = Version::parse(text);
  if (!parsed) {
    return fmt::format("Version {} isn't a semantic version (e.g. 1.0.0).", text::debug_quote(text));
  }
  // Build metadata does not count in semver precedence, so 1.0.0+a and 1.0.0+b would clash as one
  // version.
  if (!parsed->build.empty()) {
    return fmt::format("Version {} carries build metadata (+{}); the registry tells versions apart without it.",
                       text::debug_quote(text), parsed->build);
  }
  for (const auto& item : published) {
    auto other = Version::parse(item.version);
    // Published versions that do not parse are skipped. The comparison is by precedence and not by
    // text, so a published version that differs only in build metadata still counts as taken.
    if (!other || compare_precedence(*other, *parsed) != 0) continue;
    // An item both deleted and yanked is shown as deleted.
    const char* state = item.deleted ? " (deleted)" : item.yanked ? " (yanked)" : "";
    return fmt::format("Version {} is already published{}; choose a new one.", item.version, state);
  }
  return std::nullopt;
}

// Joins the parts in a fixed order and leaves out those that are empty, so a plain publish reads
// just "Published v1.0.0".
std::string publish_status_text(const PublishSummary& s) {
  std::string out = fmt::format("Published v{}", s.version);
  if (s.typings_count != 0) out += fmt::format(" · {} typings", s.typings_count);
  if (!s.typings_warnings.empty()) out += fmt::format(" · ⚠ typings: {}", fmt::join(s.typings_warnings, "; "));
  if (!s.locked_dependencies.empty()) {
    std::vector<std::string> deps;
    for (const auto& [spec, version] : s.locked_dependencies) {
      std::string_view bare = spec;
      while (bare.starts_with("korvel://")) bare.remove_prefix(9);
      deps.push_back(fmt::format("{}@{}", bare, version));
    }
    out += fmt::format(" · deps: {}", fmt::join(deps, ", "));
  }
  if (!s.dependency_warnings.empty()) out += fmt::format(" · ⚠ {}", fmt::join(s.dependency_warnings, "; "));
  if (!s.interop_warnings.empty()) out += fmt::format(" · ⚠ interop: {}", fmt::join(s.interop_warnings, "; "));
  return out;
}

}  // namespace korvel::package_plan
