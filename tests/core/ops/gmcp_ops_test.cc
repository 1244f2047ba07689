// GMCP ops: the enabled flag and its gate, name validation, and the actions
// queued for the runtime's GMCP producer.

#include "core/ops/gmcp_name.h"
#include "korvel_ops_fixture.h"

namespace korvel::ops::testing {
namespace {

using A = session::RuntimeAction;
using C = Capability;

TEST(GmcpNameTest, TrimsAndRefusesBlankSpacedAndControlNames) {
  // Trimming applies to the ends only, so whitespace left inside refuses the name. The error
  // quotes the trimmed name, which is why three spaces report as "". Control characters appear
  // escaped, while an inner no-break space is printed as it is.
  const std::pair<std::string, std::string> cases[] = {
      {"Char.Vitals", "Char.Vitals"},
      {"  Core.Hello\t", "Core.Hello"},
      {"\xC2\xA0" "Room\xE3\x80\x80", "Room"},  // no-break and ideographic spaces trimmed too
      {"", "error: \"\""},
      {"   ", "error: \"\""},
      {"Char Vitals", "error: \"Char Vitals\""},
      {"Char\xC2\xA0Vitals", "error: \"Char\xC2\xA0Vitals\""},
      {"Ch\x01r", "error: \"Ch\\u{1}r\""},
      {"Ch\xC2\x85r", "error: \"Ch\\u{85}r\""},
  };
  for (const auto& [name, want] : cases) {
    auto got = validate_gmcp_name(name);
    // The "error: " prefix marks a refusal; substr(7) drops those seven characters and leaves the
    // quoted name as the message shows it.
    if (want.starts_with("error: ")) {
      ASSERT_FALSE(got) << name;
      EXPECT_EQ(got.error().message(), "korvel: " + want.substr(7) +
                                           " is not a valid GMCP name (non-empty, no whitespace or control characters)");
    } else {
      ASSERT_TRUE(got) << name;
      EXPECT_EQ(*got, want);
    }
  }
}

TEST_F(KorvelOpsTest, OutboundOpsValidateAndQueueForTheProducer) {
  auto rt = make(package_isolate(), grants_with({C::GmcpSend, C::InteropRead}));
  ASSERT_TRUE(rt);
  EXPECT_EQ(run(*rt, "const g = __korvel_user_api.gmcp; g.send(' Core.Ping '); g.send('Char.Login', null);"
                     "g.send('Comm.Say', {text: 'hi'}); g.send('X', undefined); g.enableModule('Char.Items', 0);"
                     "g.enableModule('Room', 2.5); g.enableModule('IRE.Rift', 3); g.disableModule('Room');"
                     "g.mergeKeys(); g.mergeKeys('Char.Vitals', ' Room.Info '); Object.isFrozen(g)"),
            "true");
  // Ten calls yield nine actions, because mergeKeys() without names queues nothing. take_actions()
  // also leaves the actions in taken, in call order, so the indexes below follow the script.
  EXPECT_EQ(take_actions(), (std::vector<std::string>{"GmcpSend", "GmcpSend", "GmcpSend", "GmcpSend",
                                                      "GmcpEnableModule", "GmcpEnableModule", "GmcpEnableModule",
                                                      "GmcpDisableModule", "GmcpMergeKeys"}));
  const auto* ping = taken[0].get_if<A::GmcpSend>();
  EXPECT_EQ(*ping->package, "Core.Ping");
  // Omitted data and undefined (taken[3]) both leave data unset, whereas an explicit null is sent
  // as the JSON text "null".
  EXPECT_FALSE(ping->data);
  EXPECT_EQ(**taken[1].get_if<A::GmcpSend>()->data, "null");
  EXPECT_EQ(**taken[2].get_if<A::GmcpSend>()->data, R"({"text":"hi"})");
  EXPECT_FALSE(taken[3].get_if<A::GmcpSend>()->data);
  const auto* items = taken[4].get_if<A::GmcpEnableModule>();
  EXPECT_EQ(*items->module, "Char.Items");
  // Versions that are not whole numbers of at least 1 fall back to 1: 0 and 2.5 both give 1, with
  // no rounding to 2, and 3 stays 3.
  EXPECT_EQ(items->version, 1u);
  EXPECT_EQ(items->isolate, package_isolate());
  EXPECT_EQ(taken[5].get_if<A::GmcpEnableModule>()->version, 1u);
  EXPECT_EQ(taken[6].get_if<A::GmcpEnableModule>()->version, 3u);
  EXPECT_EQ(*taken[8].get_if<A::GmcpMergeKeys>()->keys, (std::vector<std::string>{"Char.Vitals", "Room.Info"}));

  // The op itself raises version 0 to 1; a non-string data is an empty text.
  EXPECT_EQ(thrown(*rt, "ops.op_korvel_gmcp_enable_module('A', 0); ops.op_korvel_gmcp_send('B', 5)"), "no error");
  // Called for its effect on taken, which would otherwise still hold the nine earlier actions.
  take_actions();
  EXPECT_EQ(taken[0].get_if<A::GmcpEnableModule>()->version, 1u);
  EXPECT_EQ(**taken[1].get_if<A::GmcpSend>()->data, "");
}

// Uses two isolates with one grant each, so that each capability is seen missing once.
TEST_F(KorvelOpsTest, GmcpRefusalsAndInvalidNamesQueueNothing) {
  const std::string invalid = " is not a valid GMCP name (non-empty, no whitespace or control characters)";
  auto rt = make(package_isolate(), grants_with({C::GmcpSend}));
  ASSERT_TRUE(rt);
  // The script receives a real tab in 'Ba\td', and the message prints it escaped. onReady(5)
  // reports the argument's type even though this isolate lacks interop-read.
  const std::pair<const char*, std::string> cases[] = {
      {"__korvel_user_api.gmcp.enabled", "Error: korvel: this package did not request the 'interop-read' capability"},
      {"__korvel_user_api.gmcp.send('  ')", "Error: korvel: \"\"" + invalid},
      {"__korvel_user_api.gmcp.disableModule('a b')", "Error: korvel: \"a b\"" + invalid},
      // The first invalid name decides and nothing is queued, not even the valid one.
      {"__korvel_user_api.gmcp.mergeKeys('Good', 'Ba\\td', 'x y')", "Error: korvel: \"Ba\\td\"" + invalid},
      {"__korvel_user_api.gmcp.onReady(5)", "TypeError: gmcp.onReady() expects a callback function"},
  };
  for (const auto& [code, error] : cases) {
    EXPECT_EQ(thrown(*rt, code), error) << code;
    // Checked after each case, so a stray action is pinned to the call that queued it.
    EXPECT_TRUE(take_actions().empty()) << code;
  }

  auto reader = make(package_isolate(), grants_with({C::InteropRead}));
  ASSERT_TRUE(reader);
  EXPECT_EQ(run(*reader, "String(__korvel_user_api.gmcp.enabled)"), "false");
  // The flag is changed after the runtime was built, and the next read sees it: enabled is looked
  // up on access, not copied at setup.
  session.gmcp_enabled->store(true);
  EXPECT_EQ(run(*reader, "String(__korvel_user_api.gmcp.enabled)"), "true");
  // Even an empty mergeKeys(), which would queue nothing, is refused without gmcp-send.
  EXPECT_EQ(thrown(*reader, "__korvel_user_api.gmcp.mergeKeys()"),
            "Error: korvel: this package did not request the 'gmcp-send' capability");
  // With GMCP active, onReady calls back before it returns.
  EXPECT_EQ(run(*reader, "let called = 0; __korvel_user_api.gmcp.onReady(() => called++); String(called)"), "1");
}

}  // namespace
}  // namespace korvel::ops::testing
