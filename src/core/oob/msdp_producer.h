#pragma once

// The session runtime's half of MSDP: each received payload is decoded into
// variables, each stored as one key under the store's `msdp` producer and
// sampled into the runtime catalogue. Runtime thread only.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/store/runtime_catalogue.h"
#include "core/store/session_store.h"
#include "core/store/store_node.h"

namespace korvel::oob {

struct MsdpVariable {
  std::string name;
  store::Node value;
  // A table held one key in two ASCII cases (the store keeps one).
  bool collided = false;
};

// The top level of one MSDP payload, in payload order, decoded straight into
// the store's nodes. Scalars are strings; a variable without VAL is null,
// with several an array.
std::vector<MsdpVariable> decode_msdp_variables(std::string_view payload);

class MsdpProducer {
 public:
  bool enabled() const { return enabled_; }

  // MSDP came up: flag on, the msdp tree reset to {}.
  void on_enabled(store::SessionStore& store);
  // MSDP went down: returns whether the flag was set.
  bool on_disabled() { return std::exchange(enabled_, false); }

  std::vector<std::string> ingest(store::SessionStore& store, store::RuntimeCatalogue& catalogue,
                                  std::string_view payload);

 private:
  bool enabled_ = false;
  bool budget_warned_ = false;
};

}  // namespace korvel::oob
