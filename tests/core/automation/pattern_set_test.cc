#include "core/automation/pattern_set.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
  EXPECT_EQ((*named)->NamedCapturingGroups().at("who"), 1);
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

TEST(PatternSet, MatchesEveryPatternOnceAscending) {
  auto set = PatternSet::build(kPatterns);
  ASSERT_TRUE(set) << set.error().message();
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

TEST(PatternSet, SmallMemoryBudgetsSplitTheSetAndGiveTheSameAnswers) {
  // Budgets that force halving down to single patterns and per-pattern tests.
  for (const std::int64_t budget : {std::int64_t{1} << 12, std::int64_t{1} << 14,
                                    std::int64_t{1} << 16}) {
    auto set = PatternSet::build(kPatterns, budget);
    ASSERT_TRUE(set) << set.error().message();
    Indices got;
    for (const MatchCase& c : kMatchCases) {
      set->matches(c.text, got);
      EXPECT_EQ(got, c.expected) << "budget " << budget << ": " << c.text;
    }
  }
  auto tiny = PatternSet::build(kPatterns, 1 << 12);
  ASSERT_TRUE(tiny);
  EXPECT_FALSE(tiny->fallback_positions().empty());
}

// Random patterns over a small alphabet, plain text and operators mixed: the
// set must agree with testing each pattern alone, under every budget.
TEST(PatternSet, AgreesWithEachPatternAlone) {
  const char* const tokens[] = {"a", "b", "ab", " ", ".", "*", "+", "?", "^", "$", "\\.",
                                "(", ")", "|", "[ab]", "\\d", "1", "(?i)", "é", "\\$"};
  std::mt19937 rng(42);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  std::vector<std::string> patterns;
  std::vector<Regex> alone;
  while (patterns.size() < 60) {
    std::string pattern;
    for (std::size_t n = 1 + pick(5); n > 0; --n) pattern += tokens[pick(std::size(tokens))];
    auto regex = compile_pattern(pattern);
    if (!regex) continue;
    patterns.push_back(pattern);
    alone.push_back(*regex);
  }
  std::vector<std::string> texts = {"", "a", "A.B", "$1 ab"};
  const char* const pieces[] = {"a", "b", "A", " ", ".", "1", "é", "$", "x"};
  while (texts.size() < 200) {
    std::string text;
    for (std::size_t n = pick(8); n > 0; --n) text += pieces[pick(std::size(pieces))];
    texts.push_back(text);
  }
  for (const std::int64_t budget : {PatternSet::kDefaultMemoryBudget, std::int64_t{1} << 13}) {
    auto set = PatternSet::build(patterns, budget);
    ASSERT_TRUE(set) << set.error().message();
    Indices got;
    for (const std::string& text : texts) {
      Indices expected;
      for (std::uint32_t i = 0; i < alone.size(); ++i) {
        if (re2::RE2::PartialMatch(text, *alone[i])) expected.push_back(i);
      }
      set->matches(text, got);
      ASSERT_EQ(got, expected) << "text '" << text << "', budget " << budget;
      EXPECT_EQ(set->is_match(text), !expected.empty());
    }
  }
}

// Patterns that begin with "^" are searched at the start of the text only;
// the ones below only look anchored, or are anchored despite a "|" inside.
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
      "^(?i)?u",             // 8 a repeated anchor may match anywhere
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
  for (const std::int64_t budget : {PatternSet::kDefaultMemoryBudget, std::int64_t{1} << 12}) {
    auto set = PatternSet::build(patterns, budget);
    ASSERT_TRUE(set) << set.error().message();
    Indices got;
    for (const Case& c : cases) {
      set->matches(c.text, got);
      EXPECT_EQ(got, c.expected) << "budget " << budget << ": " << c.text;
      EXPECT_EQ(set->is_match(c.text), !c.expected.empty()) << c.text;
    }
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
    // The whole list, and groups of three, whose first bytes are narrow
    // enough that most lines skip their set.
    for (std::size_t first = 0; first < patterns.size(); first += 3) {
      const std::size_t end = first == 0 ? patterns.size() : std::min(first + 3, patterns.size());
      auto set = PatternSet::build({patterns.begin() + first, patterns.begin() + end});
      ASSERT_TRUE(set) << set.error().message();
      Indices got;
      for (const std::string& text : texts) {
        Indices expected;
        for (std::uint32_t i = 0; i < end - first; ++i) {
          if (re2::RE2::PartialMatch(text, *alone[first + i])) expected.push_back(i);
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
  auto built = PatternSet::build({});
  ASSERT_TRUE(built);
  EXPECT_FALSE(built->is_match(""));
}

TEST(PatternSet, IsMatchWithoutTheEmptyPattern) {
  auto set = PatternSet::build({"^spam", "eggs\\d"});
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->is_match("spam and ham"));
  EXPECT_TRUE(set->is_match("ham and eggs2"));
  EXPECT_FALSE(set->is_match("ham and spam and eggs"));
}

TEST(PatternSet, BuildRejectsABadPattern) {
  auto set = PatternSet::build({"ok", "(bad"});
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().message(), "invalid pattern: (bad");
}

}  // namespace
}  // namespace korvel::automation
