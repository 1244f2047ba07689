#include "cloud/http/checked_url.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "base/ascii.h"

namespace korvel::cloud::http {

namespace {

Error refusal(std::string_view why) { return Error(std::string("error building request: ") + std::string(why)); }

}  // namespace

Result<CheckedUrl> check_url(std::string_view text) {
  namespace urls = boost::urls;
  auto parsed = urls::parse_absolute_uri(urls::string_view(text.data(), text.size()));
  if (!parsed) {
    return std::unexpected(refusal("the address is not a full absolute URL (write it as https://host/...)"));
  }
  const urls::url_view& url = *parsed;
  const urls::scheme scheme = url.scheme_id();
  if (scheme != urls::scheme::http && scheme != urls::scheme::https) {
    return std::unexpected(refusal("only http and https URLs are fetched"));
  }
  // "http:/host" and "http:host" read as a path without a host.
  if (!url.has_authority() || url.encoded_host().empty()) {
    return std::unexpected(refusal("the address names no host (write it as scheme://host/...)"));
  }
  if (url.has_userinfo()) return std::unexpected(refusal("the address carries a user name or password"));
  // A path after an authority begins with '/'. The parser reads
  // "http://127.0.0.1.example.com/" as the host 127.0.0.1 and the path
  // ".example.com/", where a resolver would look up the whole name.
  const std::string_view path(url.encoded_path().data(), url.encoded_path().size());
  if (!path.empty() && path.front() != '/') return std::unexpected(refusal("the address's host reads two ways"));
  const std::string_view encoded_host(url.encoded_host().data(), url.encoded_host().size());
  if (encoded_host.find('%') != std::string_view::npos) {
    return std::unexpected(refusal("the address spells its host in percent-encoding"));
  }

  CheckedUrl out;
  out.https = scheme == urls::scheme::https;
  switch (url.host_type()) {
    case urls::host_type::name:
      out.host = ascii_lower(encoded_host);
      out.this_machine = out.host == "localhost";
      break;
    case urls::host_type::ipv4:
      out.host = std::string(encoded_host);
      out.this_machine = url.host_ipv4_address().to_bytes()[0] == 127;
      break;
    case urls::host_type::ipv6:
      // Printing the parsed address gives one spelling for equal addresses: [0:0:0:0:0:0:0:1]
      // becomes [::1].
      out.host = "[" + ascii_lower(url.host_ipv6_address().to_string()) + "]";
      out.this_machine = url.host_ipv6_address().is_loopback();
      break;
    default:
      return std::unexpected(refusal("the address's host is not a name or an IP address"));
  }
  out.text = out.https ? "https://" : "http://";
  out.text += out.host;
  if (url.has_port() && !url.port().empty()) {
    out.text += ':';
    out.text.append(url.port().data(), url.port().size());
  }
  out.text += path;
  // A query that is present but empty keeps its question mark.
  if (url.has_query()) {
    out.text += '?';
    out.text.append(url.encoded_query().data(), url.encoded_query().size());
  }
  return out;
}

}  // namespace korvel::cloud::http
