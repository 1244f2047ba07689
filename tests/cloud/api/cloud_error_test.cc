/*
 * Checks CloudError as a plain value, with no server or client involved. One table fixes the
 * number and sentence of each variant, a second feeds HTTP statuses and service texts through
 * from_status, and the last test wraps lower-layer errors with from_http, from_json and from_file.
 * The sentences are compared in full, so any change of wording has to be made here too.
 */
#include "cloud/api/cloud_error.h"

#include <gtest/gtest.h>

#include <boost/uuid/string_generator.hpp>

namespace korvel::cloud::api {
namespace {

using E = CloudError;

const boost::uuids::uuid kId = boost::uuids::string_generator()("0f8fad5b-d9cb-469f-a165-70867728950e");
// Written in upper case while the expected sentences show it in lower case: the id is held as a
// value and printed in one form, whatever the spelling it was read from.
const map::AreaId kArea{boost::uuids::string_generator()("7C9E6679-7425-40DE-944B-E07FC1F90AE7")};

// Holds a ready-made error together with the position and the sentence it must have.
struct DisplayCase {
  CloudError error;
  std::size_t index;  // the variant's number in declaration order
  std::string text;
};

// The numbers tie the declaration order down, so inserting a variant anywhere but at the end
// breaks the rows after it. VersionTaken has two rows because its sentence depends on whether the
// version is empty.
TEST(CloudErrorDisplay, EveryVariantShowsItsSentenceWithItsPayloadUnchanged) {
  const std::vector<DisplayCase> cases = {
      {E::AreaNotFound{kArea}, 0, "Area not found: 7c9e6679-7425-40de-944b-e07fc1f90ae7"},
      // The room number comes first, then the area.
      {E::RoomNotFound{kArea, -12}, 1, "Room -12 not found in area 7c9e6679-7425-40de-944b-e07fc1f90ae7"},
      {E::ExitNotFound{kId}, 2, "Exit not found: 0f8fad5b-d9cb-469f-a165-70867728950e"},
      {E::LabelNotFound{kId}, 3, "Label not found: 0f8fad5b-d9cb-469f-a165-70867728950e"},
      {E::ShapeNotFound{kId}, 4, "Shape not found: 0f8fad5b-d9cb-469f-a165-70867728950e"},
      {E::PropertyNotFound{"colour", "room", "42"}, 5, "Property 'colour' not found on room 42"},
      // Texts go in as they are: no quoting, trimming or escaping.
      {E::InvalidInput{" \"..\" "}, 6, "Invalid input:  \"..\" "},
      {E::Database{"locked"}, 7, "Database error: locked"},
      {E::Network{"HTTP 500: boom"}, 8, "Network error: HTTP 500: boom"},
      {E::Serialization{"missing field `id`"}, 9, "Serialization error: missing field `id`"},
      {E::Authentication{"bad code"}, 10, "Authentication error: bad code"},
      {E::PermissionDenied{"{\"error\":{}}"}, 11, "Permission denied: {\"error\":{}}"},
      {E::Internal{"disk full"}, 12, "Internal error: disk full"},
      {E::PendingOperations{"3 queued"}, 13, "Pending operations: 3 queued"},
      // An empty text keeps the prefix with its blank.
      {E::NotSignedIn{""}, 14, "Not signed in: "},
      {E::EmailNotVerified{}, 15, "Verify your email to use cloud features"},
      {E::NotFoundOrNoAccess{}, 16, "Not found or no access"},
      {E::NameUnavailable{"taken"}, 17, "Name unavailable: taken"},
      {E::ClientOutdated{}, 18, "This version of korvel is out of date; please update"},
      {E::VersionTaken{""}, 19, "That version number is already taken; choose a new one"},
      {E::VersionTaken{"1.2.0"}, 19, "Version 1.2.0 is already taken; choose a new one"},
      {E::VersionNotYanked{}, 20, "Yank this version before deleting it"},
      // Why storage is off reads whole, with no kind in front.
      {E::StorageUnavailable{"Local maps are off"}, 21, "Local maps are off"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.variant().index(), c.index) << c.text;
    EXPECT_EQ(c.error.display(), c.text);
    // Formatting through fmt must give the same sentence as display(), so either may be used in
    // messages.
    EXPECT_EQ(fmt::format("{}", c.error), c.text);
    // Copies travel in interface messages and must hold their own texts.
    const CloudError copy = c.error;
    EXPECT_EQ(copy.display(), c.text);
  }
  // The table cannot notice a variant that has no row, but this count can: numbers 0 to 21 make
  // 22, and adding a variant fails here until the test is brought up to date.
  EXPECT_EQ(std::variant_size_v<CloudError::Variant>, 22U);
}

// Holds the two inputs of from_status and the variant and sentence expected from them.
struct StatusCase {
  std::uint16_t status;
  std::string text;
  std::size_t index;
  std::string display;
  const char* why;
};

// For a 409 the order of the tests matters: first the prefix version_unavailable, then
// version_not_yanked anywhere in the text, and otherwise the name is taken to be the conflict.
// Statuses without a meaning of their own become Network with the number in front.
TEST(CloudErrorFromStatus, MapsEachStatusAndServiceTextToItsVariant) {
  // In "version_unavailable: 1.0: x" the cut falls at the first colon and the rest is trimmed,
  // leaving "1.0: x" as the version. The bytes E2 80 83 and C2 A0 are an em space and a no-break
  // space, which a trim limited to ASCII blanks would leave in place.
  const std::vector<StatusCase> cases = {
      {401, "session expired", 14, "Not signed in: session expired", "401 keeps the text"},
      {401, "", 14, "Not signed in: ", "an empty text shows nothing after the blank"},
      {403, R"({"code":"xx_email_not_verified_yy"})", 15, "Verify your email to use cloud features",
       "the marker anywhere in the text"},
      {403, "EMAIL_NOT_VERIFIED", 11, "Permission denied: EMAIL_NOT_VERIFIED", "the marker is case-sensitive"},
      {403, "not yours", 11, "Permission denied: not yours", "any other 403"},
      {404, "whatever the text", 16, "Not found or no access", "404 drops the text"},
      {409, "version_unavailable", 19, "That version number is already taken; choose a new one", "no colon"},
      {409, "version_unavailable: 1.2.0 ", 19, "Version 1.2.0 is already taken; choose a new one",
       "the part after the first colon, trimmed"},
      {409, "version_unavailable:\xE2\x80\x83 2.0.0-beta.1\xC2\xA0", 19,
       "Version 2.0.0-beta.1 is already taken; choose a new one", "Unicode white space is trimmed too"},
      {409, "version_unavailable:   ", 19, "That version number is already taken; choose a new one",
       "only blanks after the colon"},
      {409, "version_unavailable: 1.0: x", 19, "Version 1.0: x is already taken; choose a new one",
       "only the first colon splits"},
      {409, "version_unavailable and version_not_yanked", 19,
       "That version number is already taken; choose a new one", "the prefix test comes first"},
      {409, "version_unavailabl", 17, "Name unavailable: version_unavailabl", "18 bytes are not the prefix"},
      {409, "Version_unavailable: 1.0.0", 17, "Name unavailable: Version_unavailable: 1.0.0",
       "the prefix in another case"},
      {409, "refused: version_not_yanked", 20, "Yank this version before deleting it", "the marker after other words"},
      {409, "name taken", 17, "Name unavailable: name taken", "any other conflict"},
      {426, "upgrade", 18, "This version of korvel is out of date; please update", "426 drops the text"},
      {500, "boom", 8, "Network error: HTTP 500: boom", "a server error"},
      {502, "", 8, "Network error: HTTP 502: ", "an empty text ends with the colon and blank"},
      {429, "slow down", 8, "Network error: HTTP 429: slow down", "too many requests"},
      {402, "pay", 8, "Network error: HTTP 402: pay", "payment required"},
      {400, "bad", 8, "Network error: HTTP 400: bad", "400 is not invalid input"},
      {302, "moved", 8, "Network error: HTTP 302: moved", "a redirect is not followed"},
  };
  for (const auto& c : cases) {
    const CloudError e = CloudError::from_status(c.status, c.text);
    // The number is checked besides the sentence because the text alone need not identify the
    // variant: StorageUnavailable, for one, shows its payload with nothing in front.
    EXPECT_EQ(e.variant().index(), c.index) << c.why;
    EXPECT_EQ(e.display(), c.display) << c.why;
  }
}

TEST(CloudErrorFromStatus, VersionTakenHoldsTheVersionAlone) {
  // The blank after the colon and the tab at the end are both trimmed, so callers get a version
  // they can compare directly.
  const CloudError e = CloudError::from_status(409, "version_unavailable: 3.1.4\t");
  ASSERT_TRUE(e.is<E::VersionTaken>());
  // The ASSERT above has settled which variant is held, so the pointer from get_if is not null
  // here.
  EXPECT_EQ(e.get_if<E::VersionTaken>()->version, "3.1.4");
}

// The function chosen decides the variant, not the text: the source of the failure is known to the
// caller and is not guessed from the message.
TEST(CloudErrorFrom, LowerLayerFailuresKeepTheirTextUnderTheirVariant) {
  const Error http("error sending request: Connection refused");
  EXPECT_EQ(CloudError::from_http(http).display(), "Network error: error sending request: Connection refused");
  EXPECT_TRUE(CloudError::from_http(http).is<E::Network>());

  // The reader's words follow the prefix unchanged, which gives the same sentence as a
  // Serialization error built by hand.
  const Error json("missing field `id`");
  EXPECT_EQ(CloudError::from_json(json).display(), "Serialization error: missing field `id`");
  // A reader error with a position keeps it.
  const Error positioned("expected value at line 2 column 7");
  EXPECT_EQ(CloudError::from_json(positioned).display(), "Serialization error: expected value at line 2 column 7");

  // context() puts the outer message in front of the cause. The whole chain must survive, or the
  // user would see which file failed but not why. File trouble counts as Internal, not as Network.
  const Error file = Error("No such file or directory").context("Failed to read area.json");
  EXPECT_EQ(CloudError::from_file(file).display(),
            "Internal error: Failed to read area.json: No such file or directory");
}

}  // namespace
}  // namespace korvel::cloud::api
