// The lines that tell the user what a package may and may not do.

#include "core/package_plan/install_permission_lines.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace korvel::package_plan {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using script::package::ImportPolicy;
using script::package::PackagePermissions;

// Drops the lead-in that CanLine pairs with each text, so tests that go through this helper
// compare the wording and its order but not the lead-in.
std::vector<std::string> texts(const std::vector<CanLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.text);
  return out;
}

TEST(PermissionLines, HostsAreListedOncePerHostAsFirstWritten) {
  PackagePermissions p;
  // Hosts are matched with the surrounding spaces trimmed and the case ignored, yet printed as
  // first written. The first two entries are therefore one host and keep the spelling "
  // API.example.org ", spaces included, so three entries give two lines.
  p.net = {" API.example.org ", "api.example.org", "other.org"};
  EXPECT_THAT(permission_can_lines(p), ElementsAre(CanLine{"connect to", " API.example.org "}, CanLine{"connect to", "other.org"}));
}

TEST(PermissionLines, DataPathsThatClimbOutGrantNothing) {
  struct Row {
    const char* path;
    bool enforced;
  };
  // The ".." check applies to paths under $DATA itself: "$DATAX/.." and "/etc/.." do not start
  // with that folder and pass. Backslashes count as separators and doubled slashes do not hide a
  // climb, while "a..b" is an ordinary name because the dots are not a whole segment.
  for (const Row& row : {Row{"$DATA", true}, Row{"$DATA/cache", true}, Row{"$DATAX/..", true}, Row{"/etc/..", true},
                         Row{"$DATA/..", false}, Row{"$DATA\\..\\x", false}, Row{"$DATA//..//x", false},
                         Row{"$DATA/a..b", true}}) {
    EXPECT_EQ(path_grant_enforced(row.path), row.enforced) << row.path;
  }
  PackagePermissions p;
  // A grant that is not enforced must not be shown as one, so the climbing path gives no line at
  // all.
  p.read = {"$DATA/../secrets"};
  EXPECT_THAT(permission_can_lines(p), IsEmpty());
  p.read = {"$DATA/cache"};
  EXPECT_THAT(permission_can_lines(p), ElementsAre(CanLine{"read", "<data>/cache"}));
  EXPECT_THAT(consent_cannot_lines(p), Not(Contains("read your files")));
}

// A package that may use interop is not sandboxed and never reads as such.
TEST(PermissionLines, InteropFlagsHaveCanLines) {
  PackagePermissions p;
  p.korvel.interop_read = true;
  EXPECT_THAT(texts(permission_can_lines(p)), ElementsAre("Listen for events or read shared state"));
  EXPECT_THAT(consent_cannot_lines(p), Not(Contains("listen for events or read shared state")));
  // Read is switched off first, so the single line expected below can come only from the write
  // flag.
  p.korvel.interop_read = false;
  p.korvel.interop_write = true;
  EXPECT_THAT(texts(permission_can_lines(p)), ElementsAre("Broadcast events or publish shared state"));
}

TEST(PermissionLines, TheSendRuleGivesOneLineEachWay) {
  struct Row {
    bool send, direct;
    std::vector<std::string> can;
    bool cannot_send;
  };
  // The rows cover the four combinations of the two flags. Both together give one merged line
  // instead of two, and the "cannot" line appears just when neither is set.
  const Row rows[] = {
      {true, true,
       {"Send commands to the game both as if you typed them (through your aliases, which they can re-trigger) and "
        "directly (bypassing your aliases)"},
       false},
      {true, false, {"Send commands to the game as if you typed them, possibly triggering aliases"}, false},
      {false, true, {"Send commands straight to the game, bypassing your aliases"}, false},
      {false, false, {}, true},
  };
  for (const auto& row : rows) {
    PackagePermissions p;
    p.korvel.session_send = row.send;
    p.korvel.session_send_direct = row.direct;
    EXPECT_EQ(texts(permission_can_lines(p)), row.can);
    const auto cannot = korvel_cannot_lines(p.korvel);
    // Counting instead of searching also catches a line that is listed twice.
    EXPECT_EQ(std::count(cannot.begin(), cannot.end(), "send commands to the game"), row.cannot_send ? 1 : 0);
  }
}

TEST(PermissionLines, TheNetworkCannotLineFollowsHostsAndImports) {
  PackagePermissions any;
  any.import_policy = ImportPolicy::Any;
  const auto cannot = consent_cannot_lines(any);
  // The network line leads the list. With imports from anywhere allowed it has to admit that code
  // can still be downloaded, otherwise it would contradict the "can" line checked below.
  EXPECT_EQ(cannot.front(),
            "connect to or receive connections over the network (it can still download code to run, as noted above)");
  EXPECT_THAT(cannot, Not(Contains("connect to the internet / any server")));
  EXPECT_THAT(texts(permission_can_lines(any)), ElementsAre("download & run code from anywhere on the web"));

  PackagePermissions hosts;
  // Naming a host removes the network line, so the line about downloading code moves to the front.
  hosts.net = {"a.org"};
  EXPECT_EQ(consent_cannot_lines(hosts).front(), "download or run code from npm, jsr, or the web");

  // Nothing granted: only the capability lines and the two that always show.
  const auto sandboxed = consent_cannot_lines({});
  EXPECT_EQ(sandboxed.front(), "create aliases");
  // ElementsAre fixes the whole list and its order, so adding, removing or moving a line in
  // consent_cannot_lines means changing this list too.
  EXPECT_THAT(sandboxed, ElementsAre("create aliases", "create triggers that act on game output",
                                     "send commands to the game", "echo text to the screen", "reach your other sessions",
                                     "interact with the game's terminal (hide, style, inject, or replace text; or see "
                                     "the current line)",
                                     "read your maps", "change your maps", "create on-screen widgets",
                                     "create or access other panes", "broadcast events or publish shared state",
                                     "listen for events or read shared state", "send GMCP messages to the game",
                                     "load native code / run other programs",
                                     "read or change the data of your other packages or scripts"));
}

}  // namespace
}  // namespace korvel::package_plan
