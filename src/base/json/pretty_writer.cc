/*
 * Writes JSON text token by token into one string, placing commas, line breaks and indentation
 * itself. Each value and key first passes through before_value(), which uses has_items_ and
 * after_key_ to decide what must precede it. Begin and end calls must pair up, and a key must be
 * followed by exactly one value. Unwritable input does not stop the writing; it sets a flag that
 * finish() turns into an error.
 */
#include "base/json/pretty_writer.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/debug_quote.h"
#include "base/json/json_strict.h"

namespace korvel::json {

void PrettyWriter::newline_and_indent() {
  if (layout_ == Layout::Compact) return;
  out_.push_back('\n');
  out_.append(has_items_.size() * 2, ' ');
}

// For {"a":1,"b":2}, the key "a" gets a line break but no comma, its value 1 gets nothing because
// after_key_ is set, and the key "b" gets a comma first.
void PrettyWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;  // the top-level value
  if (has_items_.back()) out_.push_back(',');
  has_items_.back() = true;
  newline_and_indent();
}

void PrettyWriter::open(char bracket) {
  before_value();
  out_.push_back(bracket);
  has_items_.push_back(false);
}

void PrettyWriter::close(char bracket) {
  const bool had_items = has_items_.back();
  // Popping before the line break puts the closing bracket at the parent's indentation. An empty
  // container skips the break and stays {} or [].
  has_items_.pop_back();
  if (had_items) newline_and_indent();
  out_.push_back(bracket);
}

void PrettyWriter::begin_object() { open('{'); }
void PrettyWriter::end_object() { close('}'); }
void PrettyWriter::begin_array() { open('['); }
void PrettyWriter::end_array() { close(']'); }

void PrettyWriter::key(std::string_view name) {
  before_value();
  write_escaped(name);
  out_ += layout_ == Layout::Compact ? ":" : ": ";
  after_key_ = true;
}

void PrettyWriter::write_escaped(std::string_view text) {
  // The bytes are appended even when invalid, so text() can show them before finish() reports the
  // error.
  if (!text::is_valid_utf8(text)) invalid_utf8_ = true;
  append_json_string(out_, text);
}

void PrettyWriter::string(std::string_view text) {
  before_value();
  write_escaped(text);
}

void PrettyWriter::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void PrettyWriter::null() {
  before_value();
  out_ += "null";
}

void PrettyWriter::integer(std::int64_t value) {
  before_value();
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, end);
}

void PrettyWriter::float32(float value) {
  before_value();
  // null keeps the output well-formed here, but the flag still makes finish() fail.
  if (!std::isfinite(value)) {
    non_finite_ = true;
    out_ += "null";
    return;
  }
  out_ += format_float32(value);
}

// Moves the text out, hence the && that makes callers give up the writer. When both flags are set,
// the UTF-8 error is the one reported.
Result<std::string> PrettyWriter::finish() && {
  if (invalid_utf8_) return make_error("a text is not valid UTF-8");
  if (non_finite_) return make_error("a number is not finite");
  return std::move(out_);
}

// Recurses once per nesting level, so stack use grows with the depth of the tree.
void write_tree(PrettyWriter& out, const Json& value) {
  if (value.is_object()) {
    out.begin_object();
    for (const auto& [key, member] : value.items()) {
      out.key(key);
      write_tree(out, member);
    }
    out.end_object();
  } else if (value.is_array()) {
    out.begin_array();
    for (const auto& item : value) write_tree(out, item);
    out.end_array();
  } else if (value.is_string()) {
    out.string(value.get_ref<const std::string&>());
  } else if (value.is_boolean()) {
    out.boolean(value.get<bool>());
  } else if (value.is_number_unsigned()) {
    out.integer(static_cast<std::int64_t>(value.get<std::uint64_t>()));
  } else if (value.is_number_integer()) {
    out.integer(value.get<std::int64_t>());
  } else if (value.is_number_float()) {
    out.float32(static_cast<float>(value.get<double>()));
  } else {
    out.null();
  }
}

}  // namespace korvel::json
