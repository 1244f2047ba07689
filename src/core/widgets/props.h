#pragma once

// The values of widget props: lengths, numbers and colours, each either a
// literal read once when the element is built or a live store binding that
// is read again whenever the element is drawn. Nothing here touches V8 or
// the interface: the builders fill these in, the views read them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/map/color/css_color.h"
#include "core/store/store_bindings.h"
#include "core/store/store_node.h"

namespace korvel::widgets {

using Color = map::color::Rgba;

struct Length {
  enum class Kind : std::uint8_t { Fill, Shrink, Fixed };
  Kind kind = Kind::Shrink;
  float px = 0.0F;  // Fixed only

  static Length fill() { return {Kind::Fill, 0.0F}; }
  static Length shrink() { return {Kind::Shrink, 0.0F}; }
  static Length fixed(float px) { return {Kind::Fixed, px}; }
  [[nodiscard]] bool fills() const { return kind == Kind::Fill; }
  friend bool operator==(const Length& a, const Length& b) {
    return a.kind == b.kind && (a.kind != Kind::Fixed || a.px == b.px || (a.px != a.px && b.px != b.px));
  }
};

// A prop bound to one store path: its cell, and what the script gave to
// show while the value is missing or does not fit.
struct BoundProp {
  std::shared_ptr<store::StoreBindingCell> cell;
  std::optional<store::Node> fallback;
  std::optional<std::string> format;

  // The current value as text (null as nothing, strings bare, the rest as
  // compact JSON), put into the format's first "{}" when there is a format.
  [[nodiscard]] std::string display_text() const;
};

// Store values to prop values; none when the value does not convert.
[[nodiscard]] std::optional<Length> length_from_value(const store::Node& node);
[[nodiscard]] std::optional<float> f32_from_value(const store::Node& node);
[[nodiscard]] std::optional<Color> color_from_value(const store::Node& node);

template <class T>
using Converter = std::optional<T> (*)(const store::Node&);

// One bindable prop that was given: a literal, or a binding with the
// converter of its type. An absent prop has no DynProp at all.
template <class T>
struct DynProp {
  std::optional<T> literal;
  std::shared_ptr<const BoundProp> bound;
  Converter<T> convert = nullptr;

  static DynProp of(T value) { return {std::move(value), nullptr, nullptr}; }
  static DynProp of(std::shared_ptr<const BoundProp> bound, Converter<T> convert) {
    return {std::nullopt, std::move(bound), convert};
  }
  [[nodiscard]] bool is_bound() const { return bound != nullptr; }

  // The value to draw now: the literal; or the bound value, else its
  // fallback, converted; none leaves the widget's own default.
  [[nodiscard]] std::optional<T> get() const {
    if (!bound) return literal;
    if (auto node = bound->cell->load()) {
      if (auto v = convert(*node)) return v;
    }
    if (bound->fallback) return convert(*bound->fallback);
    return std::nullopt;
  }
};

// Resolves an optional prop: none when absent or when it yields nothing.
template <class T>
[[nodiscard]] std::optional<T> resolve(const std::optional<DynProp<T>>& prop) {
  return prop ? prop->get() : std::nullopt;
}

}  // namespace korvel::widgets
