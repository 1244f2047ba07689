#pragma once

// Conversions of op arguments from script values, behind the parameter tags
// of the op table (op_table.h). Each converter either gives the value or
// throws the TypeError scripts see (then the op returns at once, before its
// body does anything): "expected u32", "expected i32", "expected Function",
// "expected Array", "expected typed ArrayBufferView", "buffer missing".
// Record converters (lists, pairs) throw with a message naming the shape
// they expected.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <v8.h>

namespace korvel::ops {

inline constexpr std::string_view kExpectedU32 = "expected u32";
inline constexpr std::string_view kExpectedI32 = "expected i32";
inline constexpr std::string_view kExpectedFunction = "expected Function";
inline constexpr std::string_view kExpectedArray = "expected Array";
inline constexpr std::string_view kExpectedTypedArray = "expected typed ArrayBufferView";
inline constexpr std::string_view kBufferMissing = "buffer missing";
inline constexpr std::string_view kExpectedStringList = "expected an array of strings";
inline constexpr std::string_view kExpectedU64Pair = "expected an array of two unsigned 64-bit integers";

using Args = v8::FunctionCallbackInfo<v8::Value>;

// A number taken as unsigned 32-bit (wrapping as JavaScript's ToUint32 does),
// or a BigInt's low 32 bits.
std::optional<std::uint32_t> to_u32(v8::Isolate* isolate, v8::Local<v8::Value> value);
// A number taken as signed 32-bit (ToInt32), or a BigInt's low 32 bits.
std::optional<std::int32_t> to_i32(v8::Isolate* isolate, v8::Local<v8::Value> value);

// The UTF-8 form of a string, unpaired surrogates replaced by U+FFFD.
std::string utf8(v8::Isolate* isolate, v8::Local<v8::String> text);

enum class TextRule {
  // Non-strings go through the engine's string conversion first; a throwing
  // conversion leaves its exception pending and gives nothing.
  Convert,
  // Non-strings count as the empty text.
  EmptyIfNotString,
};
std::optional<std::string> to_text(v8::Isolate* isolate, v8::Local<v8::Value> value, TextRule rule);

std::optional<v8::Local<v8::Function>> to_function(v8::Isolate* isolate, v8::Local<v8::Value> value);
std::optional<v8::Local<v8::Array>> to_array(v8::Isolate* isolate, v8::Local<v8::Value> value);
// A Uint32Array's elements, copied.
std::optional<std::vector<std::uint32_t>> to_u32_array(v8::Isolate* isolate, v8::Local<v8::Value> value);
// An array whose every element is a string.
std::optional<std::vector<std::string>> to_string_list(v8::Isolate* isolate, v8::Local<v8::Value> value);
// A two-element array of non-negative integers below 2^64: numbers (exact
// integers) or BigInts.
std::optional<std::pair<std::uint64_t, std::uint64_t>> to_u64_pair(v8::Isolate* isolate,
                                                                   v8::Local<v8::Value> value);

// A u64 as scripts see it: a number below 2^53, a BigInt from there on.
v8::Local<v8::Value> u64_value(v8::Isolate* isolate, std::uint64_t value);

}  // namespace korvel::ops
