#pragma once

// The one line under which a cloud, map or package failure is shown to the
// user in a window's error line.

#include <string>
#include <string_view>

#include "cloud/api/cloud_error.h"

namespace korvel::ui::cloud_errors {

inline constexpr std::string_view kVerifyEmailToUseThis = "Verify your email to use this feature.";
inline constexpr std::string_view kNotFound = "Not found.";

// The service's own words for a refused sign-in when it gave some, shorter
// texts for an unverified email and a missing or hidden thing, else the
// error's display text.
[[nodiscard]] std::string display_error(const cloud::api::CloudError& error);

}  // namespace korvel::ui::cloud_errors
