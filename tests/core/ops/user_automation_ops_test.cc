// The user's saved automations through the ops and through
// `userAutomations`, against real V8 and real files in a temporary home:
// who may use them, what reaches the files and what comes back, what the
// calling session and the server's other sessions are told, and what an
// unreadable file does.

#include <fstream>

#include "core/config/alias_file.h"
#include "core/config/trigger_file.h"
#include "core/runtime/registry.h"
#include "korvel_ops_fixture.h"
#include "support/temp_home.h"

namespace korvel::ops::testing {
namespace {

using A = session::RuntimeAction;

// Fixture for tests that call the automation ops from script and then check three things: the
// value returned or error thrown, the JSON files read straight from disk, and the actions posted
// to the calling session. take_actions() drains what was posted since the last call and leaves the
// action objects in `taken`, so each check covers only the calls made after the previous one.
class UserAutomationOpsTest : public KorvelOpsTest {
 protected:
  // The ops and the config::load_* calls in the tests must look at the same temporary home, so the
  // session gets it before a test body makes its runtime.
  void SetUp() override { session.home = std::make_shared<const config::Home>(korvel_home()); }

  // The kind serves as both folder and file name: "triggers" gives Aardwolf/triggers/triggers.json
  // under the home.
  std::filesystem::path file(const char* kind) {
    return home() / "Aardwolf" / kind / (std::string(kind) + ".json");
  }
  std::string file_text(const char* kind) {
    // A file that cannot be opened reads as an empty string, the same as an empty file, so tests
    // that care about the difference check for existence separately.
    std::ifstream in(file(kind));
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // A live session of `server` in the registry; its action queue.
  session::ActionReceiver live_session(session::SessionId id, const char* server) {
    // The sender goes into the registered Runtime and the receiver to the caller, who can then see
    // whatever the ops post to that session. The entry stays registered until the caller
    // unregisters the id.
    auto [tx, rx] = session::make_action_channel();
    runtime::registry::register_session(std::make_shared<runtime::Runtime>(runtime::Runtime{
        session::share_text(server), session::share_text("Alt"), session::share_text(""), tx,
        sync::BroadcastSender<session::AutomationEvent>(session::kAutomationBroadcastCapacity),
        sync::BroadcastSender<session::CatalogueEvent>(session::kCatalogueBroadcastCapacity),
        sync::make_channel<session::TaggedSessionEvent>(4).first, id}));
    // A structured binding is not moved implicitly on return, so the move has to be spelled out.
    return std::move(rx);
  }
};

TEST_F(UserAutomationOpsTest, OnlyTheMainIsolateMayUseThemButAnyoneMayCheckANameAndConversionComesFirst) {
  const std::string refused =
      "Error: korvel: editing user automations is only available to your own scripts and trusted packages";
  // The package isolate holds all grants and is still refused, which shows that the isolate
  // decides here and not the grants.
  auto pkg = make(package_isolate(), KorvelGrants::all());
  ASSERT_TRUE(pkg);
  for (const char* code : {"ops.op_korvel_list_user_triggers()", "ops.op_korvel_get_user_alias('a')",
                           "ops.op_korvel_save_user_hotkey('a', {key: 'F1'})", "ops.op_korvel_delete_user_alias('a')",
                           "__korvel_user_api.userAutomations.triggers.list()"}) {
    EXPECT_EQ(thrown(*pkg, code), refused) << code;
  }
  // The same package isolate gets a TypeError here instead of the refusal, because the definition
  // is converted before the right to use the op is checked.
  EXPECT_EQ(thrown(*pkg, "ops.op_korvel_save_user_alias('a', 5)"),
            "TypeError: invalid type: expected an automation definition object");
  // The check returns null for a usable name and the reason as text otherwise. The number 42 also
  // gives null, although saving under a number fails with "Name cannot be empty", as a case below
  // shows.
  EXPECT_EQ(run(*pkg, "JSON.stringify([ops.op_korvel_validate_name('heal'), ops.op_korvel_validate_name('  '),"
                      " ops.op_korvel_validate_name('a:b'), ops.op_korvel_validate_name(42)])"),
            R"([null,"Name cannot be empty","Name cannot contain ':'",null])");
  EXPECT_FALSE(std::filesystem::exists(home() / "Aardwolf"));

  auto main = make();
  ASSERT_TRUE(main);
  // Each case must fail before anything is written or posted. The getter case shows that an
  // exception from the caller's own object comes through unwrapped, and the script of 65537
  // characters is one byte over the limit of 65536.
  struct Case {
    const char* code;
    const char* thrown;
  } cases[] = {
      {"ops.op_korvel_save_user_alias('a', {script: 'x'})", "TypeError: missing field `pattern`"},
      {"ops.op_korvel_save_user_hotkey('a', {key: 'F1', modifiers: 'CTRL'})",
       "TypeError: invalid type for `modifiers`: expected an array of strings"},
      {"ops.op_korvel_save_user_trigger('a', {patterns: [/x/]})",
       "TypeError: invalid type for `patterns`: expected an array of strings"},
      {"ops.op_korvel_save_user_alias('a', {pattern: 'x', language: 'js'})",
       "TypeError: unknown variant `js`, expected one of `Plaintext`, `JS`, `TS`"},
      {"ops.op_korvel_save_user_alias(5, {pattern: 'x'})",
       "Error: korvel: invalid automation name: Name cannot be empty"},
      {"ops.op_korvel_save_user_alias('a/b', {pattern: 'x'})",
       "Error: korvel: invalid automation name: Name cannot contain '/'"},
      {"ops.op_korvel_save_user_alias('a', {get pattern() { throw new RangeError('mine'); }})", "RangeError: mine"},
      {"ops.op_korvel_save_user_trigger('a', {pattern: 'x', script: 'x'.repeat(65537)})",
       "Error: korvel: an automation's template and patterns may be at most 65536 bytes each"},
  };
  for (const auto& c : cases) EXPECT_EQ(thrown(*main, c.code), c.thrown) << c.code;
  EXPECT_TRUE(take_actions().empty());
  EXPECT_FALSE(std::filesystem::exists(home() / "Aardwolf"));
}

TEST_F(UserAutomationOpsTest, SavesReachTheFileInItsOwnFormAndReadBackAsTheyAreStored) {
  auto rt = make();
  ASSERT_TRUE(rt);
  // With no file yet, listing gives an empty array and a lookup gives null; neither is an error.
  EXPECT_EQ(run(*rt, "JSON.stringify([ops.op_korvel_list_user_triggers(), ops.op_korvel_get_user_trigger('x')])"),
            "[[],null]");
  // A single `pattern` goes in front of `patterns`, so 'a' with ['b', 'c'] is stored as a, b, c,
  // while a list of one is stored as `pattern`. Values equal to the default, such as enabled:
  // true, are left out. Names are kept with their spaces, so ' spaced ' sorts first and looking up
  // 'spaced' finds nothing.
  EXPECT_EQ(run(*rt,
                "JSON.stringify(["
                " ops.op_korvel_save_user_trigger('merged', {pattern: 'a', patterns: ['b', 'c'], prompt: true}),"
                " ops.op_korvel_save_user_trigger('one', {patterns: ['a'], enabled: true, language: 'Plaintext'}),"
                " ops.op_korvel_save_user_trigger('none', {patterns: [], enabled: 1, script: null}),"
                " ops.op_korvel_save_user_trigger(' spaced ', {raw_patterns: ['r'], language: 'TS', script: 's'}),"
                " ops.op_korvel_list_user_triggers(), ops.op_korvel_get_user_trigger('merged'),"
                " ops.op_korvel_get_user_trigger('one'), ops.op_korvel_get_user_trigger('none'),"
                " ops.op_korvel_get_user_trigger('spaced')])"),
            R"([true,true,true,true,[" spaced ","merged","none","one"],{"patterns":["a","b","c"],"prompt":true},)"
            R"({"pattern":"a"},{"enabled":false},null])");
  EXPECT_NE(file_text("triggers").find("\"none\": {\n    \"enabled\": false\n  }"), std::string::npos)
      << file_text("triggers");
  // "none" has no pattern to match: it is kept in the file but taken out of the session.
  ASSERT_EQ(take_actions(), (std::vector<std::string>{"AddTrigger", "AddTrigger", "RemoveTrigger", "AddTrigger"}));
  // The first action belongs to 'merged', since actions follow the order of the saves and not the
  // sorted order of the list. The assertion above guarantees the type, so the pointer is used
  // unchecked.
  const auto* first = taken[0].get_if<A::AddTrigger>();
  EXPECT_TRUE(first->origin.is_user());
  EXPECT_EQ(first->isolate, IsolateId::main());
  EXPECT_EQ(first->fire_limit, std::nullopt);

  // A save returns whether the stored definition changed. The unknown key `junk` is ignored, so
  // the second save gives false. The third replaces the whole definition instead of merging into
  // it, so the script is gone. Aliases read back with their defaults written out, unlike triggers.
  EXPECT_EQ(run(*rt,
                "JSON.stringify([ops.op_korvel_save_user_alias('heal', {pattern: '^h$', script: 'cast heal'}),"
                " ops.op_korvel_save_user_alias('heal', {pattern: '^h$', script: 'cast heal', junk: 1}),"
                " ops.op_korvel_get_user_alias('heal'),"
                " ops.op_korvel_save_user_alias('heal', {pattern: '^h$'}), ops.op_korvel_get_user_alias('heal')])"),
            R"([true,false,{"pattern":"^h$","script":"cast heal","package":null,"enabled":true,"language":"Plaintext"},)"
            R"(true,{"pattern":"^h$","package":null,"enabled":true,"language":"Plaintext"}])");
  // An unchanged save writes nothing but registers the alias all the same.
  EXPECT_EQ(take_actions(), (std::vector<std::string>{"AddAlias", "AddAlias", "AddAlias"}));

  // A delete returns whether there was something to remove, yet every call posts RemoveAlias to
  // the calling session, even for an unknown name or a number.
  EXPECT_EQ(run(*rt, "JSON.stringify([ops.op_korvel_delete_user_alias('heal'), ops.op_korvel_delete_user_alias('heal'),"
                     " ops.op_korvel_delete_user_alias(7)])"),
            "[true,false,false]");
  EXPECT_EQ(take_actions(), (std::vector<std::string>{"RemoveAlias", "RemoveAlias", "RemoveAlias"}));
  // Deleting the last alias leaves an empty object in the file; the file itself stays.
  EXPECT_EQ(file_text("aliases"), "{}");
}

// What a script may not save, whatever the window would let it: an alias
// that takes every command, and a folder and an item of one name (the
// window could then place neither). Each is refused with its reason and
// leaves the files as they were.
TEST_F(UserAutomationOpsTest, AnAliasThatTakesEveryCommandOrAFolderNamingAnItemIsRefused) {
  auto rt = make();
  ASSERT_TRUE(rt);
  // The && makes the result true only if both saves changed something. The trigger's path
  // 'combat/heal' puts two folder names in use, 'combat' and 'heal', and the cases below clash
  // with each of them.
  ASSERT_EQ(run(*rt, "ops.op_korvel_save_user_alias('bulk', {pattern: '^bulk$'}) &&"
                     " ops.op_korvel_save_user_trigger('t', {patterns: ['x'], package: 'combat/heal'})"),
            "true");
  // Both files are kept as text and the setup's actions drained, so that the checks after the loop
  // see only what the refused calls did.
  const std::string aliases_before = file_text("aliases");
  const std::string triggers_before = file_text("triggers");
  (void)take_actions();
  // The refused patterns can all match an empty string: 'x*', for one, matches zero x's. Folder
  // clashes are found in any part of the path, without regard to case and across kinds, so a
  // trigger in 'x/BULK' collides with the alias 'bulk'.
  struct Case {
    const char* code;
    const char* thrown;
  } cases[] = {
      {"ops.op_korvel_save_user_alias('a', {pattern: '^'})",
       "Error: korvel: alias pattern '^' matches an empty command, so the alias would take every command"},
      {"ops.op_korvel_save_user_alias('a', {pattern: '$'})",
       "Error: korvel: alias pattern '$' matches an empty command, so the alias would take every command"},
      {"ops.op_korvel_save_user_alias('a', {pattern: 'x*'})",
       "Error: korvel: alias pattern 'x*' matches an empty command, so the alias would take every command"},
      {"ops.op_korvel_save_user_alias('a', {pattern: '(?:)'})",
       "Error: korvel: alias pattern '(?:)' matches an empty command, so the alias would take every command"},
      {"__korvel_user_api.userAutomations.aliases.save('a', {pattern: '^'})",
       "Error: korvel: alias pattern '^' matches an empty command, so the alias would take every command"},
      // The folder is the name of an alias: at the root, or deeper.
      {"ops.op_korvel_save_user_alias('s5', {pattern: '^s5$', package: 'bulk'})",
       "Error: korvel: folder path 'bulk' names the saved automation 'bulk'; choose another folder"},
      {"ops.op_korvel_save_user_trigger('t2', {patterns: ['y'], package: 'x/BULK'})",
       "Error: korvel: folder path 'x/BULK' names the saved automation 'bulk'; choose another folder"},
      // An item named as a folder another kind's item sits in.
      {"ops.op_korvel_save_user_hotkey('heal', {key: 'F1'})",
       "Error: korvel: name 'heal' is a folder of saved automations; choose another name"},
      {"ops.op_korvel_save_user_alias('combat', {pattern: '^c$'})",
       "Error: korvel: name 'combat' is a folder of saved automations; choose another name"},
  };
  for (const auto& c : cases) EXPECT_EQ(thrown(*rt, c.code), c.thrown) << c.code;
  EXPECT_TRUE(take_actions().empty());
  EXPECT_EQ(file_text("aliases"), aliases_before);
  EXPECT_EQ(file_text("triggers"), triggers_before);
  // No hotkey was ever saved, so the file may be missing or hold an empty object; both count as
  // untouched.
  EXPECT_FALSE(std::filesystem::exists(file("hotkeys")) && file_text("hotkeys") != "{}");
  // Replacing an item under its own name and folder is no clash.
  EXPECT_EQ(run(*rt, "ops.op_korvel_save_user_trigger('t', {patterns: ['z'], package: 'combat/heal'})"), "true");
  // Different kinds may share a folder: this alias joins 'combat', which so far exists only
  // through the trigger's path.
  EXPECT_EQ(run(*rt, "ops.op_korvel_save_user_alias('k', {pattern: '^k (.+)$', package: 'combat'})"), "true");
}

// What the ops keep of a file they read or wrote is dropped as soon as
// anyone else writes it, even at once and to the same size.
TEST_F(UserAutomationOpsTest, AnotherWritersChangeIsSeenAtOnce) {
  auto rt = make();
  ASSERT_TRUE(rt);
  // The save and the read put the file's content into whatever the ops keep, so a stale copy would
  // show in the loop below.
  ASSERT_EQ(run(*rt, "ops.op_korvel_save_user_alias('a', {pattern: '^a$'}); ops.op_korvel_get_user_alias('a').pattern"),
            "^a$");
  // Both patterns are as long as '^a$' and are written back to back, so neither the file's size
  // nor a coarse modification time would be enough to notice the change.
  for (const char* pattern : {"^b$", "^c$"}) {
    config::AliasMap changed = *config::load_aliases(korvel_home(), "Aardwolf");
    changed["a"].pattern = pattern;
    ASSERT_TRUE(config::save_aliases(korvel_home(), "Aardwolf", changed));
    EXPECT_EQ(run(*rt, "ops.op_korvel_get_user_alias('a').pattern"), pattern);
  }
  // Removing the file counts as a change too: the list must become empty instead of showing the
  // last known aliases.
  std::filesystem::remove(file("aliases"));
  EXPECT_EQ(run(*rt, "JSON.stringify(ops.op_korvel_list_user_aliases())"), "[]");
}

TEST_F(UserAutomationOpsTest, AChangeReloadsTheServersOtherSessionsOnly) {
  session::SessionId own = kOwnId;
  auto same = live_session(9101, "Aardwolf");
  auto other_server = live_session(9102, "Elsewhere");
  // The calling session is registered under its own id as well, so that the test can show it is
  // passed over although its server matches.
  auto self = live_session(own, "Aardwolf");
  auto rt = make();
  ASSERT_TRUE(rt);
  // Only the first of these three calls changes the file, so the other session on the server must
  // receive exactly one Reload.
  ASSERT_EQ(run(*rt, "ops.op_korvel_save_user_hotkey('help', {key: 'F1', modifiers: ['CTRL']});"
                     "ops.op_korvel_save_user_hotkey('help', {key: 'F1', modifiers: ['CTRL']});"
                     "ops.op_korvel_delete_user_hotkey('nothing'); 'ok'"),
            "ok");
  auto reload = same.try_receive();
  ASSERT_TRUE(reload.has_value());
  EXPECT_TRUE(reload->is<A::Reload>());
  // Neither the unchanged save nor the delete of nothing reloaded anyone.
  EXPECT_FALSE(same.try_receive().has_value());
  EXPECT_FALSE(other_server.try_receive().has_value());
  EXPECT_FALSE(self.try_receive().has_value());
  // The calling session gets no Reload; it is told of each call by an action of its own, including
  // the two that changed nothing.
  ASSERT_EQ(take_actions(), (std::vector<std::string>{"AddHotkey", "AddHotkey", "RemoveHotkey"}));
  EXPECT_FALSE(taken[0].get_if<A::AddHotkey>()->function.has_value());
  // The registry outlives the test's local receivers, so the three sessions are taken out again by
  // id.
  for (session::SessionId id : std::vector<session::SessionId>{9101, 9102, own}) runtime::registry::unregister_session(id);
}

TEST_F(UserAutomationOpsTest, AnUnreadableFileFailsEveryCallAndIsLeftAsItWas) {
  std::filesystem::create_directories(home() / "Aardwolf" / "triggers");
  // This is well-formed JSON whose pattern has the wrong type, so reading fails on the content and
  // not on the syntax.
  test::write_text_file(file("triggers"), "{\"a\": {\"pattern\": 5}}");
  auto rt = make();
  ASSERT_TRUE(rt);
  for (const char* code : {"ops.op_korvel_list_user_triggers()", "ops.op_korvel_get_user_trigger('a')",
                           "ops.op_korvel_save_user_trigger('b', {pattern: 'x'})",
                           "ops.op_korvel_delete_user_trigger('a')"}) {
    // rfind with position 0 returns 0 only if the message starts with this text. The parser's own
    // detail after the prefix is left open.
    EXPECT_EQ(thrown(*rt, code).rfind("Error: korvel: failed to persist automation: Failed to parse triggers.json for "
                                      "server 'Aardwolf': ",
                                      0),
              0u)
        << code << ": " << thrown(*rt, code);
  }
  // Saving the unrelated trigger 'b' fails as well, because the existing file has to be read
  // first. Nothing is posted, and the file keeps its exact text.
  EXPECT_TRUE(take_actions().empty());
  EXPECT_EQ(file_text("triggers"), "{\"a\": {\"pattern\": 5}}");
}

TEST_F(UserAutomationOpsTest, TheScriptRegistriesTranslateTheirShapesAndHandlesWriteOnlyWhenTold) {
  auto rt = make();
  ASSERT_TRUE(rt);
  // The script side has its own shapes: 'plain' is accepted and shown as 'plaintext', a single
  // pattern stays in a `patterns` array, and a missing item is undefined where the op gives null.
  EXPECT_EQ(run(*rt,
                "const u = __korvel_user_api.userAutomations;"
                "const x = u.aliases.save('x', {pattern: '^x$'});"
                "const t = u.triggers.save('t', {patterns: ['a'], language: 'plain'});"
                "const off = u.triggers.save('off', {patterns: ['b'], enabled: false, language: 'js', script: 'f()'});"
                "JSON.stringify([x.name, x.def(), t.def(), off.def(), u.triggers.list(), u.aliases.exists(42),"
                " u.hotkeys.get('none') === undefined])"),
            R"(["x",{"pattern":"^x$","enabled":true,"language":"plaintext"},{"patterns":["a"],"language":"plaintext"},)"
            R"x({"patterns":["b"],"enabled":false,"script":"f()","language":"js"},["off","t"],false,true])x");
  // On disk the language has the ops' spelling, not the lower-case one the script sees.
  EXPECT_NE(file_text("aliases").find("\"language\": \"Plaintext\""), std::string::npos);

  // Another writer changes the pattern; an update of `enabled` keeps it.
  config::AliasMap changed = *config::load_aliases(korvel_home(), "Aardwolf");
  changed["x"].pattern = "^changed$";
  ASSERT_TRUE(config::save_aliases(korvel_home(), "Aardwolf", changed));
  // The second identical update gives false because nothing changed. After delete(), refresh()
  // gives false since the item is gone, but the handle keeps its definition, so update({}) writes
  // it back and the next refresh() gives true. The arguments of push run left to right, which this
  // order relies on.
  EXPECT_EQ(run(*rt,
                "const h = __korvel_user_api.userAutomations.aliases.get('x');"
                "const before = h.def().pattern;"
                "const results = [h.update({enabled: false}), h.update({enabled: false}), h.delete(), h.refresh()];"
                "results.push(h.update({}), h.refresh());"
                "JSON.stringify([before, results, h.def()])"),
            R"(["^changed$",[true,false,true,false,true,true],{"pattern":"^changed$","enabled":false,)"
            R"("language":"plaintext"}])");
  // Read from disk again, the recreated alias has the other writer's pattern and not the '^x$'
  // first saved.
  EXPECT_EQ(config::load_aliases(korvel_home(), "Aardwolf")->at("x").pattern, "^changed$");
  // The update({}) above put 'x' back, so get() returns a handle here and the error comes from the
  // patch being a string.
  EXPECT_EQ(thrown(*rt, "__korvel_user_api.userAutomations.aliases.get('x').update('x'.repeat(1 << 20))"),
            "TypeError: The patch must be an object");
}

}  // namespace
}  // namespace korvel::ops::testing
