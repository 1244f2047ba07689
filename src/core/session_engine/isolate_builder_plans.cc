// The isolate builder's package plan: the declared interop handles, the
// package providers with the trusted packages' closure, the version caps
// and required parameters that keep a package from loading, the notices
// about code imports of packages, and the sandbox folders' lease.

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/json/json_strict.h"
#include "base/log.h"
#include "core/config/account.h"
#include "core/package_plan/lock.h"
#include "core/package_plan/local_packages.h"
#include "core/package_plan/version_floor.h"
#include "core/session_engine/isolate_builder.h"
#include "core/store/runtime_catalogue.h"
#include "script/package/package_names.h"

namespace korvel::session_engine {
namespace {

// Pairs the kinds by name, so the two enums need not agree in their numbering. The switch has no
// default label, which lets a compiler that checks for unhandled enumerators point at a newly
// added kind; until such a kind gets a case here, it would be catalogued as State through the
// final return.
store::InteropKind catalogue_kind(script::package::InteropKind kind) {
  switch (kind) {
    case script::package::InteropKind::State: return store::InteropKind::State;
    case script::package::InteropKind::Event: return store::InteropKind::Event;
    case script::package::InteropKind::Procedure: return store::InteropKind::Procedure;
  }
  return store::InteropKind::State;
}

// A declared handle's descriptive text as the catalogue keeps it.
std::optional<std::shared_ptr<const std::string>> declared_text(const std::optional<std::string>& text) {
  // An absent text stays absent, while a text that is present but empty becomes a pointer to an
  // empty string, so the two remain distinguishable.
  if (!text) return std::nullopt;
  return std::make_shared<const std::string>(*text);
}

}  // namespace

// Must run before `open_providers`, which reads the homes filled in here. Keys are folded
// throughout, because later lookups in `declaring_` and in the homes use folded keys too.
void IsolateBuilder::admit_declared_handles() {
  auto producers = std::make_shared<script::modules::ProducerHandles>();
  for (const auto& types : plan_.package_types) {
    const auto key = script::package::PackageKey{types.owner, types.name}.folded();
    // A package without handles stays out of `declaring_`, yet still gets an entry with an empty
    // list in the producers map below.
    if (!types.handles.empty()) declaring_.insert(key);
    // The consumer modules of every isolate export what the entry declares.
    producers->emplace(key, types.handles);
    // Without a catalogue the producers map, `declaring_` and the homes are still filled; only the
    // catalogue entries are left out.
    if (!in_.catalogue) continue;
    const std::string producer = fmt::format("korvel://{}/{}", ascii_lower(types.owner), ascii_lower(types.name));
    for (const auto& handle : types.handles) {
      auto* entry =
          in_.catalogue->admit(producer, catalogue_kind(handle.kind), ascii_lower(handle.name), handle.name, true);
      // A handle that gets no entry is passed over alone; it stays in the producers map, and the
      // package's other handles are still admitted.
      if (entry == nullptr) continue;
      entry->declared = true;
      entry->declared_texts = {declared_text(handle.type_text), declared_text(handle.doc)};
    }
  }
  producer_handles_ = std::move(producers);
  // Assignment rather than insertion: a home already recorded for the same key is replaced by what
  // this plan says.
  for (const auto& [key, sandboxed] : plan_.sandboxed_by_key) {
    (*cells_.homes)[{key.owner, key.package}] = sandboxed ? store::HomeIsolate::Package : store::HomeIsolate::Main;
  }
}

// Either provider can end up null: the shared one without a backend, the main one when there is
// neither a provider source nor a backend. Each later step therefore checks its pointer first.
void IsolateBuilder::open_providers() {
  if (in_.backend) {
    auto lock = package_plan::load_lock(server_dir_);
    // A lockfile that fails to load does not stop the build. It is logged, and the context below
    // then gets an empty lock.
    if (!lock) {
      logger(std::string(kEngineLogTarget) + "::package_provider")
          ->warn("Failed to load package lockfile for {}: {}", in_.server, lock.error().full());
    }
    package_plan::ProviderContext context;
    context.server_dir = server_dir_;
    context.server = in_.server;
    context.lock = lock ? std::move(*lock) : package_plan::SharedPackageLock{};
    // The server folder lies in the home, which create() resolved.
    context.cache = package_plan::PackageCache(server_dir_.parent_path());
    context.account = package_plan::signed_in_account(*in_.home);
    context.load_local_package = in_.plan_services.load_local_package;
    // The callback captures `this`, so the builder has to stay alive, at the same address, for as
    // long as the provider may call it.
    context.missing_required_params = [this](std::string_view specifier,
                                             const std::vector<script::package::PackageParameter>& params) {
      return missing_params(specifier, params);
    };
    shared_provider_ = in_.backend->provider(std::move(context));
    // Trusted and sandboxed specifiers are joined in a copy so that one prefetch covers both, and
    // the plan's own lists stay separate for the later steps.
    std::vector<std::string> installed = plan_.trusted_specifiers;
    installed.insert(installed.end(), plan_.sandboxed_specifiers.begin(), plan_.sandboxed_specifiers.end());
    shared_provider_->prefetch(installed);
  }
  main_provider_ = in_.providers ? in_.providers->main_provider() : shared_provider_;
  // Comes before the home packages are collected, since solving erases refused packages from the
  // homes. In the other order the main provider would be told that a refused package has its home
  // here.
  if (shared_provider_) solve_trusted();
  if (main_provider_) {
    std::vector<script::package::PackageKey> home_packages;
    for (const auto& [key, where] : *cells_.homes) {
      if (where == store::HomeIsolate::Main) home_packages.push_back({key.first, key.second});
    }
    main_provider_->set_home_packages(std::move(home_packages));
  }
}

// The trusted packages' closure is solved before the main isolate exists;
// packages that cannot run here leave the main module set.
void IsolateBuilder::solve_trusted() {
  auto& provider = *shared_provider_;
  provider.solve(plan_.trusted_specifiers);
  // Parameters and version floors are read from the provider after its solve. Both checks add to
  // one set, so a package refused by both is still removed just once.
  std::set<script::package::PackageKey> refused = unset_required_params(provider);
  const script::package::Version running = package_plan::running_korvel_release();
  for (const auto& declared : provider.declared_floors()) {
    // A local override is exempt from the version floor only; it can still be refused for a
    // missing required parameter.
    if (provider.is_local_override(declared.package)) continue;
    // A fresh floor for each declaration keeps one package's minimum from being folded into
    // another's, so a refusal concerns the package named in the notice.
    package_plan::KorvelVersionFloor floor;
    floor.fold(declared.package.package, declared.min_korvel_version);
    if (auto refusal = floor.refusal(running)) {
      notice(fmt::format("[package] {} not loaded \u2014 {}.", declared.package.package, *refusal));
      refused.insert(declared.package.folded());
    }
  }
  for (const auto& key : refused) {
    const auto folded = key.folded();
    // With its home gone, a refused package no longer counts as installed when `stumble_notices`
    // looks it up.
    cells_.homes->erase({folded.owner, folded.package});
  }
  // A specifier that does not parse cannot be matched to a refused key and stays in the list.
  std::erase_if(plan_.trusted_specifiers, [&](const std::string& specifier) {
    auto parsed = script::package::KorvelSpecifier::parse(specifier);
    return parsed && refused.contains(parsed->package_key().folded());
  });
}

std::vector<std::string> IsolateBuilder::missing_params(std::string_view specifier,
                                                        const std::vector<script::package::PackageParameter>& params) const {
  std::vector<std::string> keys;
  for (const auto& param : params) {
    if (!param.required) continue;
    // A secret parameter is looked up only among the secrets and a plain one only among the
    // values. If the parameter store or the lookup function concerned is not set, the parameter
    // counts as missing.
    const bool stored = in_.params && (param.secret ? in_.params->secret && in_.params->secret(in_.server, specifier, param.key)
                                                    : in_.params->value && in_.params->value(in_.server, specifier, param.key));
    if (!stored) keys.push_back(param.key);
  }
  return keys;
}

// Folded keys of the packages whose required parameters have no stored
// value; each is announced.
std::set<script::package::PackageKey> IsolateBuilder::unset_required_params(const package_plan::KorvelPackageProvider& provider) {
  std::vector<std::pair<std::string, std::vector<script::package::PackageParameter>>> declared;
  for (auto& d : provider.declared_params()) declared.emplace_back(std::move(d.specifier), std::move(d.params));
  const auto missing = [this](std::string_view specifier, const std::vector<script::package::PackageParameter>& params) {
    return missing_params(specifier, params);
  };
  std::set<script::package::PackageKey> blocked;
  for (const auto& key : package_plan::blocked_by_required_params(declared, missing, [this](std::string text) { notice(text); })) {
    blocked.insert(key.folded());
  }
  return blocked;
}

// Returns true once a version is solved and no required parameter is unset. Each false return from
// the version cap is preceded by its own notice, so the caller need not announce it again.
bool IsolateBuilder::settle_version(package_plan::KorvelPackageProvider& provider, const std::string& specifier,
                                    const std::string& name, const script::package::PackagePermissions& consented,
                                    bool local) {
  if (local) {
    // A local package is solved as it stands: no cap is applied, and `consented` plays no part on
    // this path.
    provider.solve({specifier});
  } else {
    auto capped = provider.cap_version(specifier, consented);
    if (std::holds_alternative<package_plan::PermissionsGap>(capped)) {
      notice(fmt::format("[package] {} not loaded \u2014 the available versions need more permissions than you've "
                         "granted. Open Automations to review and grant the update.",
                         name));
      return false;
    }
    if (const auto* refused = std::get_if<package_plan::CapRefused>(&capped)) {
      notice(fmt::format("[package] {} not loaded \u2014 {}.", name, refused->reason));
      return false;
    }
    if (std::holds_alternative<package_plan::NoUsableVersion>(capped)) {
      notice(fmt::format("[package] {} not loaded \u2014 no version of it could be found (it may have been deleted "
                         "or unpublished, or the cloud is unreachable). Open Automations to remove or reinstall it.",
                         name));
      return false;
    }
    // `std::get` throws if the result holds another alternative, so the three refusals have to
    // return before this point. An alternative added to the variant needs its own branch above.
    provider.solve_capped(std::get<package_plan::CappedRequirement>(capped));
  }
  // Checked after the solve, and for whatever this provider declares: one blocked package is
  // enough to make the result false, even if it is not `name`.
  return unset_required_params(provider).empty();
}

// Tells the user about code imports of packages that duplicate, strip or
// re-attribute a package's interop handles.
void IsolateBuilder::stumble_notices(script::modules::PackageProvider& provider, const IsolateId& isolate) {
  std::set<script::package::PackageKey> scrubbed;
  for (const auto& key : provider.scrubbed_packages()) scrubbed.insert(key.folded());
  for (const auto& key : provider.loaded_packages()) {
    const auto folded = key.folded();
    // Tested first, so a scrubbed copy gets this notice and not the duplicate one as well. Lookups
    // use the folded key, while the texts show the key's own spelling.
    if (scrubbed.contains(folded)) {
      notice(fmt::format("[interop] korvel://{0}/{1} was code-imported, so its interop handle exports were removed "
                         "from this copy \u2014 import them from korvel:state/{0}/{1}, korvel:events/{0}/{1}, or "
                         "korvel:procedures/{0}/{1} instead.",
                         key.owner, key.package));
    } else if (cells_.homes->contains({folded.owner, folded.package}) &&
               !store::is_home(*cells_.homes, store::ProducerKey::package(key.owner, key.package), isolate)) {
      // Reached for a package that has a home other than this isolate, such as one homed in its
      // sandbox but imported into main. A package loaded in its own home, or one with no home
      // entry, passes silently.
      notice(fmt::format("[interop] you code-imported korvel://{}/{}, which is installed \u2014 this copy duplicates "
                         "the installed instance's side effects and cannot publish state or events. Import types "
                         "only, or read its published state.",
                         key.owner, key.package));
    }
  }
  if (!isolate.is_main()) return;
  for (const auto& key : provider.user_code_imports()) {
    const auto folded = key.folded();
    auto home = cells_.homes->find({folded.owner, folded.package});
    // All three must hold for the notice: the package has a home, that home is the main isolate,
    // and it declares at least one handle.
    if (home == cells_.homes->end() || home->second != store::HomeIsolate::Main || !declaring_.contains(folded)) {
      continue;
    }
    notice(fmt::format("[interop] a user script or local module code-imported korvel://{0}/{1}, which declares "
                       "interop handles. The import works (this is the package's home), but writes through those "
                       "handles publish AS the package \u2014 prefer korvel:state/{0}/{1} (and events/procedures) "
                       "unless that attribution is intended.",
                       key.owner, key.package));
  }
}

// Sandbox folders of packages that no longer run go; ours are leased.
package_plan::LiveSandboxes::Lease IsolateBuilder::lease_sandboxes() {
  std::vector<package_plan::RunningIsolate> running;
  for (const auto& id : running_) {
    if (const auto* p = id.as_package()) {
      running.push_back({std::string(p->owner()), std::string(p->name()), std::string(p->version())});
    }
  }
  // The folders are held before the prune, and both calls get the same list, so the running
  // packages are already leased when folders are removed. The lock is loaded afresh and its result
  // passed on whole, a failed load included.
  auto lease = package_plan::LiveSandboxes::process().hold(server_dir_, running);
  package_plan::prune_sandbox_folders(server_dir_, running, package_plan::load_lock(server_dir_));
  return lease;
}

}  // namespace korvel::session_engine
