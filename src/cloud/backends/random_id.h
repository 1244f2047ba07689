#pragma once

// New ids of areas, exits, labels, shapes and atlases made here: random
// (version 4) UUIDs from the operating system's random source.

#include <boost/uuid/uuid.hpp>

namespace korvel::backends {

boost::uuids::uuid random_uuid();

}  // namespace korvel::backends
