/*
 * Keeps a disk cache of npm package documents and archives, fills it from the registry, and
 * resolves imports between installed packages. A document is looked for in memory, then on disk,
 * then over the network; an archive on disk, then over the network. Callers that ask for the same
 * name or id while a download runs join its list and share the result. The in-flight lists and
 * packuments_ have no lock here, so outside calls and the work handed to post must run on one
 * thread. snapshot_ decides which package owns a file and which versions its imports see.
 */
#include "script/modules/npm_services.h"

#include <fmt/format.h>

#include "base/fs.h"
#include "base/percent_encoding.h"
#include "script/modules/npm_registry.h"
#include "script/modules/npm_tarball.h"

namespace korvel::script::modules {
namespace {

using js_runtime::Answer;
using js_runtime::PostToRuntime;

std::string download_failure(const std::string& url, const NpmDownloadError& error) {
  if (error.status) return fmt::format("{}: {}", url, error.error.message());
  return fmt::format("GET {} failed: {}", url, error.error.message());
}

// Whole or not at all: the file is written beside and moved into place.
Status write_beside(const std::filesystem::path& path, std::string_view text) {
  if (auto made = make_npm_cache_dir(path.parent_path()); !made) return made;
  if (auto written = write_file_atomic(path, text, 0644); !written) {
    return make_error(fmt::format("failed to write {}", display_path(path)), written.error());
  }
  return {};
}

bool is_dir(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

}  // namespace

Status make_npm_cache_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return make_error(fmt::format("failed to create npm cache dir {}", display_path(dir)), error_from_code(ec));
  return {};
}

// Takes "npm:@luna/tide@%5E1.2/lib/a.js" apart into name "@luna/tide", range "^1.2" and subpath
// "./lib/a.js". The slash that ends the name is the first one, or the second for a scoped name.
Result<NpmSpecifier> NpmSpecifier::parse(std::string_view url) {
  const auto fail = [&](std::string_view why) { return make_error(fmt::format("invalid npm specifier {}: {}", url, why)); };
  if (!url.starts_with("npm:")) return fail("it does not begin with \"npm:\"");
  // The URL form escapes what a range may hold ("^", spaces).
  const std::string decoded = percent_decode(url.substr(4));
  std::string_view rest = decoded;
  if (rest.starts_with('/')) rest.remove_prefix(1);
  std::size_t name_end = rest.find('/');
  if (rest.starts_with('@')) {
    if (name_end == std::string_view::npos) return fail("a scoped name needs a package after its scope");
    name_end = rest.find('/', name_end + 1);
  }
  const std::string_view name_range = rest.substr(0, name_end);
  const std::size_t at = name_range.rfind('@');
  NpmSpecifier out;
  // An "@" at position 0 opens a scope and is no version mark: "@luna/tide" has no range.
  if (at != std::string_view::npos && at > 0) {
    out.name = std::string(name_range.substr(0, at));
    out.range = std::string(name_range.substr(at + 1));
    if (out.range.empty()) return fail("the version requirement is empty");
  } else {
    out.name = std::string(name_range);
  }
  if (!valid_npm_name(out.name)) return fail(fmt::format("{} is no npm package name", out.name.empty() ? "\"\"" : out.name));
  if (auto range = package::parse_range_or_tag(out.range); !range) return fail(range.error().message());
  if (name_end != std::string_view::npos && name_end + 1 < rest.size()) {
    out.subpath = "./" + std::string(rest.substr(name_end + 1));
  }
  return out;
}

std::string NpmSpecifier::requirement_text() const { return range == "*" ? name : name + "@" + range; }

KorvelNpmServices::KorvelNpmServices(NpmSettings settings)
    : settings_(std::move(settings)), client_(std::make_shared<NpmDownloadClient>()) {
  // A registry given in the settings is used as it stands and must end in "/", because
  // npm_packument_url only joins the two.
  if (settings_.registry.empty()) settings_.registry = npm_registry_from_environment();
}

std::filesystem::path KorvelNpmServices::registry_dir() const {
  return settings_.root / npm_registry_folder(settings_.registry);
}

std::filesystem::path KorvelNpmServices::package_dir(const NpmPackageId& id) const {
  return registry_dir() / id.name / id.version;
}

bool KorvelNpmServices::in_package(const std::filesystem::path& file) const {
  // The added "/" keeps a sibling folder whose name merely starts the same from matching.
  const std::string root = registry_dir().lexically_normal().string() + "/";
  return file.lexically_normal().string().starts_with(root);
}

// Reads the package back from the path: "@luna/tide/1.2.0/lib/a.js" below the registry folder
// gives name "@luna/tide" and version "1.2.0". A folder on disk that the snapshot does not list
// owns nothing.
std::optional<NpmPackageId> KorvelNpmServices::owner_of(const std::filesystem::path& file) const {
  if (!in_package(file)) return std::nullopt;
  std::vector<std::string> parts;
  for (const auto& part : file.lexically_normal().lexically_relative(registry_dir())) parts.push_back(part.string());
  const std::size_t name_parts = !parts.empty() && parts[0].starts_with('@') ? 2 : 1;
  if (parts.size() < name_parts + 1) return std::nullopt;
  NpmPackageId id;
  id.name = name_parts == 2 ? parts[0] + "/" + parts[1] : parts[0];
  id.version = parts[name_parts];
  if (!snapshot_.packages.contains(id)) return std::nullopt;
  return id;
}

// usable lets a caller turn down a cached document, which leads to a request to the registry. The
// document that comes back is answered without asking usable again, so done must cope with one
// that still does not fit. When the cache answers, done runs before this method returns.
void KorvelNpmServices::packument(const std::string& name, const std::function<bool(const NpmPackument&)>& usable,
                                  bool optional, const PostToRuntime& post,
                                  Answer<std::shared_ptr<const NpmPackument>> done) {
  const auto dir = registry_dir() / name;
  const auto missing = [&] { return make_error(fmt::format("the registry {} has no package {}", settings_.registry, name)); };
  if (auto known = packuments_.find(name); known != packuments_.end() && usable(*known->second)) {
    return done(known->second);
  }
  if (!packuments_.contains(name)) {
    if (auto text = read_file_if_exists(dir / "registry.json"); text && *text) {
      if (auto doc = parse_packument(name, **text); doc) {
        auto shared = std::make_shared<const NpmPackument>(std::move(*doc));
        // Kept even when usable then refuses it, so that its etag can be sent below.
        packuments_[name] = shared;
        if (usable(*shared)) return done(shared);
      }
    }
  }
  std::error_code ec;
  // The marker counts for optional lookups alone; a required package asks the registry again, as
  // it may have appeared since.
  if (optional && !packuments_.contains(name) && std::filesystem::exists(dir / "registry.missing", ec)) return done(missing());
  auto& waiting = packuments_in_flight_[name];
  waiting.push_back(std::move(done));
  // Only the first waiter goes on to download; later ones are answered through its post.
  if (waiting.size() > 1) return;
  std::optional<std::string> etag;
  // A "not modified" reply carries no body, so the tag is sent only when there is a document to
  // fall back on.
  if (packuments_.contains(name)) {
    if (auto tag = read_file_if_exists(dir / "registry.etag"); tag && *tag) etag = std::move(**tag);
  }
  const std::string url = npm_packument_url(settings_.registry, name);
  client_->download({url, std::nullopt, etag}, [this, name, url, dir, post](NpmDownloadOutcome outcome) {
    post([this, name, url, dir, outcome = std::move(outcome)]() mutable {
      // Stands only when no branch below fits, such as a "not modified" reply with no document in
      // memory.
      Result<std::shared_ptr<const NpmPackument>> answer = make_error("no answer");
      if (!outcome) {
        answer = make_error(download_failure(url, outcome.error()));
      } else if (std::holds_alternative<NpmNotFound>(*outcome)) {
        answer = make_error(fmt::format("the registry {} has no package {}", settings_.registry, name));
        // Only a shortcut for the next optional lookup: the answer stands without it.
        (void)write_beside(dir / "registry.missing", "");
      } else if (std::holds_alternative<NpmNotModified>(*outcome) && packuments_.contains(name)) {
        answer = packuments_[name];
      } else if (auto* bytes = std::get_if<NpmBytes>(&*outcome)) {
        auto doc = parse_packument(name, bytes->body);
        if (!doc) {
          answer = std::unexpected(doc.error());
        } else {
          // The old tag goes first, so no tag ever stands beside a document
          // it was not given for.
          std::error_code ignored;
          std::filesystem::remove(dir / "registry.etag", ignored);
          Status kept = write_beside(dir / "registry.json", bytes->body);
          if (kept && bytes->etag) kept = write_beside(dir / "registry.etag", *bytes->etag);
          std::filesystem::remove(dir / "registry.missing", ignored);
          // A document that could not be stored is not kept in memory either, and the waiters get
          // the error though the parse succeeded.
          if (!kept) {
            answer = make_error(fmt::format("failed caching the registry document of {}", name), kept.error());
          } else {
            auto shared = std::make_shared<const NpmPackument>(std::move(*doc));
            packuments_[name] = shared;
            answer = shared;
          }
        }
      }
      // The list is taken out before anyone is called: a waiter that asks for the same name again
      // then starts a new list instead of growing the one being walked.
      auto node = packuments_in_flight_.extract(name);
      for (auto& waiter : node.mapped()) waiter(answer);
    });
  });
}

void KorvelNpmServices::ensure_tarball(const NpmPackageId& id, const NpmDist& dist, const PostToRuntime& post,
                                       Answer<bool> done) {
  const auto target = package_dir(id);
  // The folder's mere existence means installed, so nothing may create it ahead of the checked
  // archive.
  if (is_dir(target)) return done(true);
  auto& waiting = tarballs_in_flight_[id];
  waiting.push_back(std::move(done));
  if (waiting.size() > 1) return;
  const std::string what = id.text();
  client_->download({dist.tarball, std::nullopt, std::nullopt}, [this, id, dist, target, what, post](NpmDownloadOutcome outcome) {
    // Checked and unpacked here, on the download's thread, not the runtime's.
    Status result;
    if (!outcome) {
      result = make_error(download_failure(dist.tarball, outcome.error()));
    } else if (auto* bytes = std::get_if<NpmBytes>(&*outcome)) {
      // Each step runs only if the one before it succeeded, so bytes that fail the check are not
      // unpacked. make_npm_cache_dir gets only the parent, as target itself would count as
      // installed.
      result = check_npm_integrity(bytes->body, dist, what);
      if (result) result = make_npm_cache_dir(target.parent_path());
      if (result) result = unpack_npm_tarball(bytes->body, target, what);
    } else {
      result = make_error(fmt::format("the registry has no archive {}", dist.tarball));
    }
    post([this, id, result = std::move(result)]() {
      auto node = tarballs_in_flight_.extract(id);
      for (auto& waiter : node.mapped()) {
        waiter(result ? Result<bool>(true) : Result<bool>(std::unexpected(result.error())));
      }
    });
  });
}

// Chains the steps: parse the URL, ensure the package, resolve the subpath in its folder under the
// import conditions, read the text. The first failure goes to done and ends the chain.
void KorvelNpmServices::load_npm_async(const std::string& url, const PostToRuntime& post, Answer<NpmFile> done) {
  auto specifier = NpmSpecifier::parse(url);
  if (!specifier) return done(std::unexpected(std::move(specifier.error())));
  ensure_package(*specifier, post, [this, url, subpath = specifier->subpath, done](Result<NpmPackageId> id) {
    if (!id) return done(std::unexpected(std::move(id.error())));
    auto file = resolve_package_file(package_dir(*id), subpath, NpmImportKind::Import);
    if (!file) return done(make_error(fmt::format("failed resolving {}: {}", url, file.error().full())));
    auto text = read_file_if_exists(*file);
    // The file can vanish between resolving and reading, which shows as no text rather than as an
    // error.
    if (!text || !*text) {
      return done(make_error(fmt::format("failed loading npm module {}: {}", file->string(),
                                         text ? std::string("the file is gone") : text.error().full())));
    }
    done(NpmFile{*file, std::move(**text)});
  });
}

// Expects a package name with an optional path, or a "#" name; "./x" would be read as a package
// called ".". The importing file must belong to a package in the snapshot.
Result<std::filesystem::path> KorvelNpmServices::resolve_from(std::string_view specifier,
                                                              const std::filesystem::path& from_file,
                                                              NpmImportKind kind) const {
  auto owner = owner_of(from_file);
  if (!owner) return make_error(fmt::format("{} is in no installed npm package", from_file.string()));
  std::string wanted(specifier);
  if (wanted.starts_with('#')) {
    auto mapped = resolve_package_import(package_dir(*owner), wanted, kind);
    if (!mapped) return std::unexpected(mapped.error());
    // An absolute path is final; anything else goes on below as a package name, so "#x" mapped to
    // "dep/x" is looked up among the dependencies.
    if (mapped->starts_with('/')) return std::filesystem::path(*mapped);
    wanted = *mapped;
  }
  std::size_t name_end = wanted.find('/');
  if (wanted.starts_with('@') && name_end != std::string::npos) name_end = wanted.find('/', name_end + 1);
  const std::string name = wanted.substr(0, name_end);
  // "@luna/tide/x" gives name "@luna/tide" and subpath "./x"; a name alone gives ".".
  const std::string subpath = name_end == std::string::npos ? "." : "./" + wanted.substr(name_end + 1);
  std::optional<NpmPackageId> target;
  // A package may import itself by name without listing itself, and gets its own version.
  if (name == owner->name) {
    target = *owner;
  } else {
    // at finds its key, since owner_of answers only ids the snapshot holds. The map is the owner's
    // own, so two packages can get different versions of one name.
    const auto& dependencies = snapshot_.packages.at(*owner).dependencies;
    if (auto it = dependencies.find(name); it != dependencies.end()) target = it->second;
  }
  if (!target) {
    return make_error(fmt::format("{} imports {}, which is not among its dependencies", owner->text(), name));
  }
  return resolve_package_file(package_dir(*target), subpath, kind);
}

}  // namespace korvel::script::modules
