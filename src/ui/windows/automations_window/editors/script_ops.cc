// Starting, moving, switching and deleting the open alias, trigger or
// hotkey. Saving itself is in handlers_editor.cc.

#include <fmt/format.h>

#include "ui/windows/automations_window/handlers.h"
#include "ui/windows/automations_window/model/saving.h"

namespace korvel::ui::automations_window {

namespace {

// The folder a new item starts in: the selected folder, or the folder of
// the selected item.
std::optional<std::string> folder_for_new(const W& w) {
  if (const auto* f = std::get_if<selection::Folder>(&w.selection)) return f->path;
  if (const auto* s = std::get_if<selection::Script>(&w.selection)) return model::find_script_folder(w.scripts, s->key.name);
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
  return Update::none();
}

void mark_dirty(W& w) {
  w.editor_dirty = true;
  ++w.edits;
}

// Puts a removed script back where it was, so that a failed write leaves
// the tree as the files still hold it.
void put_back(W& w, const std::string& name, model::Script script) {
  auto folder = model::upsert_script_folder(w.scripts, *script.package());
  if (auto* level = std::get_if<model::ScriptTree*>(&folder)) (*level)->insert_or_assign(name, std::move(script));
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
// step, and a write that fails puts the entry back, so the tree never
// holds less than the files.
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
  const std::string name = draft.original->name;
  auto removed = model::find_script(w.scripts, name);
  if (!removed) return Update::none();
  model::remove_script_by_name(w.scripts, name);
  if (auto error = model::serialize_scripts(*w.home, w.server, w.scripts, w.unplaced)) {
    put_back(w, name, std::move(*removed));
    draft.error = fmt::format("Failed to save after delete: {}", *error);
    return Update::none();
  }
  w.editor_dirty = false;
  w.parked.reset();
  clear_selection(w);
  w.selection = selection::Dashboard{};
  w.pane = pane::Dashboard{};
  Update out = show_toast(w, fmt::format("Deleted {}.", name));
  out.event = event::ReloadServer{w.server};
  return out;
}

}  // namespace korvel::ui::automations_window
