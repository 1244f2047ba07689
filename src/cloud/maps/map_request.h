#pragma once

// The request core of the cloud map back-end: the URL of a route, the bearer
// header, the two log lines of every request, sending under the JSON limits
// of the cloud clients, and the two readings of an answer (the record in
// its "data" envelope, bare success). Unlike the account client it never
// looks at the upgrade header. A 401 that the account's own route confirms
// signs the rejected credential out, so the requests after it stop carrying
// a token the service no longer takes.

#include <chrono>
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

// Whole-area documents. A real area of 12,800 rooms is 20 MiB, so the JSON
// answers' cap would refuse every area past about 10,000 rooms; this one
// holds some 300,000 rooms and gives a large answer time to arrive. The
// document is read from its text into the area record (data_record), never
// as a parsed tree, which would cost several times the answer.
inline constexpr http::HttpLimits kAreaDocumentLimits{.connect_timeout = std::chrono::seconds(10),
                                                      .total_timeout = std::chrono::seconds(600),
                                                      .stall_timeout = std::chrono::seconds(30),
                                                      .max_body_bytes = 512 * http::kMiB};

// What every request of one back-end shares.
struct MapService {
  std::string base_url;  // without a trailing '/'
  std::shared_ptr<http::HttpClient> http;
  api::CredentialSource credentials;
  http::HttpLimits limits;
  http::HttpLimits area_limits = kAreaDocumentLimits;
};
// Not const: a refusal signs the credential out.
using ServicePtr = std::shared_ptr<MapService>;

// A free text as one path segment: every byte but ASCII letters, digits and
// "-._~" as "%XX" (upper-case hex). "." and ".." would name another path
// and are refused with InvalidInput holding the text; so is an empty text.
[[nodiscard]] CloudResult<std::string> path_segment(std::string_view text);

// Which of the service's limits a request runs under.
enum class AnswerSize { Json, AreaDocument };

// One request on base URL + `path`; `body` is compact JSON text. The
// answer whatever its status, or NotSignedIn (nothing sent) or Network.
[[nodiscard]] boost::asio::awaitable<CloudResult<http::HttpResponse>> exchange(
    ServicePtr service, http::Method method, std::string path, std::optional<std::string> body,
    AnswerSize size = AnswerSize::Json);

// The value of the answer's "data" member: the error of a status outside
// 200 to 299, Network for a body that is not JSON, Serialization
// kMissingData for one that is not an object with "data".
[[nodiscard]] CloudResult<Json> data_member(const http::HttpResponse& response);

// The record R of the answer's "data" member, read straight from the
// answer's text, with the same errors as data_member and then the record's
// own. R is map::AreaWithDetails.
template <class R>
[[nodiscard]] CloudResult<R> data_record(const http::HttpResponse& response);

// Success for any status from 200 to 299, the body unread.
[[nodiscard]] CloudStatus no_data(const http::HttpResponse& response);

}  // namespace korvel::cloud::maps
