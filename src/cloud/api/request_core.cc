/*
 * Carries a request from its parts to a typed answer. build_request joins address, path and query,
 * checks the URL, decides whether the bearer goes along and writes the body; perform sends the
 * result and notes an upgrade announcement. parse_unit, or read_json_body followed by
 * envelope_data, then reads the answer, and error_for turns a refused one into a CloudError.
 * read_json_body does not look at the status, so its caller has to do that first.
 */
#include "cloud/api/request_core.h"

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/percent_encoding.h"
#include "base/version.h"
#include "cloud/http/checked_url.h"

namespace korvel::cloud::api {

std::shared_ptr<http::HttpClient> versioned_http_client() {
  return std::make_shared<http::HttpClient>(
      http::Headers{{std::string(kClientVersionHeader), std::string(kVersion)}});
}

std::string trim_base_url(std::string_view base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  return std::string(base_url);
}

// Keeps the order of the pairs and any repeated key: ("q", "a") and ("q", "b") give "q=a&q=b".
std::string form_urlencode(const QueryPairs& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    // The qualification is needed: the bare name would find this function, which takes pairs, and
    // not the one that encodes a single text.
    out += korvel::form_urlencode(key);
    out.push_back('=');
    out += korvel::form_urlencode(value);
  }
  return out;
}

namespace {

CloudError refused_bearer(std::string_view url) {
  return CloudError::InvalidInput{
      fmt::format("the credential is sent only over https or to this machine, not to {}", url)};
}

}  // namespace

// A URL that cannot be read counts as exposing, so false means it was both checked and found to
// keep secrets.
bool exposes_bearer(std::string_view url) {
  auto checked = http::check_url(url);
  return !checked || !checked->keeps_secrets();
}

CloudResult<http::HttpRequest> build_request(std::string_view base_url, ApiRequest api_request,
                                             const CredentialSource& credentials, const http::HttpLimits& limits) {
  http::HttpRequest request;
  request.method = api_request.method;
  request.limits = limits;
  // An empty address stands for none: no cloud service is to be contacted.
  if (base_url.empty()) return CloudError::Network{"error building request: no cloud service address is set"};
  std::string url = std::string(base_url) + api_request.path;
  if (!api_request.query.empty()) url += "?" + form_urlencode(api_request.query);
  // Decided on the URL as it will be connected to, and nothing is sent to
  // one that does not read as a whole URL.
  auto checked = http::check_url(url);
  if (!checked) return CloudError::from_http(checked.error());
  request.url = std::move(checked->text);
  const bool keeps_secrets = checked->keeps_secrets();
  switch (api_request.auth) {
    case Auth::None:
      break;
    case Auth::Required: {
      auto credential = credentials.get();
      if (!credential) return CloudError::NotSignedIn{"no credential configured"};
      // A missing or foreign sign-in is reported before the transport is judged, so refused_bearer
      // speaks only of a credential that does belong to this address.
      if (!issued_by(*credential, base_url)) return CloudError::NotSignedIn{std::string(kSignInElsewhere)};
      if (!keeps_secrets) return refused_bearer(base_url);
      request.headers.emplace_back("authorization", "Bearer " + credential->token);
      break;
    }
    case Auth::WhenSignedIn:
      // Unlike Required, this case does not fail the request: when any of the conditions is
      // missing, the request goes out without a bearer.
      if (auto credential = credentials.get(); credential && keeps_secrets && issued_by(*credential, base_url)) {
        request.headers.emplace_back("authorization", "Bearer " + credential->token);
      }
      break;
  }
  // An empty object is still a body and is sent as {} with its content type; only nullopt leaves
  // both out.
  if (api_request.body) {
    request.body = dump_json(*api_request.body);
    request.headers.emplace_back("content-type", "application/json");
  }
  return request;
}

// Client and notice are held by value in the coroutine frame, so both live through the wait even
// if the caller's copies are gone. A refused status comes back as a value here, not as an error.
boost::asio::awaitable<CloudResult<http::HttpResponse>> perform(std::shared_ptr<http::HttpClient> client,
                                                                http::HttpRequest request,
                                                                std::shared_ptr<UpgradeNotice> notice) {
  auto answer = co_await client->async_send(std::move(request), boost::asio::use_awaitable);
  if (!answer) co_return CloudError::from_http(answer.error());
  // Noted before anyone looks at the status, so a refusal such as 426 can announce a version too.
  // A null notice skips this.
  if (notice) notice->note(*answer);
  co_return std::move(*answer);
}

namespace {

// Whether an error status's message is shown to the user as a cause
// ("HTTP 502: …"), rather than read for its words.
bool shown_as_cause(std::uint16_t status) {
  // These are the statuses with a case of their own in CloudError::from_status, and the two lists
  // must change together. Replacing a 409's text, for instance, would hide the marker that tells a
  // taken version from a taken name.
  return status != 401 && status != 403 && status != 404 && status != 409 && status != 426;
}

// An HTML content type decides alone; otherwise the first character after blanks does, so "  <p>"
// is markup and a blank text is not.
bool looks_like_markup(const http::HttpResponse& response, std::string_view text) {
  if (auto type = response.header("content-type"); type && ascii_lower(*type).find("html") != std::string::npos) {
    return true;
  }
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '<';
}

// At most kMaxServiceMessage bytes, cut at a character boundary: a
// service's error page is no sentence for the user, and a megabyte of it
// would be logged by everyone who reports the error.
std::string cut_message(std::string message) {
  if (message.size() <= kMaxServiceMessage) return message;
  // The byte at the limit exists because the message is longer. If it is the third byte of a
  // four-byte character, the loop steps back over two continuation bytes to the first, and the
  // whole character is cut.
  std::size_t end = kMaxServiceMessage;
  while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) --end;
  message.resize(end);
  message += "…";
  return message;
}

}  // namespace

// Prefers the string under "error" in a JSON object and otherwise takes the raw body. A 502 with
// an HTML page gets the status's reason phrase instead, while {"error": "<b> is not allowed"}
// keeps its words, since markup is looked for only in raw text.
CloudError error_for(const http::HttpResponse& response) {
  const std::string text = response.text();
  std::string message = text;
  bool from_json = false;
  if (auto json = parse_json_keep_last(text); json && json->is_object()) {
    if (auto it = json->find("error"); it != json->end() && it->is_string()) {
      message = it->get<std::string>();
      from_json = true;
    }
  }
  if (shown_as_cause(response.status) && (message.empty() || (!from_json && looks_like_markup(response, text)))) {
    const std::string_view phrase = http::reason_phrase(response.status);
    message = phrase.empty() ? std::string("the service gave no reason") : std::string(phrase);
  }
  return CloudError::from_status(response.status, cut_message(std::move(message)));
}

CloudStatus parse_unit(const http::HttpResponse& response) {
  if (!response.is_success()) return error_for(response);
  return {};
}

CloudResult<Json> read_json_body(const http::HttpResponse& response) {
  auto bytes = response.bytes();
  if (!bytes) return CloudError::from_http(bytes.error());
  auto json = parse_json_keep_last(*bytes);
  // A body that is not JSON counts as Network, like one that could not be read; Serialization is
  // left for JSON without the expected envelope.
  if (!json) return CloudError::Network{fmt::format("error decoding response body: {}", json.error().message())};
  return std::move(*json);
}

CloudResult<Json> envelope_data(Json envelope) {
  if (envelope.is_object()) {
    // Only the key's presence counts: {"data": null} yields null as a value, and whether null is
    // acceptable is left to whoever reads the record.
    if (auto it = envelope.find("data"); it != envelope.end()) return std::move(*it);
  }
  return CloudError::Serialization{"missing data field in response envelope"};
}

}  // namespace korvel::cloud::api
