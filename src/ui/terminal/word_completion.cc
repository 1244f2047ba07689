// Tab completion over the recent output of a pane.
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "ui/terminal/terminal_buffer.h"

namespace korvel::ui {
namespace {

// Counts the lines visited, whether or not they hold a match, so it bounds the cost of a search
// that finds nothing in a long buffer.
constexpr std::size_t kMaxLinesSearched = 1000;

bool is_alnum(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto category = u_charType(c);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

// Hyphens, the dashes U+2010 to U+2014, underscores and both apostrophes join a word, so
// "well-known" and "don't" each stay one candidate.
bool is_word_char(UChar32 c) {
  return is_alnum(c) || (c >= 0x2010 && c <= 0x2014) || c == 0x2019 || c == '\'' || c == '-' || c == '_';
}

// The root locale keeps the result independent of the user's language; under Turkish rules, for
// instance, "I" would not become "i".
std::string lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

struct Char {
  UChar32 c;
  std::size_t start;
  std::size_t end;
};

// U8_NEXT moves i past each sequence and gives a negative code point for ill-formed UTF-8. Such a
// Char is neither space nor word character, but its byte range is still kept, so offsets into the
// text stay right.
std::vector<Char> decode(std::string_view text) {
  std::vector<Char> out;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    out.push_back(Char{c, static_cast<std::size_t>(start), static_cast<std::size_t>(i)});
  }
  return out;
}

// Holds the lowered prefix and looks for the first fitting word of a line. skip_ is a reference,
// so the caller's set must outlive the matcher.
class Matcher {
 public:
  Matcher(std::string_view prefix, const std::unordered_set<std::string>& skip)
      : prefix_(lower(prefix)), skip_(skip) {
    // The prefix decides how tokens are cut: "src/m" has a non-word character and needs whole
    // tokens, while an apostrophe means that a trailing 's must stay.
    for (const Char& ch : decode(prefix_)) {
      if (!is_word_char(ch.c)) whole_token_ = true;
      if (ch.c == '\'' || ch.c == 0x2019) possessive_kept_ = true;
    }
  }

  std::optional<std::string> match_line(std::string_view text) const {
    const auto chars = decode(text);
    std::size_t i = 0;
    while (i < chars.size()) {
      while (i < chars.size() && u_isUWhiteSpace(chars[i].c)) ++i;
      std::size_t j = i;
      while (j < chars.size() && !u_isUWhiteSpace(chars[j].c)) ++j;
      // Trim characters that are neither letters nor digits at both ends.
      std::size_t a = i, b = j;
      while (a < b && !is_alnum(chars[a].c)) ++a;
      while (b > a && !is_alnum(chars[b - 1].c)) --b;
      // A token of punctuation alone is trimmed to nothing and skipped.
      if (a < b) {
        if (auto found = match_token(text, chars, a, b)) return found;
      }
      i = j;
    }
    return std::nullopt;
  }

 private:
  std::optional<std::string> match_token(std::string_view text, const std::vector<Char>& chars, std::size_t a,
                                         std::size_t b) const {
    // For the token "src/main.cc", the prefix "src/m" is tested against all of it, while "ma" is
    // tested against "src" and then "main", which matches.
    if (whole_token_) return test(text, chars, a, b);
    std::size_t k = a;
    while (k < b) {
      while (k < b && !is_word_char(chars[k].c)) ++k;
      std::size_t run_end = k;
      while (run_end < b && is_word_char(chars[run_end].c)) ++run_end;
      if (run_end > k) {
        if (auto found = test(text, chars, k, run_end)) return found;
      }
      k = run_end;
    }
    return std::nullopt;
  }

  std::optional<std::string> test(std::string_view text, const std::vector<Char>& chars, std::size_t a,
                                  std::size_t b) const {
    // With the prefix "an", "Anna's" is offered as "Anna"; with "anna'" it stays whole. The length
    // check keeps b - 2 from falling before a.
    if (!possessive_kept_ && b - a >= 2) {
      const UChar32 mark = chars[b - 2].c;
      const UChar32 s = chars[b - 1].c;
      if ((mark == '\'' || mark == 0x2019) && (s == 's' || s == 'S')) b -= 2;
    }
    if (a >= b) return std::nullopt;
    // The candidate keeps the spelling of the line. The skip test is therefore case-sensitive,
    // while the prefix test compares lowered text.
    std::string candidate(text.substr(chars[a].start, chars[b - 1].end - chars[a].start));
    if (skip_.contains(candidate)) return std::nullopt;
    if (!lower(candidate).starts_with(prefix_)) return std::nullopt;
    return candidate;
  }

  std::string prefix_;
  const std::unordered_set<std::string>& skip_;
  bool whole_token_ = false;
  bool possessive_kept_ = false;
};

}  // namespace

std::optional<std::string> TerminalBuffer::find_recent_word_by_prefix(
    std::string_view prefix, const std::unordered_set<std::string>& skip) const {
  const Matcher matcher(prefix, skip);
  std::size_t visited = 0;
  // Walks from the back of lines_, but each line is read left to right, so the leftmost match of
  // the last matching line wins.
  for (auto it = lines_.rbegin(); it != lines_.rend() && visited < kMaxLinesSearched; ++it, ++visited) {
    if (auto found = matcher.match_line(it->line.text())) return found;
  }
  return std::nullopt;
}

}  // namespace korvel::ui
