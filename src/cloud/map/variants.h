#pragma once

// Names of the map's enumerations. A variant's name is its JSON form and its
// display text alike, spelled exactly (no aliases, no case folding).

#include <cstddef>
#include <optional>
#include <string_view>

namespace korvel::map {

// Specialised beside each enumeration: `names`, in declaration order.
template <class E>
struct Variants;

template <class E>
constexpr std::string_view variant_name(E value) {
  return Variants<E>::names[static_cast<std::size_t>(value)];
}

template <class E>
constexpr std::optional<E> variant_named(std::string_view name) {
  for (std::size_t i = 0; i < Variants<E>::names.size(); ++i) {
    if (Variants<E>::names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace korvel::map
