// Starting, moving, switching and deleting the open alias, trigger or
// hotkey. Saving itself is in editor_handlers.cc.

#include <fmt/format.h>

#include "ui/windows/automations_window/handlers.h"
#include "ui/windows/automations_window/model/saving.h"

namespace korvel::ui::automations_window {

namespace {

using Task = window_kit::Task<Message>;

// The folder a new item starts in: the selected folder, or the folder of
// the selected item.
std::optional<std::string> folder_for_new(const W& w) {
  if (const auto* f = std::get_if<selection::Folder>(&w.selection)) return f->path;
  if (const auto* s = std::get_if<selection::Script>(&w.selection)) return s->key.folder;
  return std::nullopt;
}

Update open_new(W& w, std::variant<AliasDraft, TriggerDraft, HotkeyDraft> kind) {
  clear_selection(w);
  ScriptDraft draft;
  draft.folder = folder_for_new(w);
  draft.kind = std::move(kind);
  w.selection = selection::None{};
  w.code.set_text({});
  if (std::holds_alternative<HotkeyDraft>(draft.kind)) {
    w.hotkey_keys.clear();
  } else {
    w.tester_input.clear();
  }
  w.pane = pane::ScriptEditor{std::move(draft)};
  // The name is what a new item needs first, wherever the focus was.
  return Task::window(window_kit::window_command::FocusInput{w.window, std::string(kScriptNameInput)});
}

void mark_dirty(W& w) {
  w.editor_dirty = true;
  ++w.edits;
}

}  // namespace

Update handle(W& w, m::NewAlias&) { return open_new(w, AliasDraft{}); }
Update handle(W& w, m::NewTrigger&) {
  return open_new(w, TriggerDraft{{PatternRow{pattern_kind::kMatch, {}}}, false});
}
Update handle(W& w, m::NewHotkey&) { return open_new(w, HotkeyDraft{}); }

// An existing item moves at once; a new working copy only changes.
Update handle(W& w, m::SetScriptFolder& m) {
  auto* editor = std::get_if<pane::ScriptEditor>(&w.pane);
  if (!editor) return Update::none();
  if (m.folder && m.folder->empty()) m.folder.reset();
  editor->draft.folder = std::move(m.folder);
  if (!editor->draft.original) return Update::none();
  mark_dirty(w);
  m::SaveOpen save;
  return handle(w, save);
}

Update handle(W& w, m::ToggleOpenEnabled&) {
  if (auto* editor = std::get_if<pane::ScriptEditor>(&w.pane)) {
    editor->draft.enabled = !editor->draft.enabled;
    mark_dirty(w);
    m::SaveOpen save;
    return handle(w, save);
  }
  return toggle_open_folder(w);
}

// The first press asks; the second deletes. The files are written in the
// step, and the tree then shows what they hold.
Update handle(W& w, m::DeleteOpen&) {
  auto* editor = std::get_if<pane::ScriptEditor>(&w.pane);
  if (!editor || !editor->draft.original) return Update::none();
  if (!w.confirm_delete) {
    w.confirm_delete = true;
    return Update::none();
  }
  w.confirm_delete = false;
  auto& draft = editor->draft;
  if (w.save_in_flight) {
    draft.error = std::string(kSaveRunning);
    return Update::none();
  }
  const model::ScriptKey key = *draft.original;
  const auto* removed = model::find_script(w.scripts, key);
  if (!removed) return Update::none();
  auto saved = model::save_change(*w.home, w.server, {model::edit::Remove{*model::kind_of(*removed), key.name}});
  if (saved.files) take_files(w, model::place_scripts(std::move(*saved.files)));
  if (saved.error) {
    draft.error = fmt::format("Failed to save after delete: {}", *saved.error);
    return Update::none();
  }
  w.editor_dirty = false;
  w.parked.reset();
  clear_selection(w);
  w.selection = selection::Dashboard{};
  w.pane = pane::Dashboard{};
  Update out = show_toast(w, fmt::format("Deleted {}.", key.name));
  out.event = event::ReloadServer{w.server};
  return out;
}

}  // namespace korvel::ui::automations_window
