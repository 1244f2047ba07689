/*
 * Puts filter tags into the stored form, so they can be compared with stored tags, and skips blank
 * results.
 */
#include "cloud/mapper/tags.h"

namespace korvel::mapper {

std::vector<std::string> normalize_filter_tags(const std::vector<std::string>& tags) {
  std::vector<std::string> out;
  out.reserve(tags.size());
  for (const std::string& tag : tags) {
    std::string normal = normalize_tag(tag);
    if (!normal.empty()) out.push_back(std::move(normal));
  }
  return out;
}

}  // namespace korvel::mapper
