/*
 * Trims trailing slashes before http::check_url and again on the checked text, so neither returned
 * form ends in '/'.
 */
#include "cloud/api/service_address.h"

#include "cloud/api/request_core.h"
#include "cloud/http/checked_url.h"

namespace korvel::cloud::api {

std::string service_address(std::string_view base_url) {
  std::string trimmed = trim_base_url(base_url);
  auto checked = http::check_url(trimmed);
  if (!checked) return trimmed;
  return trim_base_url(checked->text);
}

}  // namespace korvel::cloud::api
