/*
 * Sorts producer keys by pairing each with its text, sorting the pairs stably and moving the keys
 * back into the caller's vector.
 */
#include "core/store/producer_order.h"

#include <algorithm>
#include <string>
#include <utility>

namespace korvel::store {

void sort_producers_for_listing(std::vector<ProducerKey>& producers) {
  // Texts are computed once, not at every comparison.
  std::vector<std::pair<std::string, ProducerKey>> keyed;
  keyed.reserve(producers.size());
  for (auto& p : producers) keyed.emplace_back(p.text(), std::move(p));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // What remains here are moved-from keys, so they are dropped.
  producers.clear();
  for (auto& [_, p] : keyed) producers.push_back(std::move(p));
}

}  // namespace korvel::store
