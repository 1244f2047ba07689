// The module editor: the user's own script files under the server's
// modules folder. A new module never lands outside that folder nor over a
// file that is already there.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/fs.h"
#include "core/config/names.h"
#include "ui/windows/automations_window/handlers.h"
#include "ui/windows/automations_window/model/module_runs.h"

namespace korvel::ui::automations_window {

namespace {

namespace fs = std::filesystem;
using Task = window_kit::Task<Message>;

// Returns the reason a name is refused, or nothing when it is fine. "lib/util.ts" is checked as
// "lib" and then "util.ts"; "lib//util.ts" and "lib/" both fail on an empty segment. The empty
// test has to come first, because front() on an empty view is undefined.
std::optional<std::string> check_module_name(std::string_view name) {
  if (name.empty()) return "Module name cannot be empty";
  if (name.front() == '/') return "Module name cannot start with '/'";
  std::size_t start = 0;
  while (true) {
    const auto slash = name.find('/', start);
    const auto segment = name.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (segment.empty()) return "Module path cannot contain empty segments";
    if (segment == "." || segment == "..") return "Module path cannot contain '.' or '..' segments";
    if (auto valid = config::validate_name(segment); !valid) return valid.error().message();
    if (slash == std::string_view::npos) return std::nullopt;
    start = slash + 1;
  }
}

// Writes a file that must not exist yet.
std::optional<std::string> write_new_file(const fs::path& path, std::string_view text) {
  // O_EXCL makes the existence test and the creation one step, so a file that appears after the
  // caller's own check is still not overwritten. It refuses a symbolic link at the final name as
  // well. The mode is reduced by the process umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return std::string(std::strerror(errno));
  auto written = write_all(fd, text);
  // Closed before looking at the write result, so the descriptor is released on both paths.
  const bool closed = ::close(fd) == 0;
  if (!written) {
    std::error_code ignored;
    // A half-written file would make the next attempt fail as already existing. An error from the
    // removal is dropped so that the write error is the one reported.
    fs::remove(path, ignored);
    return written.error().message();
  }
  if (!closed) return std::string(std::strerror(errno));
  return std::nullopt;
}

// Compares whole path components, so "/s/modules2" is not inside "/s/modules" as a plain string
// prefix would suggest. Equal paths count as inside, which allows a file directly in the root.
// Links and ".." are not resolved here: pass canonical paths.
bool inside(const fs::path& child, const fs::path& root) {
  auto c = child.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++c) {
    if (c == child.end() || *c != *r) return false;
  }
  return true;
}

}  // namespace

inline constexpr std::string_view kModuleStarter = "// A local module: shared helpers for every profile of this server.\n";

Update handle(W& w, m::OpenModule& m) {
  clear_selection(w);
  w.selection = selection::Module{m.name};
  const auto found = std::find_if(w.modules.begin(), w.modules.end(),
                                  [&](const auto& module) { return module.relative_path == m.name; });
  if (found == w.modules.end()) return Update::none();
  auto text = read_file_if_exists(found->path);
  // The result has two layers: an outer failure means the read went wrong, an empty inner value
  // means the file is gone. Both replace the pane with the reason instead of opening an empty
  // editor.
  if (!text || !*text) {
    const std::string why = text ? "No such file" : text.error().message();
    w.pane = pane::LoadErrors{std::make_shared<const std::vector<std::string>>(
        std::vector<std::string>{fmt::format("Failed to read '{}': {}", display_path(found->path), why)})};
    return Update::none();
  }
  w.code.set_text(std::move(**text));
  // Only a module in a subfolder can be left unrun; the others are read
  // to see whether one that runs imports it.
  bool never_runs = false;
  if (m.name.find('/') != std::string::npos) {
    // The callback reads each requested module from disk; one that can't be read is passed on as
    // having no text and doesn't stop the check.
    const auto runs = model::modules_that_run(w.modules, [](const package_plan::ModuleFile& module) {
      auto read = read_file_if_exists(module.path);
      return read && *read ? std::optional<std::string>(std::move(**read)) : std::nullopt;
    });
    never_runs = !runs.contains(m.name);
  }
  // A set path marks the editor as belonging to an existing file: SaveModule requires it and
  // CreateModule refuses it.
  w.pane = pane::ModuleEditor{m.name, {}, found->path.string(), std::nullopt, never_runs};
  return Update::none();
}

Update handle(W& w, m::NewModule&) {
  clear_selection(w);
  w.selection = selection::None{};
  w.code.set_text(std::string(kModuleStarter));
  // The default editor has no path, so only CreateModule will act on it.
  w.pane = pane::ModuleEditor{};
  return Update::none();
}

Update handle(W& w, m::CreateModule&) {
  auto* editor = std::get_if<pane::ModuleEditor>(&w.pane);
  if (!editor || editor->path) return Update::none();
  editor->error.reset();
  // The trimmed name is used from here on, for the check, the file path and the messages alike.
  const std::string name(config::trim_unicode(editor->name));
  if (auto why = check_module_name(name)) {
    editor->error = *why;
    return Update::none();
  }
  auto home = w.home->dir();
  // The server's directory must already exist. Otherwise create_directories below would quietly
  // make one for a server that has none.
  if (!home || !fs::is_directory(*home / w.server)) {
    editor->error = fmt::format("Failed to resolve modules dir: {}",
                                home ? "Server directory not found: " + display_path(*home / w.server)
                                     : home.error().message());
    return Update::none();
  }
  const fs::path root = *home / w.server / "modules";
  const fs::path file = root / fs::path(name);
  std::error_code ec;
  // A sub-folder that is a link may lead elsewhere: the file must still
  // land under the modules folder.
  const auto real_root = fs::weakly_canonical(root, ec);
  // weakly_canonical follows links in the part that exists and keeps the rest, so it works before
  // the folders are made. If "lib" links to "/tmp/x", the parent of "lib/a.ts" becomes "/tmp/x"
  // and is refused. The second call is skipped after an error, since its success would clear ec.
  const auto real_parent = ec ? fs::path() : fs::weakly_canonical(file.parent_path(), ec);
  if (ec || !inside(real_parent, real_root)) {
    editor->error = "Failed to create module: the path leads outside the modules folder";
    return Update::none();
  }
  // Runs only after the containment check, so no directories are made through a link that leads
  // elsewhere.
  fs::create_directories(file.parent_path(), ec);
  if (ec) {
    editor->error = fmt::format("Failed to create module: {}", ec.message());
    return Update::none();
  }
  // symlink_status looks at the link itself, so even a dangling link counts as an existing module.
  // This gives the clear message; O_EXCL in write_new_file still covers a file that turns up after
  // this point.
  if (fs::symlink_status(file, ec).type() != fs::file_type::not_found) {
    editor->error = fmt::format("A module named {} already exists; open it from the sidebar to edit it", name);
    return Update::none();
  }
  if (auto error = write_new_file(file, w.code.text)) {
    editor->error = fmt::format("Failed to create module: {}", *error);
    return Update::none();
  }
  // Reached only once the file is written. Every failure above returns with the editor and its
  // text still in place for another try.
  w.editor_dirty = false;
  w.parked.reset();
  clear_selection(w);
  w.selection = selection::Dashboard{};
  w.pane = pane::Dashboard{};
  Update out = show_toast(w, fmt::format("Created module {}.", name));
  out.task.append(Task::deliver(message::LoadModules{}));
  out.event = event::ReloadServer{w.server};
  return out;
}

Update handle(W& w, m::SaveModule&) {
  auto* editor = std::get_if<pane::ModuleEditor>(&w.pane);
  if (!editor || !editor->path) return Update::none();
  editor->error.reset();
  // Writes to the path stored when the module was opened, so no name check is needed. On success
  // the editor stays open, unlike after creating a module.
  if (auto written = write_file_atomic(*editor->path, w.code.text); !written) {
    editor->error = fmt::format("Failed to save module: {}", written.error().message());
    return Update::none();
  }
  w.editor_dirty = false;
  w.parked.reset();
  Update out = show_toast(w, "Saved module.");
  out.event = event::ReloadServer{w.server};
  return out;
}

}  // namespace korvel::ui::automations_window
