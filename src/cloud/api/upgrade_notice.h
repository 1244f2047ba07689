#pragma once

// The last program version a service announced in the response header
// "x-korvel-upgrade-available". Written by request tasks on any thread, read
// by the account state without waiting: a reader sees one whole value.
// Nothing ever clears it.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/http/http_response.h"

namespace korvel::cloud::api {

inline constexpr std::string_view kUpgradeHeader = "x-korvel-upgrade-available";

class UpgradeNotice {
 public:
  UpgradeNotice() : value_(std::make_shared<const std::optional<std::string>>()) {}

  // A copy of what was announced last (possibly empty text), or none.
  [[nodiscard]] std::optional<std::string> get() const { return *value_.load(); }

  // Takes the header's value from any answer, whatever its status, when it
  // holds only visible ASCII and tabs; an absent header or one with another
  // byte leaves the notice as it was.
  void note(const http::HttpResponse& response);

 private:
  std::atomic<std::shared_ptr<const std::optional<std::string>>> value_;
};

// Whether `value` may be taken as an announcement.
[[nodiscard]] bool is_acceptable_announcement(std::string_view value);

}  // namespace korvel::cloud::api
