#include "core/automation/pattern_set.h"

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unicode/utf8.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace korvel::automation {
namespace {

using Indices = std::vector<std::uint32_t>;

TEST(AsLiteral, RecognisesPlainTextOnly) {
  struct Case {
    std::string pattern;
    std::optional<std::string> literal;
  };
  const Case cases[] = {
      {"You are hungry", "You are hungry"},
      {"3\\.14 \\$5 \\(x\\)", "3.14 $5 (x)"},
      {"naïve café", "naïve café"},
      {"", std::nullopt},
      {"^You", std::nullopt},
      {"hungry$", std::nullopt},
      {"\\bword", std::nullopt},
      {"a.b", std::nullopt},
      {"ab+", std::nullopt},
      {"(?i)hello", std::nullopt},
      {"[abc]", std::nullopt},
      {"a|b", std::nullopt},
      {"\\d", std::nullopt},
      {"trailing\\", std::nullopt},
      {"bad \xff utf8", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(as_literal(c.pattern), c.literal) << c.pattern;
}

// What a pattern tested alone is first looked for by: only text that every
// match holds, so a pattern is never skipped on a text it matches.
// Whether the scanner may read a text: ASCII is skipped many bytes at a
// time, so every position of a broken byte, before and after runs of ASCII
// and of other scripts, must still be found.
TEST(IsValidUtf8, FindsABrokenByteWhereverItIs) {
  const std::string broken[] = {"\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\x80"};
  const std::string good[] = {"", "a", "\xd0\xb6", "\xe9\x95\xb7", "\xf0\x9f\x90\x89", "\xef\xbf\xbd"};
  for (std::size_t before = 0; before < 40; before += 3) {
    for (const std::string& g : good) {
      const std::string head = std::string(before, 'a') + g + std::string(before % 9, 'b');
      EXPECT_TRUE(is_valid_utf8(head + g + "tail of plain text")) << head;
      for (const std::string& b : broken) {
        EXPECT_FALSE(is_valid_utf8(head + b)) << head << " then " << testing::PrintToString(b);
        EXPECT_FALSE(is_valid_utf8(head + b + "tail of plain text")) << head << " then " << testing::PrintToString(b);
      }
    }
  }
}

// Every byte from 0x80 up followed by every second byte, then by up to two
// more bytes that continue a sequence or do not, at places in and around a
// block of sixteen: the answer is that of ICU's decoder.
TEST(IsValidUtf8, AgreesWithIcuOnEverySequenceStart) {
  const auto icu_valid = [](std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t at = 0; at < length;) {
      UChar32 c = 0;
      U8_NEXT(bytes, at, length, c);
      if (c < 0) return false;
    }
    return true;
  };
  std::size_t disagreements = 0;
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    for (unsigned second = 0; second <= 0xFF; ++second) {
      for (const char rest : {'\x80', '\xBF', 'z'}) {
        for (std::size_t length = 2; length <= 4; ++length) {
          std::string sequence{static_cast<char>(lead), static_cast<char>(second), rest, rest};
          sequence.resize(length);
          for (const std::size_t before : {0, 13, 15, 16, 30}) {
            const std::string text = std::string(before, 'a') + sequence + std::string(before % 17, 'b');
            if (is_valid_utf8(text) != icu_valid(text) && ++disagreements <= 10) {
              ADD_FAILURE() << testing::PrintToString(text);
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(disagreements, 0u);
}

TEST(RequiredLiteral, TakesOnlyTextEveryMatchHolds) {
  struct Case {
    std::string pattern;
    std::string required;
  };
  const Case cases[] = {
      {"You are hungry", "You are hungry"},
      {"\\bgoblin\\b.*\\bhits you\\b.*\\bfor (\\d+) damage\\b", "hits you"},
      {"^You get (\\d+) gold coins from the corpse of the rat\\.", " gold coins from the corpse of the rat."},
      {"^\\[(\\w+)\\] Bob: (.+)$", "] Bob: "},
      {"colou?r", "colo"},
      {"ab*c", "a"},
      {"hp{2}", "h"},
      {"\\d{2}", ""},
      {".{2,3}x", "x"},
      {"gold\\.+", "gold"},
      {"x(abc)?yz", "yz"},
      {"(?:a|b)cd", "cd"},
      {"[)|(]stop", "stop"},
      {"[]a]bc", "bc"},
      {"[[:alpha:]]xyz", "xyz"},
      {"naïve", "na"},
      {"a\\tbc", "bc"},
      {"\\p{Greek}ab\\pNcd\\PLef", "ab"},
      {"\\x{263a}xyz\\x41q\\101rs", "xyz"},
      {"(?P<who>\\w+) waves", " waves"},
      {"(?<who>\\w+) bows", " bows"},
      // Nothing can be told: alternation or flags at the top, quoting.
      {"north|south", ""},
      {"(?i)hungry", ""},
      {"(?i:Hungry) you", ""},
      {"\\Qa.b\\E", ""},
      {"(x)\\Qa.b\\E", ""},
      {"", ""},
      {".*", ""},
      {"\\d+", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(required_literal(c.pattern), c.required) << c.pattern;
}

// Every plain run the top level requires, then each group of plain
// alternatives that every match passes through once; nothing where the top
// level has alternation or flags.
TEST(RequiredChoices, ListsTheTextsOneOfWhichEveryMatchHolds) {
  using Texts = std::vector<std::vector<std::string>>;
  struct Case {
    std::string pattern;
    Texts choices;
    bool caseless = false;
  };
  const Case cases[] = {
      {"\\b(?:orc|troll)\\b.*\\bhits you\\b", {{"hits you"}, {"orc", "troll"}}},
      {"^(Alice|Bob) tells you '(.+)'$", {{" tells you '"}, {"'"}, {"Alice", "Bob"}}},
      {"(?<who>Ann|Bo) waves", {{" waves"}, {"Ann", "Bo"}}},
      {"(?P<who>Ann) waves", {{" waves"}, {"Ann"}}},
      // A pattern that ignores case from its start requires the rest's
      // texts in any ASCII case; anything else that ignores case, none.
      {"(?i)you hit the (rat|bat)", {{"you hit the "}, {"rat", "bat"}}, true},
      {"(?i)you hit the basilisk", {{"you hit the basilisk"}}, true},
      {"(?i)the (\\w+) (?:is|looks) dead", {{"the "}, {" "}, {" dead"}, {"is", "looks"}}, true},
      {"(?i)\\bgoblin\\b", {{"goblin"}}, true},
      {"(?i)", {}},
      {"(?i)\\d+", {}},
      {"(?i)(?-i)Bob", {}},
      {"(?i)a|b", {}},
      {"(?is)hungry", {}},
      {"(?i:Hungry) you", {}},
      {"x(?i)hungry", {}},
      {"a\\.b (x\\.|y)", {{"a.b "}, {"x.", "y"}}},
      // Left out: optional or repeated groups, groups of more than plain
      // text, empty or non-ASCII alternatives, lookarounds.
      {"x(ab|cd)?yz", {{"x"}, {"yz"}}},
      {"(ab|cd)+z", {{"z"}}},
      {"(ab|cd){2}", {}},
      {"(a\\d|b)z", {{"z"}}},
      {"(a|)z", {{"z"}}},
      {"(a\\|b)z", {{"z"}}},
      {"(щит|a)z", {{"z"}}},
      {"(?=ab|cd)z", {}},
      {"(?<=ab|cd)z", {{"z"}}},
      {"(?<!ab)z", {{"z"}}},
      {"(?:a(b|c))z", {{"z"}}},
      // Nothing at all.
      {"(orc|troll)|x", {}},
      {"(?s)(orc|troll)", {}},
      {"(orc|troll)(?i)x", {}},
      {"(orc)\\Qa\\E", {}},
  };
  for (const Case& c : cases) {
    Texts got;
    for (const RequiredChoice& choice : required_choices(c.pattern)) {
      got.push_back(choice.texts);
      EXPECT_EQ(choice.caseless, c.caseless) << c.pattern;
    }
    EXPECT_EQ(got, c.choices) << c.pattern;
  }
}

// An ASCII-caseless search for a caseless pattern's text misses only the
// non-ASCII characters that match an ASCII letter when case is ignored:
// every such character the matcher knows must be one `folds_to_ascii`
// finds.
TEST(FoldsToAscii, FindsEveryNonAsciiCharacterThatMatchesAnAsciiLetter) {
  std::string letters;
  for (char c = 'a'; c <= 'z'; ++c) letters += std::string(letters.empty() ? "" : "|") + c;
  auto regex = compile_pattern("^(?i:" + letters + ")$");
  ASSERT_TRUE(regex);
  std::vector<char32_t> found;
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string text;
    if (c < 0x800) {
      text = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      text = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
              static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      text = {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
              static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    if (!(*regex)->is_match(text)) continue;
    found.push_back(c);
    EXPECT_TRUE(folds_to_ascii("x" + text + "y")) << "U+" << std::hex << static_cast<std::uint32_t>(c);
  }
  EXPECT_EQ(found, (std::vector<char32_t>{0x17F, 0x212A}));
  EXPECT_FALSE(folds_to_ascii("plain Kk Ss, and é, щит, \xE2\x84"));
}

TEST(ToRe2Syntax, RewritesNamedGroupsOutsideEscapesAndClasses) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"(?<who>\\w+) says", "(?P<who>\\w+) says"},
      {"(?P<who>\\w+)", "(?P<who>\\w+)"},
      {"\\(?<who>x", "\\(?<who>x"},
      {"[(?<]x(?<a>y)", "[(?<]x(?P<a>y)"},
      {"[]](?<a>y)", "[]](?P<a>y)"},
      {"[^]](?<a>y)", "[^]](?P<a>y)"},
      {"(?<=a)b(?<!c)", "(?<=a)b(?<!c)"},
      {"\\Q(?<x>\\E(?<y>z)", "\\Q(?<x>\\E(?P<y>z)"},
      {"\\Q(?<x>", "\\Q(?<x>"},
      {"[[:alpha:](?<]+(?<y>z)", "[[:alpha:](?<]+(?P<y>z)"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_re2_syntax(c.in), c.out) << c.in;
}

TEST(CompilePattern, ReportsTheEngineMessage) {
  auto bad = compile_pattern("(abc");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "missing ): (abc");
  EXPECT_FALSE(compile_pattern("(?<=x)y")) << "no lookbehind in RE2";

  auto named = compile_pattern("(?<who>\\w+) tells you");
  ASSERT_TRUE(named);
  ASSERT_EQ((*named)->group_count(), 2u);
  EXPECT_EQ((*named)->group_name(1), "who");
  EXPECT_EQ((*named)->group_name(0), std::nullopt);
}

// Word, digit and space classes and word boundaries know Unicode; "$" is the
// very end; "\v" is the vertical tab alone.
TEST(CompilePattern, MatchesWithUnicodeClasses) {
  struct Case {
    std::string pattern;
    std::string text;
    bool matches;
  };
  const Case cases[] = {
      {"^\\w+$", "café", true},
      {"^\\w+$", "щит", true},
      {"^\\w+$", "中文", true},
      {"^\\w+$", "a-b", false},
      {"\\bcafé\\b", "the café.", true},
      {"\\bcafé\\b", "the cafés", false},
      {"\\bнож\\b", "a нож!", true},
      {"\\bнож\\b", "ножи", false},
      {"^\\d+$", "٣٤", true},
      {"^\\d$", "x", false},
      {"a\\sb", "a\u00a0b", true},
      {"a\\sb", "a\u2003b", true},
      {"(?i)ÉTÉ", "un été", true},
      {"end$", "the end", true},
      {"end$", "the end\n", false},
      {"\\v", "\v", true},
      {"\\v", "\n", false},
      {"x.y", "x\ny", false},
      {"^.$", "😀", true},
      {"b", "a\xff" "b", true},
  };
  for (const Case& c : cases) {
    auto regex = compile_pattern(c.pattern);
    ASSERT_TRUE(regex) << c.pattern;
    EXPECT_EQ((*regex)->is_match(c.text), c.matches) << c.pattern << " on " << c.text;
  }
}

// A text of ASCII is matched by a form of the pattern that reads bytes;
// every pattern must find there what its Unicode reading finds, groups and
// all: its classes, boundaries, properties and caseless letters, and the
// escapes of characters beyond ASCII, some of which match ASCII letters
// when case is ignored.
TEST(CompilePattern, MatchesTextOfAsciiAsTheUnicodeReadingDoes) {
  const std::string patterns[] = {
      "(?i)\\x{17F}", "(?i)\\x{212A}", "(?i)[\\x{17F}q]+", "(?i)k+", "(?i)STRASSE",
      "\\bhits you\\b.*\\bfor (\\d+) damage\\b", "^\\[(\\w+)\\] (.+)$", "(\\w+)\\W+(\\w+)", "\\B\\w+",
      "\\s+", "\\S+", "\\d+", "\\D+", "[[:punct:]]+", "[[:graph:]]+", "[[:print:]]+", "[[:space:]]+",
      "[[:alpha:]]+", "[[:upper:]]+", "(?i)[[:upper:]]+", "(?i)[[:lower:]]", "(?i)\\p{Lu}+", "(?i)\\P{Ll}", "[[:cntrl:]]+", "[[:^alnum:]]+", "\\pL+", "\\p{Lu}+",
      "\\PL+", "\\p{Greek}", "\\p{Latin}+", "[^a-z]+", "(?i)[^a-z]+", "\\x{e9}|\\xE9", "[\\x00-\\x{10FFFF}]+",
      "[\\x{80}-\\x{10FFFF}]", ".+", "(?s).+", "(?m)^h.", "(?U)(a+)(a*)", "x\\vy", "\\x{85}", "x*", "^$", "(\\w)\\b"};
  const std::string texts[] = {"",
                               "s",
                               "S",
                               "kK",
                               "strasse STRASSE",
                               "The goblin hits you with a claw for 12 damage.",
                               "[Trade] Bob: selling a_b-c",
                               "a_b-c d\te\vf\fg\rh",
                               "x\vy and x\ny",
                               "line one\nhello",
                               std::string("nul\0and\x01\x1f\x7f", 10),
                               ".,;:!?()[]{}<>@#$%^&*+=|~`'\"\\/",
                               "aaaa"};
  for (const std::string& pattern : patterns) {
    auto regex = compile_pattern(pattern);
    ASSERT_TRUE(regex) << pattern;
    const std::string source = to_pcre_syntax(pattern);
    int error = 0;
    PCRE2_SIZE at = 0;
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(context, PCRE2_NEWLINE_LF);
    pcre2_code* unicode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                                        PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &error, &at, context);
    pcre2_compile_context_free(context);
    ASSERT_NE(unicode, nullptr) << pattern;
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(unicode, nullptr);
    for (const std::string& text : texts) {
      const int rc = pcre2_match(unicode, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data, nullptr);
      const auto found = (*regex)->find(text);
      EXPECT_EQ((*regex)->is_match(text), rc > 0) << pattern << " on " << testing::PrintToString(text);
      ASSERT_EQ(found.has_value(), rc > 0) << pattern << " on " << testing::PrintToString(text);
      if (!found) continue;
      const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(data);
      for (std::uint32_t g = 0; g < found->size(); ++g) {
        const auto group = found->group(text, g);
        const bool took_part = g < static_cast<std::uint32_t>(rc) && offsets[2 * g] != PCRE2_UNSET;
        ASSERT_EQ(group.has_value(), took_part) << pattern << " group " << g << " on " << testing::PrintToString(text);
        if (took_part) {
          EXPECT_EQ(*group, std::string_view(text).substr(offsets[2 * g], offsets[2 * g + 1] - offsets[2 * g]))
              << pattern << " group " << g << " on " << testing::PrintToString(text);
        }
      }
    }
    pcre2_match_data_free(data);
    pcre2_code_free(unicode);
  }
}

TEST(CompilePattern, FindsTheLeftmostMatchWithItsGroups) {
  auto regex = compile_pattern("(\\w+) (?:gives|hands) you (\\d+) (gold)?");
  ASSERT_TRUE(regex);
  const std::string text = "Ärger gives you 12 coins";
  const auto groups = (*regex)->find(text);
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 4u);
  EXPECT_EQ(groups->group(text, 0), "Ärger gives you 12 ");
  EXPECT_EQ(groups->group(text, 1), "Ärger");
  EXPECT_EQ(groups->group(text, 2), "12");
  EXPECT_EQ(groups->group(text, 3), std::nullopt) << "a group that took no part";
  EXPECT_FALSE((*regex)->find("nobody gives you anything"));
}

// Patterns and texts exercised by every build strategy below.
const std::vector<std::string> kPatterns = {
    "You are hungry",         // 0 literal
    "^(\\w+) tells you '(.*)'$",  // 1
    "gold",                   // 2 literal
    "gold",                   // 3 same literal again
    "(?<n>\\d+) coins",       // 4
    "",                       // 5 empty: matches everything
    "(?i)HELLO",              // 6
    "end$",                   // 7
    "a\\.b",                  // 8 literal with an escaped dot
};

struct MatchCase {
  std::string text;
  Indices expected;
};

const MatchCase kMatchCases[] = {
    {"", {5}},
    {"You are hungry. You are hungry.", {0, 5}},
    {"you are HUNGRY", {5}},
    {"Bob tells you 'gold please'", {1, 2, 3, 5}},
    {"x Bob tells you 'hi'", {5}},
    {"You find 25 coins and gold", {2, 3, 4, 5}},
    {"hello there", {5, 6}},
    {"the end", {5, 7}},
    {"the end.", {5}},
    {"a.b", {5, 8}},
    {"axb", {5}},
    {"bad \xff bytes end", {5, 7}},
};

// A set whose own database never arrives: it serves the earlier database it
// was given and tests the rest alone.
PatternSet::Options pending_after(const PatternSet& earlier) {
  PatternSet::Options options;
  options.previous = earlier.database();
  options.request = [](DatabaseRequest, std::shared_ptr<const DatabaseCache>) { return std::make_shared<DatabaseJob>(); };
  return options;
}

// A set whose own database is made here, a step at a time: each interim
// database it asks for, in order, then the whole.
class Staged {
 public:
  static std::unique_ptr<Staged> build(const std::vector<std::string>& patterns, SharedDatabase previous,
                                       std::size_t piece_size) {
    auto staged = std::unique_ptr<Staged>(new Staged());
    Staged* raw = staged.get();
    auto set = PatternSet::build(patterns, PatternSet::Options{.previous = std::move(previous),
                                                               .piece_size = piece_size,
                                                               .request = [raw](DatabaseRequest request, auto) {
                                                                 raw->job_->interim.resize(request.interim_count());
                                                                 raw->request_ = std::move(request);
                                                                 return raw->job_;
                                                               }});
    if (!set) return nullptr;
    staged->set_ = std::move(*set);
    return staged;
  }

  const PatternSet& set() const { return set_; }
  const DatabaseRequest& request() const { return request_; }
  // Interim databases made so far.
  std::size_t made() const { return made_; }
  bool done() const { return job_->done; }

  // Makes the next database; false once the whole is made.
  bool advance() {
    if (done()) return false;
    if (made_ < request_.interim_count()) {
      auto database = compile_interim(request_, made_);
      EXPECT_TRUE(database) << database.error().message();
      job_->interim[made_] = database ? *database : nullptr;
      job_->interim_ready = ++made_;
      return true;
    }
    auto database = compile_database(request_.expressions);
    EXPECT_TRUE(database) << database.error().message();
    job_->database = database ? *database : nullptr;
    job_->done = true;
    return true;
  }

 private:
  Staged() = default;
  DatabaseRequest request_;
  std::shared_ptr<DatabaseJob> job_ = std::make_shared<DatabaseJob>();
  std::size_t made_ = 0;
  PatternSet set_;
};

TEST(PatternSet, MatchesEveryPatternOnceAscending) {
  auto set = PatternSet::build(kPatterns);
  ASSERT_TRUE(set) << set.error().message();
  set->wait_ready();
  EXPECT_EQ(set->literal_positions(), (Indices{0, 2, 3, 8}));
  EXPECT_EQ(set->regex_positions(), (Indices{1, 4, 5, 6, 7}));
  EXPECT_TRUE(set->fallback_positions().empty());
  Indices got;
  for (const MatchCase& c : kMatchCases) {
    set->matches(c.text, got);
    EXPECT_EQ(got, c.expected) << c.text;
    EXPECT_TRUE(set->is_match(c.text));
  }
}

// Until its own database is ready a set answers with an earlier set's
// database for the patterns that one holds, and alone for the rest; without
// a scanner it answers pattern by pattern. The answers never differ.
TEST(PatternSet, AnswersAlikeWhetherItsDatabaseIsReadyEarlierOrAbsent) {
  auto earlier = PatternSet::build({kPatterns[1], "unrelated", kPatterns[6], kPatterns[0]});
  ASSERT_TRUE(earlier);
  earlier->wait_ready();
  auto pending = PatternSet::build(kPatterns, pending_after(*earlier));
  ASSERT_TRUE(pending);
  EXPECT_FALSE(pending->ready());
  EXPECT_EQ(pending->fallback_positions(), (Indices{2, 3, 4, 5, 7, 8}));
  auto unscanned = PatternSet::build(kPatterns, PatternSet::Options{.scanner = false});
  ASSERT_TRUE(unscanned);
  for (const PatternSet* set : {&*pending, &*unscanned}) {
    Indices got;
    for (const MatchCase& c : kMatchCases) {
      set->matches(c.text, got);
      EXPECT_EQ(got, c.expected) << c.text;
    }
  }
}

// A pattern the scanner refuses outright ("(?U)" is RE2's and PCRE's, not
// the scanner's) is tested alone on every line and still fires. Unicode
// classes and word boundaries reach the scanner as wider stand-ins, whose
// reports are confirmed by each pattern: two patterns with one stand-in
// ("\bhp\b" and "\Bhp\b") still answer apart.
TEST(PatternSet, PatternsTheScannerRefusesOrApproximatesStillMatch) {
  auto set = PatternSet::build(
      std::vector<std::string>{"(?U)<(.+)>", "\\bhp\\b", "mana", "\\Bhp\\b", "^[\\w']+ (\\d+)$", "[^\\s\\d]x"});
  ASSERT_TRUE(set);
  set->wait_ready();
  EXPECT_EQ(set->fallback_positions(), (Indices{0}));
  struct Case {
    std::string text;
    Indices expected;
  };
  const Case cases[] = {
      {"<a> and <b>", {0}},
      {"hp 12 mana 3", {1, 2}},
      {"hpé 12", {4}},
      {"éhp 12", {3, 4}},
      {"[hp]", {1}},
      {"mana<", {2}},
      {"Жанна's 42", {4}},
      {"Жанна's ٤٢", {4}},
      {"Жанна-s 42", {}},
      {"éx", {5}},
      {"\u00a0x 1x", {}},
  };
  Indices got;
  for (const Case& c : cases) {
    set->matches(c.text, got);
    EXPECT_EQ(got, c.expected) << c.text;
  }
  auto regex = set->regex(0)->find("<a> and <b>");
  ASSERT_TRUE(regex);
  EXPECT_EQ(regex->group("<a> and <b>", 1), "a") << "ungreedy";
}

// Random patterns of the shapes players write, over words of several
// scripts, with Unicode classes, boundaries, case folding and captures: the
// set must agree with testing each pattern alone, with its own database, with
// an earlier one, and through the scanner's approximations.
TEST(PatternSet, AgreesWithEachPatternAlone) {
  const char* const tokens[] = {"a", "b", "ab", " ", ".", "*", "+", "?", "^", "$", "\\.", "(", ")", "|",
                                "[ab]", "\\d", "1", "(?i)", "é", "\\$", "\\w", "\\s", "\\b", "\\B", "\\W",
                                "(\\w+)", "(.+)", "(\\d+)", ".*", "щит", "Щ", "中", "٣", "(?i:É)", "[^a ]",
                                "\\p{L}", "{2}", "(?:a|щ)", "\\pN", "[[:alpha:]]", "ba", "[)|(]",
                                "\\Qa.\\E", "(?i:b)", "sk", "(?i)sk", "(?:ab|ba)", "(b|sk)", "(?<w>ab|a\\.)",
                                "(a|)"};
  const char* const pieces[] = {"a", "b", "A", " ", ".", "1", "é", "É", "$", "x", "щ", "Щ", "щит", "中",
                                "٣", "\u00a0", "😀", "_", "-", "ab", "\x1b[1m", "s", "K", "\u017f", "\u212a"};
  std::size_t carried_checked = 0;
  std::size_t resolved_here = 0;
  for (const unsigned seed : {42u, 43u, 44u}) {
    std::mt19937 rng(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    std::vector<std::string> patterns;
    std::vector<Regex> alone;
    while (patterns.size() < 24) {
      std::string pattern;
      for (std::size_t n = 1 + pick(6); n > 0; --n) pattern += tokens[pick(std::size(tokens))];
      auto regex = compile_pattern(pattern);
      if (!regex) continue;
      patterns.push_back(pattern);
      alone.push_back(*regex);
    }
    std::vector<std::string> texts = {"", "a", "A.B", "$1 ab", "bad \xff a", "a\nb"};
    while (texts.size() < 400) {
      std::string text;
      for (std::size_t n = pick(10); n > 0; --n) text += pieces[pick(std::size(pieces))];
      texts.push_back(text);
    }
    auto own = PatternSet::build(patterns);
    ASSERT_TRUE(own) << own.error().message();
    own->wait_ready();
    // An earlier set that holds every other pattern.
    std::vector<std::string> half;
    for (std::size_t i = 0; i < patterns.size(); i += 2) half.push_back(patterns[i]);
    auto earlier = PatternSet::build(half);
    ASSERT_TRUE(earlier);
    earlier->wait_ready();
    auto pending = PatternSet::build(patterns, pending_after(*earlier));
    ASSERT_TRUE(pending);
    auto unscanned = PatternSet::build(patterns, PatternSet::Options{.scanner = false});
    ASSERT_TRUE(unscanned);
    // Scans run ahead, as the connection runs them: each set must take only
    // the one from the database it serves, and answer alike either way.
    const auto own_ahead = own->ahead_scanner();
    const auto earlier_ahead = earlier->ahead_scanner();
    ASSERT_TRUE(own_ahead && earlier_ahead);
    Indices got;
    for (const std::string& text : texts) {
      Indices expected;
      for (std::uint32_t i = 0; i < alone.size(); ++i) {
        if (alone[i]->is_match(text)) expected.push_back(i);
      }
      for (const PatternSet* set : {&*own, &*pending, &*unscanned}) {
        set->matches(text, got);
        ASSERT_EQ(got, expected) << "seed " << seed << ", text '" << text << "'"
                                 << (set == &*own ? "" : set == &*pending ? ", earlier database" : ", no scanner");
      }
      for (const auto& [scanner, resolve] :
           {std::pair{own_ahead.get(), false}, std::pair{own_ahead.get(), true}, std::pair{earlier_ahead.get(), false},
            std::pair{earlier_ahead.get(), true}}) {
        session::ScanHits scanned;
        scanner->scan(text, scanned, resolve, session::TextForm::Unchecked);
        for (const PatternSet* set : {&*own, &*pending}) {
          set->matches(text, got, &scanned);
          ASSERT_EQ(got, expected) << "seed " << seed << ", text '" << text << "', scanned ahead by the "
                                   << (scanner == own_ahead.get() ? "own" : "earlier") << " database, "
                                   << (set == &*own ? "own set" : "pending set") << (resolve ? ", resolved" : "");
        }
        // The groups a scan carried are the ones the pattern finds alone,
        // and only the set it came from takes them.
        for (const std::uint32_t i : expected) {
          std::array<std::size_t, 2 * session::ScanHits::kMaxGroups> offsets{};
          EXPECT_FALSE(pending->carried_groups(&scanned, i, offsets)) << "another plan's";
          const auto carried = own->carried_groups(&scanned, i, offsets);
          if (!carried) continue;
          ASSERT_TRUE(scanner == own_ahead.get() && resolve);
          ++carried_checked;
          const auto found = alone[i]->find(text);
          ASSERT_TRUE(found);
          ASSERT_EQ(carried->size(), found->size());
          for (std::uint32_t g = 0; g < found->size(); ++g) {
            ASSERT_EQ(carried->group(text, g), found->group(text, g))
                << "seed " << seed << ", text '" << text << "', pattern " << patterns[i] << ", group " << g;
          }
        }
      }
      EXPECT_EQ(own->is_match(text), !expected.empty());
      EXPECT_EQ(unscanned->is_match(text), !expected.empty());
    }
    std::vector<Indices> expected_of_text;
    for (const std::string& text : texts) {
      Indices& expected = expected_of_text.emplace_back();
      for (std::uint32_t i = 0; i < alone.size(); ++i) {
        if (alone[i]->is_match(text)) expected.push_back(i);
      }
    }
    // While the set's own database compiles, with or without an earlier
    // one: with no interim database, with the prefilter, with some pieces
    // and all of them, then with the whole.
    for (const bool after_earlier : {false, true}) {
      const auto staged = Staged::build(patterns, after_earlier ? earlier->database() : nullptr, 3);
      ASSERT_TRUE(staged);
      ASSERT_GT(staged->request().pieces.size(), 1u);
      do {
        const std::string stage = fmt::format("seed {}, {}, {} interim databases{}", seed,
                                              after_earlier ? "earlier database" : "no earlier database",
                                              staged->made(), staged->done() ? ", then the whole" : "");
        EXPECT_EQ(staged->set().interim_in_use(), staged->done() ? 0 : staged->made()) << stage;
        EXPECT_EQ(staged->set().ready(), staged->done()) << stage;
        const auto ahead = staged->set().ahead_scanner();
        ASSERT_EQ(ahead != nullptr, after_earlier || staged->made() > 0) << stage;
        for (std::size_t t = 0; t < texts.size(); ++t) {
          const std::string& text = texts[t];
          staged->set().matches(text, got);
          ASSERT_EQ(got, expected_of_text[t]) << stage << ", text '" << text << "'";
          // Scanned ahead, with the reports only or resolved, and resolved
          // here by the set itself, as the runtime does for a line no scan
          // resolved: from nothing, and from the reports a scan ahead made.
          constexpr const char* kWays[] = {", scanned ahead", ", resolved ahead", ", resolved here",
                                           ", resolved here from the reports"};
          for (const int way : {0, 1, 2, 3}) {
            if (!ahead && way != 2) continue;
            session::ScanHits scanned;
            if (way < 2) {
              ahead->scan(text, scanned, way == 1, session::TextForm::Unchecked);
            } else {
              session::ScanHits reported;
              if (way == 3) ahead->scan(text, reported, false, session::TextForm::Unchecked);
              staged->set().resolve(text, scanned, way == 3 ? &reported : nullptr);
              if (scanned.plan != 0) ++resolved_here;
            }
            staged->set().matches(text, got, &scanned);
            ASSERT_EQ(got, expected_of_text[t]) << stage << ", text '" << text << "'" << kWays[way];
            for (const std::uint32_t i : expected_of_text[t]) {
              std::array<std::size_t, 2 * session::ScanHits::kMaxGroups> offsets{};
              const auto carried = staged->set().carried_groups(&scanned, i, offsets);
              if (!carried) continue;
              const auto found = alone[i]->find(text);
              ASSERT_TRUE(found);
              ASSERT_EQ(carried->size(), found->size());
              for (std::uint32_t g = 0; g < found->size(); ++g) {
                ASSERT_EQ(carried->group(text, g), found->group(text, g)) << stage << ", text '" << text << "'";
              }
            }
          }
        }
      } while (staged->advance());
    }
  }
  EXPECT_GT(carried_checked, 100u);
  EXPECT_GT(resolved_here, 1000u);
}

// Patterns waiting on the prefilter by a text that ignores case, the texts
// that hold it in other cases, and the characters outside ASCII that match
// its letters: the same answers as each pattern alone, and only the
// patterns without a text tested alone.
TEST(PatternSet, ThePrefilterAnswersAsEachPatternAlone) {
  const std::vector<std::string> patterns = {
      "(?i)the basilisk (?:is|looks) (dead|dying)",  // 0
      "(?i)\\bkiss (\\w+)",                          // 1
      "You get (\\d+) gold",                         // 2
      "(?i)^hello$",                                 // 3
      "^\\d+$",                                      // 4 no text
      "(?i)",                                        // 5 no text: matches everything
      "hello",                                       // 6
      "(?i)ÉTÉ",                                     // 7 its text is "T"
  };
  struct Case {
    std::string text;
    Indices expected;
  };
  const Case cases[] = {
      {"THE BASILISK LOOKS DEAD", {0, 5}},
      {"The Basilisk is dying", {0, 5}},
      {"the ba\u017filisk is dead", {0, 5}},
      {"the basilisk sleeps", {5}},
      {"KISS me", {1, 5}},
      {"\u212aiss me", {1, 5}},
      {"a kiss", {5}},
      {"You get 12 gold", {2, 5}},
      {"you get 12 gold", {5}},
      {"HeLLo", {3, 5}},
      {"hello", {3, 5, 6}},
      {"say hello", {5, 6}},
      {"42", {4, 5}},
      {"un été", {5, 7}},
      {"UN ÉTÉ", {5, 7}},
  };
  const auto staged = Staged::build(patterns, nullptr, 0);
  ASSERT_TRUE(staged);
  ASSERT_EQ(staged->request().interim_count(), 1u) << "the prefilter alone";
  ASSERT_TRUE(staged->advance());
  EXPECT_EQ(staged->set().fallback_positions(), (Indices{4, 5}));
  const auto ahead = staged->set().ahead_scanner();
  ASSERT_TRUE(ahead);
  Indices got;
  for (const Case& c : cases) {
    Indices alone;
    for (std::uint32_t i = 0; i < patterns.size(); ++i) {
      if (staged->set().regex(i)->is_match(c.text)) alone.push_back(i);
    }
    ASSERT_EQ(alone, c.expected) << c.text;
    staged->set().matches(c.text, got);
    EXPECT_EQ(got, c.expected) << c.text;
    session::ScanHits scanned;
    ahead->scan(c.text, scanned, true, session::TextForm::Unchecked);
    staged->set().matches(c.text, got, &scanned);
    EXPECT_EQ(got, c.expected) << c.text << ", scanned ahead";
  }
}

// Patterns keyed in the prefilter by a rarer text than the one they
// require: the prefilter looks for the required texts in the same pass, and
// a line holding a pattern's key but not its required text (or the other
// way round) is answered as the pattern alone answers it, however the line
// was scanned.
TEST(PatternSet, ThePrefilterFindsWhatItsCandidatesRequireInItsOwnPass) {
  const std::vector<std::string> patterns = {
      "^(?:Bob|Ann) tells you '(.+)'$",  // 0 keyed by its names, requires " tells you '"
      "^(?:Cid|Dee) tells you '(.+)'$",  // 1
      "(?:Bob|Cid) shouts '(.+)'",       // 2 requires " shouts '"
      " tells you '",                    // 3 another's required text as its key
  };
  struct Case {
    std::string text;
    Indices expected;
  };
  const Case cases[] = {
      {"Bob tells you 'hi'", {0, 3}},
      {"Dee tells you 'hi'", {1, 3}},
      {"Bob tells me 'hi'", {}},
      {"Eve tells you 'hi'", {3}},
      {"Bob shouts 'run'", {2}},
      {"Cid shouts 'x' and Bob tells you 'y'", {2, 3}},
      {"Ann shouts 'x'", {}},
      {"Bob, Cid and Dee", {}},
  };
  const auto staged = Staged::build(patterns, nullptr, 0);
  ASSERT_TRUE(staged);
  ASSERT_EQ(staged->request().interim_count(), 1u) << "the prefilter alone";
  const std::vector<std::string>& texts = staged->request().texts;
  for (const std::string required : {" tells you '", " shouts '"}) {
    EXPECT_EQ(std::ranges::count(texts, required), 1) << required << " is looked for once, in the prefilter";
  }
  ASSERT_TRUE(staged->advance());
  EXPECT_TRUE(staged->set().fallback_positions().empty());
  const auto ahead = staged->set().ahead_scanner();
  ASSERT_TRUE(ahead);
  Indices got;
  for (const Case& c : cases) {
    Indices alone;
    for (std::uint32_t i = 0; i < patterns.size(); ++i) {
      if (staged->set().regex(i)->is_match(c.text)) alone.push_back(i);
    }
    ASSERT_EQ(alone, c.expected) << c.text;
    staged->set().matches(c.text, got);
    EXPECT_EQ(got, c.expected) << c.text;
    for (const bool resolve : {false, true}) {
      session::ScanHits scanned;
      ahead->scan(c.text, scanned, resolve, session::TextForm::Unchecked);
      staged->set().matches(c.text, got, &scanned);
      EXPECT_EQ(got, c.expected) << c.text << ", scanned ahead" << (resolve ? " and resolved" : "");
    }
  }
}

// A scan that ran ahead stands in for the set's own scan only when the
// database it names is the one in use; any other, and a text the scanner
// does not read, leave the set to scan for itself.
TEST(PatternSet, AScanRunAheadCountsOnlyFromTheDatabaseInUse) {
  auto set = PatternSet::build(kPatterns);
  ASSERT_TRUE(set);
  set->wait_ready();
  const std::string text = "Bob tells you 'gold please'";
  Indices got;
  // Reports of nothing, from the database in use: believed, so only what
  // is tested alone could match, and here nothing is.
  session::ScanHits nothing;
  nothing.plan = set->scan_serial();
  set->matches(text, got, &nothing);
  EXPECT_TRUE(got.empty());
  // The same from another database, or from none: the set scans itself.
  nothing.plan += 1000;
  set->matches(text, got, &nothing);
  EXPECT_EQ(got, (Indices{1, 2, 3, 5}));
  nothing.plan = 0;
  set->matches(text, got, &nothing);
  EXPECT_EQ(got, (Indices{1, 2, 3, 5}));

  // The scanner of the set says what the set would find, and says nothing
  // for texts the scanner does not read.
  const auto scanner = set->ahead_scanner();
  ASSERT_TRUE(scanner);
  for (const bool resolve : {false, true}) {
    for (const MatchCase& c : kMatchCases) {
      session::ScanHits scanned;
      scanner->scan(c.text, scanned, resolve, session::TextForm::Unchecked);
      const bool readable = !c.text.empty() && is_valid_utf8(c.text);
      EXPECT_EQ(scanned.plan != 0, readable) << c.text;
      EXPECT_EQ(scanned.resolved, readable && resolve) << c.text;
      set->matches(c.text, got, &scanned);
      EXPECT_EQ(got, c.expected) << c.text;
      // Said to be well-formed, as a line from the connection is, a text
      // is scanned to the same result without being looked through first.
      if (!is_valid_utf8(c.text) || c.text.find('\n') != std::string::npos) continue;
      session::ScanHits known;
      scanner->scan(c.text, known, resolve, session::TextForm::WellFormed);
      EXPECT_EQ(known.plan, scanned.plan) << c.text;
      EXPECT_EQ(known.resolved, scanned.resolved) << c.text;
      EXPECT_EQ(known.spans, scanned.spans) << c.text;
      EXPECT_EQ(std::vector(known.patterns.begin(), known.patterns.begin() + known.count),
                std::vector(scanned.patterns.begin(), scanned.patterns.begin() + scanned.count))
          << c.text;
      EXPECT_EQ(known.groups, scanned.groups) << c.text;
    }
  }
  // A text too long for the offsets keeps its matches, not its groups.
  const std::string long_text = std::string(70'000, ' ') + "12 coins";
  session::ScanHits scanned;
  scanner->scan(long_text, scanned, true, session::TextForm::Unchecked);
  EXPECT_NE(scanned.plan, 0u);
  EXPECT_FALSE(scanned.spans);
  set->matches(long_text, got, &scanned);
  EXPECT_EQ(got, (Indices{4, 5}));
  std::array<std::size_t, 2 * session::ScanHits::kMaxGroups> offsets{};
  EXPECT_FALSE(set->carried_groups(&scanned, 4, offsets));
  scanner->scan("12 coins", scanned, true, session::TextForm::Unchecked);
  const auto groups = set->carried_groups(&scanned, 4, offsets);
  ASSERT_TRUE(groups);
  EXPECT_EQ(groups->group("12 coins", 1), "12");
  // A scan that only carries the database's reports carries no groups.
  scanner->scan("12 coins", scanned, false, session::TextForm::Unchecked);
  EXPECT_FALSE(set->carried_groups(&scanned, 4, offsets));
  set->matches("12 coins", got, &scanned);
  EXPECT_EQ(got, (Indices{4, 5}));
  EXPECT_EQ(PatternSet::empty().ahead_scanner(), nullptr);
}

// Anchors, and the operators around them that only look anchored or are
// anchored despite a "|" inside.
TEST(PatternSet, StartAnchorsAreTakenOnlyWhereEveryMatchBeginsAtTheStart) {
  const std::vector<std::string> patterns = {
      "^The (\\w+) flees$",  // 0 anchored
      "^k|b",                // 1 the alternation leads around the anchor
      "^(a|b)c",             // 2 anchored, "|" inside a group
      "^[|(]x",              // 3 anchored, "|" and "(" in a class
      "^\\|y",               // 4 anchored, escaped "|"
      "^\\Q|(\\Ez",          // 5 anchored, quoted "|" and "("
      "^[]|]w",              // 6 anchored, "]" first in the class
      "^[[:digit:]|]v",      // 7 anchored, named class
      "(?:^)?u",             // 8 a repeated anchor may match anywhere
      "x^|q",                // 9 not at the front
      "(?m)^m",              // 10 flags first
  };
  struct Case {
    std::string text;
    Indices expected;
  };
  const Case cases[] = {
      {"The orc flees", {0}},
      {"Then The orc flees", {}},
      {"xb", {1}},
      {"kz", {1}},
      {"bc", {1, 2}},
      {"xac", {}},
      {"|x", {3}},
      {"(x", {3}},
      {"x|x", {}},
      {"|y", {4}},
      {"y|y", {}},
      {"|(z", {5}},
      {"a|(z", {}},
      {"]w", {6}},
      {"|w", {6}},
      {"3v", {7}},
      {"|v", {7}},
      {"a3v", {}},
      {"xu", {8}},
      {"q", {9}},
      {"line\nm", {10}},
  };
  auto set = PatternSet::build(patterns);
  ASSERT_TRUE(set) << set.error().message();
  set->wait_ready();
  Indices got;
  for (const Case& c : cases) {
    set->matches(c.text, got);
    EXPECT_EQ(got, c.expected) << c.text;
    EXPECT_EQ(set->is_match(c.text), !c.expected.empty()) << c.text;
  }
}

// Random patterns that all begin with "^", with the operators that can undo
// the anchor: the set must agree with testing each pattern alone.
TEST(PatternSet, StartAnchoredPatternsAgreeWithEachPatternAlone) {
  const char* const tokens[] = {"a", "b", "|", "(", ")", "*", "?", "{2}", "[|b]", "[]a]", "\\|", "\\Qa|\\E",
                                "(?m)", "(?i)", "(?-s)", "^", "$", ".", "(?:", "+", "k", "é", "[b-d]", "\\d"};
  const char* const pieces[] = {"a", "b", "A", "|", "]", "\n", "K", "\u212a", "é", "c", "1"};
  for (const unsigned seed : {7u, 8u, 9u, 10u}) {
    std::mt19937 rng(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    std::vector<std::string> patterns;
    std::vector<Regex> alone;
    while (patterns.size() < 80) {
      std::string pattern = "^";
      for (std::size_t n = 1 + pick(5); n > 0; --n) pattern += tokens[pick(std::size(tokens))];
      auto regex = compile_pattern(pattern);
      if (!regex) continue;
      patterns.push_back(pattern);
      alone.push_back(*regex);
    }
    std::vector<std::string> texts = {"", "a", "|", "ba", "a|b"};
    while (texts.size() < 200) {
      std::string text;
      for (std::size_t n = pick(6); n > 0; --n) text += pieces[pick(std::size(pieces))];
      texts.push_back(text);
    }
    // The whole list, and groups of three.
    for (std::size_t first = 0; first < patterns.size(); first += 3) {
      const std::size_t end = first == 0 ? patterns.size() : std::min(first + 3, patterns.size());
      auto set = PatternSet::build(std::vector<std::string>(patterns.begin() + first, patterns.begin() + end));
      ASSERT_TRUE(set) << set.error().message();
      set->wait_ready();
      Indices got;
      for (const std::string& text : texts) {
        Indices expected;
        for (std::uint32_t i = 0; i < end - first; ++i) {
          if (alone[first + i]->is_match(text)) expected.push_back(i);
        }
        set->matches(text, got);
        ASSERT_EQ(got, expected) << "seed " << seed << ", patterns from " << first << ", text '" << text << "'";
      }
    }
  }
}

TEST(PatternSet, EmptySetMatchesNothing) {
  const PatternSet set = PatternSet::empty();
  Indices got{7};
  set.matches("anything", got);
  EXPECT_TRUE(got.empty());
  EXPECT_FALSE(set.is_match("anything"));
  auto built = PatternSet::build(std::vector<std::string>{});
  ASSERT_TRUE(built);
  EXPECT_FALSE(built->is_match(""));
}

TEST(PatternSet, IsMatchWithoutTheEmptyPattern) {
  auto set = PatternSet::build(std::vector<std::string>{"^spam", "eggs\\d"});
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->is_match("spam and ham"));
  EXPECT_TRUE(set->is_match("ham and eggs2"));
  EXPECT_FALSE(set->is_match("ham and spam and eggs"));
}

TEST(PatternSet, BuildRejectsABadPattern) {
  auto set = PatternSet::build(std::vector<std::string>{"ok", "(bad"});
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().message(), "invalid pattern: (bad");
}

}  // namespace
}  // namespace korvel::automation
