/*
 * Turns the raw bytes of a GMCP message into UTF-8 text and cuts that into package name and data.
 */
#include "core/telnet/gmcp_payload.h"

#include "base/ascii.h"
#include "base/unicode_space.h"
#include "core/telnet/utf8_lossy.h"

namespace korvel::telnet {

std::optional<GmcpPayload> parse_gmcp_payload(std::string_view payload) {
  const std::string text = utf8_lossy(payload);
  const std::string_view view(text);
  const auto space = view.find(' ');
  // Without a space, find gives npos and substr takes the whole text, so a bare "Core.Ping" is a
  // package without data.
  const auto package = trim_unicode_space(view.substr(0, space));
  if (package.empty()) return std::nullopt;
  GmcpPayload message{std::string(package), std::nullopt};
  if (space != std::string_view::npos) {
    const auto data = trim_unicode_space(view.substr(space + 1));
    if (!data.empty()) message.data = std::string(data);
  }
  return message;
}

bool is_core_ping(std::string_view package) { return folds_to("core.ping", package); }

}  // namespace korvel::telnet
