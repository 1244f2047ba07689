/*
 * Paces area fetches so that passes sharing a ledger do not fetch one area twice at once or keep
 * asking after failures. A pass calls begin() before a fetch and end() after it; these claim and
 * settle the area's entry in the ledger, whose state is guarded by a mutex. The ledger also counts
 * running loads, and load_ended() suspends a coroutine until none is left.
 */
#include "cloud/mapper/listing_fetches.h"

#include <algorithm>

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace korvel::mapper {

namespace {

// The wait before the next fetch after `in_a_row` failures: 5 ms, doubling,
// at most half a second, so a pass that meets nothing but failures stops
// after some 0.6 s and eight requests.
std::chrono::milliseconds backoff(std::size_t in_a_row) {
  if (in_a_row == 0) return std::chrono::milliseconds(0);
  // The seventh failure gives 5 << 6 = 320 ms, the eighth 640, cut to 500. Capping the shift keeps
  // longer runs from overflowing.
  const std::size_t shift = std::min<std::size_t>(in_a_row - 1, 7);
  return std::min(std::chrono::milliseconds(5 << shift), std::chrono::milliseconds(500));
}

}  // namespace

FetchLedger::Claim FetchLedger::claim(const map::AreaId& area, std::int64_t rev, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto [it, fresh] = entries_.try_emplace(area);
  Entry& e = it->second;
  if (!fresh) {
    if (e.in_flight) return Claim::InFlight;
    // Only the same revision is held back; a different one may be tried at once.
    if (e.rev == rev && now - e.failed_at < kRetryFailedAfter) return Claim::FailedLately;
  }
  e = Entry{rev, true, {}};
  return Claim::Go;
}

// Success forgets the area, while a failure keeps its revision and time for claim() to judge by.
void FetchLedger::done(const map::AreaId& area, std::int64_t rev, bool fetched, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (fetched) {
    entries_.erase(area);
    return;
  }
  entries_.insert_or_assign(area, Entry{rev, false, now});
}

void FetchLedger::begin_load() {
  std::lock_guard lock(mutex_);
  ++loads_;
}

void FetchLedger::end_load() {
  std::vector<std::function<void()>> waiters;
  {
    std::lock_guard lock(mutex_);
    // Loads may overlap, and only the last to end wakes the waiters.
    if (--loads_ > 0) return;
    waiters.swap(load_waiters_);
  }
  // Called after the lock is released, so no callback runs under the mutex.
  for (const auto& wake : waiters) wake();
}

// Returns whether it had to wait. The count is checked again after each wake, since another load
// may have begun meanwhile.
boost::asio::awaitable<bool> FetchLedger::load_ended() {
  bool waited = false;
  for (;;) {
    auto timer = std::make_shared<boost::asio::steady_timer>(co_await boost::asio::this_coro::executor,
                                                             boost::asio::steady_timer::time_point::max());
    {
      std::lock_guard lock(mutex_);
      if (loads_ == 0) co_return waited;
      // Run on the waiter's own executor, where it parked before this
      // could run.
      load_waiters_.emplace_back([timer] { boost::asio::post(timer->get_executor(), [timer] { timer->cancel(); }); });
    }
    waited = true;
    boost::system::error_code ec;
    // Cancelling the timer is the wake-up, so its error is caught in ec instead of thrown.
    co_await timer->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  }
}

FetchPass::FetchPass(FetchLedger& ledger, std::shared_ptr<spdlog::logger> log, std::string_view failure,
                     std::string_view what)
    : ledger_(ledger), log_(std::move(log)), failure_(failure), what_(what) {}

FetchPass::~FetchPass() {
  if (failures_ <= kFailuresLoggedPerPass && stopped_ == 0) return;
  log_->warn("{} more {} failed; {} areas were left for a later pass",
             failures_ > kFailuresLoggedPerPass ? failures_ - kFailuresLoggedPerPass : 0, what_, stopped_);
}

// After true, the caller must call end() with the same area and revision, or the entry stays in
// flight and other passes poll for it endlessly.
boost::asio::awaitable<bool> FetchPass::begin(const map::AreaId& area, std::int64_t rev) {
  if (failures_ >= kMaxFailuresPerPass) {
    ++left_;
    ++stopped_;
    co_return false;
  }
  if (const auto wait = backoff(in_a_row_); wait.count() > 0) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, wait);
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
  for (;;) {
    switch (ledger_.claim(area, rev, FetchLedger::Clock::now())) {
      case FetchLedger::Claim::Go: co_return true;
      case FetchLedger::Claim::FailedLately: ++left_; co_return false;
      case FetchLedger::Claim::InFlight: break;
    }
    // The other fetch of it ends soon; after it the cached copy answers, or
    // its failure stands for this pass too.
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(2));
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
}

void FetchPass::end(const map::AreaId& area, std::int64_t rev, const cloud::api::CloudError* error) {
  ledger_.done(area, rev, error == nullptr, FetchLedger::Clock::now());
  if (error == nullptr) {
    // Only the delay starts over; failures_ still counts towards the pass's limit.
    in_a_row_ = 0;
    return;
  }
  ++failures_;
  ++in_a_row_;
  if (failures_ <= kFailuresLoggedPerPass) {
    log_->warn(fmt::runtime(failure_), area.to_string(), error->display());
  }
}

}  // namespace korvel::mapper
