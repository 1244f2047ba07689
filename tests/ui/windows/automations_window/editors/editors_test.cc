// The alias, trigger and hotkey editors over real files: what a save
// stores, what a reopen shows, and what moving, switching and deleting do.

#include <filesystem>
#include <functional>

#include "core/config/alias_file.h"
#include "core/config/hotkey_file.h"
#include "core/config/trigger_file.h"
#include "ui/windows/automations_window/window_fixture.h"

namespace korvel::ui::automations_window {
namespace {

namespace fs = std::filesystem;
using Editors = AutomationsWindowTest;
using namespace pattern_kind;

// Drives the editors with messages as a user would, then compares the open draft, the script tree
// and the files on disk. update() applies one message to the state, while settle() is used where a
// message leads to work on files. A save that reaches the disk is expected to leave one entry in
// settle()'s result, a refused or failed one none. Most checks therefore pair that result with
// draft().error and with the file read back.
TEST_F(Editors, TriggerRowsAreStoredAsTypedWithoutTheEmptyOnesAndReopenInStoredOrder) {
  (void)update(w, message::NewTrigger{});
  (void)update(w, message::EditorNameChanged{"hurt"});
  // Rows A (raw), B (match), C (anti-match), D (match), and empty ones: an
  // empty pattern would match every line, so those are not stored.
  (void)update(w, message::SetTriggerPatternKind{0, kRaw});
  (void)update(w, message::SetTriggerPatternText{"A", 0});
  // A new trigger already has row 0, filled above; each pass appends one more row and fills it.
  for (auto [kind, text] :
       {std::pair{kMatch, "B"}, {kAntiMatch, "C"}, {kMatch, "D"}, {kMatch, ""}, {kAntiMatch, ""}, {kRaw, ""}}) {
    (void)update(w, message::AddTriggerPattern{});
    // Read again on each pass, because the row just added is the last one.
    const auto last = std::get<TriggerDraft>(draft().kind).rows.size() - 1;
    (void)update(w, message::SetTriggerPatternKind{last, kind});
    (void)update(w, message::SetTriggerPatternText{text, last});
  }
  ASSERT_EQ(settle(message::SaveOpen{}).size(), 1U);

  auto stored = config::load_triggers(korvel_home(), "srv");
  ASSERT_TRUE(stored);
  const auto& t = stored->at("hurt");
  // Each kind has its own list, which keeps the typed order within the kind but not between kinds:
  // "A" was typed first, yet nothing stored says so.
  EXPECT_EQ(t.patterns, (std::vector<std::string>{"B", "D"}));
  EXPECT_EQ(t.anti_patterns, (std::vector<std::string>{"C"}));
  EXPECT_EQ(t.raw_patterns, (std::vector<std::string>{"A"}));

  (void)update(w, message::OpenScript{{"hurt", std::nullopt}});
  // The rows are rebuilt list by list, match, anti-match, then raw, so "A" comes back last.
  EXPECT_EQ(std::get<TriggerDraft>(draft().kind).rows,
            (std::vector<PatternRow>{{kMatch, "B"}, {kMatch, "D"}, {kAntiMatch, "C"}, {kRaw, "A"}}));
}

// An alias or trigger that would match everything is refused with the
// tester's words, and nothing is written.
TEST_F(Editors, AnAliasOrTriggerWithoutAPatternIsRefused) {
  // Put into the tree directly, since the editor itself would refuse to save a trigger without
  // patterns.
  put("bare", model::Script{config::TriggerDefinition{}});
  (void)update(w, message::OpenScript{{"bare", std::nullopt}});
  // With nothing stored, the editor still offers one empty match row to type in.
  EXPECT_EQ(std::get<TriggerDraft>(draft().kind).rows, (std::vector<PatternRow>{{kMatch, ""}}));
  const std::string triggers_before = test::read_text_file(file("triggers"));
  const std::string aliases_before = test::read_text_file(file("aliases"));
  struct Case {
    const char* name;
    std::function<void()> open;
    std::string_view refusal;
  };
  // The first case opens nothing and works on "bare", which is already open, so it has to stay
  // first.
  const Case cases[] = {
      {"a trigger opened without patterns", [] {}, kTriggerNeedsPattern},
      {"a new trigger with its empty row", [&] { (void)update(w, message::NewTrigger{}); }, kTriggerNeedsPattern},
      {"a trigger with only an anti-match",
       [&] {
         (void)update(w, message::NewTrigger{});
         (void)update(w, message::SetTriggerPatternKind{0, kAntiMatch});
         (void)update(w, message::SetTriggerPatternText{"quiet", 0});
       },
       kTriggerNeedsPattern},
      {"a new alias", [&] { (void)update(w, message::NewAlias{}); }, kAliasNeedsPattern},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so that the draft refused in the pass before does not count as unsaved work when the
    // next one opens.
    w.editor_dirty = false;
    c.open();
    // A new draft gets a name, so that the refusal is about the pattern and not about the empty
    // name.
    if (draft().name.empty()) (void)update(w, message::EditorNameChanged{"nameless"});
    EXPECT_TRUE(settle(message::SaveOpen{}).empty());
    ASSERT_TRUE(draft().error);
    EXPECT_EQ(*draft().error, c.refusal);
    EXPECT_TRUE(draft().error->starts_with("Enter a pattern"));
    // The whole text is compared, so even a rewrite that only changed the layout would show.
    EXPECT_EQ(test::read_text_file(file("triggers")), triggers_before);
    EXPECT_EQ(test::read_text_file(file("aliases")), aliases_before);
  }
}

// A pattern that matches the empty command matches every command: the
// alias would take them all, so it is refused with the reason, and one that
// needs some text is saved.
TEST_F(Editors, AnAliasWhosePatternMatchesAnEmptyCommandIsRefused) {
  const std::string aliases_before = test::read_text_file(file("aliases"));
  // Each of these can match zero characters: the bare anchors, "x*" by repeating zero times,
  // "(a|)" through its empty branch.
  for (const char* pattern : {"^", "$", "x*", "(?:)", "^\\s*$", "(a|)"}) {
    SCOPED_TRACE(pattern);
    w.editor_dirty = false;
    (void)update(w, message::NewAlias{});
    (void)update(w, message::EditorNameChanged{"all"});
    (void)update(w, message::AliasPatternChanged{pattern});
    EXPECT_TRUE(settle(message::SaveOpen{}).empty());
    EXPECT_EQ(draft().error, std::optional<std::string>(kAliasTakesAll));
    EXPECT_EQ(test::read_text_file(file("aliases")), aliases_before);
  }
  (void)update(w, message::AliasPatternChanged{"^k(.*)"});
  // The same draft is still open and keeps the name "all"; only the pattern changed. "^k(.*)"
  // needs at least a "k", so the save goes through and the old error is cleared.
  EXPECT_EQ(settle(message::SaveOpen{}).size(), 1U);
  EXPECT_EQ(draft().error, std::nullopt);
  EXPECT_TRUE(config::load_aliases(korvel_home(), "srv")->contains("all"));
}

TEST_F(Editors, AHotkeyOpensWithItsCombinationAndKeepsItWhenSavedUnrecorded) {
  config::HotkeyDefinition h;
  h.key = "F5";
  // "HYPERSPACE" is a modifier the editor does not know. It is left out of the recorded keys on
  // opening, and so also out of the file on the next save.
  h.modifiers = {"CTRL", "HYPERSPACE", "SHIFT"};
  h.script = "look";
  put("peek", model::Script{h});
  (void)update(w, message::OpenScript{{"peek", std::nullopt}});
  EXPECT_EQ(w.hotkey_keys, (std::vector<keys::MaybePhysicalKey>{keys::MaybePhysicalKey::named(keys::NamedKey::Control),
                                                               keys::MaybePhysicalKey::named(keys::NamedKey::Shift),
                                                               keys::MaybePhysicalKey::named(keys::NamedKey::F5)}));
  (void)update(w, message::EditorNameChanged{"glance"});
  (void)settle(message::SaveOpen{});
  const auto stored = config::load_hotkeys(korvel_home(), "srv");
  ASSERT_TRUE(stored);
  // The rename moved the entry, and the key came along although no new combination was recorded.
  ASSERT_TRUE(stored->contains("glance"));
  EXPECT_EQ(stored->at("glance").key, "F5");
  EXPECT_EQ(stored->at("glance").modifiers, (std::vector<std::string>{"CTRL", "SHIFT"}));
  EXPECT_FALSE(stored->contains("peek"));
}

TEST_F(Editors, NewItemsStartInTheSelectedFolder) {
  put("k", alias("^k$", "combat/melee"));
  struct Case {
    Selection selection;
    std::optional<std::string> folder;
  };
  // A selected folder gives itself, a selected script the folder it lies in, and the dashboard
  // none.
  for (const auto& c : {Case{selection::Folder{"loot"}, "loot"},
                        Case{selection::Script{{"k", "combat/melee"}}, "combat/melee"},
                        Case{selection::Dashboard{}, std::nullopt}}) {
    w.selection = c.selection;
    (void)update(w, message::NewAlias{});
    EXPECT_EQ(draft().folder, c.folder);
    EXPECT_FALSE(draft().original);
    // Starting a new item clears the selection, which is why each pass sets it again.
    EXPECT_EQ(w.selection, Selection{selection::None{}});
  }
}

TEST_F(Editors, MovingAnExistingItemSavesAtOnceAndANewOneOnlyChanges) {
  put("k", alias("^k$"));
  (void)update(w, message::OpenScript{{"k", std::nullopt}});
  // The item is already stored, so the move is written at once and leaves nothing unsaved.
  const auto reloads = settle(message::SetScriptFolder{"combat"});
  ASSERT_EQ(reloads.size(), 1U);
  EXPECT_EQ(config::load_aliases(korvel_home(), "srv")->at("k").package, "combat");
  EXPECT_FALSE(w.editor_dirty);

  (void)update(w, message::NewAlias{});
  // A new item has no stored entry to move, so only the draft changes. An empty folder text means
  // the top level and becomes nullopt, not an empty name.
  EXPECT_TRUE(settle(message::SetScriptFolder{"loot"}).empty());
  EXPECT_EQ(draft().folder, "loot");
  EXPECT_TRUE(settle(message::SetScriptFolder{""}).empty());
  EXPECT_EQ(draft().folder, std::nullopt);
}

TEST_F(Editors, SwitchingOffANamelessNewAliasShowsWhyAndKeepsTheSwitch) {
  (void)update(w, message::NewAlias{});
  // Switching tries to save, and the missing name stops it. The pattern is empty as well, so the
  // name is what gets reported first.
  EXPECT_TRUE(settle(message::ToggleOpenEnabled{}).empty());
  EXPECT_EQ(draft().error, "Name cannot be empty");
  EXPECT_FALSE(draft().enabled);
}

TEST_F(Editors, ALetterCaseRenameReplacesTheEntry) {
  put("kk", alias("^kk (.+)$"));
  (void)update(w, message::OpenScript{{"kk", std::nullopt}});
  (void)update(w, message::EditorNameChanged{"KK"});
  // The old and new names differ only in letter case, so the entry's own old name must not count
  // as a name already taken.
  ASSERT_EQ(settle(message::SaveOpen{}).size(), 1U);
  EXPECT_EQ(draft().error, std::nullopt);
  const auto stored = config::load_aliases(korvel_home(), "srv");
  EXPECT_TRUE(stored->contains("KK"));
  EXPECT_FALSE(stored->contains("kk"));
}

TEST_F(Editors, AFolderThatCannotBeMadeLeavesTreeAndFilesAsTheyWere) {
  put("kk", alias("^kk$"));
  put("old", alias("^old$"));
  // Opened and saved once, so that the copies taken below show a stored state.
  ASSERT_EQ(settle(message::OpenScript{{"old", std::nullopt}}).size(), 0U);
  (void)settle(message::SaveOpen{});
  const auto before_tree = w.scripts;
  const auto before_file = test::read_text_file(file("aliases"));
  // "kk" is an alias: no folder can be made below it.
  (void)update(w, message::EditorNameChanged{"renamed"});
  auto& editor = std::get<pane::ScriptEditor>(w.pane);
  // Set on the draft directly, because SetScriptFolder would save an existing item at once, before
  // the rename and the folder are tried together.
  editor.draft.folder = "kk/inner";
  EXPECT_TRUE(settle(message::SaveOpen{}).empty());
  EXPECT_TRUE(draft().error);
  // The save combined a rename with a move; neither may leave a trace in the tree.
  EXPECT_EQ(w.scripts, before_tree);
  EXPECT_EQ(test::read_text_file(file("aliases")), before_file);
}

TEST_F(Editors, DeletingAsksFirstAndAFailedDeletePutsTheEntryBack) {
  put("kk", alias("^kk$"));
  (void)update(w, message::OpenScript{{"kk", std::nullopt}});
  (void)settle(message::SaveOpen{});

  // The first DeleteOpen only raises the question, and a second one while it stands carries the
  // delete out. CancelDelete takes the question back, so the next delete needs two messages again.
  EXPECT_TRUE(settle(message::DeleteOpen{}).empty());
  EXPECT_TRUE(w.confirm_delete);
  EXPECT_TRUE(model::find_script(w.scripts, "kk"));
  (void)update(w, message::CancelDelete{});

  // The aliases file does not load: it is not written over.
  const std::string stored = test::read_text_file(file("aliases"));
  // Broken JSON makes the save after the delete fail, while the file itself stays readable for the
  // comparison below.
  test::write_text_file(file("aliases"), "{broken");
  (void)update(w, message::DeleteOpen{});
  EXPECT_TRUE(settle(message::DeleteOpen{}).empty());
  ASSERT_TRUE(draft().error);
  EXPECT_TRUE(draft().error->starts_with("Failed to save after delete: ")) << *draft().error;
  // The entry had to leave the tree for the save, so its presence here shows that the failure put
  // it back.
  EXPECT_TRUE(model::find_script(w.scripts, "kk"));
  EXPECT_EQ(test::read_text_file(file("aliases")), "{broken");

  // The next save of another item keeps it on disk.
  test::write_text_file(file("aliases"), stored);
  (void)update(w, message::NewAlias{});
  (void)update(w, message::EditorNameChanged{"other"});
  (void)update(w, message::AliasPatternChanged{"^other$"});
  (void)settle(message::SaveOpen{});
  EXPECT_TRUE(config::load_aliases(korvel_home(), "srv")->contains("kk"));

  (void)update(w, message::OpenScript{{"kk", std::nullopt}});
  (void)update(w, message::DeleteOpen{});
  // This time the file loads, so the confirmed delete is written and the editor gives way to the
  // dashboard.
  ASSERT_EQ(settle(message::DeleteOpen{}).size(), 1U);
  EXPECT_EQ(w.toast, "Deleted kk.");
  EXPECT_FALSE(config::load_aliases(korvel_home(), "srv")->contains("kk"));
  EXPECT_TRUE(std::holds_alternative<pane::Dashboard>(w.pane));
}

}  // namespace
}  // namespace korvel::ui::automations_window
