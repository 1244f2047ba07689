#pragma once

// The parameter tags of the widget operations (op_table.h): props objects,
// elements and element lists, each refused with the TypeError scripts see.

#include <optional>
#include <string_view>

#include <v8.h>

#include "core/widgets/host_objects.h"
#include "script/js_runtime/v8_text.h"

namespace korvel::widgets {

inline constexpr std::string_view kExpectedObject = "expected Object";
inline constexpr std::string_view kExpectedElement = "expected Element";
inline constexpr std::string_view kExpectedElementList = "expected ElementList";

struct ObjectArg {
  using type = v8::Local<v8::Object>;
  static std::optional<type> convert(v8::Isolate* isolate, v8::Local<v8::Value> v) {
    if (!v->IsObject()) {
      script::js_runtime::throw_type_error(isolate, kExpectedObject);
      return std::nullopt;
    }
    return v.As<v8::Object>();
  }
};

// A copy of the element: both parts shared.
struct ElementArg {
  using type = Element;
  static std::optional<type> convert(v8::Isolate* isolate, v8::Local<v8::Value> v) {
    auto* state = widgets_isolate(isolate);
    auto* box = state != nullptr ? state->element_of(isolate, v) : nullptr;
    if (box == nullptr) {
      script::js_runtime::throw_type_error(isolate, kExpectedElement);
      return std::nullopt;
    }
    return box->element;
  }
};

struct ElementListArg {
  using type = ElementListBox*;
  static std::optional<type> convert(v8::Isolate* isolate, v8::Local<v8::Value> v) {
    auto* state = widgets_isolate(isolate);
    auto* box = state != nullptr ? state->list_of(isolate, v) : nullptr;
    if (box == nullptr) {
      script::js_runtime::throw_type_error(isolate, kExpectedElementList);
      return std::nullopt;
    }
    return box;
  }
};

}  // namespace korvel::widgets
