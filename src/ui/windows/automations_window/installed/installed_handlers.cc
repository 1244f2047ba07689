// The installed package scene's data: opening a package (its lock entry, or
// a default one), loading its resolution, versions and record (a result of
// an older selection is dropped by its generation), the update it holds
// back against the recorded consent, the update mode, "Grant & update" and
// the previews of its files, cached by content hash.

#include "ui/windows/automations_window/packages/registry_client.h"

#include <fmt/format.h>

#include "core/package_plan/install_closure.h"
#include "core/package_plan/install_graph.h"
#include "core/package_plan/version_floor.h"
#include "ui/window_kit/awaited.h"
#include "ui/windows/automations_window/handlers.h"
#include "ui/windows/automations_window/installed/installed_detail.h"
#include "ui/windows/automations_window/installed/installed_logic.h"
#include "ui/windows/automations_window/installed/unset_settings.h"
#include "ui/windows/automations_window/records.h"

namespace korvel::ui::automations_window {

namespace {

using Task = window_kit::Task<Message>;
namespace pp = package_plan;

// Everything but the specifier keeps its default, so a package outside the lock still gives the
// pane an entry to draw. It has no place in w.installed: lookups there still find nothing, and
// that is how the code below tells a dependency from an installed package.
pp::LockedPackage default_entry(const std::string& specifier) {
  pp::LockedPackage entry;
  entry.specifier = specifier;
  return entry;
}

// The pin is read from the lock copy in w.installed, not from w.open_installed, so a caller that
// changes the mode must update w.installed before calling this. A specifier that does not parse
// starts no load and leaves the busy flag alone.
Task load_installed_detail(W& w, const std::string& specifier) {
  const auto parts = model::parse_specifier(specifier);
  if (!parts) return Task::none();
  std::optional<std::string> pinned;
  if (const auto* entry = w.installed.find(specifier)) {
    if (const auto* p = std::get_if<pp::UpdatePinned>(&entry->mode)) pinned = p->version;
  }
  w.installed_busy = true;
  w.installed_status.reset();
  // Captured by value: the answer carries the number it was asked under, and the handler compares
  // it with the current one when it arrives.
  const std::uint64_t generation = w.detail_generation;
  auto client = packages::registry_client(w);
  // The missing client is reported through the same message as a failed fetch, so the handler that
  // clears installed_busy and shows the status runs in this case too.
  if (!client) return Task::deliver(m::InstalledDetailLoaded{generation, std::unexpected(packages::no_registry())});
  return window_kit::awaited<Message>(
      w.window,
      [client = std::move(*client), owner = parts->first, name = parts->second, pinned = std::move(pinned)] {
        return installed::fetch_installed_detail(client, owner, name, pinned);
      },
      [generation](cloud::api::CloudResult<records::InstalledDetail> r) -> Message {
        return m::InstalledDetailLoaded{generation, packages::shared(std::move(r))};
      });
}

// Three handlers end here: a file picked, the source shown, and a detail loaded. These can come in
// different orders, so a missing file or resolution is no error; the call that supplies the last
// missing piece starts the fetch.
Task ensure_selected_source(W& w) {
  if (!w.installed_file || !w.open_resolution) return Task::none();
  const auto& modules = w.open_resolution->modules;
  const auto it = std::find_if(modules.begin(), modules.end(),
                               [&](const auto& mod) { return mod.subpath == *w.installed_file; });
  if (it == modules.end()) return Task::none();
  const std::string key = it->content_hash;
  // Text, Binary, TooLarge and Loading entries all stop here, so picking a file twice does not
  // fetch it twice. An Error entry falls through, which makes choosing the file again a retry.
  if (const auto held = w.source_previews.find(key); held != w.source_previews.end() && held->second &&
                                                      !std::holds_alternative<records::preview::Error>(held->second->value)) {
    return Task::none();
  }
  // The declared size is checked before anything is fetched, the real one
  // again after (a registry may understate it).
  if (it->byte_size > 0 && static_cast<std::uint64_t>(it->byte_size) > installed::kPreviewLimit) {
    // A declared size of 1048576 is still fetched, 1048577 ends here. A size of zero or less
    // counts as not declared and is judged by the real bytes later.
    w.source_previews[key] = std::make_shared<const records::FilePreview>(
        records::FilePreview{records::preview::TooLarge{static_cast<std::uint64_t>(it->byte_size)}});
    return Task::none();
  }
  // Stored before the fetch starts, since this entry is what makes a second call return early
  // while the first is still under way.
  w.source_previews[key] = std::make_shared<const records::FilePreview>(records::FilePreview{records::preview::Loading{}});
  auto client = packages::registry_client(w);
  if (!client) return Task::deliver(m::InstalledSourceLoaded{key, std::unexpected(packages::no_registry())});
  return window_kit::awaited<Message>(
      w.window, [client = std::move(*client), url = it->content_url, hash = key] {
        return client.fetch_module_bytes(url, hash);
      },
      [key](cloud::api::CloudResult<std::string> bytes) -> Message {
        if (!bytes) return m::InstalledSourceLoaded{key, std::unexpected(std::move(bytes.error()))};
        return m::InstalledSourceLoaded{
            key, std::make_shared<const records::FilePreview>(installed::classify_module_bytes(std::move(*bytes)))};
      });
}

// The consent is held twice in memory, in the lock copy and in the open entry, which was copied
// when the pane opened. Both change together, or the next check_update would compare against an
// old grant. Callers write the lock on disk first.
void set_consent(W& w, const std::string& spec, const script::package::PackagePermissions& permissions) {
  if (auto* entry = w.installed.find(spec)) entry->consented_permissions = permissions;
  if (w.open_installed && w.open_installed->specifier == spec) w.open_installed->consented_permissions = permissions;
}

// One registry answer for the graph, from its own resolution or from an
// opened package's detail.
void installed_resolved_for_graph(W& w, const std::string& spec, const cloud::registry::ResolvedPackageWire& resolution,
                                  const script::package::PackagePermissions& permissions,
                                  const std::optional<std::string>& cannot_run) {
  // The answer goes into the graph, the consent marks and the edge record together, so the two
  // callers cannot update one without the others.
  pp::apply_graph_resolution(w.graph, w.needs_consent, w.graph_edges_at, w.installed, spec, resolution, permissions);
  if (cannot_run) {
    w.cannot_run[spec] = *cannot_run;
  } else {
    // An earlier reason must go once the package can run, or the scene would keep showing it as
    // refused.
    w.cannot_run.erase(spec);
  }
  installed::note_unset_settings(w, spec, pp::manifest_params(resolution));
}

// The state of the former package is cleared first, then the new selection is set, because
// clear_selection would otherwise undo it. The load comes last, so that its busy flag and status
// are not reset again.
Update open_with_selection(W& w, std::string specifier, Selection selection, std::optional<std::string> parent) {
  clear_selection(w);
  w.open_resolution.reset();
  w.open_detail.reset();
  w.installed_versions.clear();
  w.installed_file.reset();
  w.show_source = false;
  w.source_previews.clear();
  w.installed_status.reset();
  w.uninstall_dependents.clear();
  w.uninstall_removable.clear();
  w.uninstall_secret_keys.clear();
  w.uninstall_plan_ready = false;
  w.selection = std::move(selection);
  const auto* entry = w.installed.find(specifier);
  // This is a copy, not a pointer into the lock, so later changes to the lock entry have to be
  // repeated on it.
  w.open_installed = entry ? *entry : default_entry(specifier);
  w.pane = pane::InstalledPackage{specifier, std::move(parent)};
  return load_installed_detail(w, specifier);
}

}  // namespace

Update open_installed_package(W& w, std::string specifier, std::optional<std::string> parent) {
  // With a parent the selection is a Dependency, which later makes the detail handler leave out
  // the settings. The same package opened without a parent gets them.
  if (parent) return open_with_selection(w, specifier, selection::Dependency{*parent, specifier}, parent);
  return open_with_selection(w, specifier, selection::InstalledPackage{specifier}, std::nullopt);
}

Update handle(W& w, m::OpenInstalledPackage& m) { return open_installed_package(w, std::move(m.specifier), std::nullopt); }

// Takes the answer in a fixed order: the held-back update and consent first, then the graph, then
// the resolution and versions, and the source preview last, as it reads the resolution stored just
// before.
Update handle(W& w, m::InstalledDetailLoaded& m) {
  // A stale answer returns before the busy flag is touched, because the flag now belongs to the
  // newer load.
  if (m.generation != w.detail_generation) return Update::none();
  w.installed_busy = false;
  if (!m.result) {
    w.installed_status = m.result.error().display();
    return Update::none();
  }
  if (!*m.result) return Update::none();
  const records::InstalledDetail& detail = **m.result;
  w.open_detail = detail.detail ? std::make_shared<const records::PackageDetail>(*detail.detail) : nullptr;
  // Dropped before the check, so a load that finds nothing to hold back also removes the card of
  // an earlier one.
  w.update_delta.reset();
  // A package installed only as a dependency runs under its dependent's
  // consent and updates with it: it has no grant of its own to offer.
  if (w.open_installed && w.installed.find(w.open_installed->specifier) != nullptr) {
    const auto refusal = detail.floor.refusal(pp::running_korvel_release());
    auto check = installed::check_update(*w.open_installed, detail.resolution.version, detail.permissions, refusal);
    if (check.delta) w.update_delta = std::make_shared<const records::UpdateDelta>(std::move(*check.delta));
    if (check.narrow_to) {
      // Only an entry of the lock has a consent to narrow; a failure keeps the old one.
      const auto dir = server_dir(w);
      // The lock on disk is written before memory. If there is no directory or the write fails,
      // both keep the wider consent and the next load tries again.
      if (dir && w.installed.find(w.open_installed->specifier) &&
          pp::record_consent(*dir, w.open_installed->specifier, *check.narrow_to)) {
        set_consent(w, w.open_installed->specifier, *check.narrow_to);
      }
    }
  }
  if (w.open_installed) {
    const std::string& spec = w.open_installed->specifier;
    // Outside the lock it runs at the version its dependent resolved, not
    // at the registry's latest, which this answer holds.
    std::optional<std::string> dependents_version;
    // Read before the registry's answer is applied to the graph and put back after it. With 1.2.0
    // resolved by the dependent and 2.0.0 as the latest, the graph goes on saying 1.2.0.
    if (w.installed.find(spec) == nullptr) {
      if (const auto it = w.graph.versions.find(spec); it != w.graph.versions.end()) dependents_version = it->second;
    }
    installed_resolved_for_graph(w, spec, detail.resolution, detail.permissions, detail.cannot_run);
    if (dependents_version) w.graph.versions[spec] = *dependents_version;
  }
  w.open_resolution = std::make_shared<const cloud::registry::ResolvedPackageWire>(detail.resolution);
  w.installed_versions = detail.versions;
  // A package viewed as a dependency gets no settings here. The scene hides its settings section
  // when param_config is empty.
  if (std::holds_alternative<selection::Dependency>(w.selection)) {
    w.param_config.reset();
  } else if (w.open_installed) {
    w.param_config = pp::seed_param_config(*w.home, w.server, w.open_installed->specifier,
                                           pp::manifest_params(detail.resolution));
  }
  // A file may have been picked before the resolution was there; its fetch starts now.
  return ensure_selected_source(w);
}

// Writes the lock, then both copies in memory, then loads the detail again, since the pin decides
// which version is asked for. Any failure returns before memory changes, so the pane keeps showing
// the mode the lock has.
Update handle(W& w, m::SetInstalledUpdateMode& m) {
  if (!w.open_installed || !m.mode) return Update::none();
  const std::string spec = w.open_installed->specifier;
  pp::UpdateMode mode = pp::UpdateAuto{};
  if (m.mode->pinned) mode = pp::UpdatePinned{*m.mode->pinned};
  const auto dir = server_dir(w);
  // Set inside the lock edit to tell a missing entry from a write that went through: without it,
  // an edit that found nothing to change could pass as success.
  bool found = false;
  Status written = dir ? pp::update_lock(*dir,
                                         [&](pp::SharedPackageLock& lock) {
                                           auto* entry = lock.find(spec);
                                           if (!entry) return false;
                                           found = true;
                                           entry->mode = mode;
                                           return true;
                                         })
                       : Status(std::unexpected(w.home->dir().error()));
  if (written && !found) written = make_error(fmt::format("package {} is not installed", spec));
  if (!written) {
    w.installed_status = fmt::format("Failed to set update mode: {}", written.error().message());
    return Update::none();
  }
  if (auto* entry = w.installed.find(spec)) entry->mode = mode;
  w.open_installed->mode = mode;
  // Raised before the load captures it, so an answer still on its way for the old mode is dropped
  // on arrival.
  ++w.detail_generation;
  Update out = load_installed_detail(w, spec);
  out.event = event::ReloadServer{w.server};
  return out;
}

Update handle(W& w, m::GrantUpdate&) {
  // Taken out of the state, so a second click finds nothing to grant. The local pointer keeps the
  // delta alive for the rest of the handler, and the refused and failed paths put it back to keep
  // the card on screen.
  auto delta = std::exchange(w.update_delta, nullptr);
  if (!delta) return Update::none();
  // Consent cannot lift a refusal: the running release does not meet the version's floor, so
  // nothing is recorded.
  if (delta->refusal) {
    w.update_delta = std::move(delta);
    return Update::none();
  }
  const auto dir = server_dir(w);
  // The whole union is recorded, not just what was added: it is what the
  // new version runs with.
  Status recorded = dir ? pp::record_consent(*dir, delta->spec, delta->permissions)
                        : Status(std::unexpected(w.home->dir().error()));
  if (!recorded) {
    w.installed_status = fmt::format("Failed to record consent: {}", recorded.error().message());
    w.update_delta = std::move(delta);
    return Update::none();
  }
  set_consent(w, delta->spec, delta->permissions);
  // The sidebar's mark of a package waiting for consent goes with it.
  w.needs_consent.erase(delta->spec);
  Update out = show_toast(w, fmt::format("Updated permissions for {}", delta->name));
  out.event = event::ReloadServer{w.server};
  return out;
}

Update handle(W& w, m::SelectInstalledFile& m) {
  w.installed_file = std::move(m.path);
  return ensure_selected_source(w);
}

Update handle(W& w, m::ShowInstalledSource& m) {
  // Hiding the source keeps the chosen file and its preview, so showing it again needs no new
  // fetch unless the preview is an error.
  w.show_source = m.show;
  if (!m.show) return Update::none();
  return ensure_selected_source(w);
}

Update handle(W& w, m::InstalledSourceLoaded& m) {
  if (!m.result) {
    // Despite its name, path holds the content hash the fetch was started with. An answer that
    // arrives after another file was picked therefore lands under its own key and does not replace
    // what is shown.
    w.source_previews[m.path] =
        std::make_shared<const records::FilePreview>(records::FilePreview{records::preview::Error{m.result.error().display()}});
  } else if (*m.result) {
    w.source_previews[m.path] = std::move(*m.result);
  }
  return Update::none();
}

// Starts one fetch for each package the graph still asks about and returns them as one task. The
// state is read only here; answers reach it through InstalledResolvedForGraph.
window_kit::Task<Message> resolve_graph_deps(const W& w) {
  const auto nick = packages::nickname(w);
  const auto own = [&](const pp::GraphAsk& ask) {
    // The user's own packages are read from their folders, not the registry.
    if (ask.owner == "local") return true;
    // Both the nickname and the folder list must match. Without a nickname, just the "local" owner
    // is skipped and the rest are asked of the registry.
    return nick && ask.owner == *nick &&
           std::find(w.local_packages.begin(), w.local_packages.end(), ask.name) != w.local_packages.end();
  };
  Task all;
  for (auto& ask : pp::graph_asks(w.graph, w.installed, w.graph_edges_at)) {
    if (own(ask)) continue;
    auto client = packages::registry_client(w);
    // The client depends on the window and not on the package asked for, so without one the
    // remaining asks could not be sent either.
    if (!client) break;
    all.append(window_kit::awaited<Message>(
        w.window,
        [client = std::move(*client), ask] {
          return installed::fetch_graph_resolution(client, ask.owner, ask.name, ask.version);
        },
        [spec = ask.specifier](cloud::api::CloudResult<records::GraphResolution> r) -> Message {
          return m::InstalledResolvedForGraph{spec, packages::shared(std::move(r))};
        }));
  }
  return all;
}

Update handle(W& w, m::InstalledResolvedForGraph& m) {
  // A failure records nothing: the next reload asks again.
  if (!m.result || !*m.result) return Update::none();
  const records::GraphResolution& r = **m.result;
  // No generation is compared: the message names its package, so the answer is right for the graph
  // whichever package is open by now.
  installed_resolved_for_graph(w, m.specifier, r.resolution, r.permissions, r.cannot_run);
  return Update::none();
}

Update handle(W& w, m::OpenDependency& m) {
  return open_installed_package(w, std::move(m.specifier), std::move(m.parent));
}

Update handle(W& w, m::KeepCurrentVersion&) {
  // Nothing is written to the lock, so the recorded consent stays as it was and a later detail
  // load can hold the same update back again.
  w.update_delta.reset();
  return Update::none();
}

}  // namespace korvel::ui::automations_window
