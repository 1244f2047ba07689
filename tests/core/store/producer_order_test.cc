/*
 * Sorts a mixed list of producer keys in place and compares their text forms with the expected
 * listing, then does the same with an empty list.
 */
#include "core/store/producer_order.h"

#include <gtest/gtest.h>

namespace korvel::store {
namespace {

// Comparing texts instead of keys lets a failed check print readable names.
std::vector<std::string> texts(const std::vector<ProducerKey>& keys) {
  std::vector<std::string> out;
  for (const auto& k : keys) out.push_back(k.text());
  return out;
}

TEST(ProducerOrderTest, ListsGmcpThenPackagesThenMsdpThenUser) {
  // Packages go by owner first, so both zed and ann are needed, then by name.
  std::vector<ProducerKey> keys = {
      ProducerKey::user(),
      ProducerKey::msdp(),
      ProducerKey::package("zed", "a"),
      ProducerKey::package("ann", "kit"),
      ProducerKey::gmcp(),
      ProducerKey::package("ann", "ki"),  // a prefix sorts first
      ProducerKey::package("ann", "kit2"),
  };
  sort_producers_for_listing(keys);
  EXPECT_EQ(texts(keys), (std::vector<std::string>{"gmcp", "korvel://ann/ki", "korvel://ann/kit",
                                                   "korvel://ann/kit2", "korvel://zed/a", "msdp", "user"}));

  std::vector<ProducerKey> none;
  sort_producers_for_listing(none);
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace korvel::store
