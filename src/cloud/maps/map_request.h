#pragma once

// The request core of the cloud map back-end: the URL of a route, the bearer
// header, the two log lines of every request, sending under the JSON limits
// of the cloud clients, and the two readings of an answer (the record in
// its "data" envelope, bare success). Unlike the account client it never
// looks at the upgrade header. A 401 signs the rejected credential out, so
// the requests after it stop carrying a token the service no longer takes.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "base/json/json_fwd.h"
#include "cloud/api/cloud_error.h"
#include "cloud/api/credential_source.h"
#include "cloud/http/http_client.h"

namespace korvel::cloud::maps {

using api::CloudError;
using api::CloudResult;
using api::CloudStatus;

inline constexpr std::string_view kLogTarget = "korvel_cloud::backends::cloud";
inline constexpr std::string_view kMissingData = "Missing data field in response";

// What every request of one back-end shares.
struct MapService {
  std::string base_url;  // without a trailing '/'
  std::shared_ptr<http::HttpClient> http;
  api::CredentialSource credentials;
  http::HttpLimits limits;
};
// Not const: a refusal signs the credential out.
using ServicePtr = std::shared_ptr<MapService>;

// A free text as one path segment: every byte but ASCII letters, digits and
// "-._~" as "%XX" (upper-case hex). "." and ".." would name another path
// and are refused with InvalidInput holding the text; so is an empty text.
[[nodiscard]] CloudResult<std::string> path_segment(std::string_view text);

// One request on base URL + `path`; `body` is compact JSON text. The
// answer whatever its status, or NotSignedIn (nothing sent) or Network.
[[nodiscard]] boost::asio::awaitable<CloudResult<http::HttpResponse>> exchange(ServicePtr service,
                                                                              http::Method method,
                                                                              std::string path,
                                                                              std::optional<std::string> body);

// The value of the answer's "data" member: the error of a status outside
// 200 to 299, Network for a body that is not JSON, Serialization
// kMissingData for one that is not an object with "data".
[[nodiscard]] CloudResult<Json> data_member(const http::HttpResponse& response);

// Success for any status from 200 to 299, the body unread.
[[nodiscard]] CloudStatus no_data(const http::HttpResponse& response);

}  // namespace korvel::cloud::maps
