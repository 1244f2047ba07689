/*
 * Gives each method the upper-case name that goes on the request line; a value outside the enum
 * yields "GET".
 */
#include "cloud/http/http_request.h"

namespace korvel::cloud::http {

std::string_view method_name(Method method) {
  switch (method) {
    case Method::Get: return "GET";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Patch: return "PATCH";
    case Method::Delete: return "DELETE";
  }
  return "GET";
}

}  // namespace korvel::cloud::http
