/*
 * Judges the text of the Host and Origin headers without resolving any name. Both checks rest on
 * is_loopback_name, which takes localhost or a literal loopback address; before it,
 * is_loopback_host splits off the port itself, while is_allowed_origin matches two fixed origins
 * and leaves the rest to the URL parser. Text that does not parse is refused.
 */
#include "script/inspector/request_guard.h"

#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>

#include "base/ascii.h"

namespace korvel::script::inspector {
namespace {

bool is_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool is_loopback_name(std::string_view name) {
  if (ascii_iequals(name, "localhost")) return true;
  // make_address wants the bare form: "[::1]" becomes "::1".
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(std::string(name), ec);
  return !ec && address.is_loopback();
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  std::string_view name = host;
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    // For "[::1]:9229" the name is "[::1]" and the rest ":9229".
    name = host.substr(0, close + 1);
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && !(rest.front() == ':' && is_port(rest.substr(1)))) return false;
    if (name.size() == 2) return false;
  } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
    // More than one colon is an IPv6 address without its brackets, which a
    // Host header may not carry.
    if (!is_port(host.substr(colon + 1))) return false;
    name = host.substr(0, colon);
  }
  return !name.empty() && is_loopback_name(name);
}

bool is_allowed_origin(std::optional<std::string_view> origin) {
  if (!origin) return true;
  if (*origin == "devtools://devtools") return true;
  // korvel_inspector's embedded frontend, served on a scheme of its own.
  if (*origin == "korvel-devtools://localhost") return true;
  // The opaque origin "null" has no scheme, so it fails here.
  auto url = boost::urls::parse_absolute_uri(*origin);
  if (!url) return false;
  const auto scheme = url->scheme_id();
  if (scheme != boost::urls::scheme::http && scheme != boost::urls::scheme::https) return false;
  if (url->has_userinfo() || !url->encoded_path().empty() || url->has_query() || url->has_fragment()) return false;
  const auto host = url->encoded_host();
  return is_loopback_name(std::string_view(host.data(), host.size()));
}

}  // namespace korvel::script::inspector
