/*
 * Condenses a viewer's rights into a short hash.
 */
#include "cloud/map/area.h"

#include <string_view>

#include "base/sha256.h"

namespace korvel::map {

std::string AreaAccess::fingerprint() const {
  std::string text = "v2";
  // The flags' order is part of the hashed text: reordering them changes fingerprints for
  // unchanged rights.
  for (const bool flag : {is_owner, can_edit, can_reshare, can_copy, can_admin, include_secrets}) {
    text += flag ? "|1" : "|0";
  }
  const Sha256Digest digest = sha256(text);
  return hex_lower(std::string_view(reinterpret_cast<const char*>(digest.data()), 8));
}

}  // namespace korvel::map
