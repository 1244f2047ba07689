/*
 * Drives a GmcpProducer with module requests from three isolates and compares the frames it
 * returns, where an empty string means there is nothing to send. A module keeps its requesters and
 * a version, and a frame results only when the announced state has to change. While GMCP is off,
 * requests are recorded silently, and supports_add_frame later lists what is still wanted.
 */
#include <gtest/gtest.h>

#include "core/oob/gmcp_producer.h"
#include "core/telnet/telnet_framing.h"

namespace korvel::oob {
namespace {

using session::IsolateId;

const IsolateId kA = IsolateId::main();
const IsolateId kB = IsolateId::package("acme", "tools", "1.0.0");
const IsolateId kC = IsolateId::package("other", "x", "1");

std::string frame(std::string_view package, std::string_view json) {
  std::string out;
  telnet::frame_message(package, json, out);
  return out;
}

class GmcpModulesTest : public ::testing::Test {
 protected:
  void enable() { producer.enabled()->store(true); }
  GmcpProducer producer{make_gmcp_enabled()};
};

TEST_F(GmcpModulesTest, RequestsAnnounceAndReleaseModules) {
  enable();
  EXPECT_EQ(producer.enable_module(kA, "Char.Items", 1), frame("Core.Supports.Add", R"(["Char 1","Char.Items 1"])"));
  EXPECT_EQ(producer.enable_module(kB, "Char.Items", 1), "");
  // Only a higher version is announced again; the equal request before it and the lower one after
  // it just add a requester.
  EXPECT_EQ(producer.enable_module(kB, "Char.Items", 2), frame("Core.Supports.Add", R"(["Char 1","Char.Items 2"])"));
  EXPECT_EQ(producer.enable_module(kC, "char.items", 1), "") << "lower version by a new isolate";
  // kB and kC still want the module; Remove is sent only with the last release, and names match
  // regardless of case.
  EXPECT_EQ(producer.disable_module(kA, "Char.Items"), "");
  EXPECT_EQ(producer.disable_module(kC, "CHAR.ITEMS"), "");
  EXPECT_EQ(producer.disable_module(kB, "Char.Items"), frame("Core.Supports.Remove", R"(["Char.Items"])"));
  // The entry stays with its version: a new request announces it again.
  EXPECT_EQ(producer.enable_module(kA, "char.items", 1), frame("Core.Supports.Add", R"(["Char 1","Char.Items 2"])"));
  EXPECT_EQ(producer.disable_module(kA, "Room"), "") << "never requested";
}

TEST_F(GmcpModulesTest, SupportTokensUseAncestorVersions) {
  EXPECT_EQ(producer.supports_tokens("Char.Items.Inv", 2),
            (std::vector<std::string>{"Char 1", "Char.Items 1", "Char.Items.Inv 2"}));
  (void)producer.enable_module(kA, "char", 3);
  // The ancestor's version is found regardless of case, but the token keeps the spelling asked
  // for: "char" at 3 gives "Char 3".
  EXPECT_EQ(producer.supports_tokens("Char.Items.Inv", 2),
            (std::vector<std::string>{"Char 3", "Char.Items 1", "Char.Items.Inv 2"}));
  EXPECT_TRUE(producer.supports_tokens("", 1).empty());
  // The empty part after the dot yields no token, so the 4 is not used and Room gets an ancestor's
  // default version 1.
  EXPECT_EQ(producer.supports_tokens("Room.", 4), std::vector<std::string>{"Room 1"});
}

TEST_F(GmcpModulesTest, RequestsWhileOffAreAnnouncedTogetherWhenGmcpComesUp) {
  EXPECT_EQ(producer.supports_add_frame(), "");
  EXPECT_EQ(producer.enable_module(kA, "Room", 1), "");
  EXPECT_EQ(producer.enable_module(kA, "Char.Items", 1), "");
  EXPECT_EQ(producer.enable_module(kB, "char.Skills", 2), "");
  EXPECT_EQ(producer.enable_module(kA, "IRE.Rift", 1), "");
  EXPECT_EQ(producer.enable_module(kA, "Gone", 1), "");
  EXPECT_EQ(producer.disable_module(kA, "Gone"), "") << "nothing is sent while GMCP is off";
  // Modules come sorted without regard to case, not in request order: Room was asked for first and
  // is listed last. Gone has no requester left and is omitted.
  EXPECT_EQ(producer.supports_add_frame(),
            frame("Core.Supports.Add", R"(["Char 1","Char.Items 1","char 1","char.Skills 2","IRE 1","IRE.Rift 1","Room 1"])"))
      << "tokens are de-duplicated by their exact text";
}

// A reload ends every isolate: nothing is wanted until the new scripts ask,
// and then the kept version is announced again.
TEST_F(GmcpModulesTest, ForgettingRequestersKeepsNamesAndVersionsButAnnouncesNothing) {
  (void)producer.enable_module(kA, "Char.Items", 2);
  (void)producer.enable_module(kB, "Room", 1);
  producer.forget_requesters();
  enable();
  EXPECT_EQ(producer.supports_add_frame(), "");
  EXPECT_EQ(producer.enable_module(kC, "char.items", 1), frame("Core.Supports.Add", R"(["Char 1","Char.Items 2"])"));
  // Room is still known but has no requester, so it stays out of the frame.
  EXPECT_EQ(producer.supports_add_frame(), frame("Core.Supports.Add", R"(["Char 1","Char.Items 2"])"));
}

}  // namespace
}  // namespace korvel::oob
