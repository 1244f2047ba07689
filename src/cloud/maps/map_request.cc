/*
 * Carries a map request from its path to a typed result. exchange() checks the credential, sends
 * and logs, and returns the response whatever its status; data_member(), data_record() or
 * no_data() then turns that response into a value or an error. Free text must pass through
 * path_segment() first, because exchange() appends the path to the base URL as it stands. The
 * service state is shared between requests, and a confirmed 401 changes it by dropping the
 * credential.
 */
#include "cloud/maps/map_request.h"

#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "base/json/json_reader.h"
#include "base/json/json_strict.h"
#include "base/log.h"
#include "base/percent_encoding.h"
#include "cloud/api/request_core.h"
#include "cloud/map/map_json.h"

namespace korvel::cloud::maps {

namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger(kLogTarget);
  return l;
}

// Explicit ASCII ranges keep the locale out of it, and bytes from 0x80 up are never unreserved, so
// UTF-8 text is escaped byte by byte.
bool unreserved(unsigned char b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
         b == '_' || b == '~';
}

// The phrases the map routes meet beyond those of the fetches' table.
std::string_view map_reason(std::uint16_t status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 402: return "Payment Required";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 422: return "Unprocessable Entity";
    case 426: return "Upgrade Required";
    default: return http::reason_phrase(status);
  }
}

std::string status_text(std::uint16_t status) {
  const std::string_view reason = map_reason(status);
  return fmt::format("{} {}", status, reason.empty() ? std::string_view("<unknown status code>") : reason);
}

// One refused map request is not the account refused: a service may turn
// a request away for a moment. The account's own route decides; only its
// 401 signs the credential out, and an unanswered check keeps it.
boost::asio::awaitable<bool> account_refuses(const MapService& service, const api::Credential& credential) {
  http::HttpRequest check;
  check.url = service.base_url + "/me";
  check.limits = service.limits;
  // Carries the token of the refused request, not one read afresh, so the verdict is about that
  // same credential.
  check.headers.emplace_back("authorization", "Bearer " + credential.token);
  auto answer = co_await service.http->async_send(std::move(check), boost::asio::use_awaitable);
  // A transport error or any status but 401 gives false; a 403 or 500 here keeps the user signed
  // in.
  co_return answer && answer->status == 401;
}

}  // namespace

CloudResult<std::string> path_segment(std::string_view text) {
  // Dots are unreserved, so encoding would pass these two through unchanged; they have to be
  // caught before it.
  if (text == "." || text == "..") return CloudError::InvalidInput{std::string(text)};
  // An empty segment names the collection itself, another route.
  if (text.empty()) return CloudError::InvalidInput{"the name is empty"};
  // "a b/c" becomes "a%20b%2Fc": an escaped slash cannot start another segment.
  return percent_encode(text, unreserved);
}

// The parameters are taken by value because the coroutine may resume after its caller's own
// strings are gone.
boost::asio::awaitable<CloudResult<http::HttpResponse>> exchange(ServicePtr service, http::Method method,
                                                                std::string path, std::optional<std::string> body,
                                                                AnswerSize size) {
  const std::string_view verb = http::method_name(method);
  http::HttpRequest request;
  request.method = method;
  request.url = service->base_url + path;
  request.limits = size == AnswerSize::AreaDocument ? service->area_limits : service->limits;
  if (method == http::Method::Get) {
    log()->info("GET {} - (initiating)", request.url);
  } else {
    log()->info("{} {}", verb, request.url);
  }
  // Read once: the token sent is the one a refusal signs out.
  const std::optional<api::Credential> credential = service->credentials.get();
  // This check and the two after it come before the bearer header is attached, so each of them
  // returns with nothing sent. They refuse a missing credential, one issued by another service and
  // a URL that would expose the token.
  if (!credential) co_return CloudError::NotSignedIn{"no credential configured"};
  if (!api::issued_by(*credential, service->base_url)) co_return CloudError::NotSignedIn{std::string(api::kSignInElsewhere)};
  if (api::exposes_bearer(request.url)) {
    co_return CloudError::InvalidInput{
        fmt::format("the credential is sent only over https or to this machine, not to {}", service->base_url)};
  }
  request.headers.emplace_back("authorization", "Bearer " + credential->token);
  if (method != http::Method::Delete) request.headers.emplace_back("content-type", "application/json");
  request.body = std::move(body);
  // Copied because the request is moved away in the next step and the answer's log line still
  // needs its URL.
  std::string url = request.url;
  auto answer = co_await service->http->async_send(std::move(request), boost::asio::use_awaitable);
  if (!answer) co_return CloudError::from_http(answer.error());
  log()->info("{} {} - {}", verb, url, status_text(answer->status));
  // The order of the operands matters: the extra request to the account's route goes out only
  // after a 401. Whatever it finds, the caller still gets the original 401 response.
  if (answer->status == 401 && co_await account_refuses(*service, *credential)) {
    if (service->credentials.drop_rejected(*credential)) log()->warn("The cloud service refused the credential; signed out");
  }
  co_return std::move(*answer);
}

CloudResult<Json> data_member(const http::HttpResponse& response) {
  if (!response.is_success()) return api::error_for(response);
  CloudResult<Json> body = api::read_json_body(response);
  if (!body) return body;
  if (body->is_object()) {
    // A "data" that is null counts as present and is returned as null; only a missing key falls
    // through to the error. The value is moved out of the local tree, not copied.
    if (auto it = body->find("data"); it != body->end()) return std::move(*it);
  }
  return CloudError::Serialization{std::string(kMissingData)};
}

// Walks the top level of the answer, keeps the raw text of "data" and parses only that slice into
// R, so no tree of the whole document is built.
template <class R>
CloudResult<R> data_record(const http::HttpResponse& response) {
  if (!response.is_success()) return api::error_for(response);
  const Result<std::string_view> bytes = response.bytes();
  if (!bytes) return CloudError::from_http(bytes.error());
  json::JsonReader reader(*bytes);
  std::optional<std::string_view> data;
  // The envelope is checked whole, as a parse would; the last "data" wins.
  const Status envelope = [&]() -> Status {
    auto kind = reader.peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind != json::JsonReader::Kind::Object) {
      // A body that is no object is still read to its end, so that broken JSON is reported as
      // Network and a valid one such as [1] as missing data.
      if (auto st = reader.skip_value(); !st) return st;
      return reader.finish();
    }
    if (auto st = reader.begin_object("an object"); !st) return st;
    for (;;) {
      auto key = reader.next_key();
      if (!key) return std::unexpected(std::move(key.error()));
      if (!*key) break;
      if (**key == "data") {
        auto raw = reader.read_raw_value();
        if (!raw) return std::unexpected(std::move(raw.error()));
        data = *raw;
      } else if (auto st = reader.skip_value(); !st) {
        return st;
      }
    }
    return reader.finish();
  }();
  if (!envelope) return CloudError::Network{fmt::format("error decoding response body: {}", envelope.error().message())};
  if (!data) return CloudError::Serialization{std::string(kMissingData)};
  Result<R> record = map::read_json_text<R>(*data);
  if (!record) return CloudError::from_json(record.error());
  return std::move(*record);
}

// The template is defined only in this source, so reading another record this way needs its own
// instantiation here.
template CloudResult<map::AreaWithDetails> data_record<map::AreaWithDetails>(const http::HttpResponse&);

CloudStatus no_data(const http::HttpResponse& response) { return api::parse_unit(response); }

}  // namespace korvel::cloud::maps
