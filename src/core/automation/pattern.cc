#include "core/automation/pattern.h"

#include <unicode/utf8.h>

namespace korvel::automation {

namespace {

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

bool is_ascii_punct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

// Characters that are operators somewhere in RE2's syntax. "]", "}" alone are
// literal to RE2, but declining them keeps this recogniser obviously safe.
bool is_operator(char c) {
  switch (c) {
    case '\\': case '.': case '+': case '*': case '?': case '(': case ')': case '|':
    case '[': case ']': case '{': case '}': case '^': case '$':
      return true;
    default:
      return false;
  }
}

}  // namespace

re2::RE2::Options pattern_options() {
  re2::RE2::Options options;
  options.set_encoding(re2::RE2::Options::EncodingUTF8);
  options.set_case_sensitive(true);
  options.set_longest_match(false);
  // Compile failures are reported to the caller as values, not logged by RE2.
  options.set_log_errors(false);
  return options;
}

std::string to_re2_syntax(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() + 4);
  bool in_class = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\' && !in_class && pattern.substr(i, 2) == "\\Q") {
      // Quoted text runs verbatim up to "\E" or the end.
      const std::size_t end = pattern.find("\\E", i + 2);
      const std::size_t stop = end == std::string_view::npos ? pattern.size() : end + 2;
      out += pattern.substr(i, stop - i);
      i = stop - 1;
      continue;
    }
    if (c == '\\') {
      out += c;
      if (i + 1 < pattern.size()) out += pattern[++i];
      continue;
    }
    if (in_class && pattern.substr(i, 2) == "[:") {
      // A POSIX class such as [:alpha:] inside a bracket class.
      const std::size_t end = pattern.find(":]", i + 2);
      if (end != std::string_view::npos) {
        out += pattern.substr(i, end + 2 - i);
        i = end + 1;
        continue;
      }
    }
    if (in_class) {
      // "]" right after "[" or "[^" is a member, not the end of the class.
      if (c == ']') in_class = false;
      out += c;
      continue;
    }
    if (c == '[') {
      in_class = true;
      out += c;
      if (i + 1 < pattern.size() && pattern[i + 1] == '^') out += pattern[++i];
      if (i + 1 < pattern.size() && pattern[i + 1] == ']') out += pattern[++i];
      continue;
    }
    if (c == '(' && pattern.substr(i, 3) == "(?<" && i + 3 < pattern.size() &&
        pattern[i + 3] != '=' && pattern[i + 3] != '!') {
      out += "(?P<";
      i += 2;
      continue;
    }
    out += c;
  }
  return out;
}

Result<Regex> compile_pattern(std::string_view pattern) {
  const std::string syntax = to_re2_syntax(pattern);
  auto regex = std::make_shared<const re2::RE2>(syntax, pattern_options());
  if (!regex->ok()) return make_error(regex->error());
  return regex;
}

std::optional<std::string> as_literal(std::string_view pattern) {
  if (pattern.empty() || !is_valid_utf8(pattern)) return std::nullopt;
  std::string literal;
  literal.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      if (i + 1 >= pattern.size() || !is_ascii_punct(pattern[i + 1])) return std::nullopt;
      literal += pattern[++i];
      continue;
    }
    if (is_operator(c)) return std::nullopt;
    literal += c;
  }
  return literal;
}

}  // namespace korvel::automation
