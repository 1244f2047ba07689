#pragma once

// An isolate's interop identity table: the places in the session store that
// its handles address, each interned once as a 32-bit id, so that a per-call
// op takes the id and parses nothing but its own subpath. Ids index the
// table; an id is never reused while the isolate lives, and an engine
// rebuild drops the table with the script objects that hold its ids.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/ops/op_error.h"
#include "core/session/isolate_id.h"
#include "core/store/producer_key.h"
#include "core/store/session_store.h"

namespace korvel::ops {

// Roots and events together; past it a handle name or path is being minted
// without bound.
inline constexpr std::size_t kInteropTableLimit = 16'384;
// Ids with this bit set name events.
inline constexpr std::uint32_t kEventIdBit = 0x8000'0000u;

inline constexpr std::string_view kUnknownProducerFormat =
    "korvel: unknown store producer {} (expected \"user\", \"gmcp\", or \"korvel://owner/name\")";

// One addressable place in the session store.
struct InteropRoot {
  store::StorePath path;
  store::ProducerKey producer = store::ProducerKey::user();
  // Present on creator seats and producer roots: the writer. A root without
  // one is read-only.
  std::optional<session::Origin> origin;
  // Whether this isolate holds the producer's home instance.
  bool home = false;
  session::SharedText producer_text;
  bool previous = false;
};
using SharedRoot = std::shared_ptr<const InteropRoot>;

// One event a creator emits, settled when its id is interned so an emit
// neither folds nor stamps.
struct InteropEvent {
  // "producer#name", the name as passed; and its fold, the subscription key.
  std::string stamp;
  std::string canonical;
  store::ProducerKey producer = store::ProducerKey::user();
  session::SharedText producer_text;
  std::string name;
  std::string folded_name;
  bool home = false;
};
using SharedEvent = std::shared_ptr<const InteropEvent>;

class InteropIdentities {
 public:
  // Parses a creator descriptor and interns its seat; `homes` says where
  // each package's home runs. A package isolate may name only its own
  // package, or a module of it: anything else would let it act as the user
  // or as another package.
  [[nodiscard]] OpResult<std::uint32_t> resolve_creator(std::string_view descriptor, const store::Homes& homes,
                                                        const session::IsolateId& isolate);
  [[nodiscard]] OpResult<std::uint32_t> resolve_producer_root(std::uint32_t creator, std::string_view path);
  [[nodiscard]] OpResult<std::uint32_t> resolve_consumer_root(std::string_view producer, std::string_view path);
  [[nodiscard]] OpResult<std::uint32_t> resolve_previous_root(std::uint32_t base);
  // The event a creator emits under `name`, as passed.
  [[nodiscard]] OpResult<std::uint32_t> resolve_event(std::uint32_t creator, std::string_view name);

  // The root an id names; the error is the op's message.
  [[nodiscard]] OpResult<const InteropRoot*> root(std::uint32_t id) const;
  // The same for a root that has a writer.
  [[nodiscard]] OpResult<const InteropRoot*> creator_root(std::uint32_t id) const;

  [[nodiscard]] OpResult<const InteropEvent*> event(std::uint32_t id) const;

  std::size_t size() const { return roots_.size() + events_.size(); }

 private:
  struct CreatorSeat {
    session::Origin origin;
    friend bool operator==(const CreatorSeat&, const CreatorSeat&) = default;
  };
  struct ProducerRoot {
    std::uint32_t creator;
    store::StorePath path;
    friend bool operator==(const ProducerRoot&, const ProducerRoot&) = default;
  };
  struct ConsumerRoot {
    store::ProducerKey producer;
    store::StorePath path;
    friend bool operator==(const ConsumerRoot&, const ConsumerRoot&) = default;
  };
  struct PreviousView {
    std::uint32_t base;
    friend bool operator==(const PreviousView&, const PreviousView&) = default;
  };
  using RootIdentity = std::variant<CreatorSeat, ProducerRoot, ConsumerRoot, PreviousView>;
  struct IdentityHash {
    std::size_t operator()(const RootIdentity& key) const;
  };

  [[nodiscard]] OpResult<std::uint32_t> intern(RootIdentity key, InteropRoot root);

  std::vector<SharedRoot> roots_;
  std::unordered_map<RootIdentity, std::uint32_t, IdentityHash> root_ids_;
  std::vector<SharedEvent> events_;
  // (creator id, name as passed) -> event id.
  std::map<std::pair<std::uint32_t, std::string>, std::uint32_t> event_ids_;
};

// "korvel: " and a store path error (whose text says "invalid store path").
OpError path_error(const Error& error);

}  // namespace korvel::ops
