#pragma once

// Reading MSDP data: a read position over one subnegotiation payload and the
// MSDP value grammar (VAR/VAL, tables and arrays), built into whatever value
// type a builder makes: JSON here, the session store's nodes for the MSDP
// producer, which so takes a large table without an intermediate object.
// Every scalar is text; MSDP has no numbers.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/json_strict.h"
#include "core/telnet/telnet_codes.h"

namespace korvel::telnet::msdp {

// Tables and arrays nested deeper than this are dropped (read as null) so a
// hostile payload cannot exhaust the stack.
inline constexpr std::size_t kMaxValueDepth = 64;

// What the grammar asks of a builder `B`:
//   B::Value text(std::string)         a scalar
//   B::Value null()                    a name without VAL, a value cut off
//   B::Value list(std::vector<Value>)  an array, or a name with several VALs
//   B::Table table()                   an empty table
//   void put(Table&, std::string key, Value)
//                                      a repeated key keeps its first place
//                                      and takes the later value
//   B::Value close(Table&&)
template <class B>
concept ValueBuilder = requires(B b, typename B::Value v, typename B::Table t, std::string s,
                                std::vector<typename B::Value> items) {
  { b.text(std::move(s)) } -> std::same_as<typename B::Value>;
  { b.null() } -> std::same_as<typename B::Value>;
  { b.list(std::move(items)) } -> std::same_as<typename B::Value>;
  { b.table() } -> std::same_as<typename B::Table>;
  b.put(t, std::move(s), std::move(v));
  { b.close(std::move(t)) } -> std::same_as<typename B::Value>;
};

class Cursor {
 public:
  explicit Cursor(std::string_view payload, std::size_t position = 0) : payload_(payload), pos_(position) {}

  bool at_end() const { return pos_ >= payload_.size(); }
  // The byte at the position; only when not at the end.
  std::uint8_t peek() const { return static_cast<std::uint8_t>(payload_[pos_]); }
  void advance() { ++pos_; }
  std::size_t position() const { return pos_; }

  // The bytes up to the next framing byte (1-6) or the end, as UTF-8 text
  // with U+FFFD for malformed sequences; empty at a framing byte.
  std::string take_text();

  // One value: a table, an array, or text (also at the end: empty text).
  Json take_value();
  template <ValueBuilder B>
  typename B::Value take_value(B& b) {
    return take_value_at(b, 0);
  }
  // The VALs that follow a name: none is null, one its value, several an
  // array of them.
  template <ValueBuilder B>
  typename B::Value take_values(B& b) {
    return take_values_at(b, 0);
  }

 private:
  template <ValueBuilder B>
  typename B::Value take_value_at(B& b, std::size_t depth);
  template <ValueBuilder B>
  typename B::Value take_values_at(B& b, std::size_t depth);
  // Skips one table or array with everything inside it, saying in the log
  // that it was cut off.
  void drop_too_deep();

  std::string_view payload_;
  std::size_t pos_ = 0;
};

template <ValueBuilder B>
typename B::Value Cursor::take_values_at(B& b, std::size_t depth) {
  if (at_end() || peek() != kVal) return b.null();
  advance();
  typename B::Value first = take_value_at(b, depth);
  if (at_end() || peek() != kVal) return first;
  std::vector<typename B::Value> values;
  values.push_back(std::move(first));
  while (!at_end() && peek() == kVal) {
    advance();
    values.push_back(take_value_at(b, depth));
  }
  return b.list(std::move(values));
}

template <ValueBuilder B>
typename B::Value Cursor::take_value_at(B& b, std::size_t depth) {
  if (at_end()) return b.text(std::string());
  const auto kind = peek();
  if (kind != kTableOpen && kind != kArrayOpen) return b.text(take_text());
  if (depth >= kMaxValueDepth) {
    drop_too_deep();
    return b.null();
  }
  advance();
  if (kind == kTableOpen) {
    typename B::Table table = b.table();
    while (!at_end()) {
      const auto c = peek();
      advance();
      if (c == kTableClose) break;
      if (c != kVar) continue;
      std::string key = take_text();
      b.put(table, std::move(key), take_values_at(b, depth + 1));
    }
    return b.close(std::move(table));
  }
  std::vector<typename B::Value> items;
  while (!at_end()) {
    const auto c = peek();
    advance();
    if (c == kArrayClose) break;
    if (c == kVal) items.push_back(take_value_at(b, depth + 1));
  }
  return b.list(std::move(items));
}

}  // namespace korvel::telnet::msdp
