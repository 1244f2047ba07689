// Script widgets in a whole session: a TypeScript module mounts a JSX
// panel through `korvel:widgets`, a press reaches its callback in the
// isolate that built the button, and after a reload the old press is
// refused while the new panel's works.

#include <algorithm>
#include <chrono>
#include <future>

#include <gmock/gmock.h>

#include "core/runtime/registry.h"
#include "core/runtime/spawn.h"
#include "core/session_engine/session_engine_factory.h"
#include "core/widgets/widget_message.h"
#include "core/widgets/widgets_extension.h"
#include "script/modules/typescript_transpiler.h"
#include "support/log_capture.h"
#include "support/shown_session.h"
#include "support/temp_home.h"

namespace korvel::session_engine {
namespace {

using session::RuntimeAction;

constexpr auto kPatience = std::chrono::seconds(20);

class WidgetsE2eTest : public test::TempHome {
 protected:
  // Copies of this handle reach one registry: params() gives copies to the engine services and to
  // widget_reset, and the tests read through this one what the runtime has mounted.
  widgets::WidgetRoot root;

  std::shared_ptr<const runtime::SessionParams> params(session::SessionId id) {
    EngineServices services;
    // The test modules are .tsx files, so the engine needs a transpiler; its cache lies in the
    // test's own home directory.
    services.transpiler = std::make_shared<script::modules::TypeScriptTranspiler>(home() / "caches" / "typescript");
    // A function rather than a list, so each call builds a fresh extension. The handle is captured
    // by value and does not depend on the fixture member.
    services.widgets = [root = root] {
      std::vector<script::js_runtime::Extension> out;
      out.push_back(widgets::widgets_extension(root, {}));
      return out;
    };
    // services is moved into the factory here, so nothing may be set on it afterwards.
    return std::make_shared<const runtime::SessionParams>(runtime::SessionParams{
        .id = id,
        .home = korvel_home(),
        .server = std::make_shared<const std::string>("srv"),
        .character = std::make_shared<const std::string>("Hero"),
        .subtext = std::make_shared<const std::string>(""),
        .widget_reset = [root = root] { root.clear(); },
        .engine_factory = make_session_engine_factory(std::move(services)),
    });
  }

  // The press action of the mounted panel's button.
  std::optional<widgets::Callback> press() const {
    // column below refers into the snapshot, so the snapshot stays in a local until the callback
    // has been copied out.
    auto snapshot = root.snapshot();
    if (snapshot->size() != 1) return std::nullopt;
    // Fits the first test's panel: a Column with Text at 0 and Button at 1. Another node kind
    // makes std::get throw, and a column with one child makes at(1) throw.
    const auto& column = std::get<widgets::ColumnNode>(snapshot->begin()->second.element->kind);
    return std::get<widgets::ButtonNode>(column.children.at(1)->kind).on_press;
  }

  // A fatal assertion in this helper returns from the helper only, not from the test that called
  // it.
  void shut_down(const session::ActionSender& actions) {
    ASSERT_TRUE(session::post_action(actions, RuntimeAction::Shutdown{}));
    for (auto& t : runtime::registry::take_runtime_threads()) {
      // std::thread::join takes no timeout, so it runs in a task whose future can be waited on for
      // a limited time.
      auto joined = std::async(std::launch::async, [&t] { t.join(); });
      ASSERT_EQ(joined.wait_for(kPatience), std::future_status::ready) << "the runtime thread did not end";
    }
  }
};

TEST_F(WidgetsE2eTest, AJsxPanelMountsAndItsButtonCallsBackIntoTheLiveIsolateOnly) {
  // presses belongs to the module, so it starts from 0 again when a reload runs the module anew.
  // The echo comes last: once "panel mounted" is shown, createWidget has returned and the panel
  // can be looked up in root.
  test::write_text_file(home() / "srv" / "modules" / "main.tsx",
                        "import { echo } from \"korvel:core\";\n"
                        "import { createWidget, Column, Text, Button } from \"korvel:widgets\";\n"
                        "let presses: number = 0;\n"
                        "createWidget(\"status\", <Column spacing={4}>\n"
                        "  <Text color=\"#e0e0e0\">HP {120}</Text>\n"
                        "  <Button variant=\"primary\" onPress={() => echo(`pressed ${++presses}`)}>Go</Button>\n"
                        "</Column>);\n"
                        "echo(\"panel mounted\");\n");
  test::LogCapture log;
  test::ShownSession shown(runtime::spawn(params(8861)));
  auto actions = shown.actions();
  ASSERT_TRUE(actions);
  ASSERT_TRUE(shown.wait_for("panel mounted")) << shown.text() << log.text();

  auto snapshot = root.snapshot();
  ASSERT_EQ(snapshot->size(), 1u);
  EXPECT_THAT(snapshot->begin()->first.first, ::testing::StartsWith(R"({"kind":"module","referrer":)"));
  const auto& column = std::get<widgets::ColumnNode>(snapshot->begin()->second.element->kind);
  // The JSX text "HP " and the number 120 are two children in the source but become one content
  // string.
  EXPECT_EQ(std::get<widgets::TextNode>(column.children.at(0)->kind).content(), "HP 120");
  // Taken by value: the copy keeps the old token and a share of the old function, so the stale
  // press can still be posted after the reload.
  const auto old_press = press();
  ASSERT_TRUE(old_press);

  ASSERT_TRUE(session::post_action(*actions, widgets::callback_action(old_press->token, old_press->function, {})));
  ASSERT_TRUE(shown.wait_for("pressed 1")) << shown.text();

  // A reload empties the registry before the new engine mounts again.
  ASSERT_TRUE(session::post_action(*actions, RuntimeAction::Reload{}));
  // The first "panel mounted" is still in the shown text, so the wait is for a second one.
  ASSERT_TRUE(shown.wait_for("panel mounted", 2)) << shown.text();
  const auto new_press = press();
  ASSERT_TRUE(new_press);
  ASSERT_NE(new_press->token, old_press->token);
  // The stale press is posted before the new one. Had it run in the new isolate, it would have
  // raised presses to 1 and the new panel's press would have echoed "pressed 2".
  ASSERT_TRUE(session::post_action(*actions, widgets::callback_action(old_press->token, old_press->function, {})));
  ASSERT_TRUE(session::post_action(*actions, widgets::callback_action(new_press->token, new_press->function, {})));
  ASSERT_TRUE(shown.wait_for("pressed 1", 2)) << shown.text();
  EXPECT_THAT(log.text(), ::testing::HasSubstr("(widget outlived an engine rebuild)"));
  EXPECT_THAT(shown.text(), ::testing::Not(::testing::HasSubstr("pressed 2")))
      << "the old panel's press did not run in the new isolate";
  shut_down(*actions);
}

// The holders of a panel's callbacks go with the panel: a reload frees the
// old engine's, and the new engine's outlive their isolate only as long as
// an element holds them.
TEST_F(WidgetsE2eTest, AReloadFreesTheOldPanelsCallbackHolders) {
  test::write_text_file(home() / "srv" / "modules" / "main.tsx",
                        "import { echo } from \"korvel:core\";\n"
                        "import { createWidget, Column, Button } from \"korvel:widgets\";\n"
                        "createWidget(\"bar\", <Column>\n"
                        "  <Button onPress={() => echo(\"n\")}>N</Button>\n"
                        "  <Button onPress={() => echo(\"s\")}>S</Button>\n"
                        "  <Button onPress={() => echo(\"e\")}>E</Button>\n"
                        "</Column>);\n"
                        "echo(\"panel mounted\");\n");
  // Weak pointers watch the holders without keeping them alive. The snapshot is local for the same
  // reason, since holding it longer could keep the old elements. With no single panel the list is
  // empty, which the size checks in the test catch.
  const auto holders = [this] {
    std::vector<std::weak_ptr<session::ScriptFunction>> out;
    auto snapshot = root.snapshot();
    if (snapshot->size() != 1) return out;
    for (const auto& child : std::get<widgets::ColumnNode>(snapshot->begin()->second.element->kind).children) {
      out.push_back(std::get<widgets::ButtonNode>(child->kind).on_press->function);
    }
    return out;
  };
  const auto alive = [](const std::vector<std::weak_ptr<session::ScriptFunction>>& held) {
    return std::ranges::count_if(held, [](const auto& h) { return !h.expired(); });
  };
  test::ShownSession shown(runtime::spawn(params(8862)));
  auto actions = shown.actions();
  ASSERT_TRUE(actions);
  ASSERT_TRUE(shown.wait_for("panel mounted")) << shown.text();
  const auto before = holders();
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(alive(before), 3);

  ASSERT_TRUE(session::post_action(*actions, RuntimeAction::Reload{}));
  ASSERT_TRUE(shown.wait_for("panel mounted", 2)) << shown.text();
  const auto after = holders();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(alive(before), 0) << "the old engine's holders outlived its reload";
  EXPECT_EQ(alive(after), 3);

  shut_down(*actions);
  // The registry still shows the last panel: its holders stay until it goes.
  EXPECT_EQ(alive(after), 3);
  // With the runtime gone, the registry's elements are the last owners, so clearing it takes the
  // count from 3 to 0.
  root.clear();
  EXPECT_EQ(alive(after), 0);
}

}  // namespace
}  // namespace korvel::session_engine
