/*
 * Checks values that pass through a session's action queue and its scripts: sampled actions keep
 * their variant number and name, copies of a captured flag share one state, a post to a closed
 * channel reports failure, and script actions compare by variant and content. The tests build
 * these values directly and need no running session; only the posting test opens a channel.
 */
#include "core/session/runtime_action.h"

#include <gtest/gtest.h>

#include "core/session/action_sender.h"
#include "core/session/script_action.h"

namespace korvel::session {
namespace {

// Other parts name variants by number (the reload filter, the dispatcher's
// ranges), so the order of the alternatives is part of the contract.
TEST(RuntimeAction, VariantNumbersAndNames) {
  struct Case {
    RuntimeAction action;
    std::size_t number;
    std::string_view name;
  };
  const Case cases[] = {
      {RuntimeAction::Connect{share_text("h"), share_texts({}), std::nullopt, 23}, 0, "Connect"},
      {RuntimeAction::PartialLine{}, 3, "PartialLine"},
      {RuntimeAction::Echo{share_text("x")}, 13, "Echo"},
      {RuntimeAction::RunScript{}, 15, "RunScript"},
      {RuntimeAction::ExecuteJsFunction{}, 16, "ExecuteJsFunction"},
      {RuntimeAction::CallJsFunction{}, 18, "CallJsFunction"},
      {RuntimeAction::HotkeyPressed{7}, 29, "HotkeyPressed"},
      {RuntimeAction::MapLocation{}, 30, "MapLocation"},
      {RuntimeAction::PaneClear{}, 42, "PaneClear"},
      {RuntimeAction::ReadBatchEnd{}, 44, "ReadBatchEnd"},
      {RuntimeAction::GmcpMessage{share_text("Char"), std::nullopt}, 47, "GmcpMessage"},
      {RuntimeAction::MsdpPayload{}, 54, "MsdpPayload"},
      {RuntimeAction::Noop{}, 59, "Noop"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.action.index(), c.number) << c.name;
    EXPECT_EQ(c.action.name(), c.name);
  }
  // A default-built action is a Noop, although Noop is number 59 and not the first alternative; 60
  // is one past it and has no name.
  EXPECT_EQ(RuntimeAction().name(), "Noop");
  EXPECT_EQ(runtime_action_name(60), "?");
}

TEST(RuntimeAction, CapturedFlagIsSharedBetweenCopies) {
  CapturedFlag flag;
  const RuntimeAction send = RuntimeAction::SendUnlessCaptured{flag, share_text("look")};
  const RuntimeAction handler = RuntimeAction::RunScript{nullptr, IsolateId::main(), 1, flag, 0};
  // Both actions took copies of one flag, so a set through the handler's copy shows in the send's.
  // A flag built separately stays unset.
  handler.get_if<RuntimeAction::RunScript>()->captured->set(true);
  EXPECT_TRUE(send.get_if<RuntimeAction::SendUnlessCaptured>()->captured.is_set());
  EXPECT_FALSE(CapturedFlag().is_set());
}

TEST(RuntimeAction, PostFailsOnceTheRuntimeIsGone) {
  auto [sender, receiver] = make_action_channel();
  EXPECT_TRUE(post_action(sender, RuntimeAction::Noop{}));
  // Taking the first action out proves it arrived, so the later failure comes from the close
  // alone.
  ASSERT_TRUE(receiver.try_receive().has_value());
  receiver.close();
  EXPECT_FALSE(post_action(sender, RuntimeAction::Noop{}));
}

TEST(ScriptAction, VariantsCompareByValue) {
  EXPECT_EQ(ScriptAction(ScriptAction::Template{share_text("say $1")}),
            ScriptAction(ScriptAction::Template{share_text("say $1")}));
  // Equal text is not enough: the alternative takes part in the comparison too.
  EXPECT_NE(ScriptAction(ScriptAction::Template{share_text("x")}),
            ScriptAction(ScriptAction::SendText{share_text("x")}));
  EXPECT_EQ(ScriptAction().value.index(), 0u);
  EXPECT_EQ(ScriptAction(ScriptAction::JsFunction{4}).get_if<ScriptAction::JsFunction>()->function, 4u);
}

}  // namespace
}  // namespace korvel::session
