#pragma once

// The answers of the cloud service and the package registry, as their
// loopback stand-ins send them: `{"data": …}` on success, `{"error": …}` on
// failure.

#include <string>

#include <nlohmann/json.hpp>

#include "support/http_route_server.h"

namespace korvel::test {

inline HttpReply envelope(unsigned status, nlohmann::ordered_json data) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["data"] = std::move(data);
  return HttpReply::json(status, body.dump());
}

inline HttpReply error_reply(unsigned status, std::string message) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["error"] = std::move(message);
  return HttpReply::json(status, body.dump());
}

}  // namespace korvel::test
