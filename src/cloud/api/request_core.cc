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

namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_loopback_ipv4(std::string_view host) {
  int parts = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = host.find('.', start);
    const std::string_view part = host.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string_view::npos) return false;
    if (parts == 0 && part != "127") return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

CloudError refused_bearer(std::string_view url) {
  return CloudError::InvalidInput{
      fmt::format("the credential is sent only over https or to this machine, not to {}", url)};
}

}  // namespace

bool exposes_bearer(std::string_view url) {
  if (!ascii_lower(url.substr(0, 7)).starts_with("http://")) return false;
  std::string_view authority = url.substr(7);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return true;
    host = authority.substr(1, close - 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  const std::string name = ascii_lower(host);
  return !(name == "localhost" || name == "::1" || is_loopback_ipv4(name));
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
      if (exposes_bearer(request.url)) return refused_bearer(base_url);
      request.headers.emplace_back("authorization", std::move(*header));
      break;
    }
    case Auth::WhenSignedIn:
      if (auto credential = credentials.get(); credential && !exposes_bearer(request.url)) {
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
