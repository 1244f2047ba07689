#pragma once

// Writes JSON in the pretty form of the configuration files: two-space
// indentation, `"key": value`, empty containers as {} and [], no newline at
// the end, non-ASCII text as UTF-8. Members come in the order they are written.
// The compact layout writes the same tokens with no white space at all.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json_fwd.h"
#include "base/json/json_string.h"

namespace korvel::json {

class PrettyWriter {
 public:
  enum class Layout { Indented, Compact };

  explicit PrettyWriter(Layout layout = Layout::Indented) : layout_(layout) {}

  void begin_object();
  void end_object();
  // A member's key; its value is written by the next call.
  void key(std::string_view name);
  void begin_array();
  void end_array();
  void string(std::string_view text);
  void boolean(bool value);
  void null();
  void integer(std::int64_t value);
  // The shortest text that reads back as the same float ("16.0", "0.1").
  void float32(float value);

  // The text written, or an error when a string was not valid UTF-8 or a
  // float was not finite (JSON has no form for either that reads back).
  [[nodiscard]] Result<std::string> finish() &&;
  // What is written so far.
  [[nodiscard]] std::string_view text() const { return out_; }

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void newline_and_indent();
  void write_escaped(std::string_view text);

  Layout layout_;
  std::string out_;
  // One entry per open container: whether it holds anything yet.
  std::vector<bool> has_items_;
  bool after_key_ = false;
  bool invalid_utf8_ = false;
  bool non_finite_ = false;
};

// Writes a parsed tree member by member in its order; numbers with a
// fraction are written as 32-bit floats, as the configuration files keep them.
void write_tree(PrettyWriter& out, const Json& value);

}  // namespace korvel::json
