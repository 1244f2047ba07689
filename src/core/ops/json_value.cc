/*
 * Turns a JSON value into a script value by walking it recursively, with nested arrays and objects
 * converted by the same function. It works in the isolate's current context, so one must be
 * entered, with a handle scope open for the handles it creates.
 */
#include "core/ops/json_value.h"

#include <vector>

#include <nlohmann/json.hpp>

#include "core/ops/op_args.h"
#include "script/js_runtime/v8_text.h"

namespace korvel::ops {

v8::Local<v8::Value> json_to_v8(v8::Isolate* isolate, const Json& value) {
  auto context = isolate->GetCurrentContext();
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return v8::Null(isolate);
    case Json::value_t::boolean:
      return v8::Boolean::New(isolate, value.get<bool>());
    // The library keeps unsigned and signed integers as separate types, so large unsigned values
    // must not pass through the int64 branch below.
    case Json::value_t::number_unsigned:
      return u64_value(isolate, value.get<std::uint64_t>());
    case Json::value_t::number_integer: {
      const auto v = value.get<std::int64_t>();
      constexpr std::int64_t kLimit = std::int64_t{1} << 53;
      // Both bounds are exclusive, so a double holds each accepted integer exactly:
      // 9007199254740991 becomes a Number, while 9007199254740992 and -9007199254740992 become
      // BigInts.
      if (v > -kLimit && v < kLimit) return v8::Number::New(isolate, static_cast<double>(v));
      return v8::BigInt::New(isolate, v);
    }
    case Json::value_t::number_float:
      return v8::Number::New(isolate, value.get<double>());
    case Json::value_t::string:
      return script::js_runtime::v8_text_or_empty(isolate, value.get_ref<const std::string&>());
    case Json::value_t::array: {
      // Made whole, so no setter a script put on Array.prototype runs.
      std::vector<v8::Local<v8::Value>> elements;
      elements.reserve(value.size());
      for (const auto& element : value) elements.push_back(json_to_v8(isolate, element));
      return v8::Array::New(isolate, elements.data(), elements.size());
    }
    case Json::value_t::object: {
      auto out = v8::Object::New(isolate);
      for (const auto& [key, element] : value.items()) {
        // Data properties of a new object: no script setter runs.
        out->CreateDataProperty(context, script::js_runtime::v8_text_or_empty(isolate, key), json_to_v8(isolate, element))
            .FromMaybe(false);
      }
      return out;
    }
    // Binary data has no script form here and falls through to the null at the end.
    case Json::value_t::binary:
      break;
  }
  return v8::Null(isolate);
}

}  // namespace korvel::ops
