// The folder editor: folders live both in packages.json and in the folder
// path of every item, and each operation keeps the two in step. Both files
// are written in the step; when the second write fails the first is put
// back, and the tree in memory goes back to what the files hold.

#include <algorithm>

#include <fmt/format.h>

#include "core/config/names.h"
#include "ui/windows/automations_window/handlers.h"
#include "ui/windows/automations_window/model/saving.h"

namespace korvel::ui::automations_window {

namespace {

std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const auto end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

package_plan::PackageNode* find_node(package_plan::FolderTree& tree, std::string_view path) {
  package_plan::FolderTree* level = &tree;
  package_plan::PackageNode* node = nullptr;
  for (auto segment : segments(path)) {
    auto found = level->find(std::string(segment));
    if (found == level->end()) return nullptr;
    node = &found->second;
    level = &node->children;
  }
  return node;
}

// The node at `path`, made with its parents when missing.
package_plan::PackageNode& make_node(package_plan::FolderTree& tree, std::string_view path) {
  package_plan::FolderTree* level = &tree;
  package_plan::PackageNode* node = nullptr;
  for (auto segment : segments(path)) {
    node = &(*level)[std::string(segment)];
    level = &node->children;
  }
  return *node;
}

// The path as typed, cleaned, or the message that refuses it.
std::variant<std::string, std::string> clean_path(std::string_view typed) {
  while (!typed.empty() && typed.front() == '/') typed.remove_prefix(1);
  while (!typed.empty() && typed.back() == '/') typed.remove_suffix(1);
  typed = config::trim_unicode(typed);
  if (typed.empty()) return std::variant<std::string, std::string>(std::in_place_index<1>, "Folder name cannot be empty");
  std::string path;
  std::size_t start = 0;
  while (true) {
    const auto slash = typed.find('/', start);
    const auto segment = config::trim_unicode(typed.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (segment.empty()) {
      return std::variant<std::string, std::string>(std::in_place_index<1>, "Folder path cannot contain empty segments");
    }
    if (auto valid = config::validate_name(segment); !valid) {
      return std::variant<std::string, std::string>(std::in_place_index<1>, valid.error().message());
    }
    if (!path.empty()) path.push_back('/');
    path.append(segment);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return std::variant<std::string, std::string>(std::in_place_index<0>, std::move(path));
}

// The folder list as packages.json holds it now: another window or a
// script may have changed it since the window read it.
void refresh_folders(W& w) {
  m::LoadFolders load;
  (void)handle(w, load);
}

// A folder name that a script anywhere already has is refused, as a script
// may not take a folder's name: each segment the path would add is asked.
std::optional<std::string> folder_name_taken(const W& w, std::string_view path) {
  const model::ScriptTree* level = &w.scripts;
  for (auto segment : segments(path)) {
    const auto found = level ? level->find(std::string(segment)) : model::ScriptTree::const_iterator{};
    if (level && found != level->end() && found->second.is_folder()) {
      level = &std::get<model::Folder>(found->second.value).entries;
      continue;
    }
    level = nullptr;
    const bool aside = std::any_of(w.unplaced.begin(), w.unplaced.end(),
                                   [&](const auto& u) { return config::names_conflict(u.name, segment); });
    if (model::script_name_taken(w.scripts, segment) || aside) {
      return fmt::format(fmt::runtime(kFolderNameIsAScript), segment);
    }
  }
  return std::nullopt;
}

// Writes packages.json after a change made to `w.folder_tree`, then the
// script change onto the files; on failure restores the folder list (and
// packages.json) from the copy and returns the message. The tree then
// shows what the files hold.
std::optional<std::string> write_both(W& w, package_plan::FolderTree old_folders, const model::ScriptChange& change) {
  if (auto error = save_folder_tree(w)) {
    w.folder_tree = std::move(old_folders);
    return fmt::format("Failed to save folders: {}", *error);
  }
  auto saved = model::save_change(*w.home, w.server, change);
  if (saved.files) take_files(w, model::place_scripts(std::move(*saved.files)));
  if (saved.error) {
    w.folder_tree = std::move(old_folders);
    model::merge_folders(w.scripts, w.folder_tree);
    if (auto back = save_folder_tree(w)) {
      return fmt::format("Failed to save scripts: {}; the folder list could not be put back either: {}",
                         *saved.error, *back);
    }
    return fmt::format("Failed to save scripts: {}", *saved.error);
  }
  return std::nullopt;
}

}  // namespace

Update toggle_open_folder(W& w) {
  auto* editor = std::get_if<pane::FolderEditor>(&w.pane);
  if (!editor || !editor->path) return Update::none();
  editor->error.reset();
  refresh_folders(w);
  auto* node = find_node(w.folder_tree, *editor->path);
  if (!node) node = &make_node(w.folder_tree, *editor->path);
  const bool was = node->enabled;
  node->enabled = !editor->enabled;
  if (auto error = save_folder_tree(w)) {
    node->enabled = was;
    editor->error = fmt::format("Failed to save folders: {}", *error);
    return Update::none();
  }
  editor->enabled = !editor->enabled;
  return Update::with_event(event::ReloadServer{w.server});
}

Update handle(W& w, m::OpenFolder& m) {
  clear_selection(w);
  const auto* node = find_node(w.folder_tree, m.path);
  w.selection = selection::Folder{m.path};
  w.pane = pane::FolderEditor{m.path, m.path, node ? node->enabled : true, std::nullopt};
  return Update::none();
}

Update handle(W& w, m::NewFolder&) {
  clear_selection(w);
  std::optional<std::string> parent;
  if (const auto* f = std::get_if<selection::Folder>(&w.selection)) parent = f->path;
  if (const auto* s = std::get_if<selection::Script>(&w.selection)) parent = s->key.folder;
  w.pane = pane::FolderEditor{std::nullopt, parent ? *parent + "/" : std::string(), true, std::nullopt};
  return Update::none();
}

Update handle(W& w, m::SaveFolder&) {
  auto* editor = std::get_if<pane::FolderEditor>(&w.pane);
  if (!editor) return Update::none();
  editor->error.reset();
  auto cleaned = clean_path(editor->name);
  if (cleaned.index() == 1) {
    editor->error = std::get<1>(cleaned);
    return Update::none();
  }
  const std::string path = std::get<0>(std::move(cleaned));
  if (w.save_in_flight) {
    editor->error = std::string(kSaveRunning);
    return Update::none();
  }
  refresh_folders(w);
  // The item tree must be able to hold the folder (no item on its way).
  if (auto taken = folder_name_taken(w, path)) {
    editor->error = *taken;
    return Update::none();
  }
  {
    model::ScriptTree probe = w.scripts;
    if (auto made = model::upsert_script_folder(probe, path); std::holds_alternative<std::string>(made)) {
      editor->error = std::get<std::string>(made);
      return Update::none();
    }
  }
  if (!editor->path) {
    auto old = w.folder_tree;
    make_node(w.folder_tree, path);
    if (auto error = save_folder_tree(w)) {
      w.folder_tree = std::move(old);
      editor->error = fmt::format("Failed to save folders: {}", *error);
      return Update::none();
    }
    model::merge_folders(w.scripts, w.folder_tree);
    w.selection = selection::Folder{path};
    editor->path = path;
    editor->name = path;
    return show_toast(w, "Folder created.");
  }
  const std::string from = *editor->path;
  if (path == from) return Update::none();
  if (path.starts_with(from + "/")) {
    editor->error = "A folder cannot move into itself";
    return Update::none();
  }
  if (find_node(w.folder_tree, path)) {
    editor->error = fmt::format("A folder named '{}' already exists", path);
    return Update::none();
  }
  auto old_folders = w.folder_tree;
  auto subtree = package_plan::detach_folder(w.folder_tree, from);
  make_node(w.folder_tree, path) = subtree.value_or(package_plan::PackageNode{});
  if (auto error = write_both(w, std::move(old_folders), {model::Reprefix{from, path}})) {
    editor->error = *error;
    return Update::none();
  }
  w.selection = selection::Folder{path};
  editor->path = path;
  editor->name = path;
  return Update::with_event(event::ReloadServer{w.server});
}

Update handle(W& w, m::DeleteFolder& m) {
  auto* editor = std::get_if<pane::FolderEditor>(&w.pane);
  if (!editor || !editor->path) return Update::none();
  w.confirm_delete = false;
  editor->error.reset();
  if (w.save_in_flight) {
    editor->error = std::string(kSaveRunning);
    return Update::none();
  }
  const std::string path = *editor->path;
  refresh_folders(w);
  auto old_folders = w.folder_tree;
  (void)package_plan::detach_folder(w.folder_tree, path);
  // By folder, not by name: a script elsewhere that shares a name with one
  // in the folder, or with the folder itself, stays.
  model::ScriptChange change;
  if (m.with_items) {
    change.push_back(model::edit::RemoveUnder{path});
  } else {
    change.push_back(model::Rehome{path});
  }
  if (auto error = write_both(w, std::move(old_folders), change)) {
    editor->error = *error;
    return Update::none();
  }
  clear_selection(w);
  w.selection = selection::Dashboard{};
  w.pane = pane::Dashboard{};
  return Update::with_event(event::ReloadServer{w.server});
}

Update handle(W& w, m::AskDeleteFolder&) {
  w.confirm_delete = true;
  return Update::none();
}

Update handle(W& w, m::CancelDelete&) {
  w.confirm_delete = false;
  return Update::none();
}

}  // namespace korvel::ui::automations_window
