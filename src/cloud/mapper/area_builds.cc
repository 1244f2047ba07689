#include "cloud/mapper/area_builds.h"

#include <malloc.h>

#include <algorithm>
#include <utility>

#include "cloud/mapper/atlas_cell.h"

namespace korvel::mapper {

namespace {

// Leaves most of the machine to the session and the rest of the client.
std::size_t most_helpers() {
  return std::min<std::size_t>(3, std::max(1U, std::thread::hardware_concurrency() / 2) - 1);
}

// What a document's rooms leave behind once built, as the allocator keeps
// it: the documents were made on the reading threads, whose arenas the
// caches built here do not reuse, so a large map would hold both at its
// peak. Every this many rooms the free pages go back.
constexpr std::size_t kRoomsPerTrim = 16'384;

}  // namespace

AreaBuilds::~AreaBuilds() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queued_.clear();
  }
  wake_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void AreaBuilds::add(map::AreaWithDetails doc) {
  bool more = false;
  {
    std::lock_guard lock(mutex_);
    queued_.push_back(std::move(doc));
    more = helpers_.size() < std::min(queued_.size(), most_helpers());
  }
  if (more) {
    helpers_.emplace_back([this] { work(); });
  } else {
    wake_.notify_one();
  }
}

AreaMap AreaBuilds::take_built() {
  std::lock_guard lock(mutex_);
  if (failure_) return {};
  return std::exchange(built_, {});
}

AreaMap AreaBuilds::finish() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  drain(lock);
  lock.unlock();
  wake_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
  helpers_.clear();
  // A large map's last documents' pages too, before the atlas indexes are
  // built on top of the caches: that is the load's peak.
  if (built_rooms_ >= kRoomsPerTrim && built_rooms_ > trimmed_at_) ::malloc_trim(0);
  lock.lock();
  if (failure_) std::rethrow_exception(failure_);
  return std::move(built_);
}

void AreaBuilds::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    drain(lock);
    if (closed_) return;
    wake_.wait(lock, [&] { return closed_ || !queued_.empty(); });
  }
}

void AreaBuilds::drain(std::unique_lock<std::mutex>& lock) {
  while (!queued_.empty()) {
    map::AreaWithDetails doc = std::move(queued_.front());
    queued_.pop_front();
    lock.unlock();
    const AreaId id = doc.area.id;
    const std::size_t rooms = doc.rooms.size();
    AreaPtr area;
    std::exception_ptr failed;
    try {
      area = share(AreaCache::new_with_area(std::move(doc)));
    } catch (...) {
      failed = std::current_exception();
    }
    lock.lock();
    built_rooms_ += rooms;
    if (built_rooms_ - trimmed_at_ >= kRoomsPerTrim) {
      trimmed_at_ = built_rooms_;
      lock.unlock();
      ::malloc_trim(0);
      lock.lock();
    }
    if (failed) {
      if (!failure_) failure_ = failed;
    } else {
      built_.insert_or_assign(id, std::move(area));
    }
  }
}

}  // namespace korvel::mapper
