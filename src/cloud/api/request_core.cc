#include "cloud/api/request_core.h"

#include <fmt/format.h>

#include "base/percent_encoding.h"
#include "base/version.h"

namespace korvel::cloud::api {

std::shared_ptr<http::HttpClient> versioned_http_client() {
  return std::make_shared<http::HttpClient>(
      http::Headers{{std::string(kClientVersionHeader), std::string(kVersion)}});
}

std::string trim_base_url(std::string_view base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  return std::string(base_url);
}

std::string form_urlencode(const QueryPairs& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    out += korvel::form_urlencode(key);
    out.push_back('=');
    out += korvel::form_urlencode(value);
  }
  return out;
}

CloudResult<http::HttpRequest> build_request(std::string_view base_url, ApiRequest api_request,
                                             const CredentialSource& credentials, const http::HttpLimits& limits) {
  http::HttpRequest request;
  request.method = api_request.method;
  request.limits = limits;
  request.url = std::string(base_url) + api_request.path;
  if (!api_request.query.empty()) request.url += "?" + form_urlencode(api_request.query);
  switch (api_request.auth) {
    case Auth::None:
      break;
    case Auth::Required: {
      auto header = auth_header(credentials);
      if (!header) return std::unexpected(std::move(header.error()));
      request.headers.emplace_back("authorization", std::move(*header));
      break;
    }
    case Auth::WhenSignedIn:
      if (auto credential = credentials.get()) {
        request.headers.emplace_back("authorization", "Bearer " + credential->token);
      }
      break;
  }
  if (api_request.body) {
    request.body = dump_json(*api_request.body);
    request.headers.emplace_back("content-type", "application/json");
  }
  return request;
}

boost::asio::awaitable<CloudResult<http::HttpResponse>> perform(std::shared_ptr<http::HttpClient> client,
                                                                http::HttpRequest request,
                                                                std::shared_ptr<UpgradeNotice> notice) {
  auto answer = co_await client->async_send(std::move(request), boost::asio::use_awaitable);
  if (!answer) co_return CloudError::from_http(answer.error());
  if (notice) notice->note(*answer);
  co_return std::move(*answer);
}

CloudError error_for(const http::HttpResponse& response) {
  const std::string text = response.text();
  std::string message = text;
  if (auto json = parse_json_keep_last(text); json && json->is_object()) {
    if (auto it = json->find("error"); it != json->end() && it->is_string()) message = it->get<std::string>();
  }
  return CloudError::from_status(response.status, message);
}

CloudStatus parse_unit(const http::HttpResponse& response) {
  if (!response.is_success()) return error_for(response);
  return {};
}

CloudResult<Json> read_json_body(const http::HttpResponse& response) {
  auto bytes = response.bytes();
  if (!bytes) return CloudError::from_http(bytes.error());
  auto json = parse_json_keep_last(*bytes);
  if (!json) return CloudError::Network{fmt::format("error decoding response body: {}", json.error().message())};
  return std::move(*json);
}

CloudResult<Json> envelope_data(Json envelope) {
  if (envelope.is_object()) {
    if (auto it = envelope.find("data"); it != envelope.end()) return std::move(*it);
  }
  return CloudError::Serialization{"missing data field in response envelope"};
}

}  // namespace korvel::cloud::api
