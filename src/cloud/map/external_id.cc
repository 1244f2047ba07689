/*
 * Maps empty text to no id at both entrances: set hands it to clear, so apply_to is not given an
 * empty text to store by that route.
 */
#include "cloud/map/external_id.h"

namespace korvel::map {

std::optional<std::string> external_id_from_text(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

ExternalIdChange ExternalIdChange::set(std::string text) {
  if (text.empty()) return clear();
  return ExternalIdChange(Kind::Set, std::move(text));
}

void ExternalIdChange::apply_to(std::optional<std::string>& external_id) const {
  switch (kind_) {
    case Kind::Keep: return;
    case Kind::Clear: external_id.reset(); return;
    case Kind::Set: external_id = text_; return;
  }
}

}  // namespace korvel::map
