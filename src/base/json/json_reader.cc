/*
 * Reads JSON on demand: the caller asks for the value it expects, and the reader checks the syntax
 * as it advances through the text. An object is read with begin_object, then next_key and one
 * value in turn until no key comes back; an array works likewise with begin_array and
 * next_element. The position, the nesting depth and the first-in-container flag are shared by all
 * these calls, so each value must be consumed before the next key or element is requested.
 * Failures come back as errors, worded with the position reached, and finish checks that nothing
 * but whitespace remains.
 */
#include "base/json/json_reader.h"

#include <cstdint>

#include <fmt/format.h>

#include "base/debug_quote.h"
#include "base/hex.h"
#include "base/utf8.h"

namespace korvel::json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Error JsonReader::error(std::string_view message, ErrorKind kind) const {
  if (positions_ == Positions::Omitted) return Error(std::string(message), kind);
  // The position is worked out only when an error is built, by counting from the start of the
  // text. The column is the number of bytes consumed on the line, so callers step over an
  // offending byte first: for "[x" the x is reported at column 2.
  std::size_t line = 1;
  std::size_t column = 0;
  const std::size_t end = pos_ < text_.size() ? pos_ : text_.size();
  for (std::size_t i = 0; i < end; ++i) {
    if (text_[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return Error(fmt::format("{} at line {} column {}", message, line, column), kind);
}

void JsonReader::skip_whitespace() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

// Decides by the first byte alone and consumes just the whitespace before it, so "nope" peeks as
// Null and fails later in expect_literal. A byte that can start no value is consumed as well, for
// the error's column.
Result<JsonReader::Kind> JsonReader::peek() {
  skip_whitespace();
  if (pos_ >= text_.size()) return Kind::End;
  switch (text_[pos_]) {
    case 'n': return Kind::Null;
    case 't':
    case 'f': return Kind::Bool;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    default:
      if (text_[pos_] == '-' || is_digit(text_[pos_])) return Kind::Number;
      ++pos_;
      return std::unexpected(error("expected value"));
  }
}

Status JsonReader::expect_literal(std::string_view word) {
  // Does not look at what follows the word: after "nullx" the x remains for the next call to
  // refuse.
  for (const char c : word) {
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a value"));
    if (text_[pos_++] != c) return std::unexpected(error("expected ident"));
  }
  return {};
}

Status JsonReader::enter() {
  // Runs after the opening bracket is consumed; the matching decrement is in next_key or
  // next_element when they meet the closing one. Since containers opened by the caller count too,
  // the limit also bounds the recursion of skip_value.
  if (depth_ >= max_depth_) return std::unexpected(error("recursion limit exceeded"));
  ++depth_;
  return {};
}

Result<std::string> JsonReader::lex_string() {
  // The cursor must be on the opening quote, which peek has established for the callers here.
  ++pos_;  // opening quote
  std::string out;
  for (;;) {
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a string"));
    // Copy the plain run up to the next quote, escape or control character at once.
    std::size_t run = pos_;
    // The cast keeps bytes from 0x80 up out of the control range; they are copied as they stand.
    while (run < text_.size() && text_[run] != '"' && text_[run] != '\\' &&
           static_cast<unsigned char>(text_[run]) >= 0x20) {
      ++run;
    }
    out.append(text_.substr(pos_, run - pos_));
    pos_ = run;
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a string"));
    const char c = text_[pos_++];
    if (c == '"') return out;
    if (static_cast<unsigned char>(c) < 0x20) {
      return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a string"));
    const char e = text_[pos_++];
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        auto read_hex4 = [this]() -> Result<std::uint32_t> {
          std::uint32_t v = 0;
          for (int k = 0; k < 4; ++k) {
            if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a string"));
            const int h = hex_value(text_[pos_++]);
            if (h < 0) return std::unexpected(error("invalid escape"));
            v = (v << 4) | static_cast<std::uint32_t>(h);
          }
          return v;
        };
        auto first = read_hex4();
        if (!first) return std::unexpected(first.error());
        std::uint32_t cp = *first;
        if (cp >= 0xdc00 && cp <= 0xdfff) return std::unexpected(error("lone leading surrogate in hex escape"));
        if (cp >= 0xd800 && cp <= 0xdbff) {
          // Both bytes of the second escape's start must exist before they are read, hence pos_ +
          // 1.
          if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
            return std::unexpected(error("unexpected end of hex escape"));
          }
          pos_ += 2;
          auto second = read_hex4();
          if (!second) return std::unexpected(second.error());
          if (*second < 0xdc00 || *second > 0xdfff) {
            return std::unexpected(error("lone leading surrogate in hex escape"));
          }
          // Each half carries ten bits: D834 DD1E gives 0x10000 + (0x34 << 10) + 0x11E = 0x1D11E.
          cp = 0x10000 + ((cp - 0xd800) << 10) + (*second - 0xdc00);
        }
        append_utf8(out, cp);
        break;
      }
      default: return std::unexpected(error("invalid escape"));
    }
  }
}

// Checks the grammar only and returns the number's spelling as a view into the input, so range and
// numeric type are left to the caller.
Result<std::string_view> JsonReader::lex_number() {
  const std::size_t start = pos_;
  auto fail = [this]() -> Result<std::string_view> {
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a value"));
    // Counts the offending byte in the column: "1.x" fails at column 3.
    ++pos_;
    return std::unexpected(error("invalid number"));
  };
  if (text_[pos_] == '-') ++pos_;
  if (pos_ >= text_.size() || !is_digit(text_[pos_])) return fail();
  if (text_[pos_] == '0') {
    // A leading zero ends the integer part, so "012" yields "0" and the 1 is met by the next call,
    // which in an array expects a comma or bracket.
    ++pos_;
  } else {
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    if (pos_ >= text_.size() || !is_digit(text_[pos_])) return fail();
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= text_.size() || !is_digit(text_[pos_])) return fail();
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  return text_.substr(start, pos_ - start);
}

// Consumes a scalar to quote it in the message, but only names an array or object, leaving the
// cursor on its bracket. A malformed scalar gives its own syntax error instead.
Result<std::string> JsonReader::describe_next() {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  switch (*kind) {
    case Kind::End: return std::unexpected(error("EOF while parsing a value"));
    case Kind::Null: {
      if (auto st = expect_literal("null"); !st) return std::unexpected(st.error());
      return std::string("null");
    }
    case Kind::Bool: {
      auto b = read_bool();
      if (!b) return std::unexpected(b.error());
      return fmt::format("boolean `{}`", *b);
    }
    case Kind::Number: {
      auto n = lex_number();
      if (!n) return std::unexpected(n.error());
      const bool is_float = n->find_first_of(".eE") != std::string_view::npos;
      return fmt::format("{} `{}`", is_float ? "floating point" : "integer", *n);
    }
    case Kind::String: {
      auto s = lex_string();
      if (!s) return std::unexpected(s.error());
      return fmt::format("string {}", text::debug_quote(*s));
    }
    case Kind::Array: return std::string("sequence");
    case Kind::Object: return std::string("map");
  }
  return std::string("value");
}

Error JsonReader::invalid_type(std::string_view expected) {
  auto found = describe_next();
  // A syntax error or the end of the text takes precedence over the type mismatch. Where a string
  // is expected, 12 becomes "integer `12`", while a cut-off "nul" reports the end of input.
  if (!found) return found.error();
  return error(fmt::format("invalid type: {}, expected {}", *found, expected), ErrorKind::InvalidType);
}

Result<std::string> JsonReader::read_string(std::string_view expected) {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::String) return std::unexpected(invalid_type(expected));
  return lex_string();
}

Result<bool> JsonReader::read_bool(std::string_view expected) {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::Bool) return std::unexpected(invalid_type(expected));
  // Only the first letter is known at this point; expect_literal verifies the rest of the word.
  const bool value = text_[pos_] == 't';
  if (auto st = expect_literal(value ? "true" : "false"); !st) return std::unexpected(st.error());
  return value;
}

Status JsonReader::read_null(std::string_view expected) {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::Null) return std::unexpected(invalid_type(expected));
  return expect_literal("null");
}

Result<std::string_view> JsonReader::read_number(std::string_view expected) {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::Number) return std::unexpected(invalid_type(expected));
  return lex_number();
}

Result<bool> JsonReader::take_null() {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  // Any other kind, the end of the text included, is left unconsumed, so the caller can go on to
  // read the actual value.
  if (*kind != Kind::Null) return false;
  if (auto st = expect_literal("null"); !st) return std::unexpected(st.error());
  return true;
}

Status JsonReader::begin_object(std::string_view expected) {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == Kind::End) return std::unexpected(error("EOF while parsing a value"));
  if (*kind != Kind::Object) return std::unexpected(invalid_type(expected));
  ++pos_;
  if (auto st = enter(); !st) return st;
  // One flag serves every nesting level: the first next_key or next_element call clears it, even
  // for an empty container. Back in the outer container it is therefore false, as it must be
  // there, provided the inner one was read to its end.
  first_in_container_ = true;
  return {};
}

// Returns the key with its colon consumed, or an empty optional once the closing brace is taken.
// For {"a":1} the first call stops before the 1 and the second, made after the value is read, ends
// the object. Repeated keys are returned as they come.
Result<std::optional<std::string>> JsonReader::next_key() {
  skip_whitespace();
  if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing an object"));
  if (first_in_container_) {
    first_in_container_ = false;
    if (text_[pos_] == '}') {
      ++pos_;
      --depth_;
      return std::optional<std::string>{};
    }
  } else {
    const char c = text_[pos_++];
    if (c == '}') {
      --depth_;
      return std::optional<std::string>{};
    }
    if (c != ',') return std::unexpected(error("expected `,` or `}`"));
    skip_whitespace();
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a value"));
    // Checked separately so that {"a":1,} is reported as a trailing comma rather than as a key
    // that is not a string.
    if (text_[pos_] == '}') {
      ++pos_;
      return std::unexpected(error("trailing comma"));
    }
  }
  if (text_[pos_] != '"') {
    ++pos_;
    return std::unexpected(error("key must be a string"));
  }
  auto key = lex_string();
  if (!key) return std::unexpected(key.error());
  skip_whitespace();
  if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing an object"));
  if (text_[pos_++] != ':') return std::unexpected(error("expected `:`"));
  return std::optional<std::string>(std::move(*key));
}

Status JsonReader::begin_array(std::string_view expected) {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == Kind::End) return std::unexpected(error("EOF while parsing a value"));
  if (*kind != Kind::Array) return std::unexpected(invalid_type(expected));
  ++pos_;
  if (auto st = enter(); !st) return st;
  first_in_container_ = true;
  return {};
}

Result<bool> JsonReader::next_element() {
  skip_whitespace();
  if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a list"));
  if (first_in_container_) {
    first_in_container_ = false;
    if (text_[pos_] == ']') {
      ++pos_;
      --depth_;
      return false;
    }
    // True promises only that the array has not closed. In "[,]" the comma is refused by the read
    // of the element, not here.
    return true;
  }
  const char c = text_[pos_++];
  if (c == ']') {
    --depth_;
    return false;
  }
  if (c != ',') return std::unexpected(error("expected `,` or `]`"));
  skip_whitespace();
  // When the text ends after the comma this still returns true, and reading the element reports
  // the end of input.
  if (pos_ < text_.size() && text_[pos_] == ']') {
    ++pos_;
    return std::unexpected(error("trailing comma"));
  }
  return true;
}

Status JsonReader::skip_value() {
  // Skipping validates in full: strings are decoded and dropped, so a bad escape inside an ignored
  // value is still an error.
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  switch (*kind) {
    case Kind::End: return std::unexpected(error("EOF while parsing a value"));
    case Kind::Null: return expect_literal("null");
    case Kind::Bool: {
      auto b = read_bool();
      if (!b) return std::unexpected(b.error());
      return {};
    }
    case Kind::Number: {
      auto n = lex_number();
      if (!n) return std::unexpected(n.error());
      return {};
    }
    case Kind::String: {
      auto s = lex_string();
      if (!s) return std::unexpected(s.error());
      return {};
    }
    case Kind::Array: {
      if (auto st = begin_array("a sequence"); !st) return st;
      for (;;) {
        auto more = next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        // Must consume exactly one element, because next_element then expects a comma or the
        // closing bracket.
        if (auto st = skip_value(); !st) return st;
      }
    }
    case Kind::Object: {
      if (auto st = begin_object("a map"); !st) return st;
      for (;;) {
        auto key = next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) return {};
        if (auto st = skip_value(); !st) return st;
      }
    }
  }
  return {};
}

Result<std::string_view> JsonReader::read_raw_value() {
  skip_whitespace();
  // Taken after the leading whitespace, so "  [1, 2] " yields "[1, 2]" with its inner spacing
  // kept. The result is a view of the input, valid only as long as that text.
  const std::size_t start = pos_;
  if (auto st = skip_value(); !st) return std::unexpected(st.error());
  return text_.substr(start, pos_ - start);
}

Status JsonReader::finish() {
  // Meant to follow the top-level value: "{} x" fails at column 4, while trailing blanks pass.
  skip_whitespace();
  if (pos_ < text_.size()) {
    ++pos_;
    return std::unexpected(error("trailing characters"));
  }
  return {};
}

}  // namespace korvel::json
