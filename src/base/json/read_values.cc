/*
 * Pulls string values out of a JsonReader step by step, stopping at the first failed step and
 * handing its error to the caller.
 */
#include "base/json/read_values.h"

namespace korvel::json {

Result<std::vector<std::string>> read_text_list(JsonReader& reader) {
  std::vector<std::string> out;
  if (auto st = reader.begin_array("a sequence"); !st) return std::unexpected(st.error());
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    // No further element ends the list, so an empty array gives an empty vector.
    if (!*more) return out;
    auto text = reader.read_string();
    if (!text) return std::unexpected(text.error());
    out.push_back(std::move(*text));
  }
}

Result<std::optional<std::string>> read_optional_text(JsonReader& reader) {
  auto is_null = reader.take_null();
  if (!is_null) return std::unexpected(is_null.error());
  // Null is a success holding no string, which keeps it apart from a failed read.
  if (*is_null) return std::optional<std::string>{};
  auto text = reader.read_string();
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

}  // namespace korvel::json
