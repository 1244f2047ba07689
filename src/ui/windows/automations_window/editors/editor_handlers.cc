// The open editor's fields, and saving the open script: the tree changes
// at once, the files on the blocking pool, and what hangs on the save (the
// dirty flag, a parked navigation, the sessions' reload) waits for its
// result.

#include <algorithm>

#include <fmt/format.h>

#include "core/config/names.h"
#include "core/keys/keymap.h"
#include "core/runtime/saved_automations.h"
#include "ui/windows/automations_window/handlers.h"

namespace korvel::ui::automations_window {

namespace {

using Task = window_kit::Task<Message>;

// Null when the pane shows anything but a script. The pointer leads into w.pane and is stale once
// another pane is assigned.
ScriptDraft* open_draft(W& w) {
  auto* editor = std::get_if<pane::ScriptEditor>(&w.pane);
  return editor ? &editor->draft : nullptr;
}

// Null also when the open script is of another kind, so the trigger handlers need just this one
// test.
TriggerDraft* open_trigger(W& w) {
  auto* draft = open_draft(w);
  return draft ? std::get_if<TriggerDraft>(&draft->kind) : nullptr;
}

// Drops newlines at the end and turns an empty rest into no body: "go\n\n" gives "go" and "\n"
// gives nullopt. Newlines inside and at the start stay.
std::optional<std::string> body_of(const CodeBuffer& code) {
  std::string body = code.text;
  while (!body.empty() && body.back() == '\n') body.pop_back();
  if (body.empty()) return std::nullopt;
  return body;
}

// An empty row would match every line: it is left out.
std::optional<std::vector<std::string>> rows_of(const TriggerDraft& t, std::uint8_t kind) {
  // Keeps the rows' order within one kind. No usable row gives nullopt rather than an empty list.
  std::vector<std::string> out;
  for (const auto& row : t.rows) {
    if (row.kind == kind && !row.text.empty()) out.push_back(row.text);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// The refusal of a working copy that would match everything, or none.
std::optional<std::string_view> pattern_missing(const ScriptDraft& d) {
  // An alias is refused for an empty pattern as well as for one that takes every command.
  if (const auto* alias = std::get_if<AliasDraft>(&d.kind)) {
    if (alias->pattern.empty()) return kAliasNeedsPattern;
    if (runtime::matches_every_command(alias->pattern)) return kAliasTakesAll;
  }
  if (const auto* trigger = std::get_if<TriggerDraft>(&d.kind)) {
    // Anti-match rows do not count, since they only exclude: a trigger with nothing but those is
    // refused. One filled match or raw row is enough. Hotkeys pass unchecked.
    const bool any = std::any_of(trigger->rows.begin(), trigger->rows.end(), [](const PatternRow& row) {
      return row.kind != pattern_kind::kAntiMatch && !row.text.empty();
    });
    if (!any) return kTriggerNeedsPattern;
  }
  return std::nullopt;
}

// Joins what an edit keeps in separate places: the draft's fields, the text in w.code and the
// recorded keys in w.hotkey_keys. It changes neither the window nor the draft.
model::Script definition_of(const W& w, const ScriptDraft& d) {
  const auto body = body_of(w.code);
  return std::visit(
      [&](const auto& kind) -> model::Script {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, AliasDraft>) {
          return {config::AliasDefinition{kind.pattern, body, d.folder, d.enabled, d.language}};
        } else if constexpr (std::is_same_v<K, TriggerDraft>) {
          config::TriggerDefinition t;
          // The editor shows one mixed list of rows; the stored trigger has one list for each
          // kind.
          t.patterns = rows_of(kind, pattern_kind::kMatch);
          t.anti_patterns = rows_of(kind, pattern_kind::kAntiMatch);
          t.raw_patterns = rows_of(kind, pattern_kind::kRaw);
          t.script = body;
          t.package = d.folder;
          t.language = d.language;
          t.enabled = d.enabled;
          t.prompt = kind.prompt;
          // The mark is kept only while the trigger is disabled, so saving it enabled clears the
          // mark.
          t.stopped_by_guard = kind.stopped_by_guard && !d.enabled;
          return {std::move(t)};
        } else {
          config::HotkeyDefinition h{kind.key, kind.modifiers, body, d.folder, d.language, d.enabled};
          // A recording replaces the draft's key and modifiers; with none, the draft's own pair is
          // written.
          if (!w.hotkey_keys.empty()) keys::set_key_and_modifiers_from_maybe_physical(h, w.hotkey_keys);
          return {std::move(h)};
        }
      },
      d.kind);
}

}  // namespace

// Like the handlers below, does nothing when the pane no longer holds the editor that the message
// was meant for.
Update handle(W& w, m::EditorNameChanged& m) {
  if (auto* d = open_draft(w)) d->name = std::move(m.text);
  return Update::none();
}
Update handle(W& w, m::AliasPatternChanged& m) {
  auto* d = open_draft(w);
  if (auto* alias = d ? std::get_if<AliasDraft>(&d->kind) : nullptr) alias->pattern = std::move(m.text);
  return Update::none();
}
Update handle(W& w, m::SetScriptLanguage& m) {
  if (auto* d = open_draft(w)) d->language = m.language;
  return Update::none();
}
// The text lives in the window, not in the draft; definition_of brings the two together on a save.
Update handle(W& w, m::CodeEdited& m) {
  w.code.apply(m.action);
  return Update::none();
}
Update handle(W& w, m::HotkeyRecorded& m) {
  w.hotkey_keys = std::move(m.keys);
  return Update::none();
}
Update handle(W& w, m::AddTriggerPattern&) {
  if (auto* t = open_trigger(w)) t->rows.push_back({pattern_kind::kMatch, {}});
  return Update::none();
}
Update handle(W& w, m::RemoveTriggerPattern& m) {
  auto* t = open_trigger(w);
  // The index comes with the message, so it is checked against the rows as they are now before it
  // is used.
  if (t && m.index < t->rows.size()) t->rows.erase(t->rows.begin() + static_cast<std::ptrdiff_t>(m.index));
  return Update::none();
}
Update handle(W& w, m::SetTriggerPatternKind& m) {
  auto* t = open_trigger(w);
  // A kind above kRaw is ignored, as is an index past the end.
  if (t && m.index < t->rows.size() && m.kind <= pattern_kind::kRaw) t->rows[m.index].kind = m.kind;
  return Update::none();
}
Update handle(W& w, m::SetTriggerPatternText& m) {
  auto* t = open_trigger(w);
  if (t && m.index < t->rows.size()) t->rows[m.index].text = std::move(m.text);
  return Update::none();
}
Update handle(W& w, m::FolderNameChanged& m) {
  if (auto* f = std::get_if<pane::FolderEditor>(&w.pane)) f->name = std::move(m.text);
  return Update::none();
}
Update handle(W& w, m::ModuleNameChanged& m) {
  if (auto* e = std::get_if<pane::ModuleEditor>(&w.pane)) e->name = std::move(m.text);
  return Update::none();
}

// Checks run first and leave only a message in the draft, so a refused save keeps tree and files
// as they were. Then the tree is changed and begin_save gets the matching file change;
// ScriptsSaved completes or undoes the key kept here.
Update handle(W& w, m::SaveOpen&) {
  auto* d = open_draft(w);
  if (!d) return Update::none();
  d->error.reset();
  // One save at a time: w.replaced_key has room for a single old key.
  if (w.save_in_flight) {
    d->error = std::string(kSaveRunning);
    return Update::none();
  }
  // The trimmed name is what gets checked and saved; the draft keeps the text as typed.
  const std::string name(config::trim_unicode(d->name));
  if (name.empty()) {
    d->error = "Name cannot be empty";
    return Update::none();
  }
  if (auto valid = config::validate_name(name); !valid) {
    d->error = valid.error().message();
    return Update::none();
  }
  // A script may conflict with its own old name. Without this test, saving an unrenamed script
  // would be refused as a name in use.
  const bool same_entry = d->original && config::names_conflict(name, d->original->name);
  // Scripts in w.unplaced are looked up apart from the tree, so their names count as taken too.
  const bool taken_aside = std::any_of(w.unplaced.begin(), w.unplaced.end(),
                                       [&](const auto& u) { return config::names_conflict(u.name, name); });
  if (!same_entry && (model::script_exists(w.scripts, name) || taken_aside)) {
    d->error = std::string(model::kNameInUse);
    return Update::none();
  }
  if (auto missing = pattern_missing(*d)) {
    d->error = std::string(*missing);
    return Update::none();
  }
  model::Script def = definition_of(w, *d);
  // Made before anything is removed, so a failure leaves the tree as it was.
  auto folder = model::upsert_script_folder(w.scripts, d->folder);
  if (auto* why = std::get_if<std::string>(&folder)) {
    d->error = *why;
    return Update::none();
  }
  // The files key a script by kind and name; the tree by folder and name.
  model::ScriptChange change;
  // The removal goes before the put. Renaming a to b gives Remove a, Put b with the flag true;
  // saving a under its own name gives Remove a, Put a with the flag false.
  if (d->original) change.push_back(model::edit::Remove{*model::kind_of(def), d->original->name});
  change.push_back(model::edit::Put{name, def, !same_entry});
  // The tree entry goes by its old key, folder included, so a script whose folder changed does not
  // stay behind.
  if (d->original) model::remove_script(w.scripts, *d->original);
  // Asked again because the removal has changed the tree that the first pointer led into.
  folder = model::upsert_script_folder(w.scripts, d->folder);
  // The definition can be moved now, as the change above already holds its own copy.
  std::get<model::ScriptTree*>(folder)->insert_or_assign(name, std::move(def));
  model::ScriptKey saved{name, d->folder};
  Update out = begin_save(w, std::move(change), saved);
  // From here the draft counts as stored under the new key. The old one, or none for a new script,
  // is kept for a failed write.
  w.replaced_key = std::exchange(d->original, std::move(saved));
  return out;
}

// Ends a save begun by begin_save. By now another script may be open, or none, so the draft is
// touched as the saved one only when its key matches.
Update handle(W& w, m::ScriptsSaved& m) {
  w.save_in_flight = false;
  // Files that came back are taken even when there is an error, and before the tree is searched
  // below.
  if (m.fresh) take_files(w, *m.fresh);
  auto* d = open_draft(w);
  const bool ours = d && d->original && m.saved && *d->original == *m.saved;
  // What the guard's Save held aside waits again, unless this save leaves
  // nothing unsaved.
  auto go_on = std::exchange(w.go_on_after_save, nullptr);
  if (m.error) {
    if (go_on) w.parked = std::move(go_on);
    // The files still hold the script under its old key.
    if (ours) d->original = w.replaced_key;
    const auto shown = fmt::format("Failed to save: {}", *m.error);
    // Shown in whichever script editor is open; only without one does it become a toast.
    if (d) {
      d->error = shown;
      return Update::none();
    }
    return show_toast(w, shown);
  }
  Update out;
  if (m.saved) {
    // Edits made while the files were written are still unsaved.
    if (m.edits == w.edits) {
      w.editor_dirty = false;
      w.parked.reset();
      if (go_on) out.task.append(Task::deliver(std::move(*go_on)));
    } else if (go_on) {
      w.parked = std::move(go_on);
    }
    if (ours) {
      // Follows a rename or a new script, whose key differs from the one selected before.
      w.selection = selection::Script{*m.saved};
      const auto* stored = model::find_script(w.scripts, *m.saved);
      // The base becomes what the tree now holds, or nothing when the script is no longer there.
      d->base = stored ? std::optional<model::Script>(*stored) : std::nullopt;
    }
    out.task.append(show_toast(w, fmt::format(fmt::runtime(kSavedToast), m.saved->name)));
  }
  // Reached only without an error, so a failed save does not make the sessions reload.
  out.event = event::ReloadServer{w.server};
  return out;
}

Update handle(W& w, m::OpenScript& m) {
  const auto* found = model::find_script(w.scripts, m.key);
  if (!found) return Update::none();
  // A copy, so the steps below do not read through a pointer into the tree.
  const model::Script script = *found;
  clear_selection(w);
  ScriptDraft draft;
  draft.original = m.key;
  draft.base = script;
  draft.name = m.key.name;
  draft.folder = *script.package();
  std::optional<std::string> body;
  std::visit(
      [&]<class D>(const D& def) {
        // The variant can also hold a folder, which has none of these fields; the test is made at
        // compile time so the visitor builds for it.
        if constexpr (!std::is_same_v<D, model::Folder>) {
          draft.language = def.language;
          draft.enabled = def.enabled;
          body = def.script;
        }
        if constexpr (std::is_same_v<D, config::AliasDefinition>) {
          draft.kind = AliasDraft{def.pattern};
        } else if constexpr (std::is_same_v<D, config::TriggerDefinition>) {
          TriggerDraft t;
          t.prompt = def.prompt;
          t.stopped_by_guard = def.stopped_by_guard;
          const std::pair<std::uint8_t, const std::optional<std::vector<std::string>>*> lists[] = {
              {pattern_kind::kMatch, &def.patterns},
              {pattern_kind::kAntiMatch, &def.anti_patterns},
              {pattern_kind::kRaw, &def.raw_patterns}};
          // Rows come out grouped by kind: match, anti-match, raw. rows_of splits them again on a
          // save.
          for (const auto& [kind, list] : lists) {
            if (*list) {
              for (const auto& text : **list) t.rows.push_back({kind, text});
            }
          }
          // Gives the editor one row to type in; left blank, it is dropped by rows_of.
          if (t.rows.empty()) t.rows.push_back({pattern_kind::kMatch, {}});
          draft.kind = std::move(t);
        } else if constexpr (std::is_same_v<D, config::HotkeyDefinition>) {
          draft.kind = HotkeyDraft{def.key, def.modifiers};
          // The recorder shows the stored combination; a save without a new
          // recording writes it back as it was.
          w.hotkey_keys.clear();
          // Modifiers come first, in stored order, and the key last: CTRL and SHIFT with a key
          // give three entries. Other modifier names add nothing.
          for (const auto& modifier : def.modifiers) {
            if (modifier == "ALT") w.hotkey_keys.push_back(keys::MaybePhysicalKey::named(keys::NamedKey::Alt));
            if (modifier == "CTRL") w.hotkey_keys.push_back(keys::MaybePhysicalKey::named(keys::NamedKey::Control));
            if (modifier == "SHIFT") w.hotkey_keys.push_back(keys::MaybePhysicalKey::named(keys::NamedKey::Shift));
            if (modifier == "SUPER") w.hotkey_keys.push_back(keys::MaybePhysicalKey::named(keys::NamedKey::Super));
          }
          w.hotkey_keys.push_back(keys::hotkey_to_maybe_physical_key(def.key));
        }
      },
      script.value);
  // A script without a body clears the buffer; otherwise the previous script's text would be saved
  // into this one.
  w.code.set_text(body.value_or(""));
  w.tester_input.clear();
  w.selection = selection::Script{m.key};
  w.pane = pane::ScriptEditor{std::move(draft)};
  return Update::none();
}

Update handle(W& w, m::TesterInputChanged& m) {
  w.tester_input = std::move(m.text);
  return Update::none();
}

}  // namespace korvel::ui::automations_window
