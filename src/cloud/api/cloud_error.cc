/*
 * Turns failures into CloudError values and those values into the sentence the user reads. A
 * refused answer enters through from_status, which picks the alternative by status code and, for
 * 403 and 409, by marker words in the service's text. Failures of lower layers enter through
 * from_http, from_json and from_file, which flatten the Error into one string. After that the
 * alternative is what tells failures apart, except in answer_lost, which has to search a stored
 * text.
 */
#include "cloud/api/cloud_error.h"

#include <boost/uuid/uuid_io.hpp>

#include "base/overloaded.h"
#include "base/unicode_space.h"
#include "cloud/http/http_request.h"

namespace korvel::cloud::api {
namespace {

// Sorts a 409 by its text. "version_unavailable" must open the text, while "version_not_yanked"
// may stand anywhere in it. A text with neither marker becomes NameUnavailable and is kept whole,
// so an unknown conflict still shows the service's words.
CloudError conflict(std::string_view text) {
  constexpr std::string_view kVersionUnavailable = "version_unavailable";
  if (text.starts_with(kVersionUnavailable)) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return CloudError::VersionTaken{};
    // Only the first colon splits: "version_unavailable: 1.2.0" gives "1.2.0". With no colon, or
    // only spaces after it, the version is empty and display() falls back to the sentence without
    // a number.
    return CloudError::VersionTaken{std::string(trim_unicode_space(text.substr(colon + 1)))};
  }
  if (text.find("version_not_yanked") != std::string_view::npos) return CloudError::VersionNotYanked{};
  return CloudError::NameUnavailable{std::string(text)};
}

}  // namespace

std::string CloudError::display() const {
  using E = CloudError;
  // There is no catch-all lambda, so an alternative added to Variant does not compile until it has
  // its sentence here. All lambdas must return the same type, hence the std::string around plain
  // literals.
  return std::visit(
      Overloaded{
          [](const E::AreaNotFound& e) { return fmt::format("Area not found: {}", e.area.to_string()); },
          [](const E::RoomNotFound& e) {
            return fmt::format("Room {} not found in area {}", e.room, e.area.to_string());
          },
          [](const E::ExitNotFound& e) { return fmt::format("Exit not found: {}", boost::uuids::to_string(e.exit)); },
          [](const E::LabelNotFound& e) {
            return fmt::format("Label not found: {}", boost::uuids::to_string(e.label));
          },
          [](const E::ShapeNotFound& e) {
            return fmt::format("Shape not found: {}", boost::uuids::to_string(e.shape));
          },
          [](const E::PropertyNotFound& e) {
            return fmt::format("Property '{}' not found on {} {}", e.name, e.owner_kind, e.owner_id);
          },
          [](const E::InvalidInput& e) { return "Invalid input: " + e.text; },
          [](const E::Database& e) { return "Database error: " + e.text; },
          [](const E::Network& e) { return "Network error: " + e.text; },
          [](const E::Serialization& e) { return "Serialization error: " + e.text; },
          [](const E::Authentication& e) { return "Authentication error: " + e.text; },
          [](const E::PermissionDenied& e) { return "Permission denied: " + e.text; },
          [](const E::Internal& e) { return "Internal error: " + e.text; },
          [](const E::PendingOperations& e) { return "Pending operations: " + e.text; },
          [](const E::NotSignedIn& e) { return "Not signed in: " + e.text; },
          [](const E::EmailNotVerified&) { return std::string("Verify your email to use cloud features"); },
          [](const E::NotFoundOrNoAccess&) { return std::string("Not found or no access"); },
          [](const E::NameUnavailable& e) { return "Name unavailable: " + e.text; },
          [](const E::ClientOutdated&) {
            return std::string("This version of korvel is out of date; please update");
          },
          [](const E::VersionTaken& e) {
            if (e.version.empty()) return std::string("That version number is already taken; choose a new one");
            return fmt::format("Version {} is already taken; choose a new one", e.version);
          },
          [](const E::VersionNotYanked&) { return std::string("Yank this version before deleting it"); },
          [](const E::StorageUnavailable& e) { return e.text; },
      },
      value_);
}

CloudError CloudError::from_status(std::uint16_t status, std::string_view text) {
  switch (status) {
    case 401:
      return NotSignedIn{std::string(text)};
    case 403:
      // Tested before the general case, since otherwise an unverified email would read as a plain
      // refusal of permission.
      if (text.find("email_not_verified") != std::string_view::npos) return EmailNotVerified{};
      return PermissionDenied{std::string(text)};
    case 404:
      return NotFoundOrNoAccess{};
    case 409:
      return conflict(text);
    case 426:
      return ClientOutdated{};
    default:
      // Every status without a case above ends here, 400 as well as 500, with its number kept in
      // the text: 502 and "no upstream" display as "Network error: HTTP 502: no upstream".
      return Network{fmt::format("HTTP {}: {}", status, text)};
  }
}

CloudError CloudError::from_http(const Error& e) { return Network{e.full()}; }

CloudError CloudError::from_json(const Error& e) { return Serialization{e.full()}; }

CloudError CloudError::from_file(const Error& e) { return Internal{e.full()}; }

// The loss has no alternative of its own; it is recognised by the phrase http::kAnswerLost inside
// a Network text. Code that rewords or shortens such a text on its way here makes this return
// false.
bool answer_lost(const CloudError& error) {
  const auto* network = error.get_if<CloudError::Network>();
  return network != nullptr && network->text.find(http::kAnswerLost) != std::string::npos;
}

}  // namespace korvel::cloud::api
