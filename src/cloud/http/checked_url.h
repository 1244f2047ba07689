#pragma once

// A URL as the HTTP clients send to it, read once by one URL parser: the
// decision whether a secret may go to it is made on the host that the
// request then connects to. libcurl alone reads sloppy spellings leniently
// ("http:/host" as http://host), so every URL is read here first and handed
// on in the normalised form, which libcurl reads the same way.

#include <string>
#include <string_view>

#include "base/error.h"

namespace korvel::cloud::http {

struct CheckedUrl {
  std::string text;  // scheme and host in lower case, nothing else changed
  std::string host;  // as connected to; an IPv6 address in its brackets
  bool https = false;
  // The host is this machine: "localhost", 127.0.0.0/8 written as four
  // decimal parts, or [::1]. Other spellings that may resolve there
  // ("127.1", "localhost.") do not count: the resolver decides those.
  bool this_machine = false;

  // Whether a bearer token or other secret may be sent: over TLS, or
  // without leaving this machine.
  [[nodiscard]] bool keeps_secrets() const { return https || this_machine; }
};

// A full absolute http or https URL with a host: anything else is refused,
// as are user info (a name or password in the URL), a percent-encoded host
// and a fragment. The errors name the fault, never the URL.
[[nodiscard]] Result<CheckedUrl> check_url(std::string_view text);

}  // namespace korvel::cloud::http
