#pragma once

// What the cloud service client and the package registry client share of a
// request: the HTTP client both build, the URL, query and bearer header of a
// request, and the three readings of an answer (the error it stands for, the
// record in its "data" envelope, bare success). Nothing here logs anything.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/json/json_strict.h"
#include "cloud/api/cloud_error.h"
#include "cloud/api/credential_source.h"
#include "cloud/api/upgrade_notice.h"
#include "cloud/http/http_client.h"
#include "cloud/wire/wire_record.h"

namespace korvel::cloud::api {

inline constexpr std::string_view kClientVersionHeader = "x-korvel-client-version";

// A new HTTP client, with its own connection pool, whose every request
// carries the client-version header with the program's version.
[[nodiscard]] std::shared_ptr<http::HttpClient> versioned_http_client();

// The limits of the two kinds of answer: JSON answers, and module bodies
// downloaded from their content URLs.
struct ApiLimits {
  http::HttpLimits json{.connect_timeout = std::chrono::seconds(10),
                        .total_timeout = std::chrono::seconds(30),
                        .stall_timeout = std::chrono::seconds(20),
                        .max_body_bytes = 16 * http::kMiB};
  http::HttpLimits module_body{.connect_timeout = std::chrono::seconds(10),
                               .total_timeout = std::chrono::seconds(300),
                               .stall_timeout = std::chrono::seconds(30),
                               .max_body_bytes = 64 * http::kMiB};
};

// Whether a request carries the bearer token.
enum class Auth {
  None,          // never, even while signed in
  Required,      // always; without a credential the request fails unsent
  WhenSignedIn,  // when there is a credential, else the request goes without
};

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// The base URL with every trailing '/' removed, and nothing else changed.
[[nodiscard]] std::string trim_base_url(std::string_view base_url);

// The pairs as application/x-www-form-urlencoded text, in their order:
// letters, digits and "*-._" as they are, a space as "+", every other byte
// as "%XX".
[[nodiscard]] std::string form_urlencode(const QueryPairs& pairs);

// Whether a bearer sent to `url` could be read on its way: anything but
// https or plain http to this machine (http::check_url), and every text that
// does not read as a whole http or https URL.
[[nodiscard]] bool exposes_bearer(std::string_view url);

struct ApiRequest {
  http::Method method = http::Method::Get;
  std::string path;  // begins with '/', appended to the base URL as it is
  QueryPairs query;
  std::optional<Json> body;  // sent as compact JSON
  Auth auth = Auth::Required;
};

// The HTTP request for `api_request`, with the credential read now; NotSignedIn
// "no credential configured" for a required bearer without one, InvalidInput
// for a required bearer that exposes_bearer refuses (one sent only when
// signed in then goes without).
[[nodiscard]] CloudResult<http::HttpRequest> build_request(std::string_view base_url, ApiRequest api_request,
                                                           const CredentialSource& credentials,
                                                           const http::HttpLimits& limits);

// Sends `request` and awaits the answer, whatever its status; a request that
// could not be sent or answered is Network with the HTTP client's text. With
// a notice, an answer's upgrade announcement is noted in it.
[[nodiscard]] boost::asio::awaitable<CloudResult<http::HttpResponse>> perform(
    std::shared_ptr<http::HttpClient> client, http::HttpRequest request, std::shared_ptr<UpgradeNotice> notice);

// The longest service message an error keeps.
inline constexpr std::size_t kMaxServiceMessage = 400;

// The CloudError of an answer outside 200 to 299: the body read as text, its
// JSON string member "error" as the message when it has one, else the whole
// text, through CloudError::from_status. Where the message is shown as the
// cause of a failure ("HTTP 502: {}"), an empty body or an HTML page gives
// the status's phrase instead ("Bad Gateway"); every message is cut to
// kMaxServiceMessage bytes.
[[nodiscard]] CloudError error_for(const http::HttpResponse& response);

// Success for any status from 200 to 299, without reading the body.
[[nodiscard]] CloudStatus parse_unit(const http::HttpResponse& response);

// The body as one JSON value: Network when it cannot be read or is not JSON.
[[nodiscard]] CloudResult<Json> read_json_body(const http::HttpResponse& response);

// The envelope's "data" member: Serialization "missing data field in
// response envelope" when the value is not an object or has none.
[[nodiscard]] CloudResult<Json> envelope_data(Json envelope);

// The record of type T in the answer's "data" envelope.
template <class T>
[[nodiscard]] CloudResult<T> parse_data(const http::HttpResponse& response) {
  if (!response.is_success()) return error_for(response);
  auto body = read_json_body(response);
  if (!body) return std::unexpected(std::move(body.error()));
  auto data = envelope_data(std::move(*body));
  if (!data) return std::unexpected(std::move(data.error()));
  auto record = wire::decode<T>(*data);
  if (!record) return CloudError::from_json(record.error());
  return std::move(*record);
}

}  // namespace korvel::cloud::api
