#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <re2/re2.h>

#include "base/error.h"

namespace korvel::automation {

// A compiled trigger or alias pattern, shared by the automation that owns it.
using Regex = std::shared_ptr<const re2::RE2>;

// The engine settings every automation pattern is compiled with: case-sensitive,
// UTF-8, leftmost-first, no multi-line mode, RE2's default memory budget.
//
// Where RE2 differs from a Unicode-aware engine: its \d, \w, \s and \b are
// ASCII-only (\d is [0-9], \w is [0-9A-Za-z_], \b looks at \w), so "é" is not a
// word character. Patterns that need Unicode classes spell them as \p{L},
// \p{Nd} and so on, which RE2 supports.
re2::RE2::Options pattern_options();

// RE2 reads a named group only in the (?P<name>...) form; users write the
// (?<name>...) form that most engines accept, so it is rewritten first.
// Escapes and character classes are left alone, and so are the lookbehind
// forms (?<= and (?<!, which RE2 then rejects with its own message.
std::string to_re2_syntax(std::string_view pattern);

// Compiles one pattern, or returns the engine's message for it.
[[nodiscard]] Result<Regex> compile_pattern(std::string_view pattern);

// The literal text of a pattern that is plain text (characters that are not
// operators, and backslash-escaped punctuation), else nothing. Conservative:
// a pattern it declines still matches correctly, only through the regex path.
std::optional<std::string> as_literal(std::string_view pattern);

}  // namespace korvel::automation
