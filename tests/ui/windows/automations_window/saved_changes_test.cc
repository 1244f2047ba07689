// What a save of the window does to the server's three files when they
// hold more than the window edits: a folder and a script of one name,
// scripts saved meanwhile by another window, and what the window shows of
// changes made elsewhere.

#include <algorithm>
#include <filesystem>
#include <functional>

#include "core/config/alias_file.h"
#include "core/config/automation_lock.h"
#include "core/config/hotkey_file.h"
#include "core/config/trigger_file.h"
#include "core/package_plan/folder_tree.h"
#include "ui/windows/automations_window/window_fixture.h"

namespace korvel::ui::automations_window {
namespace {

namespace fs = std::filesystem;
using SavedChanges = AutomationsWindowTest;

config::AliasDefinition alias_def(std::string pattern, std::optional<std::string> folder) {
  config::AliasDefinition a;
  a.pattern = std::move(pattern);
  a.package = std::move(folder);
  return a;
}

// Reads the files as the window does when it opens.
void open_from_files(State& w, const std::function<std::vector<event::ReloadServer>(Message)>& settle) {
  (void)settle(load_scripts_message(*w.home, w.server));
  (void)settle(message::LoadFolders{});
}

struct Files {
  config::AliasMap aliases;
  config::TriggerMap triggers;
  config::HotkeyMap hotkeys;
  friend bool operator==(const Files&, const Files&) = default;
};

// Alias `heal` in folder x, a top-level folder `heal` holding alias `cure`
// and trigger `guard`, hotkey `f1` in x: what older files can hold, since
// the folder editor used to accept a script's name.
class SameNames : public SavedChanges {
 protected:
  SameNames() {
    config::TriggerDefinition guard;
    guard.patterns = std::vector<std::string>{"^guard$"};
    guard.package = "heal";
    config::HotkeyDefinition f1;
    f1.key = "F1";
    f1.package = "x";
    start = {{{"heal", alias_def("^h$", "x")}, {"cure", alias_def("^c$", "heal")}}, {{"guard", guard}}, {{"f1", f1}}};
    EXPECT_TRUE(config::save_aliases(korvel_home(), "srv", start.aliases));
    EXPECT_TRUE(config::save_triggers(korvel_home(), "srv", start.triggers));
    EXPECT_TRUE(config::save_hotkeys(korvel_home(), "srv", start.hotkeys));
    open_from_files(w, [this](Message m) { return settle(std::move(m)); });
  }
  Files on_disk() const {
    return {*config::load_aliases(korvel_home(), "srv"), *config::load_triggers(korvel_home(), "srv"),
            *config::load_hotkeys(korvel_home(), "srv")};
  }
  Files start;
};

TEST_F(SameNames, SavesAndDeletesTouchTheScriptOfTheirKeyOnly) {
  struct Case {
    const char* name;
    std::function<void()> act;
    std::function<void(Files&)> expect;  // applied to the files as they were
    std::string toast;
  };
  const Case cases[] = {
      {"saving x/heal",
       [&] {
         (void)update(w, message::OpenScript{{"heal", "x"}});
         (void)update(w, message::AliasPatternChanged{"^heal$"});
         (void)settle(message::SaveOpen{});
       },
       [](Files& f) { f.aliases.at("heal").pattern = "^heal$"; }, "Saved heal."},
      {"deleting x/heal",
       [&] {
         (void)update(w, message::OpenScript{{"heal", "x"}});
         (void)update(w, message::DeleteOpen{});
         (void)settle(message::DeleteOpen{});
       },
       [](Files& f) { f.aliases.erase("heal"); }, "Deleted heal."},
      {"deleting the folder heal with its scripts",
       [&] {
         (void)update(w, message::OpenFolder{"heal"});
         (void)settle(message::DeleteFolder{true});
       },
       [](Files& f) {
         f.aliases.erase("cure");
         f.triggers.erase("guard");
       },
       ""},
      {"deleting the folder x with its scripts",
       [&] {
         (void)update(w, message::OpenFolder{"x"});
         (void)settle(message::DeleteFolder{true});
       },
       [](Files& f) {
         f.aliases.erase("heal");
         f.hotkeys.erase("f1");
       },
       ""},
      {"deleting the folder heal, its scripts moving up",
       [&] {
         (void)update(w, message::OpenFolder{"heal"});
         (void)settle(message::DeleteFolder{false});
       },
       [](Files& f) {
         f.aliases.at("cure").package.reset();
         f.triggers.at("guard").package.reset();
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(config::save_aliases(korvel_home(), "srv", start.aliases));
    ASSERT_TRUE(config::save_triggers(korvel_home(), "srv", start.triggers));
    ASSERT_TRUE(config::save_hotkeys(korvel_home(), "srv", start.hotkeys));
    w.toast.reset();
    open_from_files(w, [this](Message m) { return settle(std::move(m)); });
    c.act();
    Files want = start;
    c.expect(want);
    EXPECT_EQ(on_disk(), want);
    if (!c.toast.empty()) {
      EXPECT_EQ(w.toast, c.toast);
    }
    // The window shows what the files hold.
    EXPECT_EQ(model::files_of(w.scripts, w.unplaced), (model::KindMaps{want.aliases, want.hotkeys, want.triggers}));
  }
}

TEST_F(SameNames, AFolderMayNotTakeAScriptsName) {
  const auto folders_before = package_plan::load_packages(korvel_home(), "srv");
  for (const char* typed : {"Cure", "x/HEAL", " f1", "loot/guard"}) {
    SCOPED_TRACE(typed);
    (void)update(w, message::NewFolder{});
    (void)update(w, message::FolderNameChanged{typed});
    EXPECT_TRUE(settle(message::SaveFolder{}).empty());
    const auto& editor = std::get<pane::FolderEditor>(w.pane);
    ASSERT_TRUE(editor.error);
    EXPECT_TRUE(editor.error->starts_with("Name already in use")) << *editor.error;
    EXPECT_EQ(package_plan::load_packages(korvel_home(), "srv"), folders_before);
  }
  // Renaming a folder to a script's name is refused the same way; a path
  // through existing folders is not (heal is a folder already).
  (void)update(w, message::OpenFolder{"x"});
  (void)update(w, message::FolderNameChanged{"f1"});
  (void)settle(message::SaveFolder{});
  EXPECT_TRUE(std::get<pane::FolderEditor>(w.pane).error);
  (void)update(w, message::NewFolder{});
  (void)update(w, message::FolderNameChanged{"heal/potions"});
  (void)settle(message::SaveFolder{});
  EXPECT_EQ(std::get<pane::FolderEditor>(w.pane).error, std::nullopt);
}

// Another window of the server, or a script, saves between this window's
// load and its save: both saves stay, and each window comes to show the
// other's.
TEST_F(SavedChanges, TwoWindowsOfOneServerKeepEachOthersSaves) {
  State other;
  other.server = w.server;
  other.home = w.home;
  other.window = 4;
  const auto settle_other = [&](Message m) {
    std::swap(w, other);
    auto out = settle(std::move(m));
    std::swap(w, other);
    return out;
  };
  open_from_files(w, [this](Message m) { return settle(std::move(m)); });
  open_from_files(other, settle_other);

  const auto save_alias = [](const std::function<std::vector<event::ReloadServer>(Message)>& run, const char* name) {
    (void)run(message::NewAlias{});
    (void)run(message::EditorNameChanged{name});
    (void)run(message::AliasPatternChanged{std::string("^") + name + "$"});
    return run(message::SaveOpen{});
  };
  ASSERT_EQ(save_alias([this](Message m) { return settle(std::move(m)); }, "first").size(), 1U);
  // A script's save, as the user-automation ops make it: the file's lock,
  // a fresh read, one entry more, the writer.
  {
    auto lock = config::lock_automation_file(korvel_home(), "srv", "aliases");
    auto now = config::load_aliases(korvel_home(), "srv");
    ASSERT_TRUE(now);
    now->emplace("scripted", alias_def("^s$", std::nullopt));
    ASSERT_TRUE(config::save_aliases(korvel_home(), "srv", *now));
  }
  ASSERT_EQ(save_alias(settle_other, "second").size(), 1U);

  const auto stored = config::load_aliases(korvel_home(), "srv");
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->contains("first"));
  EXPECT_TRUE(stored->contains("scripted"));
  EXPECT_TRUE(stored->contains("second"));
  // The saving window shows what the files hold now.
  EXPECT_TRUE(model::find_script(other.scripts, "first"));
  EXPECT_TRUE(model::find_script(other.scripts, "scripted"));
  // The other learns of it when told the files changed.
  EXPECT_FALSE(model::find_script(w.scripts, "second"));
  (void)settle(message::SavedFilesChanged{});
  EXPECT_TRUE(model::find_script(w.scripts, "second"));
  EXPECT_TRUE(model::find_script(w.scripts, "scripted"));
}

// The folder list is shared the same way: a folder switched off in one
// window stays off when another, opened before, creates a folder.
TEST_F(SavedChanges, AFolderChangeLandsOnTheFolderListAsItIsNow) {
  w.folder_tree["loot"];
  ASSERT_FALSE(save_folder_tree(w));
  State other;
  other.server = w.server;
  other.home = w.home;
  std::swap(w, other);
  open_from_files(w, [this](Message m) { return settle(std::move(m)); });
  (void)settle(message::OpenFolder{"loot"});
  ASSERT_EQ(settle(message::ToggleOpenEnabled{}).size(), 1U);
  std::swap(w, other);
  (void)update(w, message::NewFolder{});
  (void)update(w, message::FolderNameChanged{"gear"});
  (void)settle(message::SaveFolder{});
  const auto folders = package_plan::load_packages(korvel_home(), "srv");
  ASSERT_TRUE(folders);
  EXPECT_FALSE(folders->at("loot").enabled);
  EXPECT_TRUE(folders->contains("gear"));
}

TEST_F(SavedChanges, TheOpenScriptChangedElsewhereIsShownOrWarnedAbout) {
  ASSERT_TRUE(config::save_aliases(korvel_home(), "srv", {{"k", alias_def("^k$", std::nullopt)}}));
  struct Case {
    const char* name;
    bool edited;
    std::optional<config::AliasDefinition> elsewhere;  // none: deleted
    std::string_view says;
    std::string pattern_shown;
  };
  const Case cases[] = {
      {"changed, unedited here", false, alias_def("^kill$", std::nullopt), kChangedElsewhere, "^kill$"},
      {"changed, edited here", true, alias_def("^kill$", std::nullopt), kChangedElsewhereDirty, "^mine$"},
      {"deleted", false, std::nullopt, kDeletedElsewhere, "^k$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(config::save_aliases(korvel_home(), "srv", {{"k", alias_def("^k$", std::nullopt)}}));
    w.editor_dirty = false;
    open_from_files(w, [this](Message m) { return settle(std::move(m)); });
    (void)update(w, message::OpenScript{{"k", std::nullopt}});
    if (c.edited) (void)update(w, message::AliasPatternChanged{"^mine$"});
    config::AliasMap now;
    if (c.elsewhere) now.emplace("k", *c.elsewhere);
    ASSERT_TRUE(config::save_aliases(korvel_home(), "srv", now));
    (void)settle(message::SavedFilesChanged{});
    ASSERT_TRUE(std::holds_alternative<pane::ScriptEditor>(w.pane));
    EXPECT_EQ(draft().error, fmt::format(fmt::runtime(c.says), "k"));
    EXPECT_EQ(std::get<AliasDraft>(draft().kind).pattern, c.pattern_shown);
    // Said once: nothing new, nothing more.
    (void)update(w, message::EditorNameChanged{"k"});
    std::get<pane::ScriptEditor>(w.pane).draft.error.reset();
    (void)settle(message::SavedFilesChanged{});
    EXPECT_EQ(draft().error, std::nullopt);
  }
}

// Whether a task reads on the blocking pool only: no message of it is
// handed over in the step.
bool spawns_only(window_kit::Task<Message> task) {
  using T = window_kit::Task<Message>;
  auto effects = std::move(task).take_effects();
  return !effects.empty() && std::all_of(effects.begin(), effects.end(), [](const auto& e) {
    return std::holds_alternative<T::Spawn>(e);
  });
}

Message read_of(window_kit::Task<Message> task) {
  auto run = test::run_task(std::move(task));
  EXPECT_EQ(run.messages.size(), 1U);
  return std::move(run.messages.at(0));
}

// A write elsewhere is read off the interface thread, and a read overtaken
// by a newer write or by this window's own save never lands.
TEST_F(SavedChanges, AWriteElsewhereIsReadOnThePoolAndOnlyTheNewestReadLands) {
  open_from_files(w, [this](Message m) { return settle(std::move(m)); });
  ASSERT_TRUE(config::save_aliases(korvel_home(), "srv", {{"old", alias_def("^o$", std::nullopt)}}));
  auto first = update(w, message::SavedFilesChanged{});
  EXPECT_FALSE(model::find_script(w.scripts, "old"));  // nothing read in the step
  Message first_read = read_of(std::move(first.task));

  ASSERT_TRUE(config::save_aliases(korvel_home(), "srv", {{"new", alias_def("^n$", std::nullopt)}}));
  package_plan::FolderTree folders;
  folders["loot"].enabled = false;
  ASSERT_TRUE(package_plan::save_packages(korvel_home(), "srv", folders));
  auto second = update(w, message::SavedFilesChanged{});
  ASSERT_TRUE(spawns_only(update(w, message::SavedFilesChanged{}).task));
  (void)settle(read_of(std::move(second.task)));  // overtaken by the third
  EXPECT_FALSE(model::find_script(w.scripts, "new"));
  (void)settle(message::SavedFilesChanged{});
  EXPECT_TRUE(model::find_script(w.scripts, "new"));
  EXPECT_FALSE(w.folder_tree.at("loot").enabled);
  // The first read arrives last: the newer files stay.
  (void)settle(std::move(first_read));
  EXPECT_TRUE(model::find_script(w.scripts, "new"));
  EXPECT_FALSE(model::find_script(w.scripts, "old"));
  // A write that changed nothing here gives the view nothing new to draw.
  const auto revision = w.revision;
  (void)settle(message::SavedFilesChanged{});
  EXPECT_EQ(w.revision, revision);

  // A read from before this window's save arrives after the save's result.
  auto before_save = update(w, message::SavedFilesChanged{});
  Message stale = read_of(std::move(before_save.task));
  (void)update(w, message::NewAlias{});
  (void)update(w, message::EditorNameChanged{"mine"});
  (void)update(w, message::AliasPatternChanged{"^m$"});
  (void)settle(message::SaveOpen{});
  ASSERT_TRUE(model::find_script(w.scripts, "mine"));
  (void)settle(std::move(stale));
  EXPECT_TRUE(model::find_script(w.scripts, "mine"));
}

// The opening reads the folder, module and package files on the pool and
// shows what the same files read in the step show.
TEST_F(SavedChanges, TheOpeningReadsTheSmallFilesOnThePoolAndShowsTheSame) {
  package_plan::FolderTree folders;
  folders["loot"].enabled = false;
  ASSERT_TRUE(package_plan::save_packages(korvel_home(), "srv", folders));
  test::write_text_file(home() / "srv" / "modules" / "util.js", "export const x = 1;\n");
  test::write_text_file(home() / "srv" / "packages" / "mine" / "korvel.package.json", R"({"name": "mine"})");
  test::write_text_file(home() / "srv" / "korvel.lock.json",
                        R"({"packages": [{"specifier": "korvel://pat/app", "enabled": false, "consented_permissions": {}}]})");
  ASSERT_TRUE(config::save_aliases(korvel_home(), "srv", {{"a", alias_def("^a$", "loot")}}));

  State stepwise;
  stepwise.server = w.server;
  stepwise.home = w.home;
  std::swap(w, stepwise);
  open_from_files(w, [this](Message m) { return settle(std::move(m)); });
  for (Message m : {Message{message::LoadModules{}}, Message{message::LoadLocalPackages{}},
                    Message{message::LoadInstalledPackages{}}}) {
    (void)settle(std::move(m));
  }
  std::swap(w, stepwise);

  auto opening = opening_loads(w);
  auto effects = std::move(opening).take_effects();
  using T = window_kit::Task<Message>;
  for (const auto& e : effects) {
    if (const auto* d = std::get_if<T::Deliver>(&e)) {
      EXPECT_FALSE(holds<message::LoadFolders>(d->message) || holds<message::LoadModules>(d->message) ||
                   holds<message::LoadLocalPackages>(d->message) || holds<message::LoadInstalledPackages>(d->message));
    }
  }
  for (auto& e : effects) {
    if (auto* spawn = std::get_if<T::Spawn>(&e)) (void)settle(*spawn->work());
  }
  EXPECT_EQ(w.folder_tree, stepwise.folder_tree);
  EXPECT_FALSE(w.folder_tree.at("loot").enabled);
  EXPECT_EQ(w.modules, stepwise.modules);
  ASSERT_EQ(w.modules.size(), 1U);
  EXPECT_EQ(w.local_packages, (std::vector<std::string>{"mine"}));
  ASSERT_EQ(w.installed.packages.size(), 1U);
  EXPECT_EQ(w.installed.packages[0].specifier, stepwise.installed.packages.at(0).specifier);
  EXPECT_EQ(model::files_of(w.scripts, w.unplaced), model::files_of(stepwise.scripts, stepwise.unplaced));
}

// The loaded tree is taken over, never out from under a copy of the message.
TEST_F(SavedChanges, TheLoadedTreeIsTakenOverOnlyWhenNoCopySharesIt) {
  ASSERT_TRUE(config::save_aliases(korvel_home(), "srv", {{"a", alias_def("^a$", std::nullopt)}}));
  Message kept = load_scripts_message(*w.home, w.server);
  (void)update(w, Message(kept));
  EXPECT_TRUE(model::find_script(w.scripts, "a"));
  EXPECT_TRUE(model::find_script(*get_if<message::ScriptsLoaded>(kept)->tree, "a"));
  State other;
  (void)update(other, std::move(kept));
  EXPECT_TRUE(model::find_script(other.scripts, "a"));
}

// A new item's editor wants its name first, wherever the focus was.
TEST_F(SavedChanges, ANewAliasOrTriggerPutsTheFocusOnItsName) {
  std::vector<Message> news;
  news.emplace_back(message::NewAlias{});
  news.emplace_back(message::NewTrigger{});
  news.emplace_back(message::NewHotkey{});
  for (auto& m : news) {
    auto run = test::run_task(update(w, std::move(m)).task);
    ASSERT_EQ(run.commands.size(), 1U);
    const auto* focus = std::get_if<window_kit::window_command::FocusInput>(&run.commands[0].command);
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->id, w.window);
    EXPECT_EQ(focus->input, kScriptNameInput);
  }
}

}  // namespace
}  // namespace korvel::ui::automations_window
