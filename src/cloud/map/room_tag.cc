#include "cloud/map/room_tag.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/errorcode.h>
#include <unicode/stringoptions.h>

#include "base/unicode_space.h"

namespace korvel::map {

std::string normalize_tag(std::string_view tag) {
  const std::string_view trimmed = trim_unicode_space(tag);
  std::string upper;
  icu::StringByteSink<std::string> sink(&upper);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToUpper("", 0, icu::StringPiece(trimmed.data(), static_cast<int32_t>(trimmed.size())),
                            sink, nullptr, status);
  // Malformed bytes make ICU give up; such a tag is kept as trimmed.
  if (U_FAILURE(status)) return std::string(trimmed);
  return upper;
}

}  // namespace korvel::map
