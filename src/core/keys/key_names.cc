/*
 * Turns named keys and key codes into their names and back, with both directions built from the
 * same macro lists. The name arrays stand in enumerator order, so a cast enumerator indexes them
 * directly. For the way back, copies sorted at compile time pair each name with its original
 * index, and a binary search over them yields the number that is cast to the enumerator.
 */
#include "core/keys/key_names.h"

#include <algorithm>
#include <array>
#include <utility>

namespace korvel::keys {
namespace {

#define KORVEL_COUNT(name) +1
// Each list entry expands to +1, so the sum is the entry count. A constant larger than its list
// would otherwise leave empty names at the end of the array.
static_assert(0 KORVEL_NAMED_KEYS(KORVEL_COUNT) == kNamedKeyCount);
static_assert(0 KORVEL_KEY_CODES(KORVEL_COUNT) == kKeyCodeCount);
#undef KORVEL_COUNT

constexpr std::array<std::string_view, kNamedKeyCount> kNamedKeyNames = {
#define KORVEL_NAME(name) #name,
    KORVEL_NAMED_KEYS(KORVEL_NAME)
#undef KORVEL_NAME
};

constexpr std::array<std::string_view, kKeyCodeCount> kKeyCodeNames = {
#define KORVEL_NAME(name) #name,
    KORVEL_KEY_CODES(KORVEL_NAME)
#undef KORVEL_NAME
};

// Names sorted for lookup, each with its enumerator's index.
template <std::size_t N>
constexpr std::array<std::pair<std::string_view, std::size_t>, N> sorted_index(
    const std::array<std::string_view, N>& names) {
  std::array<std::pair<std::string_view, std::size_t>, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = {names[i], i};
  // Pairs compare by name first, which is the order the binary search in `lookup` depends on.
  std::sort(out.begin(), out.end());
  return out;
}

constexpr auto kNamedKeyIndex = sorted_index(kNamedKeyNames);
constexpr auto kKeyCodeIndex = sorted_index(kKeyCodeNames);

template <std::size_t N>
std::optional<std::size_t> lookup(const std::array<std::pair<std::string_view, std::size_t>, N>& index,
                                  std::string_view name) {
  const auto it = std::lower_bound(index.begin(), index.end(), name,
                                   [](const auto& entry, std::string_view n) { return entry.first < n; });
  // An absent name lands on its next greater neighbour or on the end, so equality is checked too;
  // case matters.
  if (it == index.end() || it->first != name) return std::nullopt;
  return it->second;
}

}  // namespace

// `at` throws std::out_of_range for a value beyond the list.
std::string_view named_key_name(NamedKey key) { return kNamedKeyNames.at(static_cast<std::size_t>(key)); }

std::string_view key_code_name(KeyCode code) { return kKeyCodeNames.at(static_cast<std::size_t>(code)); }

std::optional<NamedKey> find_named_key(std::string_view name) {
  if (auto i = lookup(kNamedKeyIndex, name)) return static_cast<NamedKey>(*i);
  return std::nullopt;
}

std::optional<KeyCode> find_key_code(std::string_view name) {
  if (auto i = lookup(kKeyCodeIndex, name)) return static_cast<KeyCode>(*i);
  return std::nullopt;
}

}  // namespace korvel::keys
