#pragma once

// Room tags as the mapper takes them from scripts and filters (the stored
// form itself is map::normalize_tag's, which the storage shares).

#include <string>
#include <string_view>
#include <vector>

#include "cloud/map/room_tag.h"

namespace korvel::mapper {

using map::normalize_tag;

// Each tag normalised, the empty ones dropped; order and repeats kept.
std::vector<std::string> normalize_filter_tags(const std::vector<std::string>& tags);

}  // namespace korvel::mapper
