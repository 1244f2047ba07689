// What the window reads of the server's files, the Reload and Inspect of
// its top bar, and the live session's two broadcasts. The window's opening
// and a write elsewhere read on the blocking pool; a load asked for after
// the window's own write reads the small file in the step, so that what
// follows it in the same batch sees it.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/log.h"
#include "base/overloaded.h"
#include "core/config/settings.h"
#include "core/package_plan/local_packages.h"
#include "core/package_plan/lock.h"
#include "core/runtime/inspector_address.h"
#include "ui/windows/automations_window/model/package_graph.h"
#include "ui/windows/automations_window/packages/registry_client.h"
#include "ui/windows/automations_window/model/saving.h"
#include "ui/windows/automations_window/files_read.h"
#include "ui/windows/automations_window/handlers.h"
#include "ui/windows/automations_window/own_package/own_scene.h"
#include "ui/windows/korvel_window/inspector_launch.h"

namespace korvel::ui::automations_window {

namespace {

using Task = window_kit::Task<Message>;

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_ui::automations");
  return l;
}

bool editing(const Pane& pane) {
  return std::holds_alternative<pane::ScriptEditor>(pane) || std::holds_alternative<pane::FolderEditor>(pane) ||
         std::holds_alternative<pane::ModuleEditor>(pane) || std::holds_alternative<pane::OwnedPackage>(pane);
}

}  // namespace

std::optional<std::filesystem::path> server_dir(const W& w) {
  auto dir = w.home->dir();
  if (!dir) return std::nullopt;
  return *dir / w.server;
}

std::string package_name_of(std::string_view specifier) {
  return std::string(model::package_display_name(specifier));
}

namespace {

// The user's own packages take the owner of the moment before the lock is
// read, as a session's load does.
Result<package_plan::SharedPackageLock> reconciled_lock(const std::filesystem::path& dir,
                                                        const std::optional<std::string>& nickname) {
  if (auto moved = package_plan::reconcile_local_installs(dir, nickname); !moved) {
    log()->warn("Failed to reconcile local installs: {}", moved.error().full());
  } else if (!moved->empty()) {
    log()->info("Reconciled local package installs: {}", fmt::join(*moved, ", "));
  }
  return package_plan::load_lock(dir);
}

}  // namespace

FilesRead read_files(const config::Home& home, const std::string& server,
                     const std::optional<std::string>& nickname) {
  FilesRead read{package_plan::load_packages(home, server), package_plan::list_modules(home, server), {}, {}};
  auto dir = home.dir();
  if (!dir) {
    read.local_packages = std::unexpected(dir.error());
    read.lock = std::unexpected(dir.error());
    return read;
  }
  read.local_packages = package_plan::list_local_packages(*dir / server);
  read.lock = reconciled_lock(*dir / server, nickname);
  return read;
}

SavedFilesRead read_saved_files(const config::Home& home, const std::string& server) {
  SavedFilesRead read{package_plan::load_packages(home, server), model::load_scripts(home, server), {}};
  read.files = model::files_of(read.scripts.tree, read.scripts.unplaced);
  // As the window's tree holds them, so that the step compares trees.
  model::merge_folders(read.scripts.tree, read.folders ? *read.folders : package_plan::FolderTree{});
  return read;
}

Update handle(W& w, m::ScriptsLoaded& m) {
  // Unshared, the tree is taken over: a copy of 25,000 items is felt.
  if (!m.tree) {
    w.scripts = {};
  } else if (m.tree.use_count() == 1) {
    w.scripts = std::move(*m.tree);
  } else {
    w.scripts = *m.tree;
  }
  w.unplaced = m.unplaced ? *m.unplaced : std::vector<model::UnplacedScript>{};
  model::merge_folders(w.scripts, w.folder_tree);
  w.load_errors = m.errors;
  const bool tell = !std::exchange(w.reload_told, true);
  if (!m.errors || m.errors->empty()) {
    if (!tell) return Update::none();
    return show_toast(w, fmt::format(fmt::runtime(kReloadedToast), w.server));
  }
  // An open editor keeps its working copy; the errors are listed under
  // Problems beside it, and the toast says so.
  if (!editing(w.pane)) w.pane = pane::LoadErrors{m.errors};
  const std::size_t n = m.errors->size();
  return show_error_toast(w, fmt::format(fmt::runtime(kLoadProblemsToast), n, n == 1 ? "" : "s", m.errors->front()));
}

namespace {

void take_folders(W& w, Result<package_plan::FolderTree> folders) {
  if (folders) {
    w.folder_tree = std::move(*folders);
    w.folder_tree_unreadable.reset();
  } else {
    log()->warn("Failed to load folders for {}: {}", w.server, folders.error().full());
    w.folder_tree = {};
    w.folder_tree_unreadable = folders.error().message();
  }
  model::merge_folders(w.scripts, w.folder_tree);
}

}  // namespace

Update handle(W& w, m::LoadFolders& m) {
  if (!m.read) {
    take_folders(w, package_plan::load_packages(*w.home, w.server));
    return Update::none();
  }
  take_folders(w, m.read->folders);
  return Task::batch({Task::deliver(m::LoadModules{m.read}), Task::deliver(m::LoadLocalPackages{m.read}),
                      Task::deliver(m::LoadInstalledPackages{m.read})});
}

Update handle(W& w, m::LoadModules& m) {
  auto modules = m.read ? m.read->modules : package_plan::list_modules(*w.home, w.server);
  if (modules) {
    w.modules = std::move(*modules);
  } else {
    log()->warn("Failed to list modules for {}: {}", w.server, modules.error().full());
    w.modules.clear();
  }
  return Update::none();
}

Update handle(W& w, m::LoadLocalPackages& m) {
  const auto dir = server_dir(w);
  auto names = m.read  ? m.read->local_packages
               : dir   ? package_plan::list_local_packages(*dir)
                       : Result<std::vector<std::string>>(std::unexpected(w.home->dir().error()));
  if (names) {
    w.local_packages = std::move(*names);
  } else {
    log()->warn("Failed to list local packages: {}", names.error().full());
    w.local_packages.clear();
  }
  own_package::follow_own_specifiers(w);
  rebuild_graph(w);
  return Update::none();
}

Update handle(W& w, m::LoadInstalledPackages& m) {
  const auto dir = server_dir(w);
  auto lock = m.read ? m.read->lock
              : dir  ? reconciled_lock(*dir, packages::nickname(w))
                     : Result<package_plan::SharedPackageLock>(std::unexpected(w.home->dir().error()));
  if (lock) {
    w.installed = std::move(*lock);
  } else {
    log()->warn("Failed to load lockfile: {}", lock.error().full());
    w.installed = {};
  }
  rebuild_graph(w);
  Task tasks = resolve_graph_deps(w);
  tasks.append(sweep_stale_account_installs(w));
  return tasks;
}

Update handle(W& w, m::Reload&) {
  w.advanced = config::load_settings(*w.home).advanced_scripting_features;
  Update out;
  // Said once the files are read: that it worked, or what failed.
  w.reload_told = false;
  out.task = opening_loads(w);
  out.event = event::ReloadServer{w.server};
  return out;
}

Update handle(W& w, m::Inspect&) {
  const auto address = runtime::registry::get_inspector_address(w.session);
  if (!address) {
    log()->warn(
        "No script inspector for session {}: it is created at connect time; reconnect this session to start it.",
        w.server);
    return show_error_toast(w, std::string(kNoInspectorToast));
  }
  if (auto started = korvel_window::spawn_inspector(*address); !started) {
    log()->warn("Failed to start the script inspector: {}", started.error().full());
    return show_error_toast(w, fmt::format(fmt::runtime(kInspectorFailedToast), started.error().message()));
  }
  return Update::none();
}

Update handle(W& w, m::AutomationEventReceived& m) {
  std::visit(Overloaded{[&](const session::AutomationEvent::Snapshot& s) {
                          w.live.reset(s.rows ? *s.rows : std::vector<session::AutomationSummary>{});
                        },
                        [&](const session::AutomationEvent::Deltas& d) {
                          if (d.deltas) w.live.apply(*d.deltas);
                        }},
             m.event.value);
  return Update::none();
}

namespace {

// The stored definition of the open script's kind and name, wherever the
// files now put it.
std::optional<model::Script> stored_as(const model::KindMaps& files, const model::Script& base, const std::string& name) {
  const auto get = [&](const auto& map) -> std::optional<model::Script> {
    auto it = map.find(name);
    if (it == map.end()) return std::nullopt;
    return model::Script{it->second};
  };
  switch (*model::kind_of(base)) {
    case model::ScriptKind::Alias: return get(files.aliases);
    case model::ScriptKind::Hotkey: return get(files.hotkeys);
    case model::ScriptKind::Trigger: return get(files.triggers);
  }
  return std::nullopt;
}

// A folder's own switch (not its parents'); on when the list lacks it.
bool own_switch(const package_plan::FolderTree& tree, const std::string& path) {
  const package_plan::FolderTree* level = &tree;
  const package_plan::PackageNode* node = nullptr;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const auto segment = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!segment.empty()) {
      auto found = level->find(segment);
      if (found == level->end()) return true;
      node = &found->second;
      level = &node->children;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return node == nullptr || node->enabled;
}

// The open script as the files hold it now: unchanged, nothing to say; an
// unedited working copy shows the stored one; an edited one stays and is
// warned about.
Update recheck_open_script(W& w, const model::KindMaps& files) {
  auto* editor = std::get_if<pane::ScriptEditor>(&w.pane);
  if (!editor || !editor->draft.original || !editor->draft.base) return Update::none();
  auto& draft = editor->draft;
  const std::string name = draft.original->name;
  auto now = stored_as(files, *draft.base, name);
  if (now == draft.base) return Update::none();
  if (!now) {
    draft.base.reset();
    draft.error = fmt::format(fmt::runtime(kDeletedElsewhere), name);
    return Update::none();
  }
  if (w.editor_dirty) {
    draft.base = std::move(now);
    draft.error = fmt::format(fmt::runtime(kChangedElsewhereDirty), name);
    return Update::none();
  }
  m::OpenScript reopen{{name, *now->package()}};
  Update out = handle(w, reopen);
  if (auto* reopened = std::get_if<pane::ScriptEditor>(&w.pane)) {
    reopened->draft.error = fmt::format(fmt::runtime(kChangedElsewhere), name);
  }
  return out;
}

}  // namespace

Update handle(W& w, m::SavedFilesChanged& m) {
  if (!m.read) {
    // A save of this window runs: its result brings the files.
    if (w.save_in_flight) return Update::none();
    return Task::spawn([home = w.home, server = w.server, number = ++w.files_read_number]() -> std::optional<Message> {
      return m::SavedFilesChanged{number, std::make_shared<SavedFilesRead>(read_saved_files(*home, server))};
    });
  }
  // A newer write's read, or a save of this window, has the newer files.
  if (m.number != w.files_read_number || w.save_in_flight) return Update::none();
  auto& read = *m.read;
  const auto folders = w.folder_tree;
  take_folders(w, read.folders);
  const bool folders_changed = folders != w.folder_tree;
  if (auto* folder = std::get_if<pane::FolderEditor>(&w.pane); folder && folder->path && folders_changed) {
    folder->enabled = own_switch(w.folder_tree, *folder->path);
  }
  const bool scripts_changed = read.scripts.tree != w.scripts || read.scripts.unplaced != w.unplaced;
  // The view has nothing new to draw for a write that changed nothing here
  // (most are another server's): an unchanged revision costs it nothing.
  if (folders_changed || scripts_changed || editing(w.pane)) ++w.revision;
  if (scripts_changed) {
    // The read is this message's alone unless someone kept a copy of it;
    // the tree it replaces goes with it.
    if (m.read.use_count() == 1) {
      auto replaced = std::exchange(w.scripts, {});
      take_files(w, std::move(read.scripts));
      read.scripts.tree = std::move(replaced);
    } else {
      take_files(w, read.scripts);
    }
  }
  Update out = recheck_open_script(w, read.files);
  // Freeing 25,000 items takes as long as comparing them: on the pool.
  out.task.append(Task::spawn([dropped = std::move(m.read)]() mutable -> std::optional<Message> {
    dropped.reset();
    return std::nullopt;
  }));
  return out;
}

}  // namespace korvel::ui::automations_window
