/*
 * Turns import specifiers into URLs and URLs into module code, applying the import policy and the
 * declared package dependencies on the way. Resolution first settles what it can at once and
 * offers the rest to the import provider; loading picks a source by URL scheme. A package import
 * becomes a marker URL, whose load fetches the package and answers under a canonical, versioned
 * URL; canonical URLs are served from what was already fetched. Source maps gathered during loads
 * are kept by URL for later position lookups. The synchronous calls drive the asynchronous ones
 * through a local queue.
 */
#include "script/modules/script_module_loader.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "base/percent_encoding.h"
#include "base/ascii.h"
#include "base/fs.h"
#include "base/sha256.h"
#include "script/modules/commonjs_facade.h"
#include "script/modules/module_url.h"
#include "script/modules/package_text.h"
#include "script/modules/virtual_modules.h"
#include "script/modules/web_fetch.h"
#include "script/js_runtime/node_builtins.h"
#include "script/package/module_urls.h"

namespace korvel::script::modules {
namespace {

// The producers that are the program's own rather than a package's.
constexpr std::array<std::string_view, 5> kPlatformProducers = {"gmcp", "msdp", "user", "sys", "map"};

struct KindNames {
  std::string_view prefix;  // "korvel:state/"
  std::string_view name;    // "korvel:state"
  std::string_view scheme;  // "korvel-state"
};

KindNames kind_names(package::InteropKind kind) {
  switch (kind) {
    case package::InteropKind::State: return {"korvel:state/", "korvel:state", "korvel-state"};
    case package::InteropKind::Event: return {"korvel:events/", "korvel:events", "korvel-events"};
    case package::InteropKind::Procedure: return {"korvel:procedures/", "korvel:procedures", "korvel-procedures"};
  }
  return {};
}

constexpr std::array<package::InteropKind, 3> kKinds = {package::InteropKind::State, package::InteropKind::Event, package::InteropKind::Procedure};

// Near misses of the program's module names, with what to write instead.
struct NearMiss {
  std::string_view name;
  std::string_view hint;
};
constexpr std::array<NearMiss, 5> kNearMisses = {{
    {"korvel:states", "did you mean korvel:state/…?"},
    {"korvel:event", "did you mean korvel:events/…?"},
    {"korvel:procedure", "did you mean korvel:procedures/…?"},
    {"korvel:message", "messages are procedures now; import from korvel:procedures/…"},
    {"korvel:messages", "messages are procedures now; import from korvel:procedures/…"},
}};

// The result is a view into `url`, so it must not be used after that string is moved or destroyed.
// Without a colon it is empty, which matches no scheme.
std::string_view scheme_of(std::string_view url) {
  const std::size_t colon = url.find(':');
  return colon == std::string_view::npos ? std::string_view() : url.substr(0, colon);
}

// Nothing comes back for a referrer that is not a canonical package URL; callers take that as an
// import that no package made.
std::optional<package::CanonicalCoords> importer_package(std::string_view referrer) { return package::parse_canonical(referrer); }

// The virtual module URL for "korvel:core" or "korvel:widgets" as the importer sees it.
std::string creator_url(std::string_view scheme, std::string_view referrer) {
  if (auto importer = importer_package(referrer)) {
    return fmt::format("{}:///pkg/{}/{}/{}", scheme, importer->owner, importer->package, importer->version);
  }
  if (referrer.starts_with("file://")) return fmt::format("{}:///mod?ref={}", scheme, form_urlencode(referrer));
  return fmt::format("{}:///user", scheme);
}

// Empty segments are dropped and the rest lower-cased, so "Acme//Chat/" gives {"acme", "chat"} and
// different spellings of a producer end in the same URL.
std::vector<std::string> consumer_segments(std::string_view rest) {
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t slash = rest.find('/', start);
    if (slash == std::string_view::npos) slash = rest.size();
    if (slash > start) segments.push_back(ascii_lower(rest.substr(start, slash - start)));
    start = slash + 1;
  }
  return segments;
}

std::string with_handle(std::string url, const std::optional<std::string>& handle) {
  if (handle) url += "?h=" + form_urlencode(*handle);
  return url;
}

// "sha256-<64 lower-case hex digits>" in a URL's fragment.
std::optional<std::string> integrity_pin(std::string_view url) {
  const std::size_t hash = url.find('#');
  if (hash == std::string_view::npos) return std::nullopt;
  const std::string_view fragment = url.substr(hash + 1);
  constexpr std::string_view kPrefix = "sha256-";
  // The length is exact, so a fragment with more after the digest counts as no pin. So does one
  // with upper-case digits, which could not equal the lower-case digest it is compared with.
  if (!fragment.starts_with(kPrefix) || fragment.size() != kPrefix.size() + 64) return std::nullopt;
  for (char c : fragment.substr(kPrefix.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return std::string(fragment.substr(kPrefix.size()));
}

// The host (and port) of the registry the "registries" policy admits.
std::string registry_authority(std::string_view origin) {
  auto parsed = parse_url(origin);
  return parsed ? ascii_lower(parsed->encoded_host_and_port()) : std::string();
}

Status import_allowed(package::ImportPolicy policy, std::string_view registry, std::string_view url) {
  const std::string_view scheme = scheme_of(url);
  std::string_view source;
  // Schemes other than http, https, npm and jsr keep this value and pass. Of those four, None
  // blocks each one, Registries admits npm, jsr and web URLs on the registry's own host, and other
  // policies admit them.
  bool allowed = true;
  if (scheme == "http" || scheme == "https") {
    source = "the web";
    if (policy == package::ImportPolicy::None) {
      allowed = false;
    } else if (policy == package::ImportPolicy::Registries) {
      auto parsed = parse_url(url);
      // Both sides are lower-cased, and the port is part of the comparison. A URL that does not
      // parse is refused under this policy.
      allowed = parsed && parsed->has_authority() && ascii_lower(parsed->encoded_host_and_port()) == registry;
    }
  } else if (scheme == "npm" || scheme == "jsr") {
    source = scheme == "npm" ? "npm" : "jsr";
    allowed = policy != package::ImportPolicy::None;
  }
  if (allowed) return {};
  return make_error(fmt::format(
      "import of {} is blocked by this package's permissions: it may not download code from {} (raise its "
      "\"import\" permission in the package manifest)",
      url, source));
}

// Runs an asynchronous call to its end on this thread: what it posts runs
// here, in order, until its answer is in.
template <class T>
Result<T> wait_here(const std::function<void(js_runtime::PostToRuntime, js_runtime::Answer<T>)>& start) {
  struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> work;
  };
  // The queue is shared with `post`, whose copies may outlive this call on other threads. Work
  // posted after the answer lands in the queue and is not run.
  auto queue = std::make_shared<Queue>();
  js_runtime::PostToRuntime post = [queue](std::function<void()> work) {
    {
      std::lock_guard lock(queue->mutex);
      queue->work.push_back(std::move(work));
    }
    queue->ready.notify_all();
  };
  std::optional<Result<T>> answer;
  // The answer has to be given on this thread, from `start` itself or from posted work. The wait
  // below wakes for queued work only, and `answer` is read without a lock. If `start` answers at
  // once, the loop is not entered.
  start(post, [&answer](Result<T> result) { answer.emplace(std::move(result)); });
  while (!answer) {
    std::function<void()> next;
    {
      std::unique_lock lock(queue->mutex);
      queue->ready.wait(lock, [&] { return !queue->work.empty(); });
      next = std::move(queue->work.front());
      queue->work.pop_front();
    }
    // The work runs with the mutex released, because it may post more work, which takes the same
    // mutex.
    next();
  }
  return std::move(*answer);
}

}  // namespace

ScriptModuleLoader::ScriptModuleLoader(ModuleLoaderOptions options) : options_(std::move(options)) {
  // hop_check reads the policy and the registry origin from options_, so it can be called only now
  // that options_ is set. A provider supplied by the caller is used as it is and gets no check
  // from here.
  if (!options_.import_provider) {
    options_.import_provider = std::make_unique<JsrImportProvider>(options_.jsr, hop_check());
  }
  // Without a cache folder npm_ stays null, and the npm branches of resolving and loading test for
  // that.
  if (!options_.npm_root.empty()) {
    npm_ = std::make_unique<KorvelNpmServices>(NpmSettings{options_.npm_root, options_.npm_registry});
  }
}

std::optional<Result<std::string>> ScriptModuleLoader::resolve_require(std::string_view specifier,
                                                                       std::string_view from_file) {
  // No value means the requiring file is not in an installed npm package, which leaves the answer
  // to the caller. An error inside the optional means the file is in one, but its specifier could
  // not be resolved.
  if (!npm_ || !npm_->in_package(std::filesystem::path(from_file))) return std::nullopt;
  auto file = npm_->resolve_from(specifier, std::filesystem::path(from_file), NpmImportKind::Require);
  if (!file) {
    return Result<std::string>(make_error(fmt::format("Cannot find module '{}' from '{}': {}", specifier,
                                                      std::filesystem::path(from_file).parent_path().string(),
                                                      file.error().message())));
  }
  return Result<std::string>(file->string());
}

bool ScriptModuleLoader::installed_file(std::string_view path) const {
  return npm_ && npm_->in_package(std::filesystem::path(path));
}

Result<js_runtime::LoadedModule> ScriptModuleLoader::npm_module(const NpmFile& file) {
  const std::string url = file_url_from_path(file.path);
  const MediaType type = media_type_of(url);
  if (type == MediaType::Json) return js_runtime::LoadedModule{url, js_runtime::ModuleKind::Json, file.text, std::nullopt};
  if (needs_transpile(type)) {
    return make_error(fmt::format("failed loading npm module {}: TypeScript and JSX files of npm packages are not "
                                  "loaded; import the package's JavaScript",
                                  url));
  }
  // The facade result has three outcomes: an error, a text to serve in place of the file, or an
  // empty optional, which lets the file go on as an ES module below.
  if (may_be_commonjs(file.path)) {
    auto facade = commonjs_facade(KorvelModuleExportAnalyzer(options_.transpiler), url, file.path, file.text);
    if (!facade) return make_error(fmt::format("failed loading npm module {}: {}", url, facade.error().full()));
    if (*facade) {
      return js_runtime::LoadedModule{url, js_runtime::ModuleKind::JavaScript, "import \"node:process\";\n" + **facade,
                                      std::nullopt};
    }
  }
  // Node's globals first (node:process defines them), on the first line so
  // no position of the file moves to another line.
  std::string code = file.text;
  // A "#!" line must stay first to be valid JavaScript, so the import goes after it: in
  // "#!/usr/bin/env node" the newline is at index 19 and the insertion at 20. Without such a line
  // it goes in at 0. A file that is nothing but a "#!" line without a newline is left unchanged.
  const std::size_t at = code.starts_with("#!") ? code.find('\n') : 0;
  if (at != std::string::npos) code.insert(at == 0 ? 0 : at + 1, "import \"node:process\"; ");
  return js_runtime::LoadedModule{url, js_runtime::ModuleKind::JavaScript, std::move(code), std::nullopt};
}

HopCheck ScriptModuleLoader::hop_check() const {
  // The check holds copies of the policy and the registry's host instead of a pointer to the
  // loader, so it can outlive the loader and run on another thread.
  return [policy = options_.import_policy, registry = registry_authority(options_.jsr.origin)](std::string_view url) {
    return import_allowed(policy, registry, url);
  };
}

Result<std::string> ScriptModuleLoader::resolve(std::string_view specifier, std::string_view referrer,
                                                js_runtime::ResolutionKind kind) {
  // The views are copied into strings because the asynchronous call takes ownership of its
  // arguments.
  return wait_here<std::string>([&](js_runtime::PostToRuntime post, js_runtime::Answer<std::string> done) {
    resolve_async(std::string(specifier), std::string(referrer), kind, std::move(post), std::move(done));
  });
}

void ScriptModuleLoader::resolve_async(std::string specifier, std::string referrer, js_runtime::ResolutionKind kind,
                                       js_runtime::PostToRuntime post, js_runtime::Answer<std::string> done) {
  // An empty base after resolve_locally means the answer is final: "korvel:core" comes back that
  // way and is passed on at once. For "./a.ts" base holds the referrer, and the import provider is
  // asked next. If the provider returns true it has taken over `done`, which must then not be
  // called here.
  std::string base;
  auto url = resolve_locally(specifier, referrer, base);
  if (!url || base.empty()) return done(std::move(url));
  // 10.4. The import provider's turn: this is how "jsr:" URLs become registry URLs.
  if (options_.import_provider->resolve(*url, base, kind, post, done)) return;
  // 10.5.
  static constexpr std::array<std::string_view, 7> kSchemes = {"npm",   "file",   "http",      "node",
                                                               "https", "korvel", "korvel-pkg"};
  // What the provider did not take must have a scheme that load_async can handle. "jsr" is not in
  // the list, so a jsr URL the provider declines ends in the error below.
  const std::string_view scheme = scheme_of(*url);
  for (auto allowed : kSchemes) {
    if (scheme == allowed) return done(std::move(url));
  }
  done(make_error(fmt::format("unsupported module scheme {}: {}", scheme, *url)));
}

// `base` is an output, set only at the last step for URLs the import provider may still change.
// The order of the cases matters: the program's own names are settled before the general path,
// which would take them for ordinary URLs.
Result<std::string> ScriptModuleLoader::resolve_locally(std::string_view specifier, std::string_view referrer,
                                                        std::string& base) {
  // 1. Node built-ins pass as they are.
  if (specifier.size() > 4 && specifier.starts_with("node:")) return normalize_url(specifier);
  // 2-5. The program's own modules.
  if (specifier == "korvel:core") return creator_url("korvel-core", referrer);
  if (specifier == "korvel:widgets") return creator_url("korvel-widgets", referrer);
  // This URL names no importer, so a single module serves everyone. The two above carry the
  // importing package and version, which gives each importer a module of its own.
  if (specifier == "korvel:widgets/jsx-runtime") return std::string("korvel-widgets:///jsx-runtime");
  if (specifier == "korvel:params") {
    if (auto importer = importer_package(referrer)) {
      return fmt::format("korvel-params:///{}/{}", importer->owner, importer->package);
    }
    return std::string("korvel-params:///");
  }
  // 6-7. Interop consumers.
  for (package::InteropKind kind_of : kKinds) {
    const KindNames names = kind_names(kind_of);
    if (specifier == names.name) {
      return make_error(fmt::format("{} needs a producer: import from {}/<owner>/<package>", specifier, specifier));
    }
    // The prefix ends in a slash, so "korvel:states/x" does not match "korvel:state/" and goes on
    // to the near misses.
    if (specifier.starts_with(names.prefix)) {
      return resolve_kind_scheme(kind_of, specifier.substr(names.prefix.size()), referrer);
    }
  }
  // 8. Near misses.
  for (const NearMiss& miss : kNearMisses) {
    // The name must be the whole specifier or be followed by a slash: "korvel:event" and
    // "korvel:event/x" match, "korvel:eventual" does not.
    if (specifier == miss.name ||
        (specifier.starts_with(miss.name) && specifier.size() > miss.name.size() &&
         specifier[miss.name.size()] == '/')) {
      return make_error(fmt::format("unknown module {} — {}", specifier, miss.hint));
    }
  }
  // 9. Packages.
  if (specifier.starts_with(package::kSpecifierPrefix)) {
    auto spec = package::KorvelSpecifier::parse(specifier);
    if (!spec) return make_error(fmt::format("invalid korvel specifier {}: {}", specifier, spec.error().message()));
    // The check runs before the import is noted, so a refused import leaves no trace with the
    // provider.
    if (auto allowed = enforce_declared_korvel_dep(*spec, referrer, false); !allowed) {
      return std::unexpected(allowed.error());
    }
    // Packages have canonical URLs as referrers, so a file referrer stands for the user's own
    // code. The module set's URL is a file URL too and is left out.
    if (referrer.size() > 4 && referrer.starts_with("file:") && referrer != kModuleSetUrl &&
        options_.package_provider) {
      options_.package_provider->note_user_code_import(spec->package_key());
    }
    // The importer travels inside the marker URL. load_marker takes it from there to resolve the
    // package and to apply the "importable" rule, as it is given no referrer of its own.
    if (auto importer = importer_package(referrer)) {
      spec = std::move(*spec).with_referrer(package::PackageKey{importer->owner, importer->package}, importer->version);
    }
    return package::to_marker_url(*spec);
  }
  // 10. Everything else: URLs and paths.
  std::string from(referrer);
  // An import without a referring module is resolved against the working directory.
  if (from.empty() || from == ".") {
    auto dir = directory_file_url(options_.working_dir);
    if (!dir) return std::unexpected(dir.error());
    from = std::move(*dir);
  }
  // Package names written inside an installed npm package mean its dependencies.
  if (npm_ && from.starts_with("file:") && !specifier.starts_with("./") && !specifier.starts_with("../") &&
      !specifier.starts_with('/') && specifier.find(':') == std::string_view::npos) {
    // Bare names and "#" names get this far; relative paths, absolute paths and URLs take the
    // general way below. `base` stays empty on these returns, so the import provider is not asked.
    if (auto path = file_url_to_path(from); path && npm_->in_package(*path)) {
      // Node's own modules by their bare names, as Node takes them.
      if (js_runtime::is_node_builtin(specifier) || js_runtime::is_unprovided_node_builtin(specifier)) {
        // "fs" becomes "node:fs". Built-ins this runtime does not provide are mapped as well, so
        // they are not searched for among the package's dependencies.
        return fmt::format("node:{}", specifier);
      }
      auto file = npm_->resolve_from(specifier, *path, NpmImportKind::Import);
      if (!file) return make_error(fmt::format("failed resolving {} from {}: {}", specifier, from, file.error().message()));
      return file_url_from_path(*file);
    }
  }
  Result<std::string> url =
      specifier.starts_with("npm:") ? normalize_url(specifier) : resolve_specifier(specifier, from);
  if (!url) return url;
  // The policy is applied to the resolved URL, so a relative import inside a web module is checked
  // by the host it leads to.
  if (auto allowed = enforce_import_allowed(*url); !allowed) return std::unexpected(allowed.error());
  base = std::move(from);
  return url;
}

Result<std::string> ScriptModuleLoader::resolve_kind_scheme(package::InteropKind kind, std::string_view rest,
                                                            std::string_view referrer) {
  const KindNames names = kind_names(kind);
  const std::vector<std::string> segments = consumer_segments(rest);
  if (segments.empty()) {
    return make_error(fmt::format("{}/ needs a producer: import from {}/<owner>/<package>", names.name, names.name));
  }
  // The first segment decides before the segments are counted, since a platform producer takes one
  // segment where a package takes two. "map/x" is therefore handle x of the platform's map, not
  // package x of an owner called map.
  const bool platform =
      std::find(kPlatformProducers.begin(), kPlatformProducers.end(), segments[0]) != kPlatformProducers.end();
  if (platform) {
    if (segments.size() > 2) {
      return make_error(fmt::format("{}/{} has too many segments for the platform producer {}", names.name, rest,
                                    segments[0]));
    }
    const std::optional<std::string> handle = segments.size() == 2 ? std::optional(segments[1]) : std::nullopt;
    return with_handle(fmt::format("{}:///host/{}", names.scheme, segments[0]), handle);
  }
  if (segments.size() == 1) {
    return make_error(
        fmt::format("{}/{} is incomplete: import from {}/<owner>/<package>", names.name, rest, names.name));
  }
  if (segments.size() >= 4) {
    return make_error(fmt::format("{}/{} has too many segments: {}/<owner>/<package>[/<handle>]", names.name, rest,
                                  names.name));
  }
  const std::string producer = fmt::format("korvel://{}/{}", segments[0], segments[1]);
  // Parsing checks the owner and package names. The resulting spec serves the dependency check
  // only; the URL is built from the segments.
  auto spec = package::KorvelSpecifier::parse(producer);
  if (!spec) return make_error(fmt::format("invalid producer in {}/{}: {}", names.name, rest, spec.error().message()));
  const std::optional<std::string> handle = segments.size() == 3 ? std::optional(segments[2]) : std::nullopt;
  std::string url = with_handle(fmt::format("{}:///pkg/{}/{}", names.scheme, segments[0], segments[1]), handle);
  // Passing true marks an import of handles rather than code, for which an entry under "requires"
  // is enough.
  if (auto allowed = enforce_declared_korvel_dep(*spec, referrer, true); !allowed) {
    return std::unexpected(allowed.error());
  }
  return url;
}

Status ScriptModuleLoader::enforce_import_allowed(std::string_view url) const {
  return import_allowed(options_.import_policy, registry_authority(options_.jsr.origin), url);
}

Status ScriptModuleLoader::enforce_declared_korvel_dep(const package::KorvelSpecifier& spec, std::string_view referrer,
                                                       bool consuming) const {
  auto importer = importer_package(referrer);
  // The rule binds packages only. It also lets an import pass when the package imports itself,
  // when there is no provider, or when the importer's manifest is not among the fetched packages.
  if (!importer) return {};
  if (spec.owner == importer->owner && spec.package == importer->package) return {};
  if (!options_.package_provider) return {};
  auto package = options_.package_provider->get_cached({importer->owner, importer->package}, importer->version);
  if (!package) return {};
  const auto names = [&](const std::vector<std::string>& entries) {
    for (const auto& dep : package::PackageManifest::korvel_requires(entries)) {
      if (dep.owner == spec.owner && dep.package == spec.package) return true;
    }
    return false;
  };
  if (names(package->manifest.dependencies)) return {};
  if (!consuming) {
    return make_error(fmt::format(
        "package {} imports undeclared korvel:// dependency {} — add it to the package manifest's \"dependencies\"",
        importer->package, spec.to_user_specifier()));
  }
  if (names(package->manifest.requires_)) return {};
  return make_error(fmt::format(
      "package {} consumes undeclared korvel:// package {} — add it to the package manifest's \"requires\" (or "
      "\"dependencies\" if you also import its code)",
      importer->package, spec.to_user_specifier()));
}

Result<js_runtime::LoadedModule> ScriptModuleLoader::load(std::string_view url, std::optional<std::string_view> referrer) {
  return wait_here<js_runtime::LoadedModule>(
      [&](js_runtime::PostToRuntime post, js_runtime::Answer<js_runtime::LoadedModule> done) {
        load_async(std::string(url), referrer ? std::optional<std::string>(*referrer) : std::nullopt, std::move(post),
                   std::move(done));
      });
}

void ScriptModuleLoader::load_async(std::string url, std::optional<std::string> referrer, js_runtime::PostToRuntime post,
                                    js_runtime::Answer<js_runtime::LoadedModule> done) {
  // This view points into `url`, so `url` may be moved away only after the last test of the
  // scheme, as in the load_web call.
  const std::string_view scheme = scheme_of(url);
  if (scheme == "file" || scheme == "http" || scheme == "https" || scheme == "node") {
    // The callback copies `url` and `done` because both are needed again when the provider
    // declines by returning false. It also holds `this`, so the loader must outlive the pending
    // load.
    const bool provided = options_.import_provider->load(url, post, [this, url, done](Result<std::string> text) {
      if (!text) return done(std::unexpected(std::move(text.error())));
      done(from_text(url, std::move(*text)));
    });
    if (provided) return;
    if (scheme == "file") return done(load_file(url));
    if (scheme == "node") {
      return done(make_error(js_runtime::node_not_handled_text(url)));
    }
    return load_web(std::move(url), post, std::move(done));
  }
  // Without npm services an npm URL goes on to load_now, which answers it with an error.
  if (scheme == "npm" && npm_) {
    return npm_->load_npm_async(url, post, [this, done](Result<NpmFile> file) {
      if (!file) return done(std::unexpected(std::move(file.error())));
      done(npm_module(*file));
    });
  }
  done(load_now(url, referrer));
}

// Answers the schemes that need no waiting on this path. The virtual modules are generated from
// the URL alone or with the producers' handles; the package schemes go through the provider.
Result<js_runtime::LoadedModule> ScriptModuleLoader::load_now(std::string_view url,
                                                              std::optional<std::string_view> referrer) {
  const std::string_view scheme = scheme_of(url);
  const auto answer = [&](std::string code) {
    return js_runtime::LoadedModule{std::string(url), js_runtime::ModuleKind::JavaScript, std::move(code), std::nullopt};
  };
  if (scheme == "npm") {
    // The npm services are not built yet; the URL resolves, but nothing can
    // install or serve the package.
    (void)referrer;
    return make_error(fmt::format("npm package {} was not resolved before loading", url),
                      Error("npm packages are not available yet"));
  }
  if (scheme == "korvel") {
    if (!options_.package_provider) {
      return make_error(fmt::format("korvel package import requires a package provider: {}", url));
    }
    return load_marker(url);
  }
  if (scheme == "korvel-params") {
    auto parsed = parse_url(url);
    if (!parsed || !parsed->encoded_path().starts_with('/')) {
      return make_error(fmt::format("invalid korvel:params url {}", url));
    }
    // "/a/b" gives {a, b}, and empty segments are skipped. No segments means an importer that is
    // not a package, two name the package, and other counts are an error.
    const std::vector<std::string> segments = [&] {
      std::vector<std::string> out;
      std::string_view path = parsed->encoded_path().substr(1);
      std::size_t start = 0;
      while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > start) out.emplace_back(path.substr(start, slash - start));
        start = slash + 1;
      }
      return out;
    }();
    if (segments.empty()) return answer(params_module_text(std::nullopt));
    if (segments.size() == 2) {
      return answer(params_module_text(fmt::format("korvel://{}/{}", segments[0], segments[1])));
    }
    return make_error(fmt::format("invalid korvel:params url {}", url));
  }
  if (scheme == "korvel-core") {
    auto creator = package::creator_json_from_path(url);
    if (!creator) return make_error(fmt::format("invalid korvel:core url {}", url));
    return answer(core_module_text(*creator));
  }
  if (scheme == "korvel-widgets") {
    auto parsed = parse_url(url);
    // This fixed path is tested first because it names no creator, and reading one from it is not
    // what is wanted.
    if (parsed && parsed->encoded_path() == "/jsx-runtime") return answer(std::string(jsx_runtime_text()));
    auto creator = package::creator_json_from_path(url);
    if (!creator) return make_error(fmt::format("invalid korvel:widgets url {}", url));
    return answer(widgets_module_text(*creator));
  }
  if (scheme == "korvel-state" || scheme == "korvel-events" || scheme == "korvel-procedures") {
    // The two callbacks let a consumer module look up a producer's handles. Fetching goes through
    // resolve_package_for_stub, which records no import. `extract` is set only when there is a
    // transpiler to parse with, and without a provider the consumer text gets a null pointer
    // instead of this struct.
    ProducerFetch fetch;
    if (options_.package_provider) {
      fetch.fetch = [provider = options_.package_provider](const package::PackageKey& key) {
        return provider->resolve_package_for_stub(key);
      };
      if (options_.transpiler) {
        fetch.extract = [parser = options_.transpiler](std::string_view module_url, std::string_view source) {
          return extract_interop_handles(*parser, module_url, source);
        };
      }
    }
    auto text = consumer_module_text(url, options_.producer_handles.get(), fetch.fetch ? &fetch : nullptr);
    if (!text) return std::unexpected(std::move(text.error()));
    return answer(std::move(*text));
  }
  if (scheme == "korvel-pkg") {
    if (!options_.package_provider) {
      return make_error(fmt::format("korvel package module requires a package provider: {}", url));
    }
    return load_canonical(url);
  }
  return make_error(fmt::format("unsupported module scheme {}: {}", scheme, url));
}

Result<js_runtime::LoadedModule> ScriptModuleLoader::load_file(std::string_view url) {
  auto path = file_url_to_path(url);
  if (!path) return std::unexpected(path.error());
  auto read = read_file_if_exists(*path);
  // A failed read and a missing file arrive differently, as an error and as an empty optional.
  // Both end in the same message with their own cause.
  if (!read || !*read) {
    const std::string cause = read ? error_from_errno(ENOENT).message() : read.error().message();
    return make_error(fmt::format("failed to read module {}: {}", display_path(*path), cause));
  }
  // As in npm_module, an empty facade means the file is not served as CommonJS and its text goes
  // on to from_text.
  if (may_be_commonjs(*path)) {
    auto facade = commonjs_facade(KorvelModuleExportAnalyzer(options_.transpiler), url, *path, **read);
    if (!facade) return std::unexpected(facade.error());
    if (*facade) return js_runtime::LoadedModule{std::string(url), js_runtime::ModuleKind::JavaScript, std::move(**facade), std::nullopt};
  }
  return from_text(url, std::move(**read));
}

void ScriptModuleLoader::load_web(std::string url, const js_runtime::PostToRuntime& post,
                                  js_runtime::Answer<js_runtime::LoadedModule> done) {
  if (!options_.allow_https) return done(make_error(fmt::format("https imports are disabled: {}", url)));
  // A package's code is pinned by its registry integrity; a web module it
  // pulls in must be pinned as well, or the package could change under
  // the user's consent.
  std::optional<std::string> pin = integrity_pin(url);
  // Both this refusal and the one above come before a request is made.
  if (options_.web_imports_need_pin && !pin) {
    return done(make_error(fmt::format("web import {} of a package needs an integrity pin: append "
                                       "#sha256-<hex digest of the module> to the URL",
                                       url)));
  }
  // The fetch's callback does nothing but post. The pin check, the transpiling and the writes to
  // the source maps run in the posted work, on the runtime's thread, so the maps need no lock.
  fetch_text_async(url, hop_check(), [this, url, pin, post, done](FetchResult fetched) mutable {
    post([this, url = std::move(url), pin = std::move(pin), done = std::move(done),
          fetched = std::move(fetched)]() mutable {
      if (!fetched) return done(std::unexpected(std::move(fetched.error().error)));
      if (pin) {
        // The digest covers the module as downloaded, before transpiling, so a pin for a
        // TypeScript module is the hash of its source.
        const std::string got = sha256_hex(*fetched);
        if (got != *pin) {
          return done(make_error(
              fmt::format("integrity mismatch for {}: expected sha256-{}, got sha256-{}", url, *pin, got)));
        }
      }
      done(from_text(url, std::move(*fetched)));
    });
  });
}

Result<js_runtime::LoadedModule> ScriptModuleLoader::from_text(std::string_view url, std::string text) {
  const js_runtime::ModuleKind kind = media_type_of(url) == MediaType::Json ? js_runtime::ModuleKind::Json : js_runtime::ModuleKind::JavaScript;
  auto output = transpile(url, text);
  if (!output) return std::unexpected(output.error());
  if (output->source_map) {
    source_maps_.insert_or_assign(std::string(url), *output->source_map);
    // A map parsed from an earlier load of this URL would give positions of the old text, so it is
    // dropped and parsed anew when next needed.
    if (auto stale = parsed_maps_.find(url); stale != parsed_maps_.end()) parsed_maps_.erase(stale);
  }
  return js_runtime::LoadedModule{std::string(url), kind, std::move(output->code), std::move(output->source_map)};
}

Result<TranspileOutput> ScriptModuleLoader::transpile(std::string_view url, std::string_view text) {
  // Text that needs no transpiling comes back as a copy without a source map, so a runtime without
  // a transpiler can still load plain JavaScript.
  if (!needs_transpile(media_type_of(url))) return TranspileOutput{std::string(text), std::nullopt};
  if (!options_.transpiler) {
    return make_error(fmt::format("{} needs transpiling, and this runtime has no TypeScript transpiler", url));
  }
  return options_.transpiler->transpile(url, text);
}

Result<js_runtime::LoadedModule> ScriptModuleLoader::load_marker(std::string_view url) {
  auto spec = package::from_marker_url(url);
  if (!spec) return make_error(fmt::format("invalid korvel marker {}", url));
  auto package = options_.package_provider->resolve_package(spec->package_key(), spec->referrer);
  if (!package) {
    Error error = std::move(package.error());
    // An error that already has a detail keeps it; otherwise the detail names the package that
    // could not be had, in a form callers can read without parsing the message.
    if (error.detail() == nullptr) {
      error = std::move(error).with_detail(std::make_shared<js_runtime::UnavailablePackage>(
          fmt::format("korvel://{}/{}", spec->owner, spec->package)));
    }
    return std::unexpected(std::move(error));
  }
  const package::ResolvedPackage& resolved = **package;
  // The rule applies between owners only: with a/y not importable, package a/x may still import it
  // and b/z may not. An import without a package referrer passes too.
  if (!resolved.manifest.importable && spec->referrer && spec->referrer->owner != spec->owner) {
    return make_error(fmt::format(
        "package {}/{} is not importable: it declares \"importable\": false, so {}/{} may not `import` it — "
        "consume it via the package's `requires` + its events/types instead",
        spec->owner, spec->package, spec->referrer->owner, spec->referrer->name));
  }
  auto module = resolved.resolve_module(spec->subpath);
  if (!module) return std::unexpected(module.error());
  // The module is answered under a URL other than the one asked for. It fixes the version and
  // takes the subpath from the module found, and imports written in that module then have it as
  // referrer, which is how importer_package recognises them.
  std::string canonical = package::canonical_url(spec->package_key(), resolved.version, (*module)->subpath);
  return serve_package_module(resolved, **module, std::move(canonical));
}

Result<js_runtime::LoadedModule> ScriptModuleLoader::load_canonical(std::string_view url) {
  auto coords = package::parse_canonical(url);
  if (!coords) return make_error(fmt::format("invalid canonical package url {}", url));
  // This looks up the exact version and fetches nothing, so the package must have been resolved
  // before, as load_marker does.
  auto package = options_.package_provider->get_cached({coords->owner, coords->package}, coords->version);
  if (!package) {
    return make_error(
        fmt::format("package {} @{} was not fetched before {}", coords->package, coords->version, url));
  }
  const package::PackageModule* module = package->module_at(coords->subpath);
  if (!module) return make_error(fmt::format("package {} has no module {}", coords->package, coords->subpath));
  return serve_package_module(*package, *module, std::string(url));
}

Result<js_runtime::LoadedModule> ScriptModuleLoader::serve_package_module(const package::ResolvedPackage& package,
                                                                          const package::PackageModule& module,
                                                                          std::string canonical) {
  // Asking without a subpath gives the entry module. In a package without one, no module counts as
  // the entry, and serve_text then leaves the text as stored.
  auto entry = package.resolve_module(std::nullopt);
  const bool is_entry = entry && (*entry)->subpath == module.subpath;
  std::optional<std::string> served;
  if (options_.transpiler) {
    served = serve_text(*options_.package_provider, *options_.transpiler, package.key(), canonical, module.text,
                        is_entry);
  }
  // The transpiler gets a view, so `served` has to stay alive until this call returns.
  auto output = transpile(canonical, served ? std::string_view(*served) : std::string_view(module.text));
  if (!output) {
    return make_error(fmt::format("failed transpiling {}: {}", canonical, output.error().message()));
  }
  // The map goes with the module: its errors and its debugger name the line
  // of the package's own TypeScript (a blanked export keeps every position).
  const js_runtime::ModuleKind kind = module.subpath.ends_with(".json") ? js_runtime::ModuleKind::Json : js_runtime::ModuleKind::JavaScript;
  if (output->source_map) {
    source_maps_.insert_or_assign(canonical, *output->source_map);
    if (auto stale = parsed_maps_.find(canonical); stale != parsed_maps_.end()) parsed_maps_.erase(stale);
  }
  return js_runtime::LoadedModule{std::move(canonical), kind, std::move(output->code), std::move(output->source_map)};
}

std::optional<js_runtime::SourcePosition> ScriptModuleLoader::original_position(std::string_view url, std::uint32_t line,
                                                                    std::uint32_t column) const {
  // A URL has one of three states in parsed_maps_: absent until first asked for, an empty optional
  // when its map did not parse, or the parsed map. Keeping the failure avoids parsing the same bad
  // text for every position.
  auto parsed = parsed_maps_.find(url);
  if (parsed == parsed_maps_.end()) {
    auto text = source_maps_.find(url);
    // A module without a source map is not recorded in parsed_maps_, so a map stored by a later
    // load is found.
    if (text == source_maps_.end()) return std::nullopt;
    auto map = js_runtime::SourceMap::parse(text->second);
    parsed = parsed_maps_.emplace(std::string(url), map ? std::optional(std::move(*map)) : std::nullopt).first;
  }
  if (!parsed->second) return std::nullopt;
  return parsed->second->original_position(line, column);
}

std::optional<std::string> ScriptModuleLoader::get_source_map(std::string_view url) const {
  auto it = source_maps_.find(url);
  if (it == source_maps_.end()) return std::nullopt;
  return it->second;
}

}  // namespace korvel::script::modules
