#pragma once

// Secret marks of one area's rooms, exits, labels, shapes and properties:
// the request, the service's counts, the local application to the mapper's
// snapshot (also used to undo a refused request) and the notice text.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "cloud/map/map_ids.h"

namespace korvel::mapper {
class Mapper;
class AreaCache;
}  // namespace korvel::mapper

namespace korvel::ui::map_editor_window::inspector {

struct SecretMarksRequest {
  std::vector<map::RoomNumber> rooms;
  std::vector<boost::uuids::uuid> exits;
  std::vector<boost::uuids::uuid> labels;
  std::vector<boost::uuids::uuid> shapes;
  std::vector<std::pair<map::RoomNumber, std::string>> room_properties;
  std::vector<std::string> area_properties;
  bool secret = false;

  [[nodiscard]] bool empty() const {
    return rooms.empty() && exits.empty() && labels.empty() && shapes.empty() && room_properties.empty() &&
           area_properties.empty();
  }
  friend bool operator==(const SecretMarksRequest&, const SecretMarksRequest&) = default;
};

// How many of each kind the service changed.
struct SecretMarksCounts {
  std::uint64_t rooms = 0;
  std::uint64_t exits = 0;
  std::uint64_t labels = 0;
  std::uint64_t shapes = 0;
  std::uint64_t room_properties = 0;
  std::uint64_t area_properties = 0;
  friend bool operator==(const SecretMarksCounts&, const SecretMarksCounts&) = default;
};

// Keeps the entries whose cached mark differs from the request's; entries
// the area does not hold stay, and so does all of a request for an area it
// does not hold.
[[nodiscard]] SecretMarksRequest only_changing(const mapper::AreaCache* area, SecretMarksRequest request);

// Sets the named entities' marks to `mark` in the mapper's snapshot,
// publishing in the writers' turn so that a concurrent edit is built on,
// not lost. Nothing is queued for storage.
void apply_marks_locally(const mapper::Mapper& mapper, const map::AreaId& area, const SecretMarksRequest& request,
                         bool mark);

[[nodiscard]] std::string format_marks_notice(const SecretMarksCounts& counts, bool mark);

}  // namespace korvel::ui::map_editor_window::inspector
