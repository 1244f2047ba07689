#pragma once

// Reads a builder's props object once, key by key, as literals or store
// bindings. A getter or conversion that throws leaves its exception pending
// and makes every later read a no-op, so the builder checks failed() once.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <v8.h>

#include "core/store/store_bindings.h"
#include "core/widgets/element.h"
#include "core/widgets/props.h"

namespace korvel::widgets {

inline constexpr std::string_view kUnknownBindingWarning =
    "korvel widgets: unknown store-binding token id {}; rendering it as absent";

// The binding a value stands for: none when it is no binding token, or one
// whose id the session does not know (logged). Runs script getters; none
// with `failed` set when one threw.
std::shared_ptr<const BoundProp> bound_prop_from_v8(v8::Isolate* isolate, v8::Local<v8::Context> context,
                                                    v8::Local<v8::Value> value, const store::StoreBindings* bindings,
                                                    bool& failed);

class PropReader {
 public:
  PropReader(v8::Isolate* isolate, v8::Local<v8::Object> props, const store::StoreBindings* bindings)
      : isolate_(isolate), context_(isolate->GetCurrentContext()), props_(props), bindings_(bindings) {}

  [[nodiscard]] bool failed() const { return failed_; }

  // The property as the script gave it; undefined after a failure.
  v8::Local<v8::Value> raw(std::string_view key);

  std::optional<DynProp<Length>> length(std::string_view key);
  std::optional<DynProp<float>> number(std::string_view key);
  std::optional<DynProp<Color>> color(std::string_view key);
  // The value's string conversion; none for a failure.
  std::optional<std::string> keyword(std::string_view key);
  std::optional<Length> literal_length(std::string_view key);
  std::optional<float> literal_number(std::string_view key);
  // Strings only, unconverted.
  std::optional<std::string> string(std::string_view key);
  bool truthy(std::string_view key);
  v8::MaybeLocal<v8::Function> function(std::string_view key);

  std::shared_ptr<const BoundProp> binding(v8::Local<v8::Value> value) {
    if (failed_) return nullptr;
    return bound_prop_from_v8(isolate_, context_, value, bindings_, failed_);
  }
  std::optional<Length> length_of(v8::Local<v8::Value> value);
  std::optional<float> number_of(v8::Local<v8::Value> value);
  std::optional<Color> color_of(v8::Local<v8::Value> value);

 private:
  v8::Isolate* isolate_;
  v8::Local<v8::Context> context_;
  v8::Local<v8::Object> props_;
  const store::StoreBindings* bindings_;
  bool failed_ = false;
};

}  // namespace korvel::widgets
