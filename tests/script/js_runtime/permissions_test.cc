/*
 * Checks what a PermissionContainer built from lists of grants lets a script do, and what it
 * refuses. Each test fills a PermissionOptions, builds the container with from_options and then
 * asks it about single accesses. A check gives a result that is true when access is granted and
 * otherwise carries an error. The path tests work in a temporary home with real directories and
 * links, since the answer depends on where a path leads and not on how it is written.
 */
#include "script/js_runtime/permissions.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace korvel::script::js_runtime {
namespace {

using PermissionsTest = test::TempHome;

TEST_F(PermissionsTest, PathsAreComparedAfterLinksAreResolved) {
  // Two links are set up: escape lies inside data but leads out to outside, and via-link is
  // another name for data itself. The first must not widen a grant, and the second must work as
  // one.
  const auto data = home() / "data";
  const auto outside = home() / "outside";
  std::filesystem::create_directories(data / "sub");
  std::filesystem::create_directories(outside);
  test::write_text_file(outside / "secret.txt", "s");
  std::filesystem::create_symlink(outside, data / "escape");
  std::filesystem::create_symlink(data, home() / "via-link");

  PermissionOptions options;
  options.allow_read = std::vector<std::string>{(home() / "via-link").string()};  // granted through a link
  const auto permissions = PermissionContainer::from_options(options);

  // The file a.txt is not created, only its directory is, so a path need not exist to be checked.
  EXPECT_TRUE(permissions.check_read(data / "sub" / "a.txt"));
  EXPECT_TRUE(permissions.check_read(data));
  EXPECT_TRUE(permissions.check_read(data / "sub" / ".." / "b.txt"));
  // A link inside the grant that leads out of it, and a climb out with "..".
  EXPECT_FALSE(permissions.check_read(data / "escape" / "secret.txt"));
  EXPECT_FALSE(permissions.check_read(data / ".." / "outside" / "secret.txt"));
  // A sibling whose name merely begins like the grant.
  EXPECT_FALSE(permissions.check_read(home() / "data-other" / "x"));
  // Reading was granted, writing was not.
  EXPECT_FALSE(permissions.check_write(data / "sub" / "a.txt"));

  // The refusal is of kind PermissionDenied and its message names the path that was asked for.
  auto refused = permissions.check_read(outside / "secret.txt");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::PermissionDenied);
  EXPECT_EQ(refused.error().message(), "Requires read access to \"" + (outside / "secret.txt").string() + "\"");
}

TEST_F(PermissionsTest, NetEnvAndFlags) {
  PermissionOptions options;
  // An entry without a port covers the host on any port, so example.org passes with 443 and with
  // no port given. An entry with a port covers that one alone: api.test passes on 8443 and fails
  // on 443. Host names are compared without regard to case.
  options.allow_net = std::vector<std::string>{"Example.org", "api.test:8443"};
  options.allow_env = std::vector<std::string>{"HOME"};
  const auto permissions = PermissionContainer::from_options(options);

  EXPECT_TRUE(permissions.check_net("example.org", 443));
  EXPECT_TRUE(permissions.check_net("EXAMPLE.org", std::nullopt));
  EXPECT_TRUE(permissions.check_net("api.test", 8443));
  EXPECT_FALSE(permissions.check_net("api.test", 443));
  EXPECT_FALSE(permissions.check_net("evil.test", 80));
  EXPECT_EQ(permissions.check_net("evil.test", 80).error().message(), "Requires net access to \"evil.test:80\"");

  EXPECT_TRUE(permissions.check_env("HOME"));
  // Unlike host names, variable names must match in case.
  EXPECT_FALSE(permissions.check_env("home"));
  EXPECT_FALSE(permissions.check_env("PATH"));

  // What a sandbox is not given stays off; the main isolate has it all.
  EXPECT_FALSE(permissions.check_run("sh"));
  EXPECT_FALSE(permissions.check_ffi("libc.so.6"));
  EXPECT_FALSE(permissions.check_sys("hostname"));
  EXPECT_FALSE(permissions.check_import("https://example.org/m.js"));
  EXPECT_FALSE(permissions.check_read("/etc/hostname"));

  const auto all = PermissionContainer::allow_all();
  EXPECT_TRUE(all.check_run("sh"));
  EXPECT_TRUE(all.check_read("/etc/hostname"));
  EXPECT_TRUE(all.check_env("PATH"));
  EXPECT_TRUE(all.check_net("evil.test", 80));
}

// A list that is present but has no entries refuses just as an unset one does, and an empty entry
// does not stand for some default directory or for all paths.
TEST_F(PermissionsTest, EmptyListsAndEntriesGrantNothing) {
  PermissionOptions options;
  options.allow_read = std::vector<std::string>{};
  options.allow_write = std::vector<std::string>{""};
  const auto permissions = PermissionContainer::from_options(options);
  EXPECT_FALSE(permissions.check_read(home() / "x"));
  EXPECT_FALSE(permissions.check_write(home() / "x"));
}

}  // namespace
}  // namespace korvel::script::js_runtime
