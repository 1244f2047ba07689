#pragma once

// How the area fetches of one listing go out. The first load and every sync
// pass fetch the areas their listing names, one at a time; a listing of
// thousands of areas that the service then fails to send must not turn into
// thousands of requests a second, each fetched twice (by the load and by the
// sync pass beside it) and each with its own warning. So:
// - FetchLedger (one per mapper) knows which areas are being fetched and
//   which failed lately at which revision: an area is fetched by one of them
//   at a time, and one that failed is not asked for again at the same
//   revision until kRetryFailedAfter has passed;
// - FetchPass (one per listing) waits longer after each failure in a row,
//   stops fetching for the pass after kMaxFailuresPerPass failures (the rest
//   wait for a later pass), and writes the first few failures to the log and
//   counts the rest in one line.
// The load runs on the session's runtime thread and the sync passes on the
// mapper's, so the ledger takes a lock; a pass belongs to one coroutine.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "cloud/api/cloud_error.h"
#include "cloud/map/map_ids.h"

namespace spdlog {
class logger;
}

namespace korvel::mapper {

inline constexpr std::chrono::seconds kRetryFailedAfter{60};
inline constexpr std::size_t kMaxFailuresPerPass = 8;
inline constexpr std::size_t kFailuresLoggedPerPass = 3;

class FetchLedger {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Claim : std::uint8_t { Go, InFlight, FailedLately };

  // Go marks the area in flight until done().
  Claim claim(const map::AreaId& area, std::int64_t rev, Clock::time_point now);
  void done(const map::AreaId& area, std::int64_t rev, bool fetched, Clock::time_point now);

  // The first load publishes what it read only once it has read everything,
  // all in one snapshot. A sync pass beside it waits for that instead of
  // reading the same areas and publishing them one snapshot each (each of
  // which costs what the atlas holds): it then finds them current.
  void begin_load();
  // After the load published what it read.
  void end_load();
  // Returns once no load runs: true when one ran and it waited. From one
  // coroutine at a time per executor, like the passes.
  [[nodiscard]] boost::asio::awaitable<bool> load_ended();

 private:
  struct Entry {
    std::int64_t rev = 0;
    bool in_flight = false;
    Clock::time_point failed_at{};
  };
  std::mutex mutex_;
  std::unordered_map<map::AreaId, Entry> entries_;
  std::size_t loads_ = 0;
  // What wakes each pass parked until the last load ends.
  std::vector<std::function<void()>> load_waiters_;
};

class FetchPass {
 public:
  // `failure` formats one failure from the area id and the error text; the
  // log line that counts the rest names `what` ("area loads", "sync fetches").
  FetchPass(FetchLedger& ledger, std::shared_ptr<spdlog::logger> log, std::string_view failure,
            std::string_view what);
  ~FetchPass();
  FetchPass(const FetchPass&) = delete;
  FetchPass& operator=(const FetchPass&) = delete;

  // Whether to fetch `area` now, after waiting as the pass's failures in a
  // row ask. When false the area is left for a later pass.
  [[nodiscard]] boost::asio::awaitable<bool> begin(const map::AreaId& area, std::int64_t rev);
  // After a begin() that gave true; `error` is null for a fetch that worked.
  void end(const map::AreaId& area, std::int64_t rev, const cloud::api::CloudError* error);

  [[nodiscard]] std::size_t failures() const { return failures_; }
  [[nodiscard]] std::size_t left() const { return left_; }

 private:
  FetchLedger& ledger_;
  std::shared_ptr<spdlog::logger> log_;
  std::string_view failure_;
  std::string_view what_;
  std::size_t failures_ = 0;
  std::size_t in_a_row_ = 0;
  std::size_t left_ = 0;
  // Of left_, those the failure cap stopped.
  std::size_t stopped_ = 0;
};

}  // namespace korvel::mapper
