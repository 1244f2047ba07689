/*
 * Turns script values into the native arguments of ops, and 64-bit integers back into script
 * values. A converter that gives nullopt has left an exception pending on the isolate, either its
 * own TypeError or one raised by script code it ran, so the caller must return without throwing
 * again. The 32-bit converters wrap what does not fit, while the pair converter takes exact values
 * only.
 */
#include "core/ops/op_args.h"

#include <cmath>

#include "script/js_runtime/v8_text.h"

namespace korvel::ops {

using script::js_runtime::throw_type_error;

namespace {

// ToUint32 of a number: NaN and infinities give 0, the rest wraps modulo 2^32.
std::uint32_t wrap_u32(double d) {
  if (!std::isfinite(d)) return 0;
  const double t = std::trunc(d);
  // fmod keeps the sign of its first operand, so a negative remainder is moved up by 2^32: -1.5
  // truncates to -1 and gives 4294967295, and 4294967298 gives 2. Casting an out-of-range double
  // would be undefined, so the reduction has to come first.
  const double m = std::fmod(t, 4294967296.0);
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(m < 0 ? m + 4294967296.0 : m));
}

}  // namespace

std::optional<std::uint32_t> to_u32(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  if (value->IsUint32()) return value.As<v8::Uint32>()->Value();
  if (value->IsNumber()) return wrap_u32(value.As<v8::Number>()->Value());
  // Without a lossless flag Uint64Value drops the higher bits silently: 2^32 + 5 gives 5, and -1n
  // gives 4294967295.
  if (value->IsBigInt()) return static_cast<std::uint32_t>(value.As<v8::BigInt>()->Uint64Value());
  throw_type_error(isolate, kExpectedU32);
  return std::nullopt;
}

std::optional<std::int32_t> to_i32(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  if (value->IsInt32()) return value.As<v8::Int32>()->Value();
  // The wrapped bits are read again as signed, so 4294967295 becomes -1 and 2147483648 becomes
  // -2147483648.
  if (value->IsNumber()) return static_cast<std::int32_t>(wrap_u32(value.As<v8::Number>()->Value()));
  if (value->IsBigInt()) return static_cast<std::int32_t>(value.As<v8::BigInt>()->Int64Value());
  throw_type_error(isolate, kExpectedI32);
  return std::nullopt;
}

std::string utf8(v8::Isolate* isolate, v8::Local<v8::String> text) {
  std::string out;
  const int length = text->Utf8Length(isolate);
  out.resize(static_cast<std::size_t>(length));
  if (length > 0) {
    // The buffer has exactly the encoded length, so there is no room for a terminator. An unpaired
    // surrogate counts as three bytes, the same as the U+FFFD written for it.
    text->WriteUtf8(isolate, out.data(), length, nullptr,
                    v8::String::NO_NULL_TERMINATION | v8::String::REPLACE_INVALID_UTF8);
  }
  return out;
}

std::optional<std::string> to_text(v8::Isolate* isolate, v8::Local<v8::Value> value, TextRule rule) {
  if (value->IsString()) return utf8(isolate, value.As<v8::String>());
  if (rule == TextRule::EmptyIfNotString) return std::string();
  v8::Local<v8::String> converted;
  // Conversion can run a script's toString and fails for a Symbol; the engine's exception is then
  // already pending, so none is thrown here.
  if (!value->ToString(isolate->GetCurrentContext()).ToLocal(&converted)) return std::nullopt;
  return utf8(isolate, converted);
}

std::optional<v8::Local<v8::Function>> to_function(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  if (value->IsFunction()) return value.As<v8::Function>();
  throw_type_error(isolate, kExpectedFunction);
  return std::nullopt;
}

std::optional<v8::Local<v8::Array>> to_array(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  if (value->IsArray()) return value.As<v8::Array>();
  throw_type_error(isolate, kExpectedArray);
  return std::nullopt;
}

std::optional<std::vector<std::uint32_t>> to_u32_array(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  if (!value->IsUint32Array()) {
    throw_type_error(isolate, kExpectedTypedArray);
    return std::nullopt;
  }
  auto view = value.As<v8::Uint32Array>();
  std::vector<std::uint32_t> out(view->Length());
  // An empty array skips the copy, because its zero copied bytes would look the same as a missing
  // buffer.
  if (!out.empty() && view->CopyContents(out.data(), out.size() * sizeof(std::uint32_t)) == 0) {
    throw_type_error(isolate, kBufferMissing);
    return std::nullopt;
  }
  return out;
}

std::optional<std::vector<std::string>> to_string_list(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  if (!value->IsArray()) {
    throw_type_error(isolate, kExpectedStringList);
    return std::nullopt;
  }
  auto array = value.As<v8::Array>();
  auto context = isolate->GetCurrentContext();
  std::vector<std::string> out;
  out.reserve(array->Length());
  // The length is read again on each turn because a getter run by Get can change it; the reserve
  // above is only a hint. A hole reads as undefined and is refused like any other non-string.
  for (std::uint32_t i = 0; i < array->Length(); ++i) {
    v8::Local<v8::Value> element;
    if (!array->Get(context, i).ToLocal(&element)) return std::nullopt;  // a getter threw
    if (!element->IsString()) {
      throw_type_error(isolate, kExpectedStringList);
      return std::nullopt;
    }
    out.push_back(utf8(isolate, element.As<v8::String>()));
  }
  return out;
}

namespace {

// Throws nothing itself, so its caller can raise one error for the whole pair.
std::optional<std::uint64_t> exact_u64(v8::Local<v8::Value> value) {
  if (value->IsBigInt()) {
    bool lossless = false;
    // Negative BigInts and those of 2^64 or more are not lossless, and are refused rather than
    // wrapped.
    const std::uint64_t v = value.As<v8::BigInt>()->Uint64Value(&lossless);
    if (!lossless) return std::nullopt;
    return v;
  }
  if (value->IsNumber()) {
    const double d = value.As<v8::Number>()->Value();
    // Numbers hold integers exactly only below 2^53; larger halves come as BigInt.
    if (!std::isfinite(d) || d < 0 || d != std::trunc(d) || d >= 9007199254740992.0) return std::nullopt;
    return static_cast<std::uint64_t>(d);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> to_u64_pair(v8::Isolate* isolate,
                                                                   v8::Local<v8::Value> value) {
  if (value->IsArray()) {
    auto array = value.As<v8::Array>();
    auto context = isolate->GetCurrentContext();
    if (array->Length() == 2) {
      v8::Local<v8::Value> first, second;
      // A throwing getter leaves its own exception, so this returns at once; a wrong length or a
      // refused element falls through to the TypeError below.
      if (!array->Get(context, 0).ToLocal(&first) || !array->Get(context, 1).ToLocal(&second)) return std::nullopt;
      auto a = exact_u64(first);
      auto b = exact_u64(second);
      if (a && b) return std::pair{*a, *b};
    }
  }
  throw_type_error(isolate, kExpectedU64Pair);
  return std::nullopt;
}

v8::Local<v8::Value> u64_value(v8::Isolate* isolate, std::uint64_t value) {
  // The limit matches the one in exact_u64, so a value given out here can be passed back:
  // 9007199254740991 leaves as a Number, 9007199254740992 as a BigInt.
  if (value < (std::uint64_t{1} << 53)) return v8::Number::New(isolate, static_cast<double>(value));
  return v8::BigInt::NewFromUnsigned(isolate, value);
}

}  // namespace korvel::ops
