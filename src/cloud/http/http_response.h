#pragma once

// An answer as the client received it. The head (status and headers) always
// arrived; the body may not have: a transfer that broke, timed out or went
// past its size limit after the head leaves `body_error` set, and the body's
// readers fail (or give empty text) as reading a broken body does.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cloud/http/http_request.h"

namespace korvel::cloud::http {

struct HttpResponse {
  std::uint16_t status = 0;
  Headers headers;  // as received, in order
  std::string body;
  std::optional<std::string> body_error;

  [[nodiscard]] bool is_success() const { return status >= 200 && status <= 299; }
  // The first header of that name (names compare ignoring ASCII case).
  [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
  // The whole body, or the reason it could not be read.
  [[nodiscard]] Result<std::string_view> bytes() const;
  // The body as UTF-8 text, decoded from the charset that the content type
  // names (UTF-8 when it names none or one that is not known); bytes that do
  // not decode become U+FFFD. A body that could not be read is empty text.
  [[nodiscard]] std::string text() const;
};

// The reason phrase of a status that a module or package fetch meets ("Not
// Found"), for answers that carry none (HTTP/2 and later); empty when unknown.
[[nodiscard]] std::string_view reason_phrase(long status);

// The charset parameter of a content type, or empty.
[[nodiscard]] std::string content_type_charset(std::string_view content_type);

}  // namespace korvel::cloud::http
