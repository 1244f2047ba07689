// The own package scene's local operations: the creator, opening a package,
// its files, the manifest draft, rename, the enable switch, unsandboxed
// development, "Show in folder" and delete. File and lock work runs here,
// synchronously, through the package model; only the delete's account check
// and the sharing data go to the registry.

#include <fmt/format.h>

#include "base/fs.h"
#include "core/config/names.h"
#include "cloud/registry/package_api_client.h"
#include "core/package_plan/local_packages.h"
#include "core/package_plan/own_package.h"
#include "core/package_plan/param_values.h"
#include "ui/window_kit/awaited.h"
#include "ui/window_kit/url_launcher.h"
#include "ui/windows/automations_window/handlers.h"
#include "ui/windows/automations_window/records.h"
#include "ui/windows/automations_window/own_package/own_scene.h"

namespace korvel::ui::automations_window {

namespace {

namespace fs = std::filesystem;
using Task = window_kit::Task<Message>;

// Drops the error when the home folder can't be had; callers that report it ask the home for its
// folder again to get the message.
std::optional<fs::path> server_folder(const W& w) {
  auto dir = w.home->dir();
  if (!dir) return std::nullopt;
  return *dir / w.server;
}

// Points into the open package, or is null when none is open. The pointer is no good once the
// package is reset, so handlers that need the name after that take a copy.
const std::string* open_name(const W& w) { return w.own.package ? &w.own.package->name : nullptr; }

// A draft is never changed in place: a fresh constant one replaces the old, so whoever still holds
// the earlier pointer keeps seeing the values it had.
void set_draft(W& w, const script::package::PackageManifest& manifest) {
  w.manifest_draft = std::make_shared<const records::ManifestDraft>(
      records::ManifestDraft{package_plan::ManifestDraft::from_manifest(manifest)});
}

// Appends both list reloads behind the task given, so a handler can pass in its toast's task and
// keep it.
Task reloads(Task first = Task::none()) {
  first.append(Task::deliver(message::LoadLocalPackages{}));
  first.append(Task::deliver(message::LoadInstalledPackages{}));
  return first;
}

// The first toast-worthy failure of a lock chain.
Update lock_failed(W& w, std::string_view name, const Error& e) {
  return show_toast(w, fmt::format("Couldn't update {}: {}", name, e.message()));
}

}  // namespace

// A nickname comes back only for a loaded account that is signed in and has a non-empty one.
// Callers use the result both as the name and as the test for being signed in.
std::optional<std::string> own_package::signed_in_nickname(const W& w) {
  if (!w.cloud.snapshot) return std::nullopt;
  const auto account = w.cloud.snapshot->load();
  if (!account || !account->signed_in || !account->nickname || account->nickname->empty()) return std::nullopt;
  return account->nickname;
}

// Drops the current selection and shows an empty creator, without an error left from an earlier
// attempt.
Update handle(W& w, m::NewPackage&) {
  clear_selection(w);
  w.selection = selection::None{};
  w.pane = pane::PackageCreator{};
  w.own.creator_error.reset();
  return Update::none();
}

// Takes the name from the creator pane and does nothing if another pane has replaced it. On
// failure the pane stays, with the reason in its error line, so the typed name is not lost.
Update handle(W& w, m::CreatePackage&) {
  const auto* creator = std::get_if<pane::PackageCreator>(&w.pane);
  if (creator == nullptr) return Update::none();
  const auto dir = server_folder(w);
  if (!dir) {
    w.own.creator_error = fmt::format("Failed to create package: {}", w.home->dir().error().message());
    return Update::none();
  }
  auto made = package_plan::create_own_package(*dir, creator->name);
  if (!made) {
    w.own.creator_error = made.error().message();
    return Update::none();
  }
  w.own.creator_error.reset();
  // Opens the package under the name the model returned, not the text in the creator.
  return Task::batch({Task::deliver(message::LoadLocalPackages{}), Task::deliver(message::OpenOwnedPackage{*made})});
}

// Clears what belonged to the package open before, then loads the named one from disk. Creating,
// renaming and copying a package all end here, by way of a message.
Update handle(W& w, m::OpenOwnedPackage& m) {
  clear_selection(w);
  w.own.package.reset();
  w.own.package_id.reset();
  w.owned_public = false;
  w.own.friends.clear();
  w.own.grants.clear();
  w.own.versions.clear();
  w.own.versions_unread = false;
  w.own.confirm_delete_version.reset();
  w.own.publish_failure.reset();
  w.owned_file.reset();
  w.owned_status.reset();
  w.owned_cloud_error.reset();
  w.rename.reset();
  // Set ahead of the load, so the package stays selected even when the pane shows a load error.
  w.selection = selection::OwnedPackage{m.name};
  own_package::follow_own_specifiers(w);
  const auto dir = server_folder(w);
  // The result has three cases: an error, success with nothing found, and a package. The first two
  // share the error pane but are worded differently.
  auto loaded = dir ? package_plan::load_local_package(*dir, m.name)
                    : Result<std::optional<package_plan::LocalPackage>>(std::unexpected(w.home->dir().error()));
  if (!loaded || !*loaded) {
    std::string why = loaded ? fmt::format("Package '{}' not found", m.name)
                             : fmt::format("Failed to load package '{}': {}", m.name, loaded.error().message());
    w.pane = pane::LoadErrors{std::make_shared<const std::vector<std::string>>(std::vector{std::move(why)})};
    return Update::none();
  }
  set_draft(w, (**loaded).manifest);
  // The draft was just taken from the manifest on disk, so there is nothing unsaved in it.
  w.manifest_dirty = false;
  w.owned_tab = 0;
  w.param_config = package_plan::seed_param_config(*w.home, w.server, own_package::own_spec(w, m.name), (**loaded).manifest.params);
  // Moved last, since the draft and the settings above are still read from the loaded value.
  w.own.package = std::move(**loaded);
  w.pane = pane::OwnedPackage{m.name};
  // Signed out, the scene shows local data only and is not marked busy, as no reply would come to
  // clear it.
  if (!own_package::signed_in_nickname(w) || !w.cloud.api_base_url) return Update::none();
  w.owned_busy = true;
  return own_package::load_owned_share(w);
}

// Reads the chosen file into the code editor. On a failed read the file open before stays open
// with its text, and the status line says why.
Update handle(W& w, m::SelectOwnedFile& m) {
  const std::string* name = open_name(w);
  if (name == nullptr) return Update::none();
  // Reading the open file again would drop what the editor holds unsaved.
  if (w.editor_dirty && w.owned_file == m.path) return Update::none();
  // The readme has no entry of its own in the state: no file open means the readme is shown.
  if (m.path == package_plan::kReadmeFileName) {
    w.owned_file.reset();
    return Update::none();
  }
  const auto dir = server_folder(w);
  if (!dir) {
    w.owned_status = fmt::format("Failed to read {}: {}", m.path, w.home->dir().error().message());
    return Update::none();
  }
  const fs::path path = package_plan::packages_dir(*dir) / *name / m.path;
  auto text = read_file_if_exists(path);
  // An error and a missing file are reported alike; the inner value is empty when the file does
  // not exist.
  if (!text || !*text) {
    w.owned_status = fmt::format("Failed to read {}: read {}", m.path, display_path(path));
    return Update::none();
  }
  w.code.set_text(std::move(**text));
  w.editor_dirty = false;
  // The path is moved only now, because the messages and the disk path above still read it.
  w.owned_file = std::move(m.path);
  return Update::none();
}

// Writes the editor's text to the open file. The unsaved mark is cleared only after the write
// succeeds, so a failed save can be tried again.
Update handle(W& w, m::SaveOwnedFile&) {
  const std::string* name = open_name(w);
  const auto dir = server_folder(w);
  if (name == nullptr || !w.owned_file || !dir) return Update::none();
  if (auto st = package_plan::write_local_file(*dir, *name, *w.owned_file, w.code.text); !st) {
    w.owned_status = fmt::format("Save failed: {}", st.error().message());
    return Update::none();
  }
  w.editor_dirty = false;
  // Loaded again so that the scene shows the package as it now is on disk; if that fails, the copy
  // in memory is kept.
  if (auto fresh = package_plan::load_local_package(*dir, *name); fresh && *fresh) w.own.package = std::move(**fresh);
  return show_toast(w, fmt::format(fmt::runtime(kSavedToast), *w.owned_file));
}

// Applies one edit to a copy of the draft and swaps the copy in. Nothing reaches the disk until
// SaveManifest.
Update handle(W& w, m::ManifestEdited& m) {
  if (!w.manifest_draft || !m.edit) return Update::none();
  records::ManifestDraft next = *w.manifest_draft;
  package_plan::apply_manifest_edit(next, *m.edit);
  w.manifest_draft = std::make_shared<const records::ManifestDraft>(std::move(next));
  w.manifest_dirty = true;
  return Update::none();
}

// Starts from the package's manifest as last loaded, so edits left in an earlier draft do not come
// back.
Update handle(W& w, m::BeginManifestEdit&) {
  if (w.own.package) set_draft(w, w.own.package->manifest);
  w.manifest_dirty = false;
  w.manifest_editing = true;
  return Update::none();
}

// Throws the edits away by taking the draft from the loaded manifest again, and leaves the editor.
Update handle(W& w, m::RevertManifest&) {
  if (w.own.package) set_draft(w, w.own.package->manifest);
  w.manifest_dirty = w.manifest_editing = false;
  return Update::none();
}

// Opens the manifest editor as BeginManifestEdit does, but on tab 1 instead of the tab last used.
Update handle(W& w, m::EditOwnedCapabilities&) {
  if (w.own.package) set_draft(w, w.own.package->manifest);
  w.manifest_dirty = false;
  w.manifest_editing = true;
  w.owned_tab = 1;
  return Update::none();
}

// Saves the draft, then brings all that depends on the manifest up to date: the package, the
// draft, the settings and the graph.
Update handle(W& w, m::SaveManifest&) {
  const std::string* name = open_name(w);
  const auto dir = server_folder(w);
  if (name == nullptr || !w.manifest_draft || !dir) return Update::none();
  auto saved = package_plan::save_manifest_draft(*dir, *name, *w.manifest_draft);
  if (!saved) {
    // The error travels inside the draft, beside the user's edits. The dirty and editing flags are
    // left alone, so the editor stays open.
    records::ManifestDraft failed = *w.manifest_draft;
    failed.error = saved.error().message();
    w.manifest_draft = std::make_shared<const records::ManifestDraft>(std::move(failed));
    return Update::none();
  }
  if (auto fresh = package_plan::load_local_package(*dir, *name); fresh && *fresh) {
    w.own.package = std::move(**fresh);
  } else {
    // The save went through but the package could not be read back, so the saved manifest is put
    // into the copy in memory.
    w.own.package->manifest = *saved;
  }
  // Taken from the saved manifest, which also gets rid of an error left in the draft by a failed
  // save.
  set_draft(w, w.own.package->manifest);
  // The save may have added or removed parameters, so the settings are seeded anew from the
  // manifest's current list.
  w.param_config = package_plan::seed_param_config(*w.home, w.server, own_package::own_spec(w, *name), w.own.package->manifest.params);
  w.manifest_dirty = w.manifest_editing = false;
  rebuild_graph(w);
  return show_toast(w, "Saved manifest.");
}

// Begins with the current name in the field. A set rename value is also what makes the scene show
// the field.
Update handle(W& w, m::StartRenameOwned&) {
  if (const std::string* name = open_name(w)) {
    w.rename = *name;
    w.owned_status.reset();
  }
  return Update::none();
}

// Renames the open package to the typed name. If the model refuses, the field stays open with the
// typed text and the status line gives the reason.
Update handle(W& w, m::CommitRenameOwned&) {
  if (!w.rename) return Update::none();
  const std::string* name = open_name(w);
  // Blanks around the name don't count: with "maps" open, typing " maps " is no change and just
  // closes the field.
  const std::string typed(config::trim_unicode(*w.rename));
  if (name == nullptr || typed == *name) {
    w.rename.reset();
    return Update::none();
  }
  // Copied so that the old name doesn't hang on the open package while the rename runs.
  const std::string from = *name;
  auto renamed = package_plan::rename_own_package(*w.home, w.server, from, typed, own_package::signed_in_nickname(w));
  if (!renamed) {
    w.owned_status = renamed.error().message();
    return Update::none();
  }
  w.rename.reset();
  w.owned_status.reset();
  Update out = show_toast(w, fmt::format("Renamed to {}.", renamed->name));
  out.task = reloads(std::move(out.task));
  out.task.append(Task::deliver(message::OpenOwnedPackage{renamed->name}));
  // The server needs a reload only if the rename touched the lock.
  if (renamed->lock_changed) out.event = event::ReloadServer{w.server};
  return out;
}

Update handle(W& w, m::ToggleLocalEnabled& m) {
  const auto dir = server_folder(w);
  if (!dir) return lock_failed(w, m.name, w.home->dir().error());
  const std::string spec = own_package::own_spec(w, m.name);
  // While an enabled package needs it, it runs whatever its own flag says:
  // the switch stays as it is, and the scene says why.
  if (!w.graph.enabled_dependents(spec).empty()) return Update::none();
  // The switch flips the lock's flag; no entry means off, and turning it on
  // writes one.
  const auto* entry = w.installed.find(spec);
  // No entry or a disabled one gives true, an enabled one gives false. So the install below,
  // reached only without an entry, is always a switch to on.
  const bool on = !(entry && entry->enabled);
  Status st = entry ? package_plan::set_enabled(*dir, spec, on)
                    : package_plan::install_package(*dir, spec, package_plan::UpdateAuto{}, true);
  if (!st) return lock_failed(w, m.name, st.error());
  Update out = show_toast(w, fmt::format("{} {}.", on ? "Enabled" : "Disabled", m.name));
  out.task = reloads(std::move(out.task));
  out.event = event::ReloadServer{w.server};
  return out;
}

// Turns unsandboxed running on or off for the open package. The question is closed first, whatever
// becomes of the request.
Update handle(W& w, m::SetLocalUnsandboxed& m) {
  w.confirm_unsandboxed = false;
  const std::string* name = open_name(w);
  const auto dir = server_folder(w);
  if (name == nullptr) return Update::none();
  if (!dir) return lock_failed(w, *name, w.home->dir().error());
  const std::string spec = own_package::own_spec(w, *name);
  const bool has_entry = w.installed.find(spec) != nullptr;
  Status st;
  // Turning it on also enables the package, and the entry has to exist before it can be marked
  // trusted. Turning it off clears only the trust, so an enabled package stays enabled; without an
  // entry there is nothing to clear.
  if (m.unsandboxed) {
    st = has_entry ? package_plan::set_enabled(*dir, spec, true)
                   : package_plan::install_package(*dir, spec, package_plan::UpdateAuto{}, true);
    if (st) st = package_plan::set_trusted(*dir, spec, true);
  } else if (has_entry) {
    st = package_plan::set_trusted(*dir, spec, false);
  }
  if (!st) return lock_failed(w, *name, st.error());
  Update out = show_toast(w, m.unsandboxed ? fmt::format("{} now runs unsandboxed (full access).", *name)
                                           : fmt::format("{} returned to its manifest sandbox.", *name));
  out.task = reloads(std::move(out.task));
  out.event = event::ReloadServer{w.server};
  return out;
}

Update handle(W& w, m::RevealPackageFolder&) {
  const std::string* name = open_name(w);
  if (name == nullptr) return Update::none();
  const auto dir = server_folder(w);
  if (!dir) return show_toast(w, fmt::format("Couldn't locate the folder: {}", w.home->dir().error().message()));
  const fs::path folder = package_plan::packages_dir(*dir) / *name;
  // With an error code given, the check does not throw; a folder that can't be examined counts as
  // missing.
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return show_toast(w, "That package folder doesn't exist yet.");
  // The desktop's file manager opens a folder given as a file URL.
  const window_kit::UrlLauncher launcher = window_kit::url_launcher();
  // The launcher may be empty, and calling an empty one is avoided by turning that case into an
  // ordinary error for the toast.
  const Status opened = launcher ? launcher(own_package::folder_url(folder)) : make_error("no launcher is set");
  if (!opened) return show_toast(w, fmt::format("Couldn't open the folder: {}", opened.error().message()));
  return Update::none();
}

// Deletes the open package from disk first and touches the window's state only once that has
// worked. On failure the package stays open, with the reason in its status line.
Update handle(W& w, m::DeleteOwned&) {
  const std::string* name = open_name(w);
  if (name == nullptr) return Update::none();
  // The open package is reset below, while the toast and the account check still need its name.
  const std::string deleted_name = *name;
  const auto nickname = own_package::signed_in_nickname(w);
  auto deleted = package_plan::delete_own_package(*w.home, w.server, deleted_name, nickname);
  if (!deleted) {
    w.owned_status = deleted.error().message();
    return Update::none();
  }
  w.confirm_delete_package = false;
  w.own.package.reset();
  w.manifest_draft.reset();
  w.manifest_dirty = w.manifest_editing = false;
  clear_selection(w);
  w.selection = selection::Dashboard{};
  w.pane = pane::Dashboard{};
  Update out = show_toast(w, fmt::format("Deleted package {}.", deleted_name));
  out.task = reloads(std::move(out.task));
  // The account is asked about only when the delete reported a specifier for it and there is both
  // a nickname and a registry address to ask with.
  if (deleted->account_spec && nickname && w.cloud.api_base_url) {
    out.task.append(own_package::account_check(w, deleted_name, *nickname, *deleted->account_spec, deleted->account_was_enabled));
  }
  out.event = event::ReloadServer{w.server};
  return out;
}

Update handle(W& w, m::SelectOwnedTab& m) {
  w.owned_tab = m.tab;
  return Update::none();
}

// Only raises the question; DeleteOwned does the work and lowers the flag once it succeeds.
Update handle(W& w, m::AskDeletePackage&) {
  w.confirm_delete_package = true;
  return Update::none();
}

Update handle(W& w, m::CancelDeletePackage&) {
  w.confirm_delete_package = false;
  return Update::none();
}

// Only raises the question; the lock is changed by SetLocalUnsandboxed, which also closes it.
Update handle(W& w, m::AskUnsandboxed&) {
  w.confirm_unsandboxed = true;
  return Update::none();
}

Update handle(W& w, m::CancelUnsandboxed&) {
  w.confirm_unsandboxed = false;
  return Update::none();
}

// Keeps the text as typed; trimming and checking wait for CommitRenameOwned.
Update handle(W& w, m::RenameChanged& m) {
  w.rename = std::move(m.text);
  return Update::none();
}

Update handle(W& w, m::CancelRename&) {
  w.rename.reset();
  return Update::none();
}

Update handle(W& w, m::NewPackageNameChanged& m) {
  // Text that arrives after the creator has been left is dropped.
  if (auto* c = std::get_if<pane::PackageCreator>(&w.pane)) c->name = std::move(m.text);
  return Update::none();
}

}  // namespace korvel::ui::automations_window
