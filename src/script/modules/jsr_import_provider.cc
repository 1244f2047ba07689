/*
 * Turns registry specifiers into file URLs and serves those files' text, each step a continuation
 * passed to the next. Resolving runs through with_package and with_version to a URL; loading runs
 * through coordinates and with_version to a text checked against its hash. Both metadata steps
 * keep their parsed results in maps and get text from document, where requests for one URL wait
 * together until finish_document answers them. The maps have no lock: the fetch callback only
 * posts, and the rest must run on the runtime's thread. Continuations hold `this`, so the provider
 * must outlive its pending fetches.
 */
#include "script/modules/jsr_import_provider.h"

#include <fmt/format.h>

#include "base/fs.h"
#include "base/sha256.h"
#include "script/modules/module_url.h"
#include "script/package/npm_range.h"

namespace korvel::script::modules {
namespace {

using js_runtime::Answer;
using js_runtime::PostToRuntime;

std::string_view scheme_of(std::string_view url) {
  const std::size_t colon = url.find(':');
  return colon == std::string_view::npos ? std::string_view() : url.substr(0, colon);
}

// A path part that may become a folder or file name of the cache.
bool safe_segment(std::string_view s) {
  return !s.empty() && s != "." && s != ".." && s.find('\\') == std::string_view::npos &&
         s.find('\0') == std::string_view::npos;
}

// Every part between slashes has to pass safe_segment, so ".." and doubled slashes are refused.
// The loop runs while start <= size so that a trailing slash counts as an empty last part: for
// "a/" the second round starts at 2, sees "" and returns false.
bool safe_relative_path(std::string_view path) {
  if (path.empty() || path.starts_with('/')) return false;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (!safe_segment(path.substr(start, slash - start))) return false;
    start = slash + 1;
  }
  return true;
}

std::string strip_dot_slashes(std::string_view path) {
  while (path.starts_with("./")) path.remove_prefix(2);
  return std::string(path);
}

Result<nlohmann::json> parse_document(const std::string& url, const std::string& text) {
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) return make_error(fmt::format("invalid JSON from {}: the body is not JSON", url));
  if (!doc.is_object()) return make_error(fmt::format("invalid JSON from {}: expected an object", url));
  return doc;
}

}  // namespace

// Recursive: a condition that is present but leads to no path does not end the search. {"korvel":
// {"other": "./a.ts"}, "default": "./mod.ts"} finds nothing under "korvel", goes on and gives
// "./mod.ts".
std::optional<std::string> export_value_to_path(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (!value.is_object()) return std::nullopt;
  for (std::string_view key : {kPlatformCondition, std::string_view("import"), std::string_view("default")}) {
    auto it = value.find(std::string(key));
    if (it == value.end()) continue;
    if (auto path = export_value_to_path(*it)) return path;
  }
  return std::nullopt;
}

JsrImportProvider::JsrImportProvider(JsrSettings settings, HopCheck check)
    : settings_(std::move(settings)), check_(std::move(check)) {
  while (settings_.origin.ends_with('/')) settings_.origin.pop_back();
}

// Once the scheme matches, the answer is true even for a malformed specifier, and the error
// travels through `done`. "jsr:@scope/name@^1.2/sub/mod" splits into scope "scope", name "name",
// range "^1.2" and sub-path "sub/mod"; without a range it is "latest", without a path ".".
bool JsrImportProvider::resolve(std::string_view url, std::string_view, js_runtime::ResolutionKind,
                                const PostToRuntime& post, Answer<std::string> done) {
  if (scheme_of(url) != "jsr") return false;
  const std::string whole(url);
  std::string_view rest = url;
  while (rest.starts_with("jsr:")) rest.remove_prefix(4);
  if (rest.empty() || !rest.starts_with('@')) {
    done(make_error(fmt::format("jsr package must be scoped: {}", whole)));
    return true;
  }
  rest.remove_prefix(1);
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) {
    done(make_error(fmt::format("invalid jsr specifier, missing package name: {}", whole)));
    return true;
  }
  // Owned copies, since the continuations below may run after the caller's `url` buffer is gone.
  const std::string scope(rest.substr(0, slash));
  std::string_view after = rest.substr(slash + 1);
  const std::size_t path_slash = after.find('/');
  const std::string_view name_range = after.substr(0, path_slash);
  const std::string sub_path = path_slash == std::string_view::npos ? "." : std::string(after.substr(path_slash + 1));
  const std::size_t at = name_range.rfind('@');
  const std::string name(at == std::string_view::npos ? name_range : name_range.substr(0, at));
  const std::string range(at == std::string_view::npos ? std::string_view("latest") : name_range.substr(at + 1));
  if (range.empty() || scope.empty() || name.empty()) {
    done(make_error(fmt::format("invalid jsr specifier: {}", whole)));
    return true;
  }
  const std::string package = fmt::format("@{}/{}", scope, name);
  with_package(package, post, [this, package, range, sub_path, post, done](Result<const PackageMeta*> meta) mutable {
    if (!meta) return done(std::unexpected(std::move(meta.error())));
    std::optional<std::string> version;
    // The registry's own `latest` is taken as it stands, without a walk through the versions; if
    // the metadata has none, "latest" goes to the range parser like other text.
    if (range == "latest" && (*meta)->latest) {
      version = *(*meta)->latest;
    } else {
      auto parsed = package::parse_range_or_tag(range);
      if (!parsed) {
        return done(make_error(fmt::format("invalid jsr version range {}: {}", range, parsed.error().message())));
      }
      if (std::holds_alternative<package::DistTag>(*parsed)) {
        return done(make_error(fmt::format("unsupported jsr dist tag {} for {}", range, package)));
      }
      const auto& wanted = std::get<package::NpmRange>(*parsed);
      std::optional<package::Version> best;
      bool yanked_only = false;
      // The best match is kept by precedence, so the order of the keys does not matter: with ^1.0
      // and the keys 1.10.0, 1.2.0 and 2.0.0 the result is 1.10.0. Keys that do not parse as
      // versions are passed over.
      for (const auto& [key, yanked] : (*meta)->versions) {
        auto candidate = package::Version::parse(key);
        if (!candidate || !wanted.matches(*candidate)) continue;
        // A yanked version serves only a range that names it exactly.
        if (yanked && !(wanted.exact() && package::compare_precedence(*wanted.exact(), *candidate) == 0)) {
          yanked_only = true;
          continue;
        }
        if (!best || package::compare_precedence(*candidate, *best) > 0) {
          best = *candidate;
          version = key;
        }
      }
      if (!version) {
        if (yanked_only) {
          return done(make_error(fmt::format(
              "no jsr version of {} satisfies range {}: every matching version is yanked (pin an exact version "
              "to use one)",
              package, range)));
        }
        return done(make_error(fmt::format("no jsr version of {} satisfies range {}", package, range)));
      }
    }
    const std::string chosen = *version;
    with_version(package, chosen, post, [this, package, chosen, sub_path, done](Result<const VersionMeta*> vmeta) {
      if (!vmeta) return done(std::unexpected(std::move(vmeta.error())));
      // Export keys are looked up as "." or with a leading "./". Stripping first keeps a sub-path
      // already written as "./sub" from becoming "././sub".
      const std::string key = sub_path == "." ? "." : "./" + strip_dot_slashes(sub_path);
      auto found = (*vmeta)->exports.find(key);
      if (found == (*vmeta)->exports.end()) return done(make_error(fmt::format("jsr package does not export {}", key)));
      auto path = export_value_to_path(*found);
      if (!path) return done(make_error(fmt::format("jsr export {} is not a supported string export", key)));
      // The result has the shape coordinates takes apart, so load recognises the URL later.
      // "./src/mod.ts" in version 1.2.0 ends in "/@scope/name/1.2.0/src/mod.ts".
      auto url = normalize_url(fmt::format("{}/{}/{}/{}", settings_.origin, package, chosen, strip_dot_slashes(*path)));
      done(std::move(url));
    });
  });
  return true;
}

// The inverse of the URL built in resolve: "@scope/name/1.2.0/src/mod.ts" gives package
// "@scope/name", version "1.2.0" and path "src/mod.ts". Fewer than three slashes, as in
// "@scope/name/meta.json", means the URL names no package file.
std::optional<JsrImportProvider::Coordinates> JsrImportProvider::coordinates(std::string_view url) const {
  const std::string prefix = settings_.origin + "/@";
  if (!url.starts_with(prefix)) return std::nullopt;
  std::string_view rest = url.substr(prefix.size() - 1);
  // Checksums are listed by path alone, so a query or fragment must not reach the lookup.
  if (const std::size_t cut = rest.find_first_of("?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
  // "@scope/name/version/path..."
  std::size_t first = rest.find('/');
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t second = rest.find('/', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::size_t third = rest.find('/', second + 1);
  if (third == std::string_view::npos) return std::nullopt;
  Coordinates c{std::string(rest.substr(0, second)), std::string(rest.substr(second + 1, third - second - 1)),
                std::string(rest.substr(third + 1))};
  if (c.path.empty()) return std::nullopt;
  return c;
}

bool JsrImportProvider::load(std::string_view url, const PostToRuntime& post, Answer<std::string> done) {
  auto where = coordinates(url);
  if (!where) return false;
  const std::string file_url(url);
  with_version(where->package, where->version, post, [this, where = *where, file_url, post, done](Result<const VersionMeta*> meta) {
    if (!meta) return done(std::unexpected(std::move(meta.error())));
    auto sum = (*meta)->checksums.find("/" + where.path);
    if (sum == (*meta)->checksums.end()) {
      return done(make_error(fmt::format("jsr file {} is not listed in the metadata of {}@{}", file_url, where.package,
                                         where.version)));
    }
    const std::string expected = sum->second;
    auto check = [file_url, expected](const std::string& text) -> Status {
      const std::string got = sha256_hex(text);
      if (got == expected) return {};
      return make_error(fmt::format(
          "integrity check failed for {}: the registry's metadata lists sha256-{} but the file has sha256-{}",
          file_url, expected, got));
    };
    const auto cached = safe_relative_path(where.path)
                            ? cache_path(fmt::format("{}/{}/{}", where.package, where.version, where.path))
                            : std::nullopt;
    if (cached) {
      // A copy on disk that no longer matches is fetched again.
      if (auto read = read_file_if_exists(*cached); read && *read && check(**read)) return done(std::move(**read));
    }
    // document gets no cache path here, because finish_document would write the text before
    // `check` has seen it, and a disk copy could be served unchecked when the registry is out of
    // reach. The file is written below, after the comparison.
    document(file_url, std::nullopt, CachePolicy::NetworkFirst, post, [cached, check, done](Result<std::string> text) {
      if (!text) return done(std::move(text));
      if (auto ok = check(*text); !ok) return done(std::unexpected(ok.error()));
      if (cached) {
        std::error_code ec;
        std::filesystem::create_directories(cached->parent_path(), ec);
        (void)write_file_atomic(*cached, *text, 0600);
      }
      done(std::move(text));
    });
  });
  return true;
}

// The pointer passed to `done` refers into packages_. Entries are not erased and std::map nodes do
// not move on insertion, so it stays valid as long as the provider lives. A failure is not
// remembered, and the next request tries again.
void JsrImportProvider::with_package(const std::string& package, const PostToRuntime& post,
                                     Answer<const PackageMeta*> done) {
  if (auto known = packages_.find(package); known != packages_.end()) return done(&known->second);
  const std::string url = fmt::format("{}/{}/meta.json", settings_.origin, package);
  document(url, cache_path(package + "/meta.json"), CachePolicy::NetworkFirst, post,
           [this, package, url, done](Result<std::string> text) {
             if (!text) return done(std::unexpected(std::move(text.error())));
             // Requests that shared one fetch each run this continuation with the same text; the
             // first stores the entry and the others find it here instead of parsing again.
             if (auto known = packages_.find(package); known != packages_.end()) return done(&known->second);
             auto doc = parse_document(url, *text);
             if (!doc) return done(std::unexpected(std::move(doc.error())));
             auto versions = doc->find("versions");
             if (versions == doc->end()) return done(make_error(fmt::format("invalid JSON from {}: missing field `versions`", url)));
             if (!versions->is_object()) {
               return done(make_error(fmt::format("invalid JSON from {}: `versions` is not an object", url)));
             }
             PackageMeta meta;
             if (auto latest = doc->find("latest"); latest != doc->end() && !latest->is_null()) {
               if (!latest->is_string()) return done(make_error(fmt::format("invalid JSON from {}: `latest` is not a string", url)));
               meta.latest = latest->get<std::string>();
             }
             for (const auto& [key, value] : versions->items()) {
               bool yanked = false;
               if (value.is_object()) {
                 auto flag = value.find("yanked");
                 yanked = flag != value.end() && flag->is_boolean() && flag->get<bool>();
               }
               meta.versions.emplace_back(key, yanked);
             }
             done(&packages_.emplace(package, std::move(meta)).first->second);
           });
}

// Same pattern as with_package, but with CacheFirst: a copy on disk is used without asking the
// registry, so a version's metadata is treated as unchanging once stored.
void JsrImportProvider::with_version(const std::string& package, const std::string& version, const PostToRuntime& post,
                                     Answer<const VersionMeta*> done) {
  if (auto known = versions_.find({package, version}); known != versions_.end()) return done(&known->second);
  const std::string url = fmt::format("{}/{}/{}_meta.json", settings_.origin, package, version);
  const auto cached = safe_segment(version) ? cache_path(fmt::format("{}/{}_meta.json", package, version)) : std::nullopt;
  document(url, cached, CachePolicy::CacheFirst, post, [this, package, version, url, done](Result<std::string> text) {
    if (!text) return done(std::unexpected(std::move(text.error())));
    if (auto known = versions_.find({package, version}); known != versions_.end()) return done(&known->second);
    auto doc = parse_document(url, *text);
    if (!doc) return done(std::unexpected(std::move(doc.error())));
    auto exports = doc->find("exports");
    if (exports == doc->end()) return done(make_error(fmt::format("invalid JSON from {}: missing field `exports`", url)));
    if (!exports->is_object()) return done(make_error(fmt::format("invalid JSON from {}: `exports` is not an object", url)));
    VersionMeta meta;
    meta.exports = *exports;
    // The manifest is optional: without it resolve still works on the exports, but load finds no
    // checksum and refuses the version's files.
    if (auto manifest = doc->find("manifest"); manifest != doc->end() && manifest->is_object()) {
      for (const auto& [path, entry] : manifest->items()) {
        if (!entry.is_object()) continue;
        auto checksum = entry.find("checksum");
        if (checksum == entry.end() || !checksum->is_string()) continue;
        const std::string text = checksum->get<std::string>();
        // Seven is the length of "sha256-": "sha256-ab12" is stored as "ab12", the form sha256_hex
        // is compared with. An entry with another prefix is left out, and load reports its file as
        // not listed.
        if (text.starts_with("sha256-")) meta.checksums.emplace(path, text.substr(7));
      }
    }
    done(&versions_.emplace(std::pair{package, version}, std::move(meta)).first->second);
  });
}

// Nothing is returned when caching is off or the relative path is refused; callers take that as
// "no disk copy", not as an error.
std::optional<std::filesystem::path> JsrImportProvider::cache_path(const std::string& relative) const {
  if (settings_.cache_dir.empty() || !safe_relative_path(relative)) return std::nullopt;
  // One folder per registry, so a test registry never mixes with the real one.
  std::string registry = settings_.origin;
  if (const std::size_t scheme = registry.find("://"); scheme != std::string::npos) registry.erase(0, scheme + 3);
  // Other characters, the port's colon among them, become "_", so the origin makes a single folder
  // name: "host:8080" gives "host_8080".
  for (char& c : registry) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-')) c = '_';
  }
  return settings_.cache_dir / registry / relative;
}

// A CacheFirst hit answers at once, before this returns. Otherwise the caller joins the waiters
// for the URL, and only the first one starts a fetch, with its own `cached` deciding where the
// text is stored.
void JsrImportProvider::document(const std::string& url, std::optional<std::filesystem::path> cached, CachePolicy policy,
                                 const PostToRuntime& post, Answer<std::string> done) {
  if (cached && policy == CachePolicy::CacheFirst) {
    if (auto read = read_file_if_exists(*cached); read && *read) return done(std::move(**read));
  }
  auto& waiting = in_flight_[url];
  waiting.push_back(std::move(done));
  if (waiting.size() > 1) return;
  fetch_text_async(url, check_, [this, url, cached, post](FetchResult result) {
    post([this, url, cached, result = std::move(result)]() mutable {
      if (result) return finish_document(url, cached, std::move(*result));
      // The registry out of reach: the copy kept from an earlier run serves.
      if (result.error().unreachable && cached) {
        // No cache path is passed on, since the text just came from that file. Errors not marked
        // unreachable skip this and reach the waiters even when a copy exists.
        if (auto read = read_file_if_exists(*cached); read && *read) return finish_document(url, std::nullopt, std::move(**read));
      }
      finish_document(url, std::nullopt, std::unexpected(std::move(result.error().error)));
    });
  });
}

void JsrImportProvider::finish_document(const std::string& url, const std::optional<std::filesystem::path>& cached,
                                        Result<std::string> text) {
  // The waiters are taken out of the map before they are called: one of them may ask for a
  // document again, and would otherwise change the list being walked or join a fetch that has
  // ended.
  auto node = in_flight_.extract(url);
  if (node.empty()) return;
  if (text && cached) {
    std::error_code ec;
    std::filesystem::create_directories(cached->parent_path(), ec);
    (void)write_file_atomic(*cached, *text, 0600);
  }
  for (auto& waiter : node.mapped()) waiter(text);
}

}  // namespace korvel::script::modules
