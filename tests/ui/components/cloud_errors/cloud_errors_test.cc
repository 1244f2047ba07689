/*
 * Checks the line shown to the user for a cloud error, first by mapping error values directly and
 * then by making a real session mapper fail. The second way shows that a reason for storage being
 * off arrives unchanged through the backend.
 */
#include "ui/components/cloud_errors/cloud_errors.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "support/temp_home.h"
#include "ui/sessions/session_map.h"

namespace korvel::ui::cloud_errors {
namespace {

using cloud::api::CloudError;

TEST(DisplayErrorTest, EachErrorHasItsLine) {
  // NotSignedIn shows its own message alone when it has one, while PermissionDenied and Network
  // put a prefix before theirs.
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

// A session with no folder for its maps and no service address: a new map
// and a cloud area each say why their storage is off, with nothing in front.
TEST(DisplayErrorTest, StorageThatIsOffSaysWhyInItsOwnWords) {
  korvel::test::TempDir dir;
  auto map = sessions::build_session_mapper(dir.path() / "cache", {});
  // Runs one backend call as a coroutine on the mapper's executor and blocks on its future, so
  // another thread must be serving that executor. A failure comes back as its display line.
  auto shown = [&](auto call) {
    auto result = boost::asio::co_spawn(map->executor(), call(*map->backend()), boost::asio::use_future).get();
    return result ? std::string("succeeded") : display_error(result.error());
  };
  backends::CreateAreaRequest docks;
  docks.name = "Docks";
  EXPECT_EQ(shown([&](backends::MapperBackend& b) { return b.create_area(docks); }),
            "Local maps are off: this session has no folder to keep them in");
  map::AreaId unknown;
  unknown.value.data[0] = 7;
  EXPECT_EQ(shown([&](backends::MapperBackend& b) { return b.get_area(unknown); }),
            "Cloud maps are off: no service address is set");
  map->shut_down();
}

}  // namespace
}  // namespace korvel::ui::cloud_errors
