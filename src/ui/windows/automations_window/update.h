#pragma once

// The one entry through which an Automations window changes: the
// unsaved-changes guard, the edit marks, then one handler per message.

#include <string>

#include "ui/windows/automations_window/model/saving.h"
#include "ui/windows/automations_window/state.h"

namespace korvel::ui::automations_window {

[[nodiscard]] Update update(State& window, Message message);

// Whether the unsaved-edits guard can offer Save: an alias, trigger or
// hotkey is open, or a module already on disk.
[[nodiscard]] bool can_save_and_go_on(const State& window);

// Resets what belongs to the item in the right pane, before another opens;
// voids install and detail results still running.
void clear_selection(State& window);

// Drops the resolution still running (its result is ignored on arrival,
// and "Working…" goes) and closes the consent prompt.
void abandon_install(State& window);

// Shows a toast; the task hides it 2.2 s later unless a newer one replaced it.
[[nodiscard]] window_kit::Task<Message> show_toast(State& window, std::string text);
// Shows what failed and what to do, in the error look, for 8 s.
[[nodiscard]] window_kit::Task<Message> show_error_toast(State& window, std::string text);

// The messages the window's opening delivers, after the tree was read.
[[nodiscard]] window_kit::Task<Message> initial_loads(message::ScriptsLoaded scripts);
// The same, with the tree read on the blocking pool.
[[nodiscard]] window_kit::Task<Message> opening_loads(const State& window);

// The tree read from the three files, as its message.
[[nodiscard]] message::ScriptsLoaded load_scripts_message(const config::Home& home, const std::string& server);

// Writes the change onto the files on the blocking pool; ScriptsSaved
// brings the result. While one save runs, a second is refused with the
// text it returns.
[[nodiscard]] Update begin_save(State& window, model::ScriptChange change,
                                std::optional<model::ScriptKey> saved);

// Takes what the files hold as the window's tree (the open editor keeps its
// working copy).
void take_files(State& window, model::LoadedScripts fresh);

// Writes `folder_tree` to packages.json for the folder editor; the error
// text, or none. Refused while the file on disk could not be read, which
// the tree in memory would otherwise replace with what little it holds.
[[nodiscard]] std::optional<std::string> save_folder_tree(const State& window);
inline constexpr std::string_view kFoldersUnreadable =
    "The folder list could not be read ({}); fix or remove packages.json, then Reload, before changing folders.";

// The graph of the lock's entries and the local packages, with the
// dependencies the local manifests list; registry edges already known stay.
void rebuild_graph(State& window);

inline constexpr std::string_view kSaveRunning = "A save is still running; try again when it is done.";
inline constexpr std::string_view kReloadedToast = "Reloaded scripts for {}.";
// The count, its plural "s", the first problem.
inline constexpr std::string_view kLoadProblemsToast =
    "{} load problem{} — see Problems in the list. {}";
inline constexpr std::string_view kNoInspectorToast =
    "No inspector yet — it starts when the session connects. Reconnect this session, then click Inspect again.";
inline constexpr std::string_view kInspectorFailedToast = "Could not start the script inspector: {}";
inline constexpr std::string_view kLinkRefusedToast = "Only web and mail links open from here.";
inline constexpr std::string_view kSavedToast = "Saved {}.";
// "Enter a pattern", as the tester says it, and why.
inline constexpr std::string_view kAliasNeedsPattern =
    "Enter a pattern: an alias with an empty pattern would take every command you type.";
inline constexpr std::string_view kAliasTakesAll =
    "This pattern matches an empty command, so the alias would take every command you type: give it text to "
    "match, as in ^k (.+)$.";
inline constexpr std::string_view kTriggerNeedsPattern =
    "Enter a pattern: a trigger needs a Match or Raw regex row with a pattern, or it would fire on every line.";
// The open script as a script of the session or another window left it.
inline constexpr std::string_view kChangedElsewhereDirty =
    "{} was changed outside this window; saving here replaces that change with yours.";
inline constexpr std::string_view kChangedElsewhere =
    "{} was changed outside this window; this is what is saved now.";
inline constexpr std::string_view kDeletedElsewhere =
    "{} was deleted outside this window; saving here stores it again.";
inline constexpr std::string_view kFolderNameIsAScript = "Name already in use: a script is named '{}'";
// A trigger the session's send guard switched off, where it is shown.
inline constexpr std::string_view kStoppedByGuard =
    "Stopped by the echo guard: it caused commands faster than any player's trigger does, most likely answering "
    "its own echo. Check its pattern, then switch it on again.";
inline constexpr std::string_view kPaletteInput = "automations-palette-input";
inline constexpr std::string_view kScriptNameInput = "automations-name";

}  // namespace korvel::ui::automations_window
