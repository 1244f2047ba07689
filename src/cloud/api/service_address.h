#pragma once

// The one spelling of a cloud service address that two texts naming the
// same service share, so that a sign-in is matched with the address that
// issued it.

#include <string>
#include <string_view>

namespace korvel::cloud::api {

// The base URL without trailing '/', with scheme and host in lower case
// when it reads as a URL (http::check_url); any other text as it is.
[[nodiscard]] std::string service_address(std::string_view base_url);

}  // namespace korvel::cloud::api
