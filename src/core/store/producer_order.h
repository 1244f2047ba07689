#pragma once

#include <vector>

#include "core/store/producer_key.h"

namespace korvel::store {

// Puts producers in the order in which they are processed and reported: by
// display text ("gmcp", "korvel://owner/name", "msdp", "user"), compared
// byte for byte; producers with equal text keep their order.
void sort_producers_for_listing(std::vector<ProducerKey>& producers);

}  // namespace korvel::store
