#pragma once

// A compile-time check over a std::variant's alternatives. Its use is the
// rule that every message or action has a handler: a `static_assert` on
// `kEveryAlternative<HasHandler, Variant>` next to the dispatch makes a new
// alternative without one fail to compile there, with the assert's words.

#include <type_traits>
#include <variant>

namespace korvel {

// `Trait<Alt>::value` for each alternative `Alt`; false for a non-variant.
template <template <class> class Trait, class Variant>
inline constexpr bool kEveryAlternative = false;
template <template <class> class Trait, class... Alts>
inline constexpr bool kEveryAlternative<Trait, std::variant<Alts...>> = (Trait<Alts>::value && ...);

}  // namespace korvel
