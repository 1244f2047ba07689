/*
 * Hands text and depth cap unchanged to the keep-last parser.
 */
#include "cloud/store/lenient_json.h"

namespace korvel::store {

Result<Json> parse_json_lenient(std::string_view text, std::size_t max_depth) {
  return parse_json_keep_last(text, max_depth);
}

}  // namespace korvel::store
