#pragma once

// The session runtime's half of MSDP: each received payload is decoded into
// variables, each stored as one key under the store's `msdp` producer and
// sampled into the runtime catalogue. Runtime thread only.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/json_strict.h"
#include "core/store/runtime_catalogue.h"
#include "core/store/session_store.h"

namespace korvel::oob {

// The top level of one MSDP payload: (name, value) pairs in payload order.
// Scalars are strings; a variable without VAL is null, with several an array.
std::vector<std::pair<std::string, Json>> decode_msdp_variables(std::string_view payload);

class MsdpProducer {
 public:
  bool enabled() const { return enabled_; }

  // MSDP came up: flag on, the msdp tree reset to {}.
  void on_enabled(store::SessionStore& store);
  // MSDP went down: returns whether the flag was set.
  bool on_disabled() { return std::exchange(enabled_, false); }

  std::vector<std::string> ingest(store::SessionStore& store, runtime::RuntimeCatalogue& catalogue,
                                  std::string_view payload);

 private:
  bool enabled_ = false;
  bool budget_warned_ = false;
};

}  // namespace korvel::oob
