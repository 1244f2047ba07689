#pragma once

// A pull reader over JSON text for files whose members are read one by one
// into records. Unlike a tree parser it keeps the reading position, so every
// error names the line and column where it was found ("missing field
// `pattern` at line 3 column 5"), and a record decides itself what a repeated
// member means: an error inside a definition, the later value winning for
// names at the top level of a file.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace korvel::json {

inline constexpr std::size_t kMaxReaderDepth = 128;

// Where one value stands in a text: its bytes [offset, offset + length).
struct TextSpan {
  std::size_t offset = 0;
  std::size_t length = 0;
};

class JsonReader {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object, End };

  // Omitted: errors carry no position, for text rendered from a value held
  // in memory, whose lines and columns would mean nothing to the reader.
  enum class Positions { Shown, Omitted };

  explicit JsonReader(std::string_view text, std::size_t max_depth = kMaxReaderDepth,
                      Positions positions = Positions::Shown)
      : text_(text), max_depth_(max_depth), positions_(positions) {}

  // Kind of the next value after white space; End at the end of the text.
  // A character that cannot start a value fails with "expected value".
  [[nodiscard]] Result<Kind> peek();

  // Each reads one value of its kind; anything else fails with
  // "invalid type: <what was found>, expected <expected>".
  [[nodiscard]] Result<std::string> read_string(std::string_view expected = "a string");
  [[nodiscard]] Result<bool> read_bool(std::string_view expected = "a boolean");
  [[nodiscard]] Status read_null(std::string_view expected = "unit");
  // A number's text as written (JSON's grammar checked, the value not
  // converted), so the caller decides what range and form it takes.
  [[nodiscard]] Result<std::string_view> read_number(std::string_view expected);
  // True (and the null consumed) when the next value is null.
  [[nodiscard]] Result<bool> take_null();

  // Objects: begin_object, then next_key until it gives nullopt (the closing
  // brace is consumed); each key must be followed by reading or skipping its value.
  [[nodiscard]] Status begin_object(std::string_view expected);
  [[nodiscard]] Result<std::optional<std::string>> next_key();
  // Arrays: begin_array, then next_element until false (the bracket is consumed).
  [[nodiscard]] Status begin_array(std::string_view expected);
  [[nodiscard]] Result<bool> next_element();

  // Reads past one value of any kind (nesting is capped like everything else).
  [[nodiscard]] Status skip_value();
  // Reads past one value and gives its text as written, for values kept
  // whole (a declared default of any JSON type).
  [[nodiscard]] Result<std::string_view> read_raw_value();
  // Consumes the next value and fails with "invalid type: <it>, expected <expected>".
  [[nodiscard]] Error invalid_type(std::string_view expected);
  // Only white space may remain ("trailing characters" otherwise).
  [[nodiscard]] Status finish();

  // How far into the text reading has come, in bytes: where the value just
  // read ends, or (after peek or next_element) where the next one begins.
  [[nodiscard]] std::size_t offset() const { return pos_; }

  // An error at the current position: "<message> at line L column C"
  // (the message alone when positions are omitted).
  [[nodiscard]] Error error(std::string_view message, ErrorKind kind = ErrorKind::Other) const;

 private:
  enum class Container { Object, Array };

  void skip_whitespace();
  [[nodiscard]] Status expect_literal(std::string_view word);
  [[nodiscard]] Result<std::string> lex_string();
  // The text of a number, checked against JSON's number grammar.
  [[nodiscard]] Result<std::string_view> lex_number();
  [[nodiscard]] Status enter();
  // What the next value is, for "invalid type" messages; consumes scalars.
  [[nodiscard]] Result<std::string> describe_next();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::size_t max_depth_;
  Positions positions_;
  // Whether the current container has had an element or member yet.
  bool first_in_container_ = false;
};

}  // namespace korvel::json
