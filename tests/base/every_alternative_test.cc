/*
 * Pins kEveryAlternative as true only when the predicate holds for each alternative of a variant,
 * wherever the failing one stands, and as false for a type that is no variant.
 */
#include "base/every_alternative.h"

#include <string>
#include <type_traits>
#include <variant>

namespace korvel {
namespace {

// Checked when this file compiles.
template <class T>
struct IsIntegral : std::is_integral<T> {};

static_assert(kEveryAlternative<IsIntegral, std::variant<int, char, long>>);
static_assert(!kEveryAlternative<IsIntegral, std::variant<int, std::string, char>>, "one alternative fails");
static_assert(!kEveryAlternative<IsIntegral, std::variant<std::string, int>>, "the first one fails");
static_assert(!kEveryAlternative<IsIntegral, int>, "not a variant");

}  // namespace
}  // namespace korvel
