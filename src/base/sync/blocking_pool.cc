#include "base/sync/blocking_pool.h"

#include <algorithm>
#include <thread>

namespace korvel::sync {

boost::asio::thread_pool& blocking_pool() {
  // A few threads: the work is disk-bound, and one slow fsync should not
  // hold up another session's read.
  static boost::asio::thread_pool pool(std::clamp(std::thread::hardware_concurrency(), 2U, 4U));
  return pool;
}

}  // namespace korvel::sync
