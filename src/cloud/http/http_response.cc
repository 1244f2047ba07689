/*
 * Reads a received answer: looks up headers, hands out the body and turns it into UTF-8 through
 * ICU. For text, the content type's charset parameter picks the converter, with UTF-8 as the
 * fallback. A set `body_error` overrides whatever `body` holds.
 */
#include "cloud/http/http_response.h"

#include <memory>

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include "base/ascii.h"

namespace korvel::cloud::http {
namespace {

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// `bytes` in the charset `label` as UTF-8; nullopt when ICU knows no such
// charset.
std::optional<std::string> decode_with(std::string_view bytes, const std::string& label) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(label.c_str(), &status), &ucnv_close);
  if (U_FAILURE(status) || !converter) return std::nullopt;
  status = U_ZERO_ERROR;
  const icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), converter.get(), status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

// The view points into `headers`, so it lasts only while that list is unchanged.
std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (ascii_iequals(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

// An empty body without `body_error` is a success; the view borrows from `body`.
Result<std::string_view> HttpResponse::bytes() const {
  if (body_error) return make_error(*body_error);
  return std::string_view(body);
}

std::string HttpResponse::text() const {
  if (body_error) return {};
  std::string charset = content_type_charset(header("content-type").value_or(""));
  if (charset.empty()) charset = "utf-8";
  // A charset ICU cannot open gives nullopt, not an error, so the body is decoded again as UTF-8
  // below.
  if (auto decoded = decode_with(body, charset)) return std::move(*decoded);
  return decode_with(body, "utf-8").value_or(std::string());
}

std::string content_type_charset(std::string_view content_type) {
  std::size_t semi = content_type.find(';');
  while (semi != std::string_view::npos) {
    std::string_view rest = content_type.substr(semi + 1);
    const std::size_t next = rest.find(';');
    const std::string_view param = trim_ows(rest.substr(0, next));
    // `next` counts from `semi + 1`, so that offset is added back: in "text/html; a=b; charset=x",
    // 9 + 1 + 4 gives 14, the second semicolon. It must happen before the `continue`, or the loop
    // would read the same parameter forever.
    semi = next == std::string_view::npos ? next : semi + 1 + next;
    const std::size_t eq = param.find('=');
    if (eq == std::string_view::npos || !ascii_iequals(trim_ows(param.substr(0, eq)), "charset")) continue;
    std::string_view value = trim_ows(param.substr(eq + 1));
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return {};
}

std::string_view reason_phrase(long status) {
  switch (status) {
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

}  // namespace korvel::cloud::http
