/*
 * Takes each message for an Automations window through one function: it counts the change, holds
 * navigation back while there are unsaved edits, marks the editor dirty, and then calls the
 * `handle` overload for the message's type. The rest are helpers for such handlers: clearing the
 * selection, toasts, loading and saving. Script loads at opening and script saves run in spawned
 * tasks that work on captured copies and come back as messages.
 */
#include "ui/windows/automations_window/update.h"

#include <fmt/format.h>

#include "base/every_alternative.h"
#include "core/package_plan/install_graph.h"
#include "core/package_plan/local_packages.h"
#include "core/config/automation_lock.h"
#include "ui/windows/automations_window/files_read.h"
#include "ui/windows/automations_window/handlers.h"
#include "ui/windows/automations_window/packages/registry_client.h"
#include "ui/windows/automations_window/model/saving.h"

namespace korvel::ui::automations_window {

namespace {

using Task = window_kit::Task<Message>;

// Holds when `handle(w, t)` compiles and returns exactly `Update`; a result that merely converts
// to it doesn't count.
template <class T>
struct HasHandler : std::bool_constant<requires(W& w, T& t) {
  { handle(w, t) } -> std::same_as<Update>;
}> {};
// `Message` is a variant of groups, each a variant of messages, so the check goes through both
// levels.
template <class G>
struct GroupHandled : std::bool_constant<kEveryAlternative<HasHandler, G>> {};
static_assert(kEveryAlternative<GroupHandled, Message>, "every automations window message needs a handle overload");

// The edits that make the open editor dirty before they are handled.
bool marks_dirty(const Message& m) {
  // A code action that is no edit leaves the dirty mark alone.
  if (const auto* code = get_if<message::CodeEdited>(m)) return code->action.is_edit();
  return holds<message::EditorNameChanged>(m) || holds<message::AliasPatternChanged>(m) ||
         holds<message::SetScriptLanguage>(m) || holds<message::HotkeyRecorded>(m) ||
         holds<message::AddTriggerPattern>(m) || holds<message::RemoveTriggerPattern>(m) ||
         holds<message::SetTriggerPatternKind>(m) || holds<message::SetTriggerPatternText>(m);
}

}  // namespace

namespace {

// The messages that have to wait while there are unsaved edits. One that replaces the pane but
// isn't named here goes through without the question.
template <class T>
constexpr bool parks() {
  return std::is_same_v<T, message::ShowDashboard> || std::is_same_v<T, message::OpenScript> ||
         std::is_same_v<T, message::OpenFolder> || std::is_same_v<T, message::OpenModule> ||
         std::is_same_v<T, message::OpenOwnedPackage> || std::is_same_v<T, message::OpenInstalledPackage> ||
         // These two replace the pane as the others do.
         std::is_same_v<T, message::OpenDependency> || std::is_same_v<T, message::OpenCreatorAutomation> ||
         std::is_same_v<T, message::NewAlias> || std::is_same_v<T, message::NewTrigger> ||
         std::is_same_v<T, message::NewHotkey> || std::is_same_v<T, message::NewFolder> ||
         std::is_same_v<T, message::NewModule> || std::is_same_v<T, message::NewPackage> ||
         std::is_same_v<T, message::OpenDiscover> || std::is_same_v<T, message::OpenShared> ||
         std::is_same_v<T, message::OpenStore> || std::is_same_v<T, message::ShowLoadErrors> ||
         std::is_same_v<T, message::CloseWindow>;
}

}  // namespace

std::size_t catalogue_index(const Message& m) {
  // Goes by the message's type alone; two messages of one type with different contents have the
  // same index.
  return std::visit(
      [](const auto& group) {
        return std::visit(
            []<class T>(const T&) {
              static_assert(kCatalogueIndex<T> < detail::IndexIn<void, detail::Catalogue>::value,
                            "every message has its place in the catalogue");
              return kCatalogueIndex<T>;
            },
            group);
      },
      m);
}

Message rate_package(std::int16_t stars) { return message::RatePackage{stars}; }
Message rate_installed_package(std::int16_t stars) { return message::RateInstalledPackage{stars}; }

bool is_parked_navigation(const Message& m) {
  return std::visit(
      [](const auto& group) { return std::visit([]<class T>(const T&) { return parks<T>(); }, group); }, m);
}

// The order matters: a message that gets parked must reach neither the dirty mark nor its handler.
// It has already counted as a revision by then.
Update update(State& w, Message message) {
  // A read after a write elsewhere says itself whether it changed anything.
  if (!holds<message::CatalogueUpdated>(message) && !holds<message::SavedFilesChanged>(message)) ++w.revision;
  // Another file of the open package would replace the code editor's
  // unsaved text: the same question first.
  const auto* file = get_if<message::SelectOwnedFile>(message);
  // Selecting the file that is already open replaces nothing and passes. Unsaved manifest edits
  // don't matter for this test.
  const bool replaces_code = file != nullptr && w.editor_dirty && w.owned_file != file->path;
  if (((w.editor_dirty || w.manifest_dirty) && is_parked_navigation(message)) || replaces_code) {
    // There is room for one parked message; a later one takes its place. `file` points into the
    // moved message and must not be used from here on.
    w.parked = std::make_unique<Message>(std::move(message));
    return Update::none();
  }
  // Done before the handler runs, so the handler already sees the new edit count.
  if (marks_dirty(message)) {
    w.editor_dirty = true;
    ++w.edits;
  }
  return std::visit([&](auto& group) { return std::visit([&](auto& m) { return handle(w, m); }, group); },
                    message);
}

// Unsaved manifest edits rule it out whatever the pane is. A script can be saved from here, a
// module only if it already has a path.
bool can_save_and_go_on(const State& w) {
  if (w.manifest_dirty) return false;
  if (std::holds_alternative<pane::ScriptEditor>(w.pane)) return true;
  const auto* module = std::get_if<pane::ModuleEditor>(&w.pane);
  return module != nullptr && module->path.has_value();
}

// Resets what belonged to the former selection. The pane, `editor_dirty` and `parked` stay as they
// are.
void clear_selection(State& w) {
  w.create_menu_open = w.confirm_delete = w.confirm_delete_package = w.uninstall_prompt = w.confirm_unsandboxed =
      false;
  w.manifest_draft.reset();
  w.manifest_dirty = w.manifest_editing = false;
  w.param_config.reset();
  w.update_delta.reset();
  // A parameter prompt on screen stays, the ones queued behind it go.
  abandon_install(w);
  w.install.queue.clear();
  w.install.error.reset();
  // Gives the new selection a number of its own, by which work started for an earlier one can be
  // told apart.
  ++w.detail_generation;
}

void abandon_install(State& w) {
  // Read before the call below, which is handed the same install state. Without a running install
  // `discover_busy` is left alone, as something else may have set it.
  if (w.install.busy) w.discover_busy = false;
  package_plan::abandon_install(w.install);
}

// Each toast has its own id. If toast 5 replaces toast 4 early, the pending message still carries
// 4 and can be told from one meant for 5.
window_kit::Task<Message> show_toast(State& w, std::string text) {
  ++w.toast_id;
  w.toast = std::move(text);
  w.toast_failed = false;
  return Task::after(kToastTime, message::ClearToast{w.toast_id});
}

window_kit::Task<Message> show_error_toast(State& w, std::string text) {
  // Long enough to read a sentence of what to do.
  constexpr std::chrono::milliseconds kErrorToastTime{8000};
  ++w.toast_id;
  w.toast = std::move(text);
  w.toast_failed = true;
  return Task::after(kErrorToastTime, message::ClearToast{w.toast_id});
}

// Reads in the calling thread; `opening_loads` wraps it in a spawned task.
message::ScriptsLoaded load_scripts_message(const config::Home& home, const std::string& server) {
  auto loaded = model::load_scripts(home, server);
  return {std::move(loaded.errors), std::make_shared<model::ScriptTree>(std::move(loaded.tree)),
          std::make_shared<const std::vector<model::UnplacedScript>>(std::move(loaded.unplaced))};
}

// For scripts that are already read. The folders' message goes out empty here, while
// `opening_loads` sends it with the files in it.
window_kit::Task<Message> initial_loads(message::ScriptsLoaded scripts) {
  return Task::batch({Task::deliver(std::move(scripts)), Task::deliver(message::LoadFolders{}),
                      Task::deliver(message::LoadModules{}), Task::deliver(message::LoadLocalPackages{}),
                      Task::deliver(message::LoadInstalledPackages{}), Task::deliver(message::LoadFeaturedDiscover{})});
}

window_kit::Task<Message> opening_loads(const State& w) {
  // The tasks capture copies of what they need, not `w`, since the state can change while they
  // run.
  Task all = Task::spawn([home = w.home, server = w.server]() -> std::optional<Message> {
    return load_scripts_message(*home, server);
  });
  // One read of the small files, in the order the steps took them: the
  // folders' step hands it on to the other three.
  all.append(Task::spawn([home = w.home, server = w.server, nickname = packages::nickname(w)]() -> std::optional<Message> {
    return message::LoadFolders{std::make_shared<const FilesRead>(read_files(*home, server, nickname))};
  }));
  all.append(Task::deliver(message::LoadFeaturedDiscover{}));
  return all;
}

Update begin_save(State& w, model::ScriptChange change, std::optional<model::ScriptKey> saved) {
  // One save at a time: a second one is answered with a toast and its change is not written.
  if (w.save_in_flight) return show_toast(w, std::string(kSaveRunning));
  w.save_in_flight = true;
  // Moves on with every save that starts, so that a read begun earlier can be told from a later
  // one.
  ++w.files_read_number;
  // `edits` is the count at the start of the save. It travels back with the result, so edits made
  // during the write can be noticed.
  return Task::spawn([home = w.home, server = w.server, change = std::move(change), saved = std::move(saved),
                      edits = w.edits]() -> std::optional<Message> {
    auto result = model::save_change(*home, server, change);
    std::shared_ptr<const model::LoadedScripts> fresh;
    // Without files in the result `fresh` stays null; the error, if there is one, goes back in the
    // same message.
    if (result.files) fresh = std::make_shared<const model::LoadedScripts>(model::place_scripts(std::move(*result.files)));
    return message::ScriptsSaved{std::move(result.error), saved, edits, std::move(fresh)};
  });
}

void take_files(State& w, model::LoadedScripts fresh) {
  w.scripts = std::move(fresh.tree);
  w.unplaced = std::move(fresh.unplaced);
  // Has to follow the new tree: merged any earlier, the folders would be lost when `w.scripts` is
  // replaced.
  model::merge_folders(w.scripts, w.folder_tree);
  w.load_errors = std::move(fresh.errors);
}

// Returns the text of the error, or nothing when the tree was saved.
std::optional<std::string> save_folder_tree(const State& w) {
  // After a failed read `w.folder_tree` doesn't reflect what is on disk, so nothing is written
  // over it.
  if (w.folder_tree_unreadable) return fmt::format(fmt::runtime(kFoldersUnreadable), *w.folder_tree_unreadable);
  if (auto st = package_plan::save_packages(*w.home, w.server, w.folder_tree); !st) return st.error().message();
  // Reached after a successful write; a failed one returns above and is not noted.
  config::note_automation_files_written();
  return std::nullopt;
}

void rebuild_graph(State& w) {
  const auto dir = w.home->dir();
  // Signed in, the lock names the user's own packages under the nickname.
  std::optional<std::string> nickname;
  // The account is loaded once, so the tests and the copy look at the same one. Signed out, or
  // with a missing or empty nickname, `nickname` stays unset.
  if (const auto account = w.cloud.snapshot ? w.cloud.snapshot->load() : nullptr;
      account && account->signed_in && account->nickname && !account->nickname->empty()) {
    nickname = account->nickname;
  }
  package_plan::rebuild_graph(w.graph, w.installed, w.local_packages, nickname,
                              [&](std::string_view name) -> std::optional<std::vector<std::string>> {
                                // No directory, a failed read and a package that isn't there all
                                // give the same answer, nothing. An empty list is different: the
                                // package exists and has no dependencies.
                                if (!dir) return std::nullopt;
                                auto local = package_plan::load_local_package(*dir / w.server, name);
                                if (!local || !*local) return std::nullopt;
                                return (*local)->manifest.dependencies;
                              });
}

}  // namespace korvel::ui::automations_window
