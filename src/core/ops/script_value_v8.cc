#include "core/ops/script_value_v8.h"

#include <charconv>
#include <cstring>
#include <unordered_set>

#include "core/ops/op_args.h"
#include "script/js_runtime/v8_text.h"

namespace korvel::ops {
namespace {

using script::js_runtime::throw_type_error;
using script::js_runtime::v8_text_or_empty;

// Deeper than any area record; stops a cyclic value.
inline constexpr int kMaxDepth = 64;
inline constexpr std::string_view kTooDeep = "value nested too deeply";

std::optional<map::ScriptValue> convert(v8::Isolate* isolate, v8::Local<v8::Value> v, int depth);

std::optional<std::vector<map::ScriptProperty>> properties_of(v8::Isolate* isolate, v8::Local<v8::Object> object,
                                                               int depth) {
  auto context = isolate->GetCurrentContext();
  const auto filter = static_cast<v8::PropertyFilter>(v8::ONLY_ENUMERABLE | v8::SKIP_SYMBOLS);
  v8::Local<v8::Array> own;
  v8::Local<v8::Array> all;
  if (!object->GetOwnPropertyNames(context, filter, v8::KeyConversionMode::kConvertToString).ToLocal(&own) ||
      !object->GetPropertyNames(context, v8::KeyCollectionMode::kIncludePrototypes, filter,
                                v8::IndexFilter::kIncludeIndices, v8::KeyConversionMode::kConvertToString)
           .ToLocal(&all)) {
    return std::nullopt;
  }
  std::unordered_set<std::string> own_names;
  std::vector<map::ScriptProperty> out;
  for (std::uint32_t pass = 0; pass < 2; ++pass) {
    v8::Local<v8::Array> names = pass == 0 ? own : all;
    for (std::uint32_t i = 0; i < names->Length(); ++i) {
      v8::Local<v8::Value> name;
      if (!names->Get(context, i).ToLocal(&name)) return std::nullopt;
      std::string key = name->IsString() ? utf8(isolate, name.As<v8::String>()) : std::string();
      if (pass == 0) {
        own_names.insert(key);
      } else if (own_names.contains(key)) {
        continue;
      }
      v8::Local<v8::Value> value;
      if (!object->Get(context, name).ToLocal(&value)) return std::nullopt;
      auto converted = convert(isolate, value, depth + 1);
      if (!converted) return std::nullopt;
      out.push_back({std::move(key), std::move(*converted), pass == 1});
    }
  }
  return out;
}

std::optional<map::ScriptValue> convert(v8::Isolate* isolate, v8::Local<v8::Value> v, int depth) {
  using SV = map::ScriptValue;
  if (depth > kMaxDepth) {
    throw_type_error(isolate, kTooDeep);
    return std::nullopt;
  }
  auto context = isolate->GetCurrentContext();
  if (v->IsUndefined()) return SV::undefined();
  if (v->IsNull()) return SV::null();
  if (v->IsBoolean()) return SV::boolean(v->IsTrue());
  if (v->IsNumber()) return SV::number(v.As<v8::Number>()->Value());
  if (v->IsBigInt()) {
    v8::Local<v8::String> digits;
    if (!v.As<v8::BigInt>()->ToString(context).ToLocal(&digits)) return std::nullopt;
    return SV::bigint(utf8(isolate, digits));
  }
  if (v->IsString()) return SV::string(utf8(isolate, v.As<v8::String>()));
  if (v->IsStringObject()) return SV::string(utf8(isolate, v.As<v8::StringObject>()->ValueOf()));
  if (v->IsArrayBufferView()) {
    auto view = v.As<v8::ArrayBufferView>();
    std::string bytes(view->ByteLength(), '\0');
    view->CopyContents(bytes.data(), bytes.size());
    return SV::bytes(std::move(bytes));
  }
  if (v->IsArray()) {
    auto list = v.As<v8::Array>();
    std::vector<SV> elements;
    elements.reserve(list->Length());
    for (std::uint32_t i = 0; i < list->Length(); ++i) {
      v8::Local<v8::Value> e;
      if (!list->Get(context, i).ToLocal(&e)) return std::nullopt;
      auto converted = convert(isolate, e, depth + 1);
      if (!converted) return std::nullopt;
      elements.push_back(std::move(*converted));
    }
    return SV::array(std::move(elements));
  }
  if (v->IsMap()) {
    auto entries = v.As<v8::Map>()->AsArray();
    std::vector<map::ScriptProperty> out;
    for (std::uint32_t i = 0; i + 1 < entries->Length(); i += 2) {
      v8::Local<v8::Value> key;
      v8::Local<v8::Value> value;
      if (!entries->Get(context, i).ToLocal(&key) || !entries->Get(context, i + 1).ToLocal(&value)) return std::nullopt;
      auto converted = convert(isolate, value, depth + 1);
      if (!converted) return std::nullopt;
      out.push_back({key->IsString() ? utf8(isolate, key.As<v8::String>()) : std::string(), std::move(*converted)});
    }
    return SV::map(std::move(out));
  }
  if (v->IsObject() && !v->IsFunction()) {
    auto properties = properties_of(isolate, v.As<v8::Object>(), depth);
    if (!properties) return std::nullopt;
    return SV::object(std::move(*properties));
  }
  // Functions and symbols: nothing a record reads.
  return SV::undefined();
}

}  // namespace

std::optional<map::ScriptValue> to_script_value(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  return convert(isolate, value, 0);
}

v8::Local<v8::Value> from_script_value(v8::Isolate* isolate, const map::ScriptValue& value) {
  using K = map::ScriptValue::Kind;
  auto context = isolate->GetCurrentContext();
  switch (value.kind()) {
    case K::Undefined:
      return v8::Undefined(isolate);
    case K::Null:
      return v8::Null(isolate);
    case K::Boolean:
      return v8::Boolean::New(isolate, value.as_boolean());
    case K::Number:
      return v8::Number::New(isolate, value.as_number());
    case K::BigInt: {
      std::int64_t n = 0;
      const std::string& d = value.text();
      std::from_chars(d.data(), d.data() + d.size(), n);
      return v8::BigInt::New(isolate, n);
    }
    case K::String:
      return v8_text_or_empty(isolate, value.text());
    case K::Bytes: {
      auto buffer = v8::ArrayBuffer::New(isolate, value.text().size());
      if (!value.text().empty()) std::memcpy(buffer->Data(), value.text().data(), value.text().size());
      return v8::Uint8Array::New(buffer, 0, value.text().size());
    }
    case K::Array: {
      std::vector<v8::Local<v8::Value>> out;
      out.reserve(value.elements().size());
      for (const auto& e : value.elements()) out.push_back(from_script_value(isolate, e));
      return v8::Array::New(isolate, out.data(), out.size());
    }
    case K::Map: {
      auto out = v8::Map::New(isolate);
      for (const auto& p : value.properties()) {
        (void)out->Set(context, v8_text_or_empty(isolate, p.key), from_script_value(isolate, p.value)).IsEmpty();
      }
      return out;
    }
    case K::Object: {
      auto out = v8::Object::New(isolate);
      for (const auto& p : value.properties()) {
        out->CreateDataProperty(context, v8_text_or_empty(isolate, p.key), from_script_value(isolate, p.value)).FromMaybe(false);
      }
      return out;
    }
  }
  return v8::Undefined(isolate);
}

}  // namespace korvel::ops
