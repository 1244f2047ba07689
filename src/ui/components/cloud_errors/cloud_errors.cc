/*
 * Chooses the user's text for a CloudError by testing three kinds in turn; any other kind, or a
 * refusal without text, falls through to display().
 */
#include "ui/components/cloud_errors/cloud_errors.h"

namespace korvel::ui::cloud_errors {

using cloud::api::CloudError;

std::string display_error(const CloudError& error) {
  if (const auto* refused = error.get_if<CloudError::NotSignedIn>(); refused != nullptr && !refused->text.empty()) {
    return refused->text;
  }
  if (error.is<CloudError::EmailNotVerified>()) return std::string(kVerifyEmailToUseThis);
  if (error.is<CloudError::NotFoundOrNoAccess>()) return std::string(kNotFound);
  return error.display();
}

}  // namespace korvel::ui::cloud_errors
