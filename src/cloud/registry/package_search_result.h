#pragma once

// One hit of a registry search, in the order the registry ranks them, and
// the kinds of package a search asks for.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "base/error.h"
#include "base/json/json_fwd.h"

namespace korvel::cloud::registry {

enum class SearchCategory : std::uint8_t {
  Both,       // either kind
  Mud,        // aligned with particular game-server hosts
  Universal,  // host-agnostic
};

// "both", "mud", "universal": the query value "category".
[[nodiscard]] std::string_view search_category_wire(SearchCategory category);

struct PackageSearchResult {
  boost::uuids::uuid package_id{};
  std::string owner_nickname;
  std::string name;
  std::string description;  // null refused: only absence defaults
  std::optional<std::string> latest_version;
  std::vector<std::string> aligned_hosts;
  bool host_agnostic = false;
  std::optional<double> avg_rating;
  std::int64_t rating_count = 0;
  std::int64_t install_count = 0;
};

Status read_value(const Json& v, PackageSearchResult& out);

}  // namespace korvel::cloud::registry
