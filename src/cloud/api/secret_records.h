#pragma once

// An area's secret parts as the service lists them, and the request that
// marks or unmarks a set of them in one go with the counts it changed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "base/error.h"
#include "base/json/json_fwd.h"
#include "cloud/map/map_ids.h"

namespace korvel::cloud::api {

enum class SecretEntityKind { Room, Exit, Label, Shape, RoomProperty, AreaProperty };

// "room", "exit", "label", "shape", "room_property", "area_property".
[[nodiscard]] const char* wire_name(SecretEntityKind kind);

// Which members the service fills depends on the kind; the rest stay none.
struct SecretEntity {
  SecretEntityKind kind = SecretEntityKind::Room;
  std::optional<boost::uuids::uuid> id;  // an exit's, label's or shape's
  std::optional<map::RoomNumber> room_number;
  std::optional<std::string> name;

  friend bool operator==(const SecretEntity&, const SecretEntity&) = default;
};

struct RoomPropertyRef {
  map::RoomNumber room_number = 0;
  std::string name;
  friend bool operator==(const RoomPropertyRef&, const RoomPropertyRef&) = default;
};

// Written with all seven members every time, empty lists included.
struct SecretMarksRequest {
  bool secret = true;  // false removes the mark
  std::vector<map::RoomNumber> rooms{};
  std::vector<boost::uuids::uuid> exits{};
  std::vector<boost::uuids::uuid> labels{};
  std::vector<boost::uuids::uuid> shapes{};
  std::vector<RoomPropertyRef> room_properties{};
  std::vector<std::string> area_properties{};

  friend bool operator==(const SecretMarksRequest&, const SecretMarksRequest&) = default;
};

// How many of each kind the service changed.
struct SecretMarksResult {
  std::uint64_t rooms = 0;
  std::uint64_t exits = 0;
  std::uint64_t labels = 0;
  std::uint64_t shapes = 0;
  std::uint64_t room_properties = 0;
  std::uint64_t area_properties = 0;
  friend bool operator==(const SecretMarksResult&, const SecretMarksResult&) = default;
};

[[nodiscard]] Json to_json(const SecretMarksRequest& request);

Status read_value(const Json& v, SecretEntityKind& out);
Status read_value(const Json& v, SecretEntity& out);
Status read_value(const Json& v, SecretMarksResult& out);

}  // namespace korvel::cloud::api
