/*
 * Turns the text of an inline body into the source to compile, and tells whether a body could look
 * at its fire's captures. Both work with a small text scanner, not a parser, and signs such as
 * `eval` or an escape lead to the cautious answer: the `with` form, or true for a body that may
 * read `matches`. inline_body_source takes the names that body_names sorted into read and written
 * and asks the lookup how the API holds them. body_reads_matches walks the text by itself, as it
 * has to skip strings and comments.
 */
#include "core/session_engine/inline_body.h"

#include <algorithm>
#include <array>

namespace korvel::session_engine {

namespace {

constexpr std::string_view kApi = "__korvel_user_api";

// Bytes from 0x80 up count as part of a word, so a name with accented or other non-ASCII letters
// in UTF-8 stays in one piece.
bool word_char(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' || b == '$' ||
         b >= 0x80;
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool operator_char(char c) { return std::string_view("+-*/%&|^<>?!=~").find(c) != std::string_view::npos; }

// Whether what follows a name (from `at`) assigns to it or steps it.
bool assigned_after(std::string_view body, std::size_t at) {
  while (at < body.size() && space(body[at])) ++at;
  std::size_t end = at;
  while (end < body.size() && operator_char(body[end])) ++end;
  const std::string_view op = body.substr(at, end - at);
  if (op.starts_with("++") || op.starts_with("--")) return true;
  if (op.ends_with("=")) {
    static constexpr std::array<std::string_view, 6> kCompare = {"==", "===", "!=", "!==", "<=", ">="};
    // The whole run of operator characters is compared: `x === y` and `x <= y` are in the list and
    // count as reads, while `x = 1` and `x += 1` end in `=` without being in it and count as
    // writes.
    return std::find(kCompare.begin(), kCompare.end(), op) == kCompare.end();
  }
  // `for (name of ...)`, `for (name in ...)`: read as an assignment too.
  const std::string_view rest = body.substr(at);
  for (const std::string_view word : {std::string_view("of"), std::string_view("in")}) {
    if (rest.starts_with(word) && (rest.size() == word.size() || !word_char(rest[word.size()]))) return true;
  }
  return false;
}

// Whether what comes before a name (up to `at`) declares, deletes or steps
// it, or makes it a property name.
enum class Before { Name, Property, Written };
Before before_name(std::string_view body, std::size_t at) {
  while (at > 0 && space(body[at - 1])) --at;
  if (at == 0) return Before::Name;
  // In `a.b` the `b` is a property and needs no binding, but in `...b` the dot before it belongs
  // to a spread and `b` is still a free name.
  if (body[at - 1] == '.') return at >= 2 && body[at - 2] == '.' ? Before::Name : Before::Property;
  if (at >= 2 && (body.substr(at - 2, 2) == "++" || body.substr(at - 2, 2) == "--")) return Before::Written;
  std::size_t start = at;
  while (start > 0 && word_char(body[start - 1])) --start;
  const std::string_view word = body.substr(start, at - start);
  for (const std::string_view keyword : {"var", "let", "const", "function", "class", "delete"}) {
    if (word == keyword) return Before::Written;
  }
  return Before::Name;
}

void add_once(std::vector<std::string>& names, std::string_view name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
}

}  // namespace

// Strings and comments are scanned like code here, so `echo("with care")` is reported as not
// scannable and takes the plain form.
BodyNames body_names(std::string_view body) {
  BodyNames out;
  if (body.find("\\u") != std::string_view::npos) {
    out.scannable = false;
    return out;
  }
  std::size_t i = 0;
  while (i < body.size()) {
    if (!word_char(body[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < body.size() && word_char(body[i])) ++i;
    if (body[start] >= '0' && body[start] <= '9') continue;  // a number
    const std::string_view name = body.substr(start, i - start);
    if (name == "eval" || name == "with") {
      out.scannable = false;
      return out;
    }
    const Before before = before_name(body, start);
    if (before == Before::Property) continue;
    if (before == Before::Written || assigned_after(body, i)) {
      // Sorting goes by each use, so a name read in one place and assigned in another stands in
      // both lists.
      add_once(out.written, name);
    } else {
      add_once(out.read, name);
    }
  }
  return out;
}

bool body_reads_matches(std::string_view body, const ApiMemberLookup& lookup) {
  if (!lookup) return true;
  static constexpr std::array<std::string_view, 11> kPlain = {"true", "false", "null",   "undefined", "if",  "else",
                                                              "return", "typeof", "void", "NaN",      "Infinity"};
  std::size_t i = 0;
  while (i < body.size()) {
    const char c = body[i];
    if (c == '"' || c == '\'') {
      ++i;
      while (i < body.size() && body[i] != c) {
        if (body[i] == '\\') ++i;
        if (i < body.size() && body[i] == '\n') return true;
        ++i;
      }
      if (i >= body.size()) return true;  // unterminated: let the compiler say so
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < body.size() && body[i + 1] == '/') {
      while (i < body.size() && body[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < body.size() && body[i + 1] == '*') {
      const std::size_t end = body.find("*/", i + 2);
      if (end == std::string_view::npos) return true;
      i = end + 2;
      continue;
    }
    if (c == '\\' || c == '`' || c == '/' || c == '.' || c == '[' || c == '{' || c == '#' || c == '@') {
      // Escapes, templates, regular expressions, any member access, and
      // objects and blocks (what a conversion to text could look up).
      if (c != '.' || i + 1 >= body.size() || !(body[i + 1] >= '0' && body[i + 1] <= '9')) return true;
    }
    if (!word_char(c)) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < body.size() && (word_char(body[i]) || (body[start] >= '0' && body[start] <= '9' && body[i] == '.'))) {
      ++i;
    }
    if (body[start] >= '0' && body[start] <= '9') continue;  // a number
    const std::string_view name = body.substr(start, i - start);
    if (std::find(kPlain.begin(), kPlain.end(), name) != kPlain.end()) continue;
    // Only called: as a value, the function could be turned into text.
    std::size_t after = i;
    while (after < body.size() && space(body[after])) ++after;
    // `send("north")` passes and the scan goes on, so such a body ends as no reader; in `send(hp)`
    // the name `hp` falls through to the `return true` below.
    if ((name == "send" || name == "echo") && after < body.size() && body[after] == '(' &&
        before_name(body, start) == Before::Name && lookup(name) == ApiMember::Data) {
      continue;
    }
    return true;
  }
  return false;
}

std::string inline_body_source(std::string_view body, const ApiMemberLookup& lookup) {
  const auto plain = [body] {
    std::string source = "with (globalThis.__korvel_user_api) {\n";
    source.append(body).append("\n}");
    return source;
  };
  if (!lookup) return plain();
  const BodyNames names = body_names(body);
  if (!names.scannable) return plain();
  for (const auto& name : names.written) {
    // The bound form makes members constants, so a body that writes one keeps the plain form,
    // where the name reaches the API object itself.
    if (lookup(name) != ApiMember::None) return plain();
  }
  std::string bindings;
  for (const auto& name : names.read) {
    switch (lookup(name)) {
      case ApiMember::None: break;
      // An accessor may give another value on each read, which a constant taken once would hide.
      case ApiMember::Other: return plain();
      case ApiMember::Data:
        bindings.append(bindings.empty() ? "const " : ", ").append(name).append(" = ").append(kApi).append(".").append(
            name);
        break;
    }
  }
  std::string source = "{";
  if (!bindings.empty()) source.append(bindings).append(";");
  // With `send` bound, `send("hi")` becomes `{const send = __korvel_user_api.send; {`, the body on
  // its own line, then `}}`. The line break before the braces keeps a trailing `//` comment in the
  // body from swallowing them.
  source.append(" {\n").append(body).append("\n}}");
  return source;
}

}  // namespace korvel::session_engine
