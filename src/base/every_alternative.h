#pragma once

// A compile-time check over a std::variant's alternatives. Its use is the
// rule that every message or action has a handler: a `static_assert` on
// `kEveryAlternative<HasHandler, Variant>` next to the dispatch makes a new
// alternative without one fail to compile there, with the assert's words.

#include <type_traits>
#include <variant>

namespace korvel {

namespace detail {
template <template <class> class Trait, class... Alts>
constexpr bool every_alternative(const std::variant<Alts...>*) {
  return (Trait<Alts>::value && ...);
}
template <template <class> class Trait>
constexpr bool every_alternative(const void*) {
  return false;
}
}  // namespace detail

// `Trait<Alt>::value` for each alternative `Alt` of a variant (or of a type
// derived from one); false for anything else.
template <template <class> class Trait, class Variant>
inline constexpr bool kEveryAlternative = detail::every_alternative<Trait>(static_cast<const Variant*>(nullptr));

}  // namespace korvel
