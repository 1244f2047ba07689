/*
 * Reads the props object of a script call into typed C++ values. Each read by key goes through
 * raw, which fetches the property; length, number and color then try the value as a store binding
 * and after that as a literal. The first V8 failure sets failed_, which is sticky: later reads run
 * no script and come back empty. A builder can thus read all its props in a row, but must check
 * failed() before it uses them, since an empty result alone may also mean an absent prop.
 */
#include "core/widgets/prop_reader.h"

#include <cmath>

#include <fmt/format.h>

#include "base/json/json_strict.h"
#include "base/log.h"
#include "core/ops/op_args.h"
#include "script/js_runtime/v8_text.h"

namespace korvel::widgets {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_widgets::extension");
  return l;
}

}  // namespace

// Null has two meanings. With failed untouched, the value is no usable binding; with failed set, a
// V8 call threw and its exception is pending. The flag is only ever set here, never cleared, so
// the caller must initialize it.
std::shared_ptr<const BoundProp> bound_prop_from_v8(v8::Isolate* isolate, v8::Local<v8::Context> context,
                                                    v8::Local<v8::Value> value, const store::StoreBindings* bindings,
                                                    bool& failed) {
  using script::js_runtime::v8_text;
  if (!value->IsObject()) return nullptr;
  auto object = value.As<v8::Object>();
  v8::Local<v8::Value> id_value;
  if (!object->Get(context, v8_text(isolate, "__korvelStoreBinding")).ToLocal(&id_value)) {
    failed = true;
    return nullptr;
  }
  if (!id_value->IsNumber()) return nullptr;
  std::uint32_t id = 0;
  // Conversion follows ToUint32: 7.9 becomes 7, and -1 wraps to 4294967295 and is looked up as
  // that id.
  if (!id_value->Uint32Value(context).To(&id)) {
    failed = true;
    return nullptr;
  }
  // No bindings table counts the same as an unknown id: it is logged and the result is null, but
  // the build goes on.
  auto cell = bindings != nullptr ? bindings->find(id) : nullptr;
  if (!cell) {
    log()->warn(fmt::runtime(kUnknownBindingWarning), id);
    return nullptr;
  }
  auto bound = std::make_shared<BoundProp>();
  bound->cell = std::move(cell);
  v8::Local<v8::Value> fallback;
  if (!object->Get(context, v8_text(isolate, "fallback")).ToLocal(&fallback)) {
    failed = true;
    return nullptr;
  }
  // The fallback arrives as serialized text. If it is no string, or parse_node rejects it, the
  // binding still works and keeps the fallback it was constructed with.
  if (fallback->IsString()) {
    bool collided = false;
    if (auto node = store::parse_node(ops::utf8(isolate, fallback.As<v8::String>()), collided)) {
      bound->fallback = std::move(*node);
    }
  }
  v8::Local<v8::Value> format;
  if (!object->Get(context, v8_text(isolate, "format")).ToLocal(&format)) {
    failed = true;
    return nullptr;
  }
  if (format->IsString()) bound->format = ops::utf8(isolate, format.As<v8::String>());
  return bound;
}

// The property read can run a script getter, which may throw. Once that has happened, undefined is
// returned without touching the object again, so no script runs over a pending exception.
v8::Local<v8::Value> PropReader::raw(std::string_view key) {
  if (failed_) return v8::Undefined(isolate_);
  v8::Local<v8::String> name;
  v8::Local<v8::Value> value;
  if (!script::js_runtime::v8_text(isolate_, key).ToLocal(&name) || !props_->Get(context_, name).ToLocal(&value)) {
    failed_ = true;
    return v8::Undefined(isolate_);
  }
  return value;
}

// Numbers are fixed lengths, and so are strings other than "fill" and "shrink", read as numbers:
// "120" gives fixed 120. Other types give nullopt without counting as a failure.
std::optional<Length> PropReader::length_of(v8::Local<v8::Value> value) {
  if (failed_) return std::nullopt;
  if (value->IsNumber()) return Length::fixed(static_cast<float>(value.As<v8::Number>()->Value()));
  if (!value->IsString()) return std::nullopt;
  const std::string text = ops::utf8(isolate_, value.As<v8::String>());
  if (text == "fill") return Length::fill();
  if (text == "shrink") return Length::shrink();
  // Keeps an exception from the conversion below from staying pending; such a string counts as 0.
  v8::TryCatch quiet(isolate_);
  double n = 0.0;
  if (!value->NumberValue(context_).To(&n)) n = 0.0;
  return Length::fixed(static_cast<float>(n));
}

// Uses JavaScript number conversion, so "12.5" gives 12.5, true gives 1 and null gives 0.
// Undefined becomes NaN and so nullopt, which is how a missing prop stays unset. A conversion that
// throws, as for a symbol, sets failed_.
std::optional<float> PropReader::number_of(v8::Local<v8::Value> value) {
  if (failed_) return std::nullopt;
  double n = 0.0;
  if (!value->NumberValue(context_).To(&n)) {
    failed_ = true;
    return std::nullopt;
  }
  if (!std::isfinite(n)) return std::nullopt;
  return static_cast<float>(n);
}

std::optional<Color> PropReader::color_of(v8::Local<v8::Value> value) {
  if (failed_) return std::nullopt;
  auto text = ops::to_text(isolate_, value, ops::TextRule::Convert);
  if (!text) {
    failed_ = true;
    return std::nullopt;
  }
  return map::color::parse_css_color(*text);
}

std::optional<DynProp<Length>> PropReader::length(std::string_view key) {
  auto value = raw(key);
  // The binding must be tried first: it is an object, which length_of would drop as neither number
  // nor string.
  if (auto b = binding(value)) return DynProp<Length>::of(std::move(b), &length_from_value);
  if (auto v = length_of(value)) return DynProp<Length>::of(*v);
  return std::nullopt;
}

std::optional<DynProp<float>> PropReader::number(std::string_view key) {
  auto value = raw(key);
  if (auto b = binding(value)) return DynProp<float>::of(std::move(b), &f32_from_value);
  if (auto v = number_of(value)) return DynProp<float>::of(*v);
  return std::nullopt;
}

std::optional<DynProp<Color>> PropReader::color(std::string_view key) {
  auto value = raw(key);
  if (auto b = binding(value)) return DynProp<Color>::of(std::move(b), &color_from_value);
  if (auto v = color_of(value)) return DynProp<Color>::of(*v);
  return std::nullopt;
}

// Unlike string(), this converts values that are not strings, so callers must expect text outside
// their set of keywords.
std::optional<std::string> PropReader::keyword(std::string_view key) {
  auto value = raw(key);
  if (failed_) return std::nullopt;
  auto text = ops::to_text(isolate_, value, ops::TextRule::Convert);
  if (!text) failed_ = true;
  return text;
}

std::optional<Length> PropReader::literal_length(std::string_view key) { return length_of(raw(key)); }

// Skips the binding step, so the result is fixed at build time and does not follow a store cell.
std::optional<float> PropReader::literal_number(std::string_view key) { return number_of(raw(key)); }

std::optional<std::string> PropReader::string(std::string_view key) {
  auto value = raw(key);
  if (failed_ || !value->IsString()) return std::nullopt;
  return ops::utf8(isolate_, value.As<v8::String>());
}

// Follows JavaScript truthiness: 0, "", null and undefined are false, while the string "false" and
// any ordinary object, a store binding included, are true. A failed read gives false.
bool PropReader::truthy(std::string_view key) {
  auto value = raw(key);
  return !failed_ && value->BooleanValue(isolate_);
}

// An empty result does not by itself mean a pending exception, since a value that is no function
// gives the same.
v8::MaybeLocal<v8::Function> PropReader::function(std::string_view key) {
  auto value = raw(key);
  if (failed_ || !value->IsFunction()) return {};
  return value.As<v8::Function>();
}

}  // namespace korvel::widgets
