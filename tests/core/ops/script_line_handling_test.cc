// A user's trigger handler against a real session runtime state: the handler
// reads the line, gags "foo", highlights a word, routes a chat line to a pane
// it opens and echoes a callback link; the runtime performs what the handler
// queued and routes the line. The test checks the buffer updates the
// interface receives and that a click on the link reaches the handler.

#include "core/ops/link_callbacks.h"
#include "korvel_ops_fixture.h"
#include "script/js_runtime/v8_text.h"
#include "support/runtime_harness.h"

namespace korvel::ops::testing {
namespace {

using session::RuntimeAction;

class ScriptLineHandlingTest : public KorvelOpsTest {
 protected:
  void SetUp() override {
    KorvelOpsTest::SetUp();
    harness = std::make_unique<test::RuntimeHarness>(korvel_home());
    runtime::Inner& inner = harness->inner();
    // The engine hands every isolate the runtime's own objects.
    session.own_actions = inner.pending_actions;
    session.line_operations = inner.output.shared_line_operations();
    session.line_counter = inner.output.shared_line_counter();
    session.recent_lines = inner.output.shared_emitted_lines();
    session.panes = inner.panes;
    session.line_routing = inner.line_routing;
    rt = make();
    ASSERT_TRUE(rt);
    ASSERT_EQ(run(*rt, R"(
      globalThis.clicks = [];
      globalThis.handler = () => {
        const { line, session, style, link, echo } = __korvel_user_api;
        if (line.text.includes('foo')) return line.gag();
        line.highlight('troll', { fg: 'red' });
        if (line.text.startsWith('[chat]')) line.redirect(session.mainPane.split('right', { name: 'Chat' }));
        if (line.text.includes('coin')) echo(style`Take it? ${link((c) => clicks.push(c.shift))`yes`}`);
        return 'ok';
      };
      'ok')"),
              "ok");
  }

  // One game line the way the runtime takes it: the handler runs while the
  // line is in flight, what it queued runs next, then the line is routed.
  void receive(std::string_view text) {
    auto line = lines::share(lines::StyledLine::from_role_str(text, lines::StyleColor::default_foreground()));
    *session.current_line = line;
    ASSERT_NE(run(*rt, "String(handler())").substr(0, 6), "error:");
    session.current_line->reset();
    std::vector<RuntimeAction> queued(session.own_actions->begin(), session.own_actions->end());
    session.own_actions->clear();
    for (auto& action : queued) ASSERT_TRUE(harness->handle(std::move(action)).has_value());
    ASSERT_TRUE(harness->handle(RuntimeAction::RouteCompleteLine{line, nullptr}).has_value());
  }

  std::unique_ptr<test::RuntimeHarness> harness;
  std::unique_ptr<script::js_runtime::ScriptRuntime> rt;
};

TEST_F(ScriptLineHandlingTest, GagHighlightRouteAndAClickableEcho) {
  receive("a foo line");
  receive("A troll arrives.");
  receive("[chat] Bob: troll ahead");
  receive("You find a coin.");
  ASSERT_TRUE(harness->handle(RuntimeAction::ReadBatchEnd{}).has_value());

  const auto events = harness->take_events();
  EXPECT_EQ(test::render_batches(events),
            "A(A troll arrives.) E T1([chat] Bob: troll ahead) A(Take it? yes) E A(You find a coin.) E");
  bool opened = false;
  for (const auto& e : events) {
    if (const auto* p = e.get_if<session::SessionEvent::PaneOpened>()) opened = *p->notice.pane.name == "Chat";
  }
  EXPECT_TRUE(opened);

  // Only lines shown in the main pane are numbered; the highlight is on the
  // word's bytes.
  const auto& recent = harness->inner().output.emitted_lines();
  ASSERT_EQ(recent.size(), 3u);
  EXPECT_EQ(recent[0].number, 1u);
  EXPECT_EQ(recent[0].line->text, "A troll arrives.");
  EXPECT_EQ(recent[0].line->spans[1],
            (lines::VtSpan{{lines::StyleColor::ansi(1, true), lines::StyleColor::default_background()}, 2, 7}));

  // The echoed link carries this isolate's token; a click finds its handler.
  ASSERT_EQ(recent[1].line->links.size(), 1u);
  const auto& cb = std::get<lines::LinkAction::Callback>(recent[1].line->links[0].action.value);
  EXPECT_EQ(cb.session, kOwnId);
  const auto [isolate_id, instance] = session::IsolateId::from_widget_token(*cb.isolate_token);
  EXPECT_TRUE(isolate_id.is_main());
  EXPECT_EQ(instance, last_instance);
  {
    script::js_runtime::ScriptRuntime::Scope scope(*rt);
    auto* isolate = scope.isolate();
    auto fn = link_callbacks(isolate).find(isolate, instance, cb.callback);
    ASSERT_TRUE(fn.has_value());
    auto click = v8::Object::New(isolate);
    click->Set(isolate->GetCurrentContext(), script::js_runtime::v8_text(isolate, "shift"), v8::True(isolate)).Check();
    v8::Local<v8::Value> args[] = {click};
    ASSERT_FALSE((*fn)->Call(isolate->GetCurrentContext(), v8::Undefined(isolate), 1, args).IsEmpty());
  }
  EXPECT_EQ(run(*rt, "JSON.stringify(clicks)"), "[true]");
}

}  // namespace
}  // namespace korvel::ops::testing
