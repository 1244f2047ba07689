#pragma once

// Text crossing into the engine: the one way the program makes a script
// string from UTF-8 text, and the exceptions it throws with a message.
//
// A text longer than a script string may be (v8::String::kMaxLength) gives
// an empty MaybeLocal, never an abort: the caller says what the script sees
// then (an empty string, null, or an error of its own). A literal cannot be
// too long, so its overload gives the string at once.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <v8.h>

#include "base/error.h"

namespace korvel::script::js_runtime {

enum class TextForm : std::uint8_t {
  Normal,
  // Interned in the isolate's string table: for property names set again
  // and again, which the engine then compares by identity.
  Internalized,
  // Plain ASCII is copied without decoding (after a scan that says so),
  // anything else decoded as UTF-8: for game text, which is mostly ASCII.
  AsciiFirst,
};

// The script string of UTF-8 `text`, ill-formed sequences as U+FFFD.
[[nodiscard]] inline v8::MaybeLocal<v8::String> v8_text(v8::Isolate* isolate, std::string_view text,
                                                        TextForm form = TextForm::Normal) {
  if (text.size() > static_cast<std::size_t>(v8::String::kMaxLength)) return {};
  const int length = static_cast<int>(text.size());
  if (form == TextForm::AsciiFirst) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (std::all_of(bytes, bytes + text.size(), [](std::uint8_t b) { return b < 0x80; })) {
      return v8::String::NewFromOneByte(isolate, bytes, v8::NewStringType::kNormal, length);
    }
  }
  const auto type = form == TextForm::Internalized ? v8::NewStringType::kInternalized : v8::NewStringType::kNormal;
  return v8::String::NewFromUtf8(isolate, text.data(), type, length);
}

// The same where the empty string is a fine stand-in for a text the engine
// cannot hold: names, keys and messages of the program's own.
[[nodiscard]] inline v8::Local<v8::String> v8_text_or_empty(v8::Isolate* isolate, std::string_view text,
                                                            TextForm form = TextForm::Normal) {
  return v8_text(isolate, text, form).FromMaybe(v8::String::Empty(isolate));
}

template <int N>
[[nodiscard]] v8::Local<v8::String> v8_text(v8::Isolate* isolate, const char (&literal)[N],
                                            TextForm form = TextForm::Normal) {
  return v8::String::NewFromUtf8Literal(
      isolate, literal, form == TextForm::Internalized ? v8::NewStringType::kInternalized : v8::NewStringType::kNormal);
}

// Exceptions thrown into the calling script; the native returns right after.
// A message the engine cannot hold is thrown as the empty message.
void throw_error(v8::Isolate* isolate, std::string_view message);
void throw_type_error(v8::Isolate* isolate, std::string_view message);
// For a value too long or large for the engine (a text past the longest
// script string, a buffer the isolate has no room for).
void throw_range_error(v8::Isolate* isolate, std::string_view message);
// A refusal or failure of an op as a script exception: the error's whole
// chain as the message; permission refusals become `PermissionDenied`
// errors, invalid URLs `URIError`s, values too large `RangeError`s, and a
// script error passed on keeps its class.
void throw_op_error(v8::Isolate* isolate, const Error& error);

}  // namespace korvel::script::js_runtime
