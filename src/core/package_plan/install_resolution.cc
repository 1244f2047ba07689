/*
 * Works out what installing a registry package would bring in and whether it may go ahead.
 * resolve_install_closure fetches the package, unions the permissions of its dependency closure,
 * then lets resolve_required_closure walk the packages it requires, planning a version for each
 * against the installed requirers' ranges. Dependencies come with resolved versions and merge into
 * the permissions of the package using them; requires become separate roots with permissions of
 * their own. A registry failure or refusal ends the work early with its reason in the result. All
 * lookups share one Answers cache.
 */
#include "core/package_plan/install_closure.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "base/unicode_space.h"
#include "cloud/registry/package_api_client.h"
#include "script/package/manifest.h"
#include "script/package/semver.h"

namespace korvel::package_plan {
namespace {

namespace asio = boost::asio;
using cloud::api::CloudResult;
using cloud::registry::ResolvedPackageWire;
using script::package::PackageManifest;
using script::package::Version;
using script::package::VersionReq;

using Answer = CloudResult<ResolvedPackageWire>;

std::string specifier_of(const ResolvedPackageWire& package) {
  return fmt::format("korvel://{}/{}", package.owner_nickname, package.name);
}

// Drops the parse error. Callers that need its text, as closure_permission_union does, parse the
// manifest themselves.
std::optional<PackageManifest> manifest_of(const ResolvedPackageWire& package) {
  auto manifest = PackageManifest::from_json(package.manifest);
  if (!manifest) return std::nullopt;
  return std::move(*manifest);
}

// ("owner", "name") of "korvel://owner/name", split at the last "/".
std::optional<std::pair<std::string, std::string>> split_specifier(std::string_view text) {
  constexpr std::string_view prefix = "korvel://";
  if (!text.starts_with(prefix)) return std::nullopt;
  text.remove_prefix(prefix.size());
  const auto slash = text.rfind('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == text.size()) return std::nullopt;
  return std::pair{std::string(text.substr(0, slash)), std::string(text.substr(slash + 1))};
}

std::string name_after_slash(std::string_view specifier) {
  const auto slash = specifier.rfind('/');
  return std::string(slash == std::string_view::npos ? specifier : specifier.substr(slash + 1));
}

// A missing range and a blank one both mean that any version will do.
bool asks_something(const std::optional<std::string>& range) {
  return range && !trim_unicode_space(*range).empty();
}

std::string unresolved_dependency_text(std::string_view dependency, std::string_view user) {
  return fmt::format("{} (used by {}) could not be resolved — permissions unknown", dependency, user);
}

std::string unresolved_required_text(std::string_view name, std::string_view requirer) {
  return fmt::format("{} (required by {}) could not be resolved — permissions unknown", name, requirer);
}

// One resolution's registry answers, asked once each: the walk and the
// permission unions meet the same packages again and again.
class Answers {
 public:
  explicit Answers(InstallRegistry registry) : registry_(std::move(registry)) {}

  // The lock is released before the co_await, so a slow request never blocks other lookups and no
  // mutex is held across a suspension. Two overlapping calls for one key may therefore both reach
  // the registry; emplace then keeps the first answer stored.
  asio::awaitable<Answer> resolve(std::string owner, std::string name, std::optional<std::string> version) {
    // Built from copies, because owner, name and version are moved into the request below. An
    // empty version text stands for the latest.
    auto key = std::make_tuple(owner, name, version.value_or(""));
    {
      std::lock_guard hold(mutex_);
      if (auto found = resolved_.find(key); found != resolved_.end()) co_return found->second;
    }
    Answer answer = co_await registry_.resolve(std::move(owner), std::move(name), std::move(version));
    std::lock_guard hold(mutex_);
    // Errors are stored too, so a package that failed once keeps failing for the rest of this
    // resolution instead of giving mixed results.
    resolved_.emplace(key, answer);
    if (answer) {
      // A request for the latest that returns 1.4.0 is also stored under "1.4.0", so a later
      // request for that exact version needs no second call.
      resolved_.emplace(std::make_tuple(std::get<0>(key), std::get<1>(key), answer->version), answer);
    }
    co_return answer;
  }

  InstallRegistry registry() const { return registry_; }

 private:
  InstallRegistry registry_;
  std::mutex mutex_;
  std::map<std::tuple<std::string, std::string, std::string>, Answer> resolved_;
};

// A registry whose resolves go through `answers`.
InstallRegistry remembering(const std::shared_ptr<Answers>& answers) {
  // Starts from a copy so that list_versions stays as it was; just `resolve` is replaced. The
  // lambda shares ownership of the cache, which lives as long as a copy of this registry does.
  InstallRegistry out = answers->registry();
  out.resolve = [answers](std::string owner, std::string name, std::optional<std::string> version) {
    return answers->resolve(std::move(owner), std::move(name), std::move(version));
  };
  return out;
}

// Why a package can't be planned. resolve_required_closure maps each kind to the field of
// RequiredClosure with the same meaning.
struct Refused {
  enum Kind { Conflict, Refusal, Unresolved, CannotRun } kind;
  std::string text;
};

// The RequiredRoot of a resolved package, or why it may not be planned.
asio::awaitable<std::variant<RequiredRoot, Refused>> required_root_from(const InstallRegistry& registry,
                                                                         const ResolvedPackageWire& package,
                                                                         bool already_installed, bool upgrade,
                                                                         const Version& running) {
  // The union is checked before the root is built. An unresolved dependency comes first, since the
  // permissions gathered without it are incomplete and must not be offered for consent.
  PermissionUnion merged = co_await closure_permission_union(registry, package);
  if (merged.unresolved) co_return Refused{Refused::Unresolved, unresolved_dependency_text(*merged.unresolved, package.name)};
  if (merged.cannot_run) co_return Refused{Refused::CannotRun, std::move(*merged.cannot_run)};
  if (auto refusal = merged.floor.refusal(running)) co_return Refused{Refused::Refusal, std::move(*refusal)};
  co_return RequiredRoot{specifier_of(package), package.name,   package.version, std::move(merged.permissions),
                         manifest_params(package), already_installed, upgrade};
}

struct Planned {
  RequiredRoot root;
  ResolvedPackageWire package;  // whose own requires are walked next
};
using Step = std::variant<std::monostate, Planned, Refused>;

// One step of the walk: the package O/N planned against `ranges`; nothing
// when the registry cannot answer for it.
asio::awaitable<Step> plan_required_root(const InstallRegistry& registry, const std::vector<LockedPackage>& lock,
                                         const std::string& owner, const std::string& name,
                                         const std::vector<RequirerRange>& ranges, const Version& running) {
  // The lock is matched by the whole specifier, so a package of the same name from another owner
  // does not count as installed.
  const std::string specifier = fmt::format("korvel://{}/{}", owner, name);
  const auto entry = std::find_if(lock.begin(), lock.end(), [&](const LockedPackage& p) { return p.specifier == specifier; });
  const LockedPackage* locked = entry == lock.end() ? nullptr : &*entry;

  std::optional<std::string> installed;
  // The version in place is the last resolved one. A pinned entry that has none yet is looked up
  // by its pin; if that fails, `installed` stays empty and the package is planned like one without
  // a known version.
  if (locked && locked->last_resolved_version) {
    installed = locked->last_resolved_version;
  } else if (locked) {
    if (const auto* pin = std::get_if<UpdatePinned>(&locked->mode)) {
      auto answer = co_await registry.resolve(owner, name, pin->version);
      if (answer) installed = answer->version;
    }
  }
  auto to_step = [](std::variant<RequiredRoot, Refused> v, ResolvedPackageWire package) -> Step {
    if (auto* refused = std::get_if<Refused>(&v)) return std::move(*refused);
    return Planned{std::move(std::get<RequiredRoot>(v)), std::move(package)};
  };
  if (installed) {
    // An installed version that meets each range is kept even when a newer one exists, so an
    // install does not move other packages without need. A version that does not parse falls
    // through to the search below.
    if (auto version = Version::parse(*installed); version && satisfies_all(*version, ranges)) {
      auto answer = co_await registry.resolve(owner, name, *installed);
      if (!answer) co_return Step{};
      auto root = co_await required_root_from(registry, *answer, true, false, running);
      co_return to_step(std::move(root), std::move(*answer));
    }
  }
  // The latest version is fetched for its package_id, which list_versions needs; it is not
  // necessarily the version chosen.
  auto latest = co_await registry.resolve(owner, name, std::nullopt);
  if (!latest) co_return Step{};
  auto listed = co_await registry.list_versions(latest->package_id);
  if (!listed) co_return Step{};
  std::optional<Version> best;
  // Takes the highest usable version, whatever the order of the list. With 1.9.0, 2.1.0 and a
  // yanked 2.2.0 against ">=2.0.0", the result is 2.1.0.
  for (const auto& item : *listed) {
    if (item.yanked || item.deleted) continue;
    auto version = Version::parse(item.version);
    if (!version || !satisfies_all(*version, ranges)) continue;
    if (!best || *version > *best) best = std::move(*version);
  }
  if (!best) co_return Refused{Refused::Conflict, conflict_text(name, ranges)};
  auto chosen = co_await registry.resolve(owner, name, best->to_string());
  if (!chosen) co_return Step{};
  // already_installed is false because the version is a different one or new; `upgrade` is true
  // when the lock has an entry, which lets plan_install_lock move its pin.
  auto root = co_await required_root_from(registry, *chosen, false, locked != nullptr, running);
  co_return to_step(std::move(root), std::move(*chosen));
}

// What each installed registry package requires, in lock order. The
// requests go out together; their answers are read in lock order. The
// package being installed is left out: its installed version is the one
// being replaced, and its old ranges must not conflict with its new ones.
asio::awaitable<std::map<std::pair<std::string, std::string>, std::vector<RequirerRange>>> installed_requirers(
    const InstallRegistry& registry, const std::vector<LockedPackage>& lock, std::string_view installing) {
  std::map<std::pair<std::string, std::string>, std::vector<RequirerRange>> requirers;
  // Links an answer back to its lock entry. Entries may be skipped, so positions differ: if entry
  // 1 of three is skipped, answers[1] belongs to lock[2].
  struct Asked {
    std::size_t entry;
  };
  std::vector<Asked> asked;
  auto executor = co_await asio::this_coro::executor;
  using Op = decltype(asio::co_spawn(executor, std::declval<asio::awaitable<Answer>>(), asio::deferred));
  std::vector<Op> ops;
  for (std::size_t i = 0; i < lock.size(); ++i) {
    auto parts = split_specifier(lock[i].specifier);
    if (!parts || lock[i].specifier == installing) continue;
    std::optional<std::string> version;
    // A pinned entry is asked at its pin, others at the latest version. The enabled flag is not
    // looked at, so disabled packages constrain the plan too.
    if (const auto* pin = std::get_if<UpdatePinned>(&lock[i].mode)) version = pin->version;
    ops.push_back(asio::co_spawn(executor, registry.resolve(parts->first, parts->second, version), asio::deferred));
    asked.push_back({i});
  }
  // With nothing to ask there is no group to wait for.
  if (ops.empty()) co_return requirers;
  // The operations are deferred and start here, together. wait_for_all lets each one finish, so a
  // failure does not cancel the others.
  auto [order, failures, answers] = co_await asio::experimental::make_parallel_group(std::move(ops))
                                        .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  (void)order;
  for (std::size_t k = 0; k < asked.size(); ++k) {
    // An entry whose request threw, got an error or returned an unreadable manifest adds no
    // ranges, and the install can still go on.
    if (failures[k] || !answers[k]) continue;
    auto manifest = manifest_of(*answers[k]);
    if (!manifest) continue;
    for (const auto& dep : PackageManifest::korvel_requires(manifest->requires_)) {
      requirers[{dep.owner, dep.package}].push_back({name_after_slash(lock[asked[k].entry].specifier), dep.range});
    }
  }
  co_return requirers;
}

}  // namespace

// Both lambdas capture the client by value, so the registry does not depend on the lifetime of the
// reference passed in.
InstallRegistry install_registry(const cloud::registry::PackageApiClient& client) {
  InstallRegistry registry;
  registry.resolve = [client](std::string owner, std::string name, std::optional<std::string> version) {
    return client.resolve_package(std::move(owner), std::move(name), std::move(version));
  };
  registry.list_versions = [client](boost::uuids::uuid id) { return client.list_versions(id); };
  return registry;
}

// An unreadable manifest gives no edges here. It does not slip through, because
// closure_permission_union has by then reported the same manifest as one that can't run.
std::vector<RequiresEdge> manifest_requires(const ResolvedPackageWire& package) {
  std::vector<RequiresEdge> edges;
  auto manifest = manifest_of(package);
  if (!manifest) return edges;
  for (auto& dep : PackageManifest::korvel_requires(manifest->requires_)) {
    edges.push_back({std::move(dep.owner), std::move(dep.package), std::move(dep.range)});
  }
  return edges;
}

std::vector<script::package::PackageParameter> manifest_params(const ResolvedPackageWire& package) {
  auto manifest = manifest_of(package);
  if (!manifest) return {};
  return std::move(manifest->params);
}

// A range that does not parse rejects every version instead of being ignored, so it ends in a
// conflict. With ranges ">=1.2.0" and none, 1.4.0 passes and 1.1.0 fails; an empty list accepts
// anything.
bool satisfies_all(const Version& version, const std::vector<RequirerRange>& ranges) {
  for (const auto& r : ranges) {
    if (!asks_something(r.range)) continue;
    auto req = VersionReq::parse(trim_unicode_space(*r.range));
    if (!req || !req->matches(version)) return false;
  }
  return true;
}

// Requirers without a range are left out, as they can't cause the conflict. If A asks for
// ">=2.0.0" of lib and B for "<2.0.0", the text is "A needs lib >=2.0.0 but B needs lib <2.0.0".
std::string conflict_text(std::string_view name, const std::vector<RequirerRange>& ranges) {
  std::vector<const RequirerRange*> asking;
  for (const auto& r : ranges) {
    if (asks_something(r.range)) asking.push_back(&r);
  }
  if (asking.empty()) return fmt::format("no published version of {} satisfies every requirer", name);
  if (asking.size() == 1) {
    return fmt::format("no published version of {} satisfies {} (required by {})", name, *asking[0]->range,
                       asking[0]->requirer);
  }
  return fmt::format("{} needs {} {} but {} needs {} {}", asking.front()->requirer, name, *asking.front()->range,
                     asking.back()->requirer, name, *asking.back()->range);
}

// Walks `dependencies` depth first with an explicit stack, starting from the package itself. The
// walk goes on after a problem, and `unresolved` and `cannot_run` each keep the first one met.
// Both parameters are taken by value because the coroutine uses them across suspensions.
asio::awaitable<PermissionUnion> closure_permission_union(InstallRegistry registry, ResolvedPackageWire package) {
  PermissionUnion out;
  std::set<std::tuple<std::string, std::string, std::string>> visited;
  auto absorb = [&out](const ResolvedPackageWire& p) {
    auto manifest = PackageManifest::from_json(p.manifest);
    if (!manifest) {
      // The session refuses what it cannot read the permissions of.
      if (!out.cannot_run) {
        out.cannot_run = fmt::format("The manifest of {} v{} can't be read: {}", p.name, p.version,
                                     manifest.error().message());
      }
      return;
    }
    // The session refuses a package whose entry lies outside it, too.
    if (const auto outside = manifest->entry ? script::package::entry_outside_problem(*manifest->entry) : std::nullopt;
        outside && !out.cannot_run) {
      out.cannot_run = fmt::format("{} v{}: {}", p.name, p.version, *outside);
    }
    out.permissions.merge(manifest->permissions);
    // Collects the minimum version each package asks for; callers compare the result with the
    // running version through refusal().
    out.floor.fold(p.name, manifest->min_korvel_version);
  };
  struct Pending {
    std::string owner, name, version, user;
  };
  std::vector<Pending> stack;
  auto push_dependencies = [&stack](const ResolvedPackageWire& p) {
    // The name of the using package travels with each entry, while the version is the exact one
    // the registry resolved, so no range is evaluated in this walk.
    for (const auto& dep : p.dependencies) stack.push_back({dep.owner_nickname, dep.name, dep.resolved_version, p.name});
  };
  visited.emplace(package.owner_nickname, package.name, package.version);
  absorb(package);
  push_dependencies(package);
  while (!stack.empty()) {
    Pending next = std::move(stack.back());
    stack.pop_back();
    // The version is part of the key: lib 1.0.0 and lib 2.0.0 are both visited and both add their
    // permissions, while a dependency loop stops at its second visit.
    if (!visited.emplace(next.owner, next.name, next.version).second) continue;
    auto answer = co_await registry.resolve(next.owner, next.name, next.version);
    if (!answer) {
      if (!out.unresolved) out.unresolved = next.name;
      continue;
    }
    absorb(*answer);
    push_dependencies(*answer);
  }
  co_return out;
}

// Plans the required packages from a stack of (requirer, edge) pairs, adding each planned
// package's own requires as it goes. It stops at the first package that can't be planned;
// `required` may then already hold earlier roots, so the caller must look at the failure fields
// before using it.
asio::awaitable<RequiredClosure> resolve_required_closure(InstallRegistry registry, ResolvedPackageWire package,
                                                          std::vector<LockedPackage> lock, Version running) {
  RequiredClosure out;
  std::vector<std::pair<std::string, RequiresEdge>> pending;
  for (auto& edge : manifest_requires(package)) pending.emplace_back(package.name, std::move(edge));
  // Nothing to plan: what the installed packages ask for cannot matter.
  if (pending.empty()) co_return out;

  auto requirers = co_await installed_requirers(registry, lock, specifier_of(package));
  // The package being installed counts as planned from the start, so a requirement pointing back
  // at it gives a note and not a second root.
  std::set<std::pair<std::string, std::string>> planned{{package.owner_nickname, package.name}};
  while (!pending.empty()) {
    auto [requirer, edge] = std::move(pending.back());
    pending.pop_back();
    const std::pair key{edge.owner, edge.name};
    // The range joins those of the installed packages before planning, so the version chosen below
    // has to suit both.
    requirers[key].push_back({requirer, edge.range});
    if (planned.contains(key)) {
      auto note = fmt::format("{} requires {} — a requires cycle (already in the set; not re-walked)", requirer,
                              edge.name);
      // The same requirer can reach this point with the same edge more than once; the note is kept
      // just once.
      if (std::find(out.notes.begin(), out.notes.end(), note) == out.notes.end()) out.notes.push_back(std::move(note));
      continue;
    }
    // Marked before its own requires are pushed, which is what ends the walk when A requires B and
    // B requires A.
    planned.insert(key);
    auto step = co_await plan_required_root(registry, lock, edge.owner, edge.name, requirers[key], running);
    if (std::holds_alternative<std::monostate>(step)) {
      out.unresolved = unresolved_required_text(edge.name, requirer);
      co_return out;
    }
    if (auto* refused = std::get_if<Refused>(&step)) {
      switch (refused->kind) {
        case Refused::Conflict: out.conflict = std::move(refused->text); break;
        case Refused::Refusal: out.refusal = std::move(refused->text); break;
        case Refused::Unresolved: out.unresolved = std::move(refused->text); break;
        case Refused::CannotRun: out.cannot_run = std::move(refused->text); break;
      }
      co_return out;
    }
    auto& planned_step = std::get<Planned>(step);
    // Uses the manifest of the version just chosen, since another version may require different
    // packages. This comes before the root is moved out, while planned_step is still whole.
    for (auto& next : manifest_requires(planned_step.package)) {
      pending.emplace_back(planned_step.package.name, std::move(next));
    }
    out.required.push_back(std::move(planned_step.root));
  }
  co_return out;
}

// A failed lookup of the package itself is returned as an error; later problems come back inside
// an InstallResolution, so the caller still has the name, version and parameters to show.
asio::awaitable<CloudResult<InstallResolution>> resolve_install_closure(InstallRegistry registry, std::string owner,
                                                                        std::string name,
                                                                        std::vector<LockedPackage> lock,
                                                                        Version running) {
  auto answers = std::make_shared<Answers>(std::move(registry));
  InstallRegistry remembered = remembering(answers);
  auto answer = co_await remembered.resolve(owner, name, std::nullopt);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  InstallResolution out;
  // Owner and name are taken from the registry's answer and not from the arguments, so the lock
  // gets the registry's spelling.
  out.specifier = specifier_of(*answer);
  out.owner = answer->owner_nickname;
  out.name = answer->name;
  out.version = answer->version;
  out.params = manifest_params(*answer);
  PermissionUnion merged = co_await closure_permission_union(remembered, *answer);
  out.permissions = std::move(merged.permissions);
  // Each of these three checks returns before the required packages are walked, so at most one
  // kind of failure is set and grant_install has a single cause to report.
  if (merged.unresolved) {
    out.unresolved = unresolved_dependency_text(*merged.unresolved, answer->name);
    co_return out;
  }
  if (merged.cannot_run) {
    out.cannot_run = std::move(merged.cannot_run);
    co_return out;
  }
  if (auto refusal = merged.floor.refusal(running)) {
    out.refusal = std::move(*refusal);
    co_return out;
  }
  // Gets the caching registry as well, so packages already met in the permission union are not
  // requested again.
  RequiredClosure closure = co_await resolve_required_closure(remembered, *answer, std::move(lock), running);
  out.required = std::move(closure.required);
  out.notes = std::move(closure.notes);
  out.conflict = std::move(closure.conflict);
  out.refusal = std::move(closure.refusal);
  out.unresolved = std::move(closure.unresolved);
  out.cannot_run = std::move(closure.cannot_run);
  co_return out;
}

}  // namespace korvel::package_plan
