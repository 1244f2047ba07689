// The per-server files of saved aliases, hotkeys and triggers.

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/config/alias_file.h"
#include "core/config/hotkey_file.h"
#include "core/config/trigger_file.h"
#include "support/temp_home.h"

namespace korvel::config {
namespace {

namespace fs = std::filesystem;
using test::read_text_file;
using test::write_text_file;

// The expected messages below spell this name out as a literal, so changing it means changing them
// too. The space in it also puts a space in every path built from it.
constexpr std::string_view kServer = "Dark Realms";

// One kind of automation file, reduced to text in and text out.
struct FileKind {
  // Directory below the server's own. It also names the test instance and, with a capital first
  // letter, opens the missing-directory message, so it must be non-empty and fit for a test name.
  std::string_view dir;
  // Name of the file inside dir, of its golden copy among the fixtures, and of the file as error
  // messages quote it.
  std::string_view file;
  // load_*, then the count of definitions.
  std::function<Result<std::size_t>(const Home&)> load_count;
  // load_* then save_* of what was loaded.
  std::function<Status(const Home&)> load_and_save;
  // Saves a default-constructed map without loading first, so whatever the file held before plays
  // no part in what is passed to save.
  std::function<Status(const Home&)> save_empty;
  // parse_* then write_*.
  std::function<Result<std::string>(std::string_view)> rewrite;
};

// Hides the map type behind std::function so that one test body can serve all three kinds. The
// lambdas copy the function pointers and may outlive this call, but dir and file are stored as
// views, so the caller must pass text that lives as long as the result, such as a literal.
template <class Map>
FileKind make_kind(std::string_view dir, std::string_view file, Result<Map> (*load)(const Home&, std::string_view),
                   Status (*save)(const Home&, std::string_view, const Map&), Result<Map> (*parse)(std::string_view),
                   Result<std::string> (*write)(const Map&)) {
  return FileKind{
      dir,
      file,
      [load](const Home& home) -> Result<std::size_t> {
        // A failed load is passed on as it came, so tests see the loader's own message and cause.
        auto m = load(home, kServer);
        if (!m) return std::unexpected(m.error());
        return m->size();
      },
      [load, save](const Home& home) -> Status {
        auto m = load(home, kServer);
        if (!m) return std::unexpected(m.error());
        return save(home, kServer, *m);
      },
      [save](const Home& home) { return save(home, kServer, Map{}); },
      [parse, write](std::string_view text) -> Result<std::string> {
        auto m = parse(text);
        if (!m) return std::unexpected(m.error());
        return write(*m);
      },
  };
}

const FileKind& aliases_kind() {
  // The static gives the kind one address for the rest of the run. The test parameters and the
  // case tables keep pointers to it, which would dangle if the kind were returned by value.
  static const FileKind k =
      make_kind<AliasMap>("aliases", "aliases.json", load_aliases, save_aliases, parse_aliases, write_aliases);
  return k;
}
const FileKind& hotkeys_kind() {
  static const FileKind k =
      make_kind<HotkeyMap>("hotkeys", "hotkeys.json", load_hotkeys, save_hotkeys, parse_hotkeys, write_hotkeys);
  return k;
}
const FileKind& triggers_kind() {
  static const FileKind k = make_kind<TriggerMap>("triggers", "triggers.json", load_triggers, save_triggers,
                                                  parse_triggers, write_triggers);
  return k;
}

// Runs each TEST_P once per kind. The parameter is a pointer, so the std::function members are not
// copied for each test. For aliases, file() is "Dark Realms/aliases/aliases.json" below home().
class AutomationFileTest : public test::TempHome, public ::testing::WithParamInterface<const FileKind*> {
 protected:
  const FileKind& kind() const { return *GetParam(); }
  fs::path dir() const { return home() / kServer / kind().dir; }
  fs::path file() const { return dir() / kind().file; }
  // Creates the server directory as well. Tests that expect a save to succeed must call this
  // first, since saving does not create the directory.
  void make_dir() const { fs::create_directories(dir()); }
};

TEST_P(AutomationFileTest, GoldenFileRoundTripsByteForByte) {
  make_dir();
  // The fixture must already be in the form the writer produces, including member order,
  // indentation and omitted defaults, because the saved bytes are compared with it unchanged.
  const std::string golden = read_text_file(fs::path(KORVEL_FIXTURES_DIR) / "automations" / kind().file);
  // Stops here if the fixture gave no text, before that shows up as a confusing parse failure.
  ASSERT_FALSE(golden.empty());
  write_text_file(file(), golden);
  // Each kind's fixture holds four definitions. The count shows that they were really read before
  // the round trip is judged.
  ASSERT_EQ(*kind().load_count(korvel_home()), 4U);
  auto saved = kind().load_and_save(korvel_home());
  ASSERT_TRUE(saved) << saved.error().full();
  EXPECT_EQ(read_text_file(file()), golden);
}

TEST_P(AutomationFileTest, MissingFileIsAnEmptySetAndAnEmptySetIsWrittenAsBraces) {
  // Neither the server directory nor the kind's directory exist.
  auto none = kind().load_count(korvel_home());
  ASSERT_TRUE(none) << none.error().full();
  EXPECT_EQ(*none, 0U);

  // Only now, since the load above has to run while the directories are still absent.
  make_dir();
  ASSERT_TRUE(kind().save_empty(korvel_home()));
  // The empty set is exactly two bytes, with no newline at the end.
  EXPECT_EQ(read_text_file(file()), "{}");
  EXPECT_EQ(*kind().load_count(korvel_home()), 0U);
}

TEST_P(AutomationFileTest, SaveRefusesAMissingDirectoryAndWritesNothing) {
  // Only the server directory is made, so the refusal is about the kind's directory and not the
  // server's.
  fs::create_directories(home() / kServer);
  auto st = kind().save_empty(korvel_home());
  ASSERT_FALSE(st);
  std::string label(kind().dir);
  // Turns "aliases" into "Aliases", as the message begins with the directory name capitalised.
  label[0] = static_cast<char>(std::toupper(label[0]));
  EXPECT_EQ(st.error().full(), fmt::format("{} directory not found for server 'Dark Realms': \"{}\"", label,
                                           dir().string()));
  EXPECT_FALSE(fs::exists(dir()));
}

// A file the session could not load is kept before a save replaces it
// with what the user has now, each one under a name of its own.
TEST_P(AutomationFileTest, SavingOverAnUnloadableFileKeepsIt) {
  make_dir();
  // Two rounds are needed to see the second name: the first copy takes ".bad", and the next finds
  // it in use and becomes ".bad.1".
  for (int i = 0; i < 2; ++i) {
    // The doubled brace is fmt's escape for a single one, so the text is {"broken": 0 with no
    // closing brace, which cannot be parsed. The number tells the copies of the two rounds apart.
    write_text_file(file(), fmt::format("{{\"broken\": {}", i));
    ASSERT_FALSE(kind().load_count(korvel_home()));
    ::testing::internal::CaptureStderr();
    // Capture starts after the failed load, so the text compared below is only what the save
    // printed.
    ASSERT_TRUE(kind().save_empty(korvel_home()));
    const std::string warning = ::testing::internal::GetCapturedStderr();
    fs::path kept = file();
    // Appends to the file name itself, giving "aliases.json.bad". The / operator would add a path
    // component instead.
    kept += i == 0 ? ".bad" : ".bad.1";
    EXPECT_EQ(warning, fmt::format("Warning: Kept the unreadable {} of server 'Dark Realms' as {}\n", kind().file,
                                   kept.string()));
    EXPECT_EQ(read_text_file(kept), fmt::format("{{\"broken\": {}", i));
    EXPECT_EQ(read_text_file(file()), "{}");
  }
}

TEST_P(AutomationFileTest, UnreadableFilesFailToRead) {
  make_dir();
  const std::string read_msg = fmt::format("Failed to read {} for server 'Dark Realms'", kind().file);

  // The byte 0xff never occurs in UTF-8. The text is rejected while reading, so the message says
  // "read" and not "parse", although the JSON around the byte is well formed.
  write_text_file(file(), "{\"a\xff\": {}}");
  auto bad_utf8 = kind().load_count(korvel_home());
  ASSERT_FALSE(bad_utf8);
  EXPECT_EQ(bad_utf8.error().full(), read_msg + ": stream did not contain valid UTF-8");

  // The regular file has to go first, as a directory cannot be created under a name it occupies.
  fs::remove(file());
  fs::create_directory(file());
  auto is_dir = kind().load_count(korvel_home());
  ASSERT_FALSE(is_dir);
  // A directory in the file's place is an error, unlike a missing file, which loads as an empty
  // set. Only the message is compared; for the cause it is enough that there is one.
  EXPECT_EQ(is_dir.error().message(), read_msg);
  ASSERT_NE(is_dir.error().cause(), nullptr);
}

// The last argument names each instance after its directory, so a test appears as
// Kinds/AutomationFileTest.<test>/aliases. GoogleTest requires these names to be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, AutomationFileTest,
                         ::testing::Values(&aliases_kind(), &hotkeys_kind(), &triggers_kind()),
                         [](const auto& info) { return std::string(info.param->dir); });

// What reading and writing back makes of a file: defaults filled in, nulls
// and unknown members dropped, the later of two same-named definitions kept.
TEST(AutomationFileRewriteTest, NormalisesWhatItReads) {
  struct Case {
    const FileKind* kind;
    std::string_view in;
    // Exact text, with two-space indentation and no newline at the end.
    std::string_view out;
  };
  // Aliases and hotkeys write their defaults out, while triggers leave them out, so a trigger with
  // nothing set becomes {}. Definitions come out sorted by name: b, a, b is written as a, then b
  // with the later pattern "3". Member names are case-sensitive, so "Pattern" counts as unknown.
  // Key and modifier strings are kept even when they name no real key. For triggers, "a" with
  // ["b", "c"] becomes one list of three, a list of one is written as the single member, and an
  // empty list vanishes, but an empty string stays a pattern.
  const Case cases[] = {
      {&aliases_kind(), R"({"a": {"pattern": "x"}})",
       "{\n  \"a\": {\n    \"pattern\": \"x\",\n    \"package\": null,\n    \"enabled\": true,\n"
       "    \"language\": \"Plaintext\"\n  }\n}"},
      {&aliases_kind(), R"({"a": {"language": {"JS": null}, "Pattern": 1, "script": null, "pattern": "x", "x": [{}]}})",
       "{\n  \"a\": {\n    \"pattern\": \"x\",\n    \"package\": null,\n    \"enabled\": true,\n"
       "    \"language\": \"JS\"\n  }\n}"},
      {&aliases_kind(), R"({"b": {"pattern": "1"}, "a": {"pattern": "2"}, "b": {"pattern": "3"}})",
       "{\n  \"a\": {\n    \"pattern\": \"2\",\n    \"package\": null,\n    \"enabled\": true,\n"
       "    \"language\": \"Plaintext\"\n  },\n  \"b\": {\n    \"pattern\": \"3\",\n    \"package\": null,\n"
       "    \"enabled\": true,\n    \"language\": \"Plaintext\"\n  }\n}"},
      {&aliases_kind(), " \n{}\r\n\t", "{}"},
      {&hotkeys_kind(), R"({"k": {"key": "F1"}})",
       "{\n  \"k\": {\n    \"key\": \"F1\",\n    \"modifiers\": [],\n    \"package\": null,\n"
       "    \"language\": \"Plaintext\",\n    \"enabled\": true\n  }\n}"},
      {&hotkeys_kind(), R"({"k": {"enabled": false, "modifiers": ["nonsense", "CTRL"], "key": "whatever", "y": null}})",
       "{\n  \"k\": {\n    \"key\": \"whatever\",\n    \"modifiers\": [\n      \"nonsense\",\n      \"CTRL\"\n    ],\n"
       "    \"package\": null,\n    \"language\": \"Plaintext\",\n    \"enabled\": false\n  }\n}"},
      {&triggers_kind(), R"({"t": {}})", "{\n  \"t\": {}\n}"},
      {&triggers_kind(), R"({"t": {"pattern": "a", "patterns": ["b", "c"]}})",
       "{\n  \"t\": {\n    \"patterns\": [\n      \"a\",\n      \"b\",\n      \"c\"\n    ]\n  }\n}"},
      {&triggers_kind(), R"({"t": {"patterns": ["x"], "raw_patterns": [], "anti_pattern": null}})",
       "{\n  \"t\": {\n    \"pattern\": \"x\"\n  }\n}"},
      {&triggers_kind(), R"({"t": {"raw_pattern": "r", "raw_patterns": [], "pattern": ""}})",
       "{\n  \"t\": {\n    \"pattern\": \"\",\n    \"raw_pattern\": \"r\"\n  }\n}"},
      {&triggers_kind(),
       R"({"t": {"enabled": true, "prompt": false, "language": "Plaintext", "package": null, "script": null}})",
       "{\n  \"t\": {}\n}"},
      {&triggers_kind(), R"({"t": {"Pattern": "ignored", "enabled": false, "prompt": true, "language": "TS"}})",
       "{\n  \"t\": {\n    \"language\": \"TS\",\n    \"enabled\": false,\n    \"prompt\": true\n  }\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // Parses and writes in memory, so these cases need no home directory.
    auto out = c.kind->rewrite(c.in);
    ASSERT_TRUE(out) << out.error().full();
    EXPECT_EQ(*out, c.out);
  }
}

TEST(AutomationFileRewriteTest, ReadsDefaultsAndMergesTriggerPatterns) {
  auto aliases = parse_aliases(R"({"a": {"pattern": "p", "package": null}})");
  ASSERT_TRUE(aliases);
  // The values are positional, and the order differs between the types: here enabled comes before
  // the language, in HotkeyDefinition after it.
  EXPECT_EQ(aliases->at("a"), (AliasDefinition{"p", std::nullopt, std::nullopt, true, ScriptLang::Plaintext}));

  // The delimiter j is needed because the text contains a parenthesis followed by a quote, after
  // KeyA, which would end a plain raw string early.
  auto hotkeys = parse_hotkeys(R"j({"h": {"key": "Code(KeyA)", "script": null}})j");
  ASSERT_TRUE(hotkeys);
  EXPECT_EQ(hotkeys->at("h"), (HotkeyDefinition{"Code(KeyA)", {}, std::nullopt, std::nullopt, ScriptLang::Plaintext,
                                                true}));

  auto triggers = parse_triggers(R"({"t": {"anti_pattern": "a", "anti_patterns": ["b"], "patterns": []}})");
  ASSERT_TRUE(triggers);
  // Refers into the map held by triggers, which must stay alive and unchanged while t is used.
  const TriggerDefinition& t = triggers->at("t");
  // An empty list reads the same as an absent member: no value, rather than an empty vector.
  EXPECT_EQ(t.patterns, std::nullopt);
  EXPECT_EQ(t.raw_patterns, std::nullopt);
  // The single member goes in front of the list: "a", then "b".
  EXPECT_EQ(t.anti_patterns, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(t.enabled);
  EXPECT_FALSE(t.prompt);
}

// Not parameterised, because each table row names its own kind.
class AutomationFileErrorTest : public test::TempHome {};

// Any error anywhere fails the whole file, with the reader's position.
TEST_F(AutomationFileErrorTest, ParseErrorsNameThePlace) {
  struct Case {
    const FileKind* kind;
    // Owns its text, unlike cause, because the last row builds its string at run time and a view
    // of that temporary would dangle.
    std::string text;
    std::string_view cause;
  };
  // Lines count from 1, and the column is the number of characters consumed on that line. A
  // missing field is reported at the closing brace of its object: in {"a": {}} that is the eighth
  // character. An unexpected sequence is reported before its bracket is consumed, hence column 0
  // for []. In the last row 12 characters precede the brackets, so column 139 is the 127th
  // bracket.
  const Case cases[] = {
      {&aliases_kind(), "", "EOF while parsing a value at line 1 column 0"},
      {&aliases_kind(), "  \n ", "EOF while parsing a value at line 2 column 1"},
      {&aliases_kind(), "null", "invalid type: null, expected a map at line 1 column 4"},
      {&aliases_kind(), "[]", "invalid type: sequence, expected a map at line 1 column 0"},
      {&aliases_kind(), R"({"a": {}})", "missing field `pattern` at line 1 column 8"},
      {&aliases_kind(), "{\"a\": {\n  \"pattern\": null}}",
       "invalid type: null, expected a string at line 2 column 17"},
      {&aliases_kind(), R"({"a": {"pattern": "x", "language": "js"}})",
       "unknown variant `js`, expected one of `Plaintext`, `JS`, `TS` at line 1 column 39"},
      {&aliases_kind(), R"({"a": {"pattern": "x", "language": null}})",
       "invalid type: null, expected enum ScriptLang at line 1 column 39"},
      {&aliases_kind(), R"({"a": {"pattern": "x", "enabled": null}})",
       "invalid type: null, expected a boolean at line 1 column 38"},
      {&aliases_kind(), R"({"a": {"pattern": "x", "pattern": "y"}})", "duplicate field `pattern` at line 1 column 33"},
      {&aliases_kind(), R"({"a": "x"})", "invalid type: string \"x\", expected struct AliasDefinition at line 1 column 9"},
      {&aliases_kind(), R"({"a": {"pattern": "x"}} {})", "trailing characters at line 1 column 25"},
      {&aliases_kind(), R"({"a": {"pattern": "x"},})", "trailing comma at line 1 column 24"},
      {&aliases_kind(), R"({"a": {"pattern": "x", "language": {"JS": 1}}})",
       "invalid type: integer `1`, expected unit at line 1 column 43"},
      {&hotkeys_kind(), "", "EOF while parsing a value at line 1 column 0"},
      {&hotkeys_kind(), R"({"h": {"modifiers": []}})", "missing field `key` at line 1 column 23"},
      {&hotkeys_kind(), R"({"h": {"key": "F1", "modifiers": null}})",
       "invalid type: null, expected a sequence at line 1 column 37"},
      {&hotkeys_kind(), R"({"h": {"key": "F1", "modifiers": ["CTRL", 1]}})",
       "invalid type: integer `1`, expected a string at line 1 column 43"},
      {&hotkeys_kind(), R"({"h": {"key": "F1", "enabled": null}})",
       "invalid type: null, expected a boolean at line 1 column 35"},
      {&hotkeys_kind(), R"({"h": {"key": "F1", "language": null}})",
       "invalid type: null, expected enum ScriptLang at line 1 column 36"},
      {&hotkeys_kind(), R"({"h": {"key": 5}})", "invalid type: integer `5`, expected a string at line 1 column 15"},
      {&triggers_kind(), " \t\n", "EOF while parsing a value at line 2 column 0"},
      {&triggers_kind(), R"({"t": {"language": "js"}})",
       "unknown variant `js`, expected one of `Plaintext`, `JS`, `TS` at line 1 column 23"},
      {&triggers_kind(), R"({"t": {"prompt": null}})", "invalid type: null, expected a boolean at line 1 column 21"},
      {&triggers_kind(), R"({"t": {"pattern": "a", "pattern": "b"}})",
       "duplicate field `pattern` at line 1 column 33"},
      {&triggers_kind(), R"({"t": {"patterns": ["a", null]}})",
       "invalid type: null, expected a string at line 1 column 29"},
      {&triggers_kind(), R"({"t": []})", "invalid type: sequence, expected struct TriggerHelper at line 1 column 6"},
      {&triggers_kind(), R"({"t": {}} x)", "trailing characters at line 1 column 11"},
      {&triggers_kind(), R"({"t": {"pattern": "\x"}})", "invalid escape at line 1 column 21"},
      {&triggers_kind(), R"({"t": {"language": {}}})",
       "invalid length 0, expected a map with one variant name at line 1 column 21"},
      {&triggers_kind(), R"({"t": {"language": {"JS": null, "TS": null}}})",
       "invalid length, expected a map with one variant name at line 1 column 37"},
      {&triggers_kind(), R"({"t": {"language": {"js": null}}})",
       "unknown variant `js`, expected one of `Plaintext`, `JS`, `TS` at line 1 column 25"},
      // Hostile nesting in an ignored member is refused, not followed.
      {&triggers_kind(), "{\"t\": {\"x\": " + std::string(100000, '[') + "}}",
       "recursion limit exceeded at line 1 column 139"},
  };
  for (const Case& c : cases) {
    // Shortened because the nesting case is over 100000 characters long.
    SCOPED_TRACE(c.text.substr(0, 80));
    const fs::path dir = home() / kServer / c.kind->dir;
    fs::create_directories(dir);
    write_text_file(dir / c.kind->file, c.text);
    // Goes through the file and not through rewrite, since the loader is what adds the file and
    // server names to the parser's message.
    auto loaded = c.kind->load_count(korvel_home());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().full(),
              fmt::format("Failed to parse {} for server 'Dark Realms': {}", c.kind->file, c.cause));
  }
}

// Both loading and saving must refuse such names, so the three kinds are mixed here: two load and
// one saves.
TEST_F(AutomationFileErrorTest, ServerNamesThatAreNoPathComponentAreRefused) {
  for (const std::string_view bad : {"", ".", "..", "a/b"}) {
    SCOPED_TRACE(bad);
    auto aliases = load_aliases(korvel_home(), bad);
    auto hotkeys = save_hotkeys(korvel_home(), bad, {});
    auto triggers = load_triggers(korvel_home(), bad);
    // Fatal, as the message check below reads the error and needs the load to have failed.
    ASSERT_FALSE(aliases);
    EXPECT_FALSE(hotkeys);
    EXPECT_FALSE(triggers);
    EXPECT_TRUE(aliases.error().message().starts_with("Invalid name")) << aliases.error().full();
  }
  // "a/b" must not have left its first component behind as a directory.
  EXPECT_FALSE(fs::exists(home() / "a"));
}

}  // namespace
}  // namespace korvel::config
