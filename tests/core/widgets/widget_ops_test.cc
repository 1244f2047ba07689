// The widgets extension against real V8: the lifecycle operations with their
// gate, the builders' argument checks and prop readers, bindings that follow
// the store, the module's surface, and the limits on a tree.

#include <gmock/gmock.h>

#include "core/config/settings.h"
#include "core/store/session_store.h"
#include "core/widgets/builders.h"
#include "script/js_runtime/v8_text.h"
#include "support/log_capture.h"
#include "widgets_fixture.h"

namespace korvel::widgets::testing {
namespace {

using ::testing::HasSubstr;

// The spelling matters as well as the meaning: creators are compared as text, so the same JSON
// with a space after the colon names another creator.
constexpr std::string_view kUser = R"({"kind":"user"})";

// Runs `code` with the user's surface as `w`.
std::string with_surface(std::string_view code) {
  // The arrow function gives every snippet its own scope, so names declared with const or let do
  // not clash when several snippets run in one runtime. A snippet has to return its result
  // explicitly; those expected to throw can omit that.
  return "(() => { const w = __korvel_make_widgets({kind: 'user'}); " + std::string(code) + " })()";
}

// Mounting goes through the surface, while listing, hiding and existence checks call the ops
// directly with the creator text. That lets the test pass a creator spelled differently and a flag
// that is not a boolean.
TEST_F(WidgetsTest, LifecycleOpsMountListHideAndRemoveByCreatorAndName) {
  auto rt = make_widgets();
  ASSERT_TRUE(rt);
  EXPECT_EQ(run(*rt, with_surface("w.createWidget(42, w.Text({}, 'x')); w.createWidget('b', w.Text({}, 'y'), "
                                  "{pane: 'main'}); return 'ok';")),
            "ok");
  ASSERT_TRUE(mounted("42")) << "a name is taken as its string";
  // This snapshot shows the registry as it was after the two mounts. Later checks take a new one
  // to see later writes.
  auto snapshot = root.snapshot();
  EXPECT_EQ(snapshot->at({std::string(kUser), "42"}).target, std::nullopt) << "no pane: -1, the main pane";
  EXPECT_EQ(snapshot->at({std::string(kUser), "b"}).target, 0u) << "\"main\" resolves to its id";

  EXPECT_EQ(run(*rt, "JSON.stringify(ops.op_korvel_widget_list('{\"kind\":\"user\"}'))"), R"(["42","b"])");
  // The extra space makes this a different creator, which has mounted nothing, so the list is
  // empty rather than an error.
  EXPECT_EQ(run(*rt, "JSON.stringify(ops.op_korvel_widget_list('{\"kind\": \"user\"}'))"), "[]");
  EXPECT_EQ(run(*rt, "ops.op_korvel_widget_exists('{\"kind\":\"user\"}', 'b')"), "true");
  // Only `true` shows a widget: 1 and non-empty strings hide it.
  EXPECT_EQ(run(*rt, "ops.op_korvel_widget_set_enabled('{\"kind\":\"user\"}', 'b', 1); 'ok'"), "ok");
  // Hiding changes the flag and keeps the entry; at() would throw if the widget had been removed.
  EXPECT_FALSE(root.snapshot()->at({std::string(kUser), "b"}).enabled);
  // The number 42 finds the widget because removal turns names into strings just as mounting does.
  // Removing a name that was never mounted is not an error.
  EXPECT_EQ(run(*rt, with_surface("w.removeWidget(42); w.removeWidget('never'); return 'ok';")), "ok");
  EXPECT_FALSE(mounted("42"));
  // The token's fields are separated by the unit separator, and the second one names the isolate.
  EXPECT_EQ(run(*rt, "ops.op_korvel_widget_isolate_token().split('\\x1f')[1]"), "main");
}

// The runtime belongs to a package and holds no grants. A bad argument still gives its TypeError,
// and the refusal appears once the arguments are valid, as with pane -1. Listing, existence
// checks, the isolate token and the builders work without the capability, since they mount, hide
// or remove nothing.
TEST_F(WidgetsTest, ArgumentsAreCheckedBeforeTheCapabilityAndTheGateRefusesWithoutIt) {
  auto rt = make_widgets(ops::testing::package_isolate(), ops::KorvelGrants::none());
  ASSERT_TRUE(rt);
  // Kept as source text so that each case builds its own element, which also exercises the text
  // builder without the capability.
  const std::string element = "ops.op_korvel_widget_build_text({}, [])";
  const std::string refused = "Error: korvel: this package did not request the 'widgets' capability";
  struct Case {
    std::string code;
    // The text "no error" marks a call that must finish without throwing.
    std::string thrown;
  } cases[] = {
      {"ops.op_korvel_widget_create('c', 'n', {}, 0)", "TypeError: expected Element"},
      {"ops.op_korvel_widget_create('c', 'n', " + element + ", 'x')", "TypeError: expected i32"},
      {"ops.op_korvel_widget_create('c', 'n', " + element + ", -1)", refused},
      {"ops.op_korvel_widget_remove('c', 'n')", refused},
      {"ops.op_korvel_widget_set_enabled('c', 'n', true)", refused},
      {"ops.op_korvel_widget_list('c')", "no error"},
      {"ops.op_korvel_widget_exists('c', 'n')", "no error"},
      {"ops.op_korvel_widget_isolate_token()", "no error"},
      {"ops.op_korvel_widget_build_column([], {})", "TypeError: expected ElementList"},
      {"ops.op_korvel_widget_build_column(ops.op_korvel_widget_build_element_list(), 5)", "TypeError: expected Object"},
      {"ops.op_korvel_widget_build_container({}, {__korvelWidgetElement: true})", "TypeError: expected Element"},
      {"ops.op_korvel_widget_build_container(null, " + element + ")", "TypeError: expected Object"},
      {"ops.op_korvel_widget_build_text({}, 'abc')", "TypeError: expected Array"},
      {"ops.op_korvel_widget_push_element(ops.op_korvel_widget_build_element_list(), 'text')",
       "TypeError: expected Element"},
      {"ops.op_korvel_widget_build_button({}, " + element + ", 'tok')", "no error"},
      {"ops.op_korvel_widget_build_text({get color() { throw new RangeError('from a getter'); }}, [])",
       "RangeError: from a getter"},
  };
  for (const auto& c : cases) EXPECT_EQ(thrown(*rt, c.code), c.thrown) << c.code;
  EXPECT_TRUE(root.snapshot()->empty()) << "every refusal leaves the registry alone";
}

// What a prop reader made of a literal, seen through the mounted element.
TEST_F(WidgetsTest, LiteralPropsReadLengthsNumbersColoursAndKeywords) {
  auto rt = make_widgets();
  ASSERT_TRUE(rt);
  struct Case {
    const char* width;
    const char* spacing;
    std::optional<Length> want_width;
    std::optional<float> want_spacing;
  } cases[] = {
      {"'fill'", "'12'", Length::fill(), 12.0F},
      {"'shrink'", "null", Length::shrink(), 0.0F},
      {"'80'", "true", Length::fixed(80.0F), 1.0F},
      {"' 120 '", "undefined", Length::fixed(120.0F), std::nullopt},
      {"''", "'x'", Length::fixed(0.0F), std::nullopt},
      {"'1e2'", "Infinity", Length::fixed(100.0F), std::nullopt},
      {"true", "{}", std::nullopt, std::nullopt},
      {"null", "'8'", std::nullopt, 8.0F},
  };
  for (const auto& c : cases) {
    // Doubled braces are fmt's escape for a literal brace. Every round mounts under the name 'c'
    // again, so the new column replaces the one from the round before.
    ASSERT_EQ(run(*rt, with_surface(fmt::format("w.createWidget('c', w.Column({{width: {}, spacing: {}}})); "
                                                "return 'ok';",
                                                c.width, c.spacing))),
              "ok");
    const auto& column = std::get<ColumnNode>(mounted("c")->kind);
    EXPECT_EQ(resolve(column.width), c.want_width) << c.width;
    EXPECT_EQ(resolve(column.spacing), c.want_spacing) << c.spacing;
  }
  // "Fill" is no keyword: a number text that is not a number.
  ASSERT_EQ(run(*rt, with_surface("w.createWidget('c', w.Column({width: 'Fill'})); return 'ok';")), "ok");
  // Unlike a spacing of 'x', which is left unset, this width is set and holds NaN. It has to be
  // checked with isnan, because an equality check against NaN fails.
  const auto fill = resolve(std::get<ColumnNode>(mounted("c")->kind).width);
  ASSERT_TRUE(fill && fill->kind == Length::Kind::Fixed);
  EXPECT_TRUE(std::isnan(fill->px));

  ASSERT_EQ(run(*rt, with_surface("w.createWidget('k', w.Container({align_x: 'center', align_y: 'Center', "
                                  "background: {r: 1, g: 0, b: 0}}, w.Text({}, 'x'))); return 'ok';")),
            "ok");
  const auto& container = std::get<ContainerNode>(mounted("k")->kind);
  EXPECT_EQ(container.align_x, Align::Center);
  EXPECT_EQ(container.align_y, std::nullopt) << "keywords are case-sensitive";
  EXPECT_FALSE(container.background) << "an object is no colour";

  ASSERT_EQ(run(*rt, with_surface("w.createWidget('b', w.Button({variant: 'Primary', onPress: 'go'}, 'x')); "
                                  "w.createWidget('p', w.ProgressBar({vertical: 'yes', width: 8})); return 'ok';")),
            "ok");
  const auto& button = std::get<ButtonNode>(mounted("b")->kind);
  // Variant names are case-sensitive too: 'Primary' is not recognised, and the button ends up
  // Subtle without an error.
  EXPECT_EQ(button.variant, ButtonVariant::Subtle);
  EXPECT_FALSE(button.on_press) << "a string is no press action";
  const auto& bar = std::get<ProgressBarNode>(mounted("p")->kind);
  // The non-empty string 'yes' counts as true here. This matters for the next check, because the
  // orientation decides which field the width fills.
  EXPECT_TRUE(bar.vertical);
  EXPECT_EQ(resolve(bar.thickness), Length::fixed(8.0F)) << "a vertical bar's width is its thickness";
  EXPECT_FALSE(bar.extent);
}

// The first script stores a number under hp and a string under max, then binds both in one tree.
// The string max cannot become a number, so the bar uses its fallback of 150; hp cannot become a
// colour and has no fallback, so the text colour stays unset.
TEST_F(WidgetsTest, BoundPropsFollowTheStoreWithoutAScriptCall) {
  auto rt = make_widgets();
  ASSERT_TRUE(rt);
  ASSERT_EQ(run(*rt,
                "const user = ops.op_korvel_interop_resolve_creator('{\"kind\":\"user\"}');"
                "ops.op_korvel_store_set(user, 'hp', JSON.stringify(120));"
                "ops.op_korvel_store_set(user, 'max', '\"lots\"'); 'ok'"),
            "ok");
  // Store writes are flushed before the widgets are read, here and again after the second write.
  session.store->flush();
  // The bind helper builds the object a prop reader recognises: a binding id under
  // __korvelStoreBinding, with the optional format or fallback beside it.
  ASSERT_EQ(run(*rt, with_surface(
                         "const bind = (path, extra) => Object.freeze({__korvelStoreBinding: "
                         "ops.op_korvel_store_bind('user', path), ...extra});"
                         "w.createWidget('hp', w.Column({}, [w.Text({color: bind('hp')}, ['HP ', bind('hp', {format: '{}!'}),"
                         " ' of ', bind('gone', {fallback: '\"?\"'})]), w.ProgressBar({value: bind('hp'), max: "
                         "bind('max', {fallback: '150'})})]));"
                         "return 'ok';")),
            "ok");
  // These references point into the mounted tree. They are used again after the store changes,
  // which shows that the same elements give new readings without a re-mount.
  const auto& column = std::get<ColumnNode>(mounted("hp")->kind);
  const auto& text = std::get<TextNode>(column.children[0]->kind);
  const auto& bar = std::get<ProgressBarNode>(column.children[1]->kind);
  // The pieces join in order: 'HP ', then 120 through the format '{}!', then ' of ', then the
  // fallback '?' because nothing was stored under gone.
  EXPECT_EQ(text.content(), "HP 120! of ?");
  EXPECT_FALSE(resolve(text.color)) << "a number is no colour, and there is no fallback";
  EXPECT_EQ(bar.read().value, 120.0F);
  EXPECT_EQ(bar.read().max, 150.0F) << "a string max takes the fallback";

  // The store changes; the element reads it at the next draw.
  ASSERT_EQ(run(*rt, "ops.op_korvel_store_set(ops.op_korvel_interop_resolve_creator('{\"kind\":\"user\"}'), 'hp', "
                     "'75'); 'ok'"),
            "ok");
  // After this flush, hp reads 75 in both elements although no builder and no createWidget call
  // has run in between.
  session.store->flush();
  EXPECT_EQ(text.content(), "HP 75! of ?");
  EXPECT_EQ(bar.read().value, 75.0F);
}

// The same unknown id is used as a prop and as a piece of text. The prop stays unset, the piece
// disappears from between 'a' and 'b', and the mount itself succeeds.
TEST_F(WidgetsTest, AnUnknownBindingIdIsLoggedAndLeavesThePropUnset) {
  auto rt = make_widgets();
  ASSERT_TRUE(rt);
  // The capture has to exist before the script runs, because the message is logged while the
  // element is being built.
  test::LogCapture log;
  ASSERT_EQ(run(*rt, with_surface("w.createWidget('t', w.Text({size: {__korvelStoreBinding: 9999}}, ['a', "
                                  "{__korvelStoreBinding: 9999}, 'b'])); return 'ok';")),
            "ok");
  const auto& text = std::get<TextNode>(mounted("t")->kind);
  EXPECT_EQ(text.content(), "ab");
  EXPECT_FALSE(text.size);
  EXPECT_THAT(log.text(), HasSubstr("korvel widgets: unknown store-binding token id 9999; rendering it as absent"));
}

// The first half mounts children in several shapes and checks the tree that results. The second
// half lists inputs that must throw, with their full messages, so a change of wording in the
// module needs a change here.
TEST_F(WidgetsTest, TheModuleNormalizesChildrenAndRefusesWhatCannotBeShown) {
  auto rt = make_widgets();
  ASSERT_TRUE(rt);
  ASSERT_EQ(run(*rt, with_surface(
                         "w.createWidget('t', w.Text({}, ['a', [0, null, [false, true]], '']));"
                         "w.createWidget('two', [w.Text({}, 'x'), w.Text({}, 'y')]);"
                         "w.createWidget('frag', w.jsx(w.Fragment, {children: [w.Text({}, 'x')]}));"
                         "w.createWidget('box', w.Container({}, [w.Text({}, 'first'), w.Text({}, 'second')]));"
                         "w.createWidget('empty', w.Container());"
                         "w.createWidget('label', w.Button({}, ['go ', 'north']));"
                         "w.createWidget('keyed', w.jsx(w.Text, {key: 'k', children: 'v'}));"
                         "return 'ok';")),
            "ok");
  // Nested arrays are flattened, and null, false and '' add nothing. Zero and true do appear as
  // text, so a plain truthiness test on children would lose the 0.
  EXPECT_EQ(std::get<TextNode>(mounted("t")->kind).content(), "a0true");
  EXPECT_EQ(std::get<ColumnNode>(mounted("two")->kind).children.size(), 2u);
  EXPECT_EQ(std::get<ColumnNode>(mounted("frag")->kind).children.size(), 1u) << "a fragment mounts as a Column";
  // A Container holds a single child: of two given, the first is kept and the second is dropped
  // without an error.
  EXPECT_EQ(std::get<TextNode>(std::get<ContainerNode>(mounted("box")->kind).child->kind).content(), "first");
  // Without children a Container still gets a child, a Text with empty content, so the pointer can
  // be followed here.
  EXPECT_EQ(std::get<TextNode>(std::get<ContainerNode>(mounted("empty")->kind).child->kind).content(), "");
  // Strings inside a Button are joined into one Text child.
  EXPECT_EQ(std::get<TextNode>(std::get<ButtonNode>(mounted("label")->kind).child->kind).content(), "go north");
  EXPECT_EQ(std::get<TextNode>(mounted("keyed")->kind).content(), "v");

  // No binding is created in this test; the refusals below depend on the marker property being
  // present.
  const std::string bind = "{__korvelStoreBinding: 1}";
  struct Case {
    std::string code;
    std::string thrown;
  } cases[] = {
      {"w.Column({}, ['text'])", "TypeError: expected Element"},
      {"w.Button({}, 5)", "TypeError: expected Element"},
      {"w.Markdown({}, ['# a', " + bind + "])",
       "TypeError: widgets: Markdown content cannot use store bindings -- render bound values with Text, or re-mount "
       "the widget from a watch()"},
      {"w.TextEditor({value: " + bind + "})",
       "TypeError: widgets: TextEditor value cannot use a store binding -- pass a string and track edits via onChange"},
      {"w.jsx('div', {})",
       "Error: widgets: this JSX targeted korvel:widgets but the element type is not a korvel widget component -- "
       "third-party React JSX must set /** @jsxImportSource react */"},
      {"w.createWidget('x', w.Text(), {pane: 5})", "TypeError: widgets: options.pane must be a Pane or a pane name"},
      {"w.createWidget('x', w.Text(), {pane: {_name: 'p', _sessionId: 99}})",
       "TypeError: widgets: a Pane belonging to another session cannot host this session's widgets"},
      {"w.createWidget('x', w.Text(), {pane: 'nowhere'})", "Error: widgets: no pane named 'nowhere'"},
  };
  for (const auto& c : cases) EXPECT_EQ(thrown(*rt, with_surface(c.code)), c.thrown) << c.code;
}

// A string where the props go is not an object of props: it is not copied
// one prop per character (ten million of them for a 10 MB text, seconds of
// the runtime thread, past the session's limit on one call).
TEST_F(WidgetsTest, AStringGivenAsPropsIsNotCopiedCharacterByCharacter) {
  // The last argument sets the limit on one call to a second. The strings hold 10 << 20, or
  // 10,485,760, characters, enough for a copy per character to run past it.
  auto rt = make_widgets(session::IsolateId::main(), ops::KorvelGrants::all(), std::chrono::seconds(1));
  ASSERT_TRUE(rt);
  for (const char* code : {
           "const e = w.Markdown('x'.repeat(10 << 20), '# t'); return typeof e;",
           "const e = w.jsx(w.Text, 'x'.repeat(10 << 20)); return typeof e;",
           "const e = w.jsxs(w.Column, 'x'.repeat(10 << 20), 'k'); return typeof e;",
       }) {
    // A result of "object" shows that the call finished and returned an element, so the string was
    // neither copied nor refused.
    EXPECT_EQ(run(*rt, with_surface(code)), "object") << code;
  }
}

// Two separate limits are tested, on depth and on element count, and then a builder that is
// entered again from a getter. The registry is checked after the first two failures, and a normal
// mount at the end shows that the runtime still works.
TEST_F(WidgetsTest, ATreeTooDeepOrTooLargeIsRefusedWithAClearError) {
  auto rt = make_widgets();
  ASSERT_TRUE(rt);
  // One hundred containers around a Text go well past the 64 levels, while the element count stays
  // far below its own limit.
  EXPECT_EQ(thrown(*rt, with_surface("let e = w.Text({}, 'x'); for (let i = 0; i < 100; i++) e = w.Container({}, e);"
                                     "w.createWidget('deep', e);")),
            "Error: widgets: a widget tree may nest at most 64 levels");
  // Sharing one element does not hide its size: each use is drawn.
  EXPECT_EQ(thrown(*rt, with_surface("let e = w.Text({}, 'x'); for (let i = 0; i < 20; i++) e = w.Row({}, [e, e]);"
                                     "w.createWidget('wide', e);")),
            "Error: widgets: a widget tree may hold at most 10000 elements");
  EXPECT_TRUE(root.snapshot()->empty());
  // A getter that builds while a builder reads its props is refused in order.
  EXPECT_EQ(thrown(*rt, with_surface("w.Text({get color() { return w.Text({}, 'inner'); }}, 'x')")),
            "Error: widgets: an element cannot be built while another element reads its props");
  // The refusal above must not leave the builders blocked: a later build and mount succeed in the
  // same runtime.
  EXPECT_EQ(run(*rt, with_surface("w.createWidget('after', w.Text({}, 'fine')); return 'ok';")), "ok");
}

// An editor with an id gets a key made of its isolate and that id, so equal ids in different
// isolates do not meet. Editors without an id must get different keys even when their props match,
// or they would share one key.
TEST_F(WidgetsTest, TextEditorKeysKeepIsolatesApartAndIdlessEditorsApart) {
  auto main = make_widgets();
  ASSERT_TRUE(main);
  ASSERT_EQ(run(*main, with_surface("w.createWidget('a', w.TextEditor({id: 'notes', value: 'v', height: true}));"
                                    "w.createWidget('b', w.TextEditor({value: 'v', padding: '8', size: 'x'}));"
                                    "w.createWidget('c', w.TextEditor({value: 'v'})); return 'ok';")),
            "ok");
  const auto& a = std::get<TextEditorNode>(mounted("a")->kind);
  const auto& b = std::get<TextEditorNode>(mounted("b")->kind);
  const auto& c = std::get<TextEditorNode>(mounted("c")->kind);
  EXPECT_EQ(a.key, "main\x1fnotes");
  EXPECT_FALSE(a.height) << "a boolean height is ignored";
  EXPECT_NE(b.key, c.key);
  // The string '8' is converted to a number, while a size of 'x' is not a number and leaves the
  // prop unset.
  EXPECT_EQ(b.padding, 8.0F);
  EXPECT_FALSE(b.size);
  // The key drops the token's first field, 12, and keeps the rest before the id. The literals are
  // split because a hex escape takes every hex digit that follows: without the break, \x1f before
  // a, b or 1 would be read as one longer escape.
  EXPECT_EQ(text_editor_key("12\x1fpkg\x1f" "a\x1f" "b\x1f" "1", std::string("notes")), "pkg\x1f" "a\x1f" "b\x1f" "1\x1fnotes");
}

// A click on a Markdown link sends only that link, as one command: the
// default handler refuses a destination the session would split in two.
TEST_F(WidgetsTest, TheDefaultLinkHandlerSendsOneCommandOnly) {
  // With ';' as the separator, 'kill orc;flee' counts as two commands and 'look' as one.
  session.script_settings->command_separator = ";";
  auto rt = make_widgets();
  ASSERT_TRUE(rt);
  // No link handler is passed, so the element gets the default one. The angle brackets around the
  // second destination let it contain a space.
  ASSERT_EQ(run(*rt, with_surface("w.createWidget('m', w.Markdown({}, '<look> [x](<kill orc;flee>)')); "
                                  "return 'ok';")),
            "ok");
  const auto& md = std::get<MarkdownNode>(mounted("m")->kind);
  ASSERT_TRUE(md.on_link);
  // The cast reaches the script function behind the handler, so the test can call it directly and
  // see the error it throws.
  const auto* handler = dynamic_cast<const HeldFunction*>(md.on_link->get());
  ASSERT_NE(handler, nullptr);
  // Stands in for a click: it enters the runtime's scope, which the V8 handles created below need,
  // then calls the handler with the URL. It returns "sent" on success and the error's message
  // otherwise.
  auto click = [&](std::string_view url) {
    script::js_runtime::ScriptRuntime::Scope scope(*rt);
    v8::Local<v8::Value> args[] = {script::js_runtime::v8_text(scope.isolate(), url).ToLocalChecked()};
    auto done = rt->call(scope, handler->get(scope.isolate()), v8::Undefined(scope.isolate()), args);
    return done ? std::string("sent") : done.error().message();
  };
  EXPECT_EQ(click(md.document->links.at(0).url), "sent");
  EXPECT_THAT(click(md.document->links.at(1).url),
              HasSubstr("widgets: a command link sends one command; 'kill orc;flee' holds more than one"));
  // One SubmitLine for two clicks shows that the refused link sent nothing, not even the part
  // before the separator.
  EXPECT_THAT(take_actions(), ::testing::ElementsAre("SubmitLine"));
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(*taken[0].get_if<session::RuntimeAction::SubmitLine>()->text, "look");
}

}  // namespace
}  // namespace korvel::widgets::testing
