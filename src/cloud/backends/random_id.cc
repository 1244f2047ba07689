#include "cloud/backends/random_id.h"

#include <boost/uuid/random_generator.hpp>

namespace korvel::backends {

boost::uuids::uuid random_uuid() {
  // One generator a thread: a generator is not safe to share.
  thread_local boost::uuids::random_generator generator;
  return generator();
}

}  // namespace korvel::backends
