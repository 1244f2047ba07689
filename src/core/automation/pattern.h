#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

struct pcre2_real_code_8;

namespace korvel::automation {

// The groups of the latest match made on this thread, as offsets into the
// matched text; valid until the next match on the same thread.
class MatchGroups {
 public:
  // The offset of a group that took no part.
  static constexpr std::size_t kUnset = ~std::size_t{0};

  MatchGroups() = default;
  MatchGroups(const std::size_t* offsets, std::uint32_t count) : offsets_(offsets), count_(count) {}

  // Group 0 is the whole match.
  std::uint32_t size() const { return count_; }
  // The text of group `i` within `text`, or nothing when it took no part.
  std::optional<std::string_view> group(std::string_view text, std::uint32_t i) const;

 private:
  const std::size_t* offsets_ = nullptr;
  std::uint32_t count_ = 0;
};

// One compiled trigger or alias pattern.
//
// Syntax is that of RE2 (the (?<name>...) form of named groups included):
// a pattern RE2 refuses is refused here with RE2's message, so there are no
// backreferences or lookaround. Matching runs on PCRE2 with JIT, because its
// Unicode mode gives \w, \d, \s and \b their Unicode meaning (RE2's are
// ASCII-only): "é" and "щ" are word characters and "٣" is a digit.
// Case-sensitive, leftmost-first, no multi-line mode; "$" matches at the very
// end only. Texts that are not valid UTF-8 still match: an invalid byte
// matches nothing but itself as part of no class.
//
// A pattern written in ASCII means on a text of ASCII exactly what it means
// read byte by byte (no class, boundary or caseless letter of it then meets
// anything but ASCII), and such texts are matched so, which is quicker: by a
// second form of the pattern, compiled the first time such a text comes.
class CompiledRegex {
 public:
  ~CompiledRegex();
  CompiledRegex(const CompiledRegex&) = delete;
  CompiledRegex& operator=(const CompiledRegex&) = delete;

  // Compiles one pattern, or returns the engine's message for it.
  [[nodiscard]] static Result<std::shared_ptr<const CompiledRegex>> compile(std::string_view pattern);

  // Whether it matches somewhere in `text`.
  bool is_match(std::string_view text) const;
  // The leftmost match with its groups, or nothing.
  std::optional<MatchGroups> find(std::string_view text) const;

  // Capturing groups, group 0 included.
  std::uint32_t group_count() const { return static_cast<std::uint32_t>(names_.size()); }
  // The name of group `i`, when the pattern names it. Most patterns name
  // none: theirs are answered without reading the list of names.
  const std::optional<std::string>& group_name(std::uint32_t i) const {
    static const std::optional<std::string> kNoName;
    return names_groups_ ? names_[i] : kNoName;
  }

 private:
  CompiledRegex() = default;

  // The form for texts of ASCII: null until first wanted, and null for
  // good when the pattern is not ASCII or that form did not compile (the
  // Unicode form then serves every text).
  pcre2_real_code_8* ascii_code() const;
  // The form to match `text` with: the ASCII one where it serves.
  struct Form {
    pcre2_real_code_8* code;
    bool jit;
  };
  Form form_for(std::string_view text) const;

  pcre2_real_code_8* code_ = nullptr;
  // The pattern as PCRE reads it, kept for the ASCII form; empty when the
  // pattern is not ASCII.
  std::string ascii_source_;
  mutable std::atomic<pcre2_real_code_8*> ascii_{nullptr};
  mutable std::atomic<bool> ascii_settled_{false};
  bool jit_ = false;
  bool names_groups_ = false;
  std::vector<std::optional<std::string>> names_;
};

// A compiled trigger or alias pattern, shared by the automation that owns it.
using Regex = std::shared_ptr<const CompiledRegex>;

// RE2 reads a named group only in the (?P<name>...) form; users write the
// (?<name>...) form that most engines accept, so it is rewritten first.
// Escapes and character classes are left alone, and so are the lookbehind
// forms (?<= and (?<!, which RE2 then rejects with its own message.
std::string to_re2_syntax(std::string_view pattern);

// The pattern as PCRE-syntax engines (PCRE2 and the multi-pattern scanner)
// must read it to mean what RE2 reads: "\v" is the vertical tab there, not a
// class of vertical space.
std::string to_pcre_syntax(std::string_view pattern);

// Compiles one pattern, or returns the engine's message for it.
[[nodiscard]] Result<Regex> compile_pattern(std::string_view pattern);

// The literal text of a pattern that is plain text (characters that are not
// operators, and backslash-escaped punctuation), else nothing. Conservative:
// a pattern it declines still matches correctly, only through the regex path.
std::optional<std::string> as_literal(std::string_view pattern);

// ASCII text that every match of the pattern contains, as long as can be
// told cheaply, or empty when none can: the longest run of plain characters
// that the pattern's top level (outside groups and classes, without
// alternation or option flags there) requires once each, in a row. Tested
// before the pattern itself, it spares the engine the texts that cannot match.
std::string required_literal(std::string_view pattern);

// Sets of texts one of which every match of the pattern contains: each run
// of plain text that its top level (as `required_literal` reads it)
// requires, alone, then for each group of the top level that every match
// passes through once and that is nothing but alternatives of plain ASCII
// text ("(Alice|Bob)", "(?:orc|troll)"), its alternatives. For a pattern
// that begins with "(?i)", what the rest requires, in any ASCII case
// (`caseless`); a caseless letter also matches the non-ASCII characters
// that fold to it: "K" (U+212A) to "k", "ſ" (U+017F) to "s" (see
// `folds_to_ascii`).
struct RequiredChoice {
  std::vector<std::string> texts;
  bool caseless = false;
};
std::vector<RequiredChoice> required_choices(std::string_view pattern);

// Whether `text` holds a non-ASCII character that matches an ASCII letter
// when case is ignored, where an ASCII-caseless search would miss a match.
bool folds_to_ascii(std::string_view text);

// Whether `text` is valid UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace korvel::automation
