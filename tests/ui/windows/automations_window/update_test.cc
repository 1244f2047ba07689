/*
 * Drives the Automations window's state through update, one message at a time, and checks the
 * state, the returned task and the files on disk. Work that update can't finish at once comes back
 * as a task; a test runs it with run_task and hands the resulting messages to update again, or
 * lets settle do both. Holding a task back is how the tests look at the state between a save's
 * start and its end. Two flags, editor_dirty and manifest_dirty, decide whether a navigation is
 * carried out or parked, so loops over cases reset what the last round left behind.
 */
#include "ui/windows/automations_window/update.h"

#include <filesystem>
#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

#include "cloud/registry/package_search_result.h"
#include "core/runtime/inspector_address.h"
#include "support/run_task.h"
#include "ui/window_kit/url_launcher.h"
#include "ui/windows/automations_window/window_fixture.h"

namespace korvel::ui::automations_window {
namespace {

namespace fs = std::filesystem;
using test::run_task;

// The session id set here is also the key under which the inspector test registers its address.
class AutomationsUpdate : public AutomationsWindowTest {
 protected:
  AutomationsUpdate() { w.session = 7; }
  // Places the alias in the state without touching the disk, then opens it through update. With
  // unsaved edits present the opening would be parked like other navigation, so the editor has to
  // be unchanged for the draft to be replaced.
  void open_alias(std::string name, std::string pattern) {
    w.scripts.insert_or_assign(name, alias(std::move(pattern)));
    (void)update(w, message::OpenScript{{name, std::nullopt}});
  }
};

TEST_F(AutomationsUpdate, UnsavedEditsParkNavigationAndDiscardReplaysTheLatest) {
  open_alias("one", "^1$");
  w.scripts.insert_or_assign("two", alias("^2$"));
  w.scripts.insert_or_assign("three", alias("^3$"));
  (void)update(w, message::AliasPatternChanged{"^changed$"});
  ASSERT_TRUE(w.editor_dirty);

  EXPECT_TRUE(update(w, message::OpenScript{{"two", std::nullopt}}).task.empty());
  // There is one parking place, so this message takes over from "two", and the discard below
  // replays a single message.
  EXPECT_TRUE(update(w, message::OpenScript{{"three", std::nullopt}}).task.empty());
  EXPECT_EQ(draft().name, "one");
  EXPECT_EQ(std::get<AliasDraft>(draft().kind).pattern, "^changed$");

  auto replay = run_task(update(w, message::DiscardChanges{}).task).messages;
  ASSERT_EQ(replay.size(), 1U);
  EXPECT_FALSE(w.editor_dirty);
  EXPECT_EQ(draft().name, "one");  // untouched until the replayed message arrives
  (void)update(w, std::move(replay[0]));
  EXPECT_EQ(draft().name, "three");
  EXPECT_FALSE(w.parked);
}

TEST_F(AutomationsUpdate, WhatTheGuardHoldsBackAndWhatPasses) {
  struct Case {
    const char* name;
    Message message;
    bool parked;
  };
  const Case cases[] = {
      {"dashboard", message::ShowDashboard{}, true},
      {"store", message::OpenStore{}, true},
      {"a dependency replaces the pane", message::OpenDependency{"korvel://a/p", "korvel://a/q"}, true},
      {"a run-time automation replaces the pane", message::OpenCreatorAutomation{"module:m", "x", 0}, true},
      {"new alias", message::NewAlias{}, true},
      {"discover", message::OpenDiscover{}, true},
      {"search", message::SearchChanged{"abc"}, false},
      {"filter", message::SetSidebarFilter{2}, false},
      {"palette", message::OpenPalette{}, false},
      {"discover query", message::DiscoverQueryChanged{"x"}, false},
      {"reload", message::Reload{}, false},
  };
  // Either flag alone has to hold navigation back, so the whole table runs once with each.
  for (const bool manifest : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (manifest ? " (manifest)" : " (script)"));
      open_alias("one", "^1$");
      (manifest ? w.manifest_dirty : w.editor_dirty) = true;
      // A message parked in the round before would make a case that should pass look parked.
      w.parked.reset();
      (void)update(w, c.message);
      EXPECT_EQ(w.parked != nullptr, c.parked);
      // The editor stays in the pane when the message was parked, and also when it was let through
      // but is no navigation, as with a search.
      EXPECT_EQ(std::holds_alternative<pane::ScriptEditor>(w.pane), c.parked || !is_parked_navigation(c.message));
      // With a flag still set, the next round's open_alias would be parked itself.
      w.editor_dirty = w.manifest_dirty = false;
    }
  }
  // KeepEditing drops the parked message and keeps the flag.
  w.editor_dirty = true;
  (void)update(w, message::ShowDashboard{});
  (void)update(w, message::KeepEditing{});
  EXPECT_FALSE(w.parked);
  EXPECT_TRUE(w.editor_dirty);
}

TEST_F(AutomationsUpdate, OnlyEditsMarkTheEditorDirty) {
  using K = EditorAction::Kind;
  struct Case {
    Message message;
    bool dirty;
  };
  const Case cases[] = {
      {message::CodeEdited{{K::Move, "", 3, 0}}, false},
      {message::CodeEdited{{K::Select, "", 2, 0}}, false},
      {message::CodeEdited{{K::Scroll, "", 0, 0}}, false},
      {message::CodeEdited{{K::Insert, "x", 0, 0}}, true},
      {message::CodeEdited{{K::Backspace, "", 0, 0}}, true},
      {message::TesterInputChanged{"line"}, false},
      {message::SearchChanged{"q"}, false},
      // Marked even when no editor is open to take it.
      {message::EditorNameChanged{"n"}, true},
      {message::SetTriggerPatternText{"t", 9}, true},
  };
  for (const auto& c : cases) {
    // Reset in each round, or the first real edit would make the later cases look dirty too.
    w.editor_dirty = false;
    (void)update(w, c.message);
    EXPECT_EQ(w.editor_dirty, c.dirty) << catalogue_index(c.message);
  }
}

TEST_F(AutomationsUpdate, PlainStateChanges) {
  struct Case {
    const char* name;
    std::vector<Message> messages;
    std::function<bool(const State&)> holds;
  };
  // The predicates see the state after the last message of their case. In the featured case a list
  // of one package arrives first and a 503 second, and the size must still be 1.
  const Case cases[] = {
      {"collapse toggles", {message::ToggleFolderCollapsed{"a"}}, [](auto& w) { return w.collapsed_folders.contains("a"); }},
      {"twice is back", {message::ToggleFolderCollapsed{"a"}, message::ToggleFolderCollapsed{"a"}},
       [](auto& w) { return w.collapsed_folders.empty(); }},
      {"creator group", {message::ToggleCreatorGroup{"module:m"}}, [](auto& w) { return w.expanded_creators.contains("module:m"); }},
      {"store node", {message::ToggleStoreNode{"p/q"}}, [](auto& w) { return w.expanded_store_nodes.contains("p/q"); }},
      {"search then clear", {message::SearchChanged{"x"}, message::ClearSearch{}}, [](auto& w) { return w.search.empty(); }},
      {"palette opens clean",
       {message::ToggleCreateMenu{}, message::PaletteQueryChanged{"abc"}, message::OpenPalette{}},
       [](auto& w) { return w.palette_open && w.palette_query.empty() && w.palette_active == 0 && !w.create_menu_open; }},
      {"uninstall plan without its prompt is dropped", {message::UninstallPlanLoaded{{"a"}, {"b"}, {}}},
       [](auto& w) { return w.uninstall_dependents.empty() && w.uninstall_removable.empty(); }},
      {"a featured error keeps the list",
       {message::FeaturedDiscoverLoaded{std::make_shared<const std::vector<records::PackageSearchResult>>(1)},
        message::FeaturedDiscoverLoaded{cloud::api::CloudError::from_status(503, "down")}},
       [](auto& w) { return w.featured && w.featured->size() == 1; }},
      {"publish failure", {message::PublishFinished{std::string("boom")}},
       [](auto& w) { return w.owned_status == "Publish failed: boom" && !w.publishing; }},
      {"remove the last row of an alias draft does nothing", {message::RemoveTriggerPattern{0}},
       [](auto& w) { return std::holds_alternative<AliasDraft>(std::get<pane::ScriptEditor>(w.pane).draft.kind); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_alias("one", "^1$");
    // The first case leaves "a" collapsed. Without this, toggling it twice would end with "a"
    // collapsed again instead of an empty set.
    w.collapsed_folders.clear();
    // Set beforehand so that the publish failure case has something to clear.
    w.publishing = true;
    // Each message is copied because the table is const and update takes its message by value or
    // by move.
    for (auto m : c.messages) (void)update(w, std::move(m));
    EXPECT_TRUE(c.holds(w));
  }
}

TEST_F(AutomationsUpdate, TriggerRowsOutOfRangeAreIgnored) {
  config::TriggerDefinition t;
  t.patterns = std::vector<std::string>{"^a$"};
  t.anti_patterns = std::vector<std::string>{"^b$"};
  w.scripts.insert_or_assign("t", model::Script{t});
  (void)update(w, message::OpenScript{{"t", std::nullopt}});
  (void)update(w, message::AddTriggerPattern{});
  (void)update(w, message::SetTriggerPatternText{"^c$", 2});
  (void)update(w, message::SetTriggerPatternKind{2, pattern_kind::kRaw});
  (void)update(w, message::RemoveTriggerPattern{3});  // == the row count
  (void)update(w, message::RemoveTriggerPattern{0});
  // The rows start as match "^a$" and anti-match "^b$". The added row 2 becomes raw "^c$",
  // removing row 3 of three does nothing, and removing row 0 leaves the last two in their order.
  const auto& rows = std::get<TriggerDraft>(draft().kind).rows;
  EXPECT_EQ(rows, (std::vector<PatternRow>{{pattern_kind::kAntiMatch, "^b$"}, {pattern_kind::kRaw, "^c$"}}));
}

TEST_F(AutomationsUpdate, ANewerToastOutlivesTheOldTimer) {
  // The timers' messages are handed back in delayed instead of being waited for, so the test can
  // deliver the first one after the second toast is up.
  auto first = run_task(show_toast(w, "one")).delayed;
  auto second = run_task(show_toast(w, "two")).delayed;
  (void)update(w, std::move(first.at(0)));
  EXPECT_EQ(w.toast, "two");
  (void)update(w, std::move(second.at(0)));
  EXPECT_EQ(w.toast, std::nullopt);
}

TEST_F(AutomationsUpdate, ClearSelectionVoidsResultsStillRunning) {
  // Results carry the generation they were started under. Leaving for the dashboard moves both
  // counters on, so results with these earlier values are ignored and the busy flags stay set,
  // while results with the current values clear them.
  const auto detail = w.detail_generation;
  const auto install = w.install.generation;
  w.installed_busy = w.discover_busy = true;
  (void)update(w, message::ShowDashboard{});
  (void)update(w, message::InstalledDetailLoaded{detail, {}});
  (void)update(w, message::InstallResolved{install, {}});
  EXPECT_TRUE(w.installed_busy);
  EXPECT_TRUE(w.discover_busy);
  (void)update(w, message::InstalledDetailLoaded{w.detail_generation, {}});
  (void)update(w, message::InstallResolved{w.install.generation, {}});
  EXPECT_FALSE(w.installed_busy);
  EXPECT_FALSE(w.discover_busy);
}

TEST_F(AutomationsUpdate, SavingAnAliasWritesTheFilesAndReloadsTheServer) {
  open_alias("go", "^go$");
  (void)update(w, message::EditorNameChanged{"  walk "});
  (void)update(w, message::CodeEdited{{EditorAction::Kind::Insert, "north\n\n", 0, 0}});
  (void)update(w, message::ShowDashboard{});  // parked
  // The save has two halves: this step hands out a task that writes the files, and the message it
  // delivers finishes the save and asks for the reload.
  auto saving = update(w, message::SaveOpen{});
  EXPECT_TRUE(w.save_in_flight);
  EXPECT_FALSE(saving.event);  // nothing is reloaded before the files are written
  EXPECT_TRUE(w.editor_dirty);

  // A second save waits for the first.
  (void)update(w, message::SaveOpen{});
  // The refusal is put in the draft's error, and the first save's task is still the one that
  // counts.
  EXPECT_EQ(draft().error, std::string(kSaveRunning));

  auto saved = run_task(std::move(saving.task)).messages;
  ASSERT_EQ(saved.size(), 1U);
  auto done = update(w, std::move(saved[0]));
  ASSERT_TRUE(done.event);
  EXPECT_EQ(done.event->server, "srv");
  EXPECT_FALSE(w.editor_dirty);
  EXPECT_FALSE(w.parked);
  EXPECT_EQ(w.toast, "Saved walk.");
  // The parked dashboard was dropped by the save, not replayed, so the selection follows the item
  // under its new, trimmed name.
  EXPECT_EQ(w.selection, (Selection{selection::Script{{"walk", std::nullopt}}}));
  config::AliasDefinition want;
  want.pattern = "^go$";
  want.script = "north";
  // The file holds "walk" alone, and the script "north\n\n" is stored without its trailing line
  // breaks.
  EXPECT_EQ(test::read_text_file(file("aliases")), *config::write_aliases({{"walk", want}}));
}

// Closing the window while edits are unsaved asks as navigation does, with
// Save as a third answer: each answer either closes the window with nothing
// lost or keeps it open as it was.
class ClosingTheWindow : public AutomationsUpdate {
 protected:
  // Runs `m` and all it delivers; whether the window was told to close.
  bool closes(Message m) {
    // Messages are handled in the order they arrive, with follow-ups going to the back, until none
    // is left. Delayed messages such as toast timers are not queued, and reload events are not
    // looked at.
    std::vector<Message> queue;
    queue.push_back(std::move(m));
    bool closed = false;
    while (!queue.empty()) {
      auto next = std::move(queue.front());
      queue.erase(queue.begin());
      auto run = run_task(update(w, std::move(next)).task);
      for (auto& more : run.messages) queue.push_back(std::move(more));
      for (const auto& c : run.commands) {
        if (const auto* close = std::get_if<window_kit::window_command::Close>(&c.command)) {
          // A close command has to name this window, not merely be present.
          EXPECT_EQ(close->id, w.window);
          closed = true;
        }
      }
    }
    return closed;
  }
  void edit() {
    open_alias("go", "^go$");
    (void)update(w, message::AliasPatternChanged{"^gone$"});
    ASSERT_TRUE(w.editor_dirty);
  }
  // Reads the file again instead of the state, so it shows what was really written. An empty
  // string stands for a failed load as well as for no alias "go".
  std::string stored_pattern() {
    const auto aliases = config::load_aliases(korvel_home(), "srv");
    return aliases && aliases->contains("go") ? aliases->at("go").pattern : "";
  }
};

TEST_F(ClosingTheWindow, WithNothingUnsavedItCloses) {
  EXPECT_TRUE(closes(message::CloseWindow{}));
  // An open editor without changes is no reason to ask.
  open_alias("go", "^go$");
  EXPECT_TRUE(closes(message::CloseWindow{}));
}

TEST_F(ClosingTheWindow, UnsavedEditsAskAndEachAnswerDoesWhatItSays) {
  edit();
  EXPECT_FALSE(closes(message::CloseWindow{}));
  ASSERT_TRUE(w.parked);
  EXPECT_TRUE(can_save_and_go_on(w));
  // Keep editing: the edit and the window stay.
  EXPECT_FALSE(closes(message::KeepEditing{}));
  EXPECT_EQ(std::get<AliasDraft>(draft().kind).pattern, "^gone$");
  EXPECT_TRUE(w.editor_dirty);

  // Save: the edit is written, then the window closes.
  EXPECT_FALSE(closes(message::CloseWindow{}));
  // One call covers the whole chain: the write, the message that reports it, the parked close
  // replayed, and the close command.
  EXPECT_TRUE(closes(message::SaveAndGoOn{}));
  EXPECT_EQ(stored_pattern(), "^gone$");
  EXPECT_FALSE(w.editor_dirty);

  // Discard: nothing is written, and the window closes.
  (void)update(w, message::AliasPatternChanged{"^dropped$"});
  EXPECT_FALSE(closes(message::CloseWindow{}));
  EXPECT_TRUE(closes(message::DiscardChanges{}));
  // Still the pattern from the save above, so "^dropped$" never reached the disk.
  EXPECT_EQ(stored_pattern(), "^gone$");
}

TEST_F(ClosingTheWindow, ASaveThatFailsKeepsTheWindowAndTheQuestion) {
  edit();
  EXPECT_FALSE(closes(message::CloseWindow{}));
  // Refused before anything is written.
  (void)update(w, message::AliasPatternChanged{"^"});
  // The pattern "^" would match any line, so the save is refused with an error in the draft and
  // the close stays parked.
  EXPECT_FALSE(closes(message::SaveAndGoOn{}));
  EXPECT_EQ(draft().error, std::optional<std::string>(kAliasTakesAll));
  EXPECT_TRUE(w.parked);
  // The write itself fails.
  (void)update(w, message::AliasPatternChanged{"^gone$"});
  // Without the directory the alias file can't be written, which makes the save fail after it has
  // passed the checks.
  fs::remove_all(home() / "srv" / "aliases");
  EXPECT_FALSE(closes(message::SaveAndGoOn{}));
  ASSERT_TRUE(draft().error);
  EXPECT_TRUE(draft().error->starts_with("Failed to save")) << *draft().error;
  EXPECT_TRUE(w.parked);
  EXPECT_TRUE(w.editor_dirty);
  // Mended, Save goes on with the close that waited.
  fs::create_directories(home() / "srv" / "aliases");
  // No new CloseWindow is sent: the one parked at the start survived both failures.
  EXPECT_TRUE(closes(message::SaveAndGoOn{}));
  EXPECT_EQ(stored_pattern(), "^gone$");
}

// A module on disk is saved in the step; a new one has no Save to offer.
TEST_F(ClosingTheWindow, AnOpenModuleIsSavedBeforeTheWindowCloses) {
  fs::create_directories(home() / "srv" / "modules");
  // The file has to exist before LoadModules, which is what finds it.
  test::write_text_file(home() / "srv" / "modules" / "main.js", "old();\n");
  (void)update(w, message::LoadModules{});
  (void)update(w, message::OpenModule{"main.js"});
  (void)update(w, message::CodeEdited{{EditorAction::Kind::Insert, "new();\n", 0, 0}});
  ASSERT_TRUE(w.editor_dirty);
  EXPECT_FALSE(closes(message::CloseWindow{}));
  EXPECT_TRUE(closes(message::SaveAndGoOn{}));
  // The cursor of a freshly opened module is at its start, so the insertion lands before the old
  // text.
  EXPECT_EQ(test::read_text_file(home() / "srv" / "modules" / "main.js"), "new();\nold();\n");

  (void)update(w, message::NewModule{});
  (void)update(w, message::CodeEdited{{EditorAction::Kind::Insert, "x", 0, 0}});
  EXPECT_FALSE(closes(message::CloseWindow{}));
  // The new module is not saved through this answer, so SaveAndGoOn must leave the question
  // standing.
  EXPECT_FALSE(can_save_and_go_on(w));
  EXPECT_FALSE(closes(message::SaveAndGoOn{}));
  EXPECT_TRUE(w.parked);
}

TEST_F(AutomationsUpdate, EditsDuringASaveStayUnsaved) {
  open_alias("go", "^go$");
  (void)update(w, message::AliasPatternChanged{"^g$"});
  auto saving = update(w, message::SaveOpen{});
  (void)update(w, message::AliasPatternChanged{"^gg$"});
  (void)update(w, message::ShowDashboard{});
  // The write began with "^g$" but the draft now says "^gg$". Its completion must not clear the
  // dirty flag or drop the parked dashboard, or the later edit would be lost.
  for (auto& m : run_task(std::move(saving.task)).messages) (void)update(w, std::move(m));
  EXPECT_TRUE(w.editor_dirty);
  EXPECT_TRUE(w.parked);
}

TEST_F(AutomationsUpdate, AFailedSaveIsShownAndTheItemStaysUnsaved) {
  fs::remove_all(home() / "srv" / "aliases");
  open_alias("go", "^go$");
  (void)update(w, message::AliasPatternChanged{"^g$"});
  // A reload is asked for after a successful write, so none may come back here.
  const auto reloads = settle(message::SaveOpen{});
  EXPECT_TRUE(reloads.empty());
  ASSERT_TRUE(draft().error);
  EXPECT_TRUE(draft().error->starts_with("Failed to save: Failed to save aliases: Aliases directory not found"))
      << *draft().error;
  EXPECT_TRUE(w.editor_dirty);
  EXPECT_FALSE(w.save_in_flight);
  EXPECT_FALSE(fs::exists(file("aliases")));
}

TEST_F(AutomationsUpdate, SaveRefusesNamesInUseAndBlankNames) {
  w.scripts.insert_or_assign("Taken", alias("^t$"));
  // Unplaced items also hold their names, which is why "ASIDE" is refused below.
  w.unplaced.push_back({"aside", model::Script{config::TriggerDefinition{}}, "kept"});
  struct Case {
    std::string name;
    std::optional<std::string> error;
  };
  // Names are trimmed and compared without regard to case: " taken " collides with "Taken". "GO"
  // differs from the open "go" in case alone and is allowed, as an item doesn't collide with
  // itself.
  for (const auto& c : {Case{"   ", "Name cannot be empty"}, Case{" taken ", "Name already in use"},
                        Case{"ASIDE", "Name already in use"}, Case{"GO", std::nullopt} /* its own name */}) {
    SCOPED_TRACE(c.name);
    open_alias("go", "^go$");
    (void)update(w, message::EditorNameChanged{c.name});
    (void)update(w, message::SaveOpen{});
    EXPECT_EQ(draft().error, c.error);
    // The task of the accepted save is never run here, so nothing else would take the flag back.
    w.save_in_flight = false;
  }
}

TEST_F(AutomationsUpdate, ReloadKeepsTheOpenDraftAndShowsTheErrorsBesideIt) {
  test::write_text_file(file("triggers"), "{broken");
  open_alias("go", "^go$");
  (void)update(w, message::AliasPatternChanged{"^unsaved$"});
  const auto reloads = settle(message::Reload{});
  // The server is told to reload even though one of its files failed to parse.
  ASSERT_EQ(reloads.size(), 1U);
  EXPECT_EQ(reloads[0].server, "srv");
  EXPECT_EQ(std::get<AliasDraft>(draft().kind).pattern, "^unsaved$");
  ASSERT_TRUE(w.load_errors);
  EXPECT_EQ(*w.load_errors, std::vector<std::string>{"Failed to parse triggers.json for server 'srv'"});
  // Beside the editor the failure is said, not a tick over it.
  const std::string said = "1 load problem — see Problems in the list. Failed to parse triggers.json for server 'srv'";
  EXPECT_EQ(w.toast, said);
  EXPECT_TRUE(w.toast_failed);

  // With nothing being edited the errors take the pane.
  (void)update(w, message::CloseEditor{});
  (void)settle(message::Reload{});
  // The same failure now replaces the pane, since there is no draft it could push aside.
  EXPECT_TRUE(std::holds_alternative<pane::LoadErrors>(w.pane));
  EXPECT_EQ(w.toast, said);

  // Mended, a reload says it worked.
  test::write_text_file(file("triggers"), "{}");
  (void)settle(message::Reload{});
  EXPECT_EQ(w.toast, "Reloaded scripts for srv.");
  EXPECT_FALSE(w.toast_failed);
}

TEST_F(AutomationsUpdate, AnUnreadableFolderFileIsRemembered) {
  test::write_text_file(home() / "srv" / "packages.json", "[not a tree");
  (void)update(w, message::LoadFolders{});
  EXPECT_TRUE(w.folder_tree.empty());
  EXPECT_TRUE(w.folder_tree_unreadable);
  auto refused = save_folder_tree(w);
  // Saving now would replace the unreadable file with the empty tree in memory, so
  // save_folder_tree returns a reason and leaves the file as it was, byte for byte.
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->starts_with("The folder list could not be read (Failed to parse packages.json")) << *refused;
  EXPECT_EQ(test::read_text_file(home() / "srv" / "packages.json"), "[not a tree");
  test::write_text_file(home() / "srv" / "packages.json", R"({"a": {"enabled": true, "children": {}}})");
  (void)update(w, message::LoadFolders{});
  EXPECT_FALSE(w.folder_tree_unreadable);
  // A folder read from the tree also appears in scripts under its own name.
  EXPECT_TRUE(w.scripts.contains("a"));
  EXPECT_EQ(save_folder_tree(w), std::nullopt);
}

TEST_F(AutomationsUpdate, InspectWithoutAnInspectorSaysSo) {
  (void)update(w, message::Inspect{});
  EXPECT_EQ(w.toast, std::string(kNoInspectorToast));
  EXPECT_TRUE(w.toast_failed) << "in the error look";

  // An endpoint, but no inspector program to start: said in a toast.
  runtime::registry::set_inspector_address(w.session, {boost::asio::ip::make_address("127.0.0.1"), 9229});
  // Copied into a string because setenv may invalidate the pointer getenv returned. PATH then
  // points at a directory the test never creates, so looking up a program fails, and it is
  // restored before the assertions.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (home() / "empty").c_str(), 1);
  (void)update(w, message::Inspect{});
  ::setenv("PATH", path.c_str(), 1);
  // Removed before the ASSERT below, which could leave the test early and keep the address in the
  // registry for later tests.
  runtime::registry::remove_inspector_address(w.session, {boost::asio::ip::make_address("127.0.0.1"), 9229});
  ASSERT_TRUE(w.toast);
  EXPECT_TRUE(w.toast->starts_with("Could not start the script inspector: ")) << *w.toast;
  EXPECT_NE(w.toast->find("then click Inspect again."), std::string::npos) << *w.toast;
  EXPECT_TRUE(w.toast_failed);
  (void)settle(message::Reload{});
  EXPECT_FALSE(w.toast_failed) << "the next toast that is no failure has the tick again";
}

TEST_F(AutomationsUpdate, OnlyWebAndMailLinksOpenAndOnlyAfterTheQuestion) {
  std::vector<std::string> opened;
  // Records addresses instead of handing them to the desktop, so the test sees exactly what would
  // have been opened.
  window_kit::set_url_launcher([&](const std::string& url) -> Status {
    opened.push_back(url);
    return {};
  });
  for (const char* refused : {"javascript:alert(1)", "file:///etc/passwd", "korvel://x/y"}) {
    (void)update(w, message::OpenUrl{refused});
    EXPECT_FALSE(w.url_question) << refused;
  }
  (void)settle(message::OpenUrl{"HTTPS://example.com/readme"});
  // The scheme is accepted in upper case, but until the question is confirmed nothing is launched.
  EXPECT_TRUE(opened.empty());
  (void)settle(message::ConfirmOpenUrl{});
  (void)settle(message::OpenUrl{"mailto:a@example.com"});
  (void)settle(message::CancelOpenUrl{});
  (void)settle(message::ConfirmOpenUrl{});
  // The mail link was cancelled, and the confirmation after it finds no open question. One address
  // remains, with its spelling unchanged.
  EXPECT_EQ(opened, std::vector<std::string>{"HTTPS://example.com/readme"});
  // The launcher captures opened by reference, so it must not outlive this test.
  window_kit::set_url_launcher({});
}

TEST_F(AutomationsUpdate, RatingMessagesCarryTheirStars) {
  // These numbers are positions in the Message variant. Inserting or removing an alternative ahead
  // of them shifts them and fails the test.
  EXPECT_EQ(catalogue_index(rate_package(5)), 114U);
  EXPECT_EQ(get_if<message::RatePackage>(rate_package(5))->stars, 5);
  EXPECT_EQ(catalogue_index(rate_installed_package(5)), 100U);
  auto errors = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"e"});
  Message loaded = message::ScriptsLoaded{errors, nullptr, nullptr};
  Message copy = loaded;
  // Copying a message shares the list it points to, so both hold the same address.
  EXPECT_EQ(get_if<message::ScriptsLoaded>(copy)->errors.get(), errors.get());
}

}  // namespace
}  // namespace korvel::ui::automations_window
