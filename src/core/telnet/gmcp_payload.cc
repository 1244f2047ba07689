#include "core/telnet/gmcp_payload.h"

#include <algorithm>

#include "core/telnet/utf8_lossy.h"

namespace korvel::telnet {

std::optional<GmcpPayload> parse_gmcp_payload(std::string_view payload) {
  const std::string text = utf8_lossy(payload);
  const std::string_view view(text);
  const auto space = view.find(' ');
  const auto package = trim_unicode_space(view.substr(0, space));
  if (package.empty()) return std::nullopt;
  GmcpPayload message{std::string(package), std::nullopt};
  if (space != std::string_view::npos) {
    const auto data = trim_unicode_space(view.substr(space + 1));
    if (!data.empty()) message.data = std::string(data);
  }
  return message;
}

bool is_core_ping(std::string_view package) {
  constexpr std::string_view kPing = "core.ping";
  return package.size() == kPing.size() && std::equal(package.begin(), package.end(), kPing.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

}  // namespace korvel::telnet
