#pragma once

// A std::variant whose copies, moves and destruction are compiled once, in
// one file, instead of in every file that passes one around. For the large
// message variants of the windows (dozens of alternatives, several of them
// variants again): instantiated inline, their special members cost each
// file that moves a message more time and memory than its own code.
//
//   // message.h
//   struct Message : std::variant<Open, Close, ...> {
//     KORVEL_VARIANT_MEMBERS_OUT_OF_LINE(Message);
//   };
//   // message.cc
//   KORVEL_DEFINE_VARIANT_MEMBERS(Message)
//
// The struct converts from each alternative as its variant does, and
// std::visit, std::get, std::get_if and std::holds_alternative take it as
// they take the variant. `VariantOf<T>` names the variant itself (for
// std::variant_size and std::variant_alternative).

#include <type_traits>
#include <utility>
#include <variant>

namespace korvel {

namespace detail {
template <class... Alts>
std::variant<Alts...> variant_of(const std::variant<Alts...>&);
}  // namespace detail

// The std::variant a type is or derives from.
template <class T>
using VariantOf = decltype(detail::variant_of(std::declval<const T&>()));

}  // namespace korvel

// Inside the struct: the variant's constructors and assignments, with the
// special members declared here and defined by KORVEL_DEFINE_VARIANT_MEMBERS.
#define KORVEL_VARIANT_MEMBERS_OUT_OF_LINE(Name) \
  using variant::variant;                        \
  using variant::operator=;                      \
  Name();                                        \
  Name(const Name&);                             \
  Name(Name&&) noexcept;                         \
  Name& operator=(const Name&);                  \
  Name& operator=(Name&&) noexcept;              \
  ~Name()

// In the one source file that compiles them (inside the struct's namespace).
// The copy assignment is a copy and a move: the variant's own would compile
// every pairing of alternatives again, which takes longer than all the rest.
#define KORVEL_DEFINE_VARIANT_MEMBERS(Name)                                        \
  Name::Name() = default;                                                          \
  Name::Name(const Name&) = default;                                               \
  Name::Name(Name&&) noexcept = default;                                           \
  Name& Name::operator=(const Name& other) { return *this = Name(other); }         \
  Name& Name::operator=(Name&&) noexcept = default;                                \
  Name::~Name() = default;
