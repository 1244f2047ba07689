#pragma once

// The background pass that brings a mapper's snapshot in line with storage:
// it lists every area the storage sees (one SyncRow each), compares the rows
// with the last pass's and with the loaded areas, drops what is gone,
// purges what the viewer's access changed for, and fetches what is new or
// changed, and what may link to either. One pass when it starts and one per
// wake-up; it publishes its progress as the mapper's SyncStatus.
//
// An area with writes still queued is not fetched over: the engine checks
// after the fetch as well (also for writes that began and ended during the
// fetch), and asks to be woken once the writes drain.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "cloud/mapper/mapper_inner.h"

namespace korvel::mapper::sync_engine {

// Holds the mapper weakly: the task ends at its first wake-up after the
// mapper went (and the mapper wakes it as it goes).
void spawn(const boost::asio::any_io_executor& executor, const std::shared_ptr<Inner>& mapper);

struct ResolvedRows {
  backends::SyncRows rows;
  // Made up from the area list because the listing was refused.
  bool limited = false;
};

[[nodiscard]] boost::asio::awaitable<CloudResult<ResolvedRows>> resolve_rows(MapperBackend& backend);
[[nodiscard]] boost::asio::awaitable<CloudResult<backends::SyncRows>> synthesize_rows(MapperBackend& backend);

enum class Refetch : std::uint8_t {
  // Fetched: rebuilt, or equal to the loaded copy.
  Current,
  Failed,
  // Fetched while writes of the area were queued or made; not published.
  Deferred,
};
// Fetches `area`, listed at `rev`, as `fetches` allows; Failed when the
// pass left it for a later one. Unless `purged`, a copy the snapshot holds
// at `rev` is current without a fetch when a load ran meanwhile or
// `trust_held` (the credential is the one the copy was read with).
[[nodiscard]] boost::asio::awaitable<Refetch> refetch_area(Inner& mapper, AreaId area, std::int64_t rev,
                                                          FetchPass& fetches, bool purged, bool trust_held);

std::uint64_t pending_writes(const PendingWrites& pending, const AreaId& area);
void record_failure(Inner& mapper, const CloudError& error);
void set_status(Inner& mapper, SyncState state, std::optional<std::string> message);

class Engine {
 public:
  boost::asio::awaitable<void> tick(Inner& mapper);

 private:
  using Rows = std::unordered_map<AreaId, map::SyncRow>;
  // With `trust_loaded` (no change of credential), an area the snapshot
  // holds at the listed revision and access is current and is not read
  // again: the first pass after the load would otherwise read every area a
  // second time.
  boost::asio::awaitable<void> reconcile(Inner& mapper, backends::SyncRows rows,
                                         const std::unordered_set<AreaId>& loaded, bool trust_loaded);
  // Fetches the loaded areas that may link to a new, changed or gone area.
  boost::asio::awaitable<std::unordered_set<AreaId>> refetch_linked(Inner& mapper, const Rows& rows,
                                                                    const std::vector<AreaId>& gone,
                                                                    const std::unordered_set<AreaId>& skip,
                                                                    FetchPass& fetches);

  std::optional<std::uint64_t> last_auth_generation_;
  Rows last_rows_;
};

}  // namespace korvel::mapper::sync_engine
