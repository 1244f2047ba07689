#include "ui/components/cloud_errors/cloud_errors.h"

#include <gtest/gtest.h>

namespace korvel::ui::cloud_errors {
namespace {

using cloud::api::CloudError;

TEST(DisplayErrorTest, EachErrorHasItsLine) {
  const std::pair<CloudError, const char*> rows[] = {
      {CloudError::NotSignedIn{"session expired"}, "session expired"},
      {CloudError::NotSignedIn{""}, "Not signed in: "},
      {CloudError::EmailNotVerified{}, "Verify your email to use this feature."},
      {CloudError::NotFoundOrNoAccess{}, "Not found."},
      {CloudError::PermissionDenied{"not yours"}, "Permission denied: not yours"},
      {CloudError::Network{"HTTP 500: down"}, "Network error: HTTP 500: down"},
  };
  for (const auto& [error, line] : rows) EXPECT_EQ(display_error(error), line);
}

}  // namespace
}  // namespace korvel::ui::cloud_errors
