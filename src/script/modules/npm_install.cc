// Installing one npm requirement: resolving it and everything it needs
// into a new snapshot (package documents fetched at once where they do not
// depend on each other), then fetching the archives of the packages this
// system runs, a few at a time. Installs of one runtime run one after
// another.

#include <set>

#include <fmt/format.h>

#include "script/modules/npm_registry.h"
#include "script/modules/npm_services.h"

namespace korvel::script::modules {

using js_runtime::Answer;
using js_runtime::PostToRuntime;

struct KorvelNpmServices::Resolve : std::enable_shared_from_this<KorvelNpmServices::Resolve> {
  enum class Kind { Top, Normal, Optional, Peer };
  struct Task {
    std::string name;
    std::string range;
    std::optional<NpmPackageId> parent;
    Kind kind = Kind::Normal;
  };

  KorvelNpmServices* services = nullptr;
  PostToRuntime post;
  NpmSnapshot snapshot;
  std::string requirement;
  std::function<void(Result<NpmSnapshot>)> done;
  int pending = 0;
  bool finished = false;

  void fail(std::string message) {
    if (finished) return;
    finished = true;
    done(make_error(std::move(message)));
  }
  void settle() {
    if (finished || pending != 0) return;
    finished = true;
    done(std::move(snapshot));
  }

  // The installed package of that name the range admits, the highest one.
  std::optional<NpmPackageId> present(const std::string& name, const std::string& range) const {
    auto wanted = package::NpmRange::parse(range);
    if (!wanted) return std::nullopt;
    std::optional<NpmPackageId> best;
    std::optional<package::Version> best_version;
    for (auto it = snapshot.packages.lower_bound({name, ""}); it != snapshot.packages.end() && it->first.name == name; ++it) {
      auto version = package::Version::parse(it->first.version);
      if (!version || !wanted->matches(*version)) continue;
      if (!best_version || package::compare_precedence(*version, *best_version) > 0) {
        best = it->first;
        best_version = *version;
      }
    }
    return best;
  }

  void add(Task task) {
    // Names from a package document become folder names.
    if (!valid_npm_name(task.name)) return refuse(task, fmt::format("{} is no npm package name", task.name));
    if (task.kind != Kind::Top) {
      if (auto existing = present(task.name, task.range)) return link(task, *existing);
      if (task.kind == Kind::Peer && task.range.empty()) return;
    }
    ++pending;
    const std::string range = task.range;
    services->packument(
        task.name, [range](const NpmPackument& doc) { return choose_version(doc, range).has_value(); },
        task.kind == Kind::Optional, post,
        [self = shared_from_this(), task](Result<std::shared_ptr<const NpmPackument>> doc) {
          // Held until the dependencies it finds are counted in.
          self->found(task, std::move(doc));
          --self->pending;
          self->settle();
        });
  }

  void link(const Task& task, const NpmPackageId& id) {
    if (task.kind == Kind::Top) {
      snapshot.requirements[requirement] = id;
    } else if (task.parent) {
      snapshot.packages[*task.parent].dependencies[task.name] = id;
    }
  }

  void refuse(const Task& task, std::string_view cause) {
    if (task.kind == Kind::Optional) return;
    if (task.kind == Kind::Top) return fail(fmt::format("failed resolving npm package {}: {}", requirement, cause));
    fail(fmt::format("failed resolving npm dependencies for {}: {}@{} (needed by {}): {}", requirement, task.name,
                     task.range, task.parent ? task.parent->text() : std::string("?"), cause));
  }

  void found(const Task& task, Result<std::shared_ptr<const NpmPackument>> doc) {
    if (finished) return;
    if (!doc) return refuse(task, doc.error().full());
    if (task.kind != Kind::Top) {
      // Another branch may have brought in a version that fits meanwhile.
      if (auto existing = present(task.name, task.range)) return link(task, *existing);
    }
    auto version = choose_version(**doc, task.range);
    if (!version) return refuse(task, fmt::format("no version of {} satisfies {}", task.name, task.range));
    const NpmVersionRecord& record = (*doc)->versions.at(*version);
    const bool on_system = runs_on(record, services->settings_.os, services->settings_.cpu);
    if (!on_system && task.kind == Kind::Optional) return;
    const NpmPackageId id{task.name, *version};
    link(task, id);
    if (snapshot.packages.contains(id)) return;
    snapshot.packages[id] = NpmSnapshot::Package{{}, record.dist, on_system};
    for (const auto& [name, range] : record.dependencies) {
      if (!record.optional_dependencies.contains(name)) add({name, range, id, Kind::Normal});
    }
    for (const auto& [name, range] : record.optional_dependencies) add({name, range, id, Kind::Optional});
    for (const auto& [name, range] : record.peer_dependencies) {
      const bool optional = std::find(record.optional_peers.begin(), record.optional_peers.end(), name) !=
                            record.optional_peers.end();
      if (optional) {
        if (auto existing = present(name, range)) snapshot.packages[id].dependencies[name] = *existing;
        continue;
      }
      add({name, range, id, Kind::Peer});
    }
  }
};

std::vector<NpmPackageId> KorvelNpmServices::closure(const NpmPackageId& root) const {
  std::vector<NpmPackageId> out{root};
  std::set<NpmPackageId> seen{root};
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto record = snapshot_.packages.find(out[i]);
    if (record == snapshot_.packages.end()) continue;
    for (const auto& [name, id] : record->second.dependencies) {
      if (seen.insert(id).second) out.push_back(id);
    }
  }
  return out;
}

void KorvelNpmServices::ensure_package(const NpmSpecifier& requirement, const PostToRuntime& post,
                                       Answer<NpmPackageId> done) {
  installs_.push_back([this, requirement, post, done = std::move(done)]() mutable {
    run_install(requirement, post, [this, done = std::move(done)](Result<NpmPackageId> result) {
      done(std::move(result));
      installing_ = false;
      next_install();
    });
  });
  next_install();
}

void KorvelNpmServices::next_install() {
  if (installing_ || installs_.empty()) return;
  installing_ = true;
  auto job = std::move(installs_.front());
  installs_.pop_front();
  job();
}

void KorvelNpmServices::run_install(const NpmSpecifier& requirement, const PostToRuntime& post,
                                    Answer<NpmPackageId> done) {
  const std::string text = requirement.requirement_text();
  if (auto made = make_npm_cache_dir(registry_dir()); !made) return done(std::unexpected(std::move(made.error())));
  // A requirement installed earlier in this runtime needs nothing more.
  if (auto known = snapshot_.requirements.find(text); known != snapshot_.requirements.end()) {
    if (installed_.contains(known->second)) return done(known->second);
  }
  auto resolve = std::make_shared<Resolve>();
  resolve->services = this;
  resolve->post = post;
  resolve->snapshot = snapshot_;
  resolve->requirement = text;
  resolve->done = [this, text, post, done](Result<NpmSnapshot> snapshot) mutable {
    if (!snapshot) return done(std::unexpected(std::move(snapshot.error())));
    snapshot_ = std::move(*snapshot);
    const NpmPackageId id = snapshot_.requirements.at(text);
    struct Fetches {
      int pending = 0;
      bool failed = false;
    };
    auto fetches = std::make_shared<Fetches>();
    // What this requirement needs, not every package of the snapshot: one
    // that failed for another import does not fail this one.
    std::vector<std::pair<NpmPackageId, NpmDist>> wanted;
    for (const NpmPackageId& package : closure(id)) {
      const auto& record = snapshot_.packages.at(package);
      if (record.on_system && record.dist) wanted.emplace_back(package, *record.dist);
    }
    fetches->pending = static_cast<int>(wanted.size()) + 1;
    auto finish = [this, fetches, id, done](std::optional<Error> error) mutable {
      if (fetches->failed) return;
      if (error) {
        fetches->failed = true;
        return done(std::unexpected(std::move(*error)));
      }
      if (--fetches->pending != 0) return;
      for (const NpmPackageId& package : closure(id)) installed_.insert(package);
      done(id);
    };
    for (const auto& [package, dist] : wanted) {
      ensure_tarball(package, dist, post, [finish, package](Result<bool> ok) mutable {
        if (!ok) return finish(Error(fmt::format("failed caching npm package {}: {}", package.text(), ok.error().full())));
        finish(std::nullopt);
      });
    }
    finish(std::nullopt);
  };
  resolve->add({requirement.name, requirement.range, std::nullopt, Resolve::Kind::Top});
  resolve->settle();
}

}  // namespace korvel::script::modules
