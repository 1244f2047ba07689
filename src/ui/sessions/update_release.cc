#include "ui/sessions/update_release.h"

#include <atomic>
#include <future>
#include <memory>
#include <utility>
#include <vector>

#include <pthread.h>

#include <boost/asio/post.hpp>

#include "base/sync/io_thread.h"

namespace korvel::ui::sessions {
namespace {

// Sends waiting at once, at most; past that the release thread is behind.
constexpr int kMostWaiting = 4;

// Everything here is on the interface thread but the posted drops.
struct Release {
  std::vector<session::UpdateBatch> gathered;
  std::size_t updates = 0;
  std::shared_ptr<std::atomic<int>> waiting = std::make_shared<std::atomic<int>>(0);
  // Made at the first send; joined at exit, after the last drop.
  std::unique_ptr<sync::IoThread> thread;

  void send() {
    if (gathered.empty()) return;
    std::vector<session::UpdateBatch> batches = std::exchange(gathered, {});
    updates = 0;
    if (waiting->load(std::memory_order_relaxed) >= kMostWaiting) return;  // dropped here, as they go
    if (!thread) thread = std::make_unique<sync::IoThread>([] { pthread_setname_np(pthread_self(), "korvel-release"); });
    waiting->fetch_add(1, std::memory_order_relaxed);
    boost::asio::post(thread->executor(), [batches = std::move(batches), waiting = waiting]() mutable {
      batches.clear();
      waiting->fetch_sub(1, std::memory_order_relaxed);
    });
  }
};

Release& release() {
  static Release r;
  return r;
}

}  // namespace

void release_updates(session::UpdateBatch batch) {
  if (!batch) return;
  Release& r = release();
  r.updates += batch->size();
  r.gathered.push_back(std::move(batch));
  if (r.updates >= kReleaseUpdates) r.send();
}

void flush_released_updates() {
  Release& r = release();
  r.send();
  if (!r.thread) return;
  std::promise<void> done;
  boost::asio::post(r.thread->executor(), [&done] { done.set_value(); });
  done.get_future().wait();
}

}  // namespace korvel::ui::sessions
