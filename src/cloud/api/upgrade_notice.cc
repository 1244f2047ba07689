/*
 * Checks an announced version and publishes it as a whole new shared value, so a reader never sees
 * one half written.
 */
#include "cloud/api/upgrade_notice.h"

namespace korvel::cloud::api {

bool is_acceptable_announcement(std::string_view value) {
  for (const char c : value) {
    // Unsigned, so a byte such as 0xC3 compares as 195 where plain char is signed too.
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
  }
  return true;
}

void UpgradeNotice::note(const http::HttpResponse& response) {
  const auto value = response.header(kUpgradeHeader);
  if (!value || !is_acceptable_announcement(*value)) return;
  value_.store(std::make_shared<const std::optional<std::string>>(std::string(*value)));
}

}  // namespace korvel::cloud::api
