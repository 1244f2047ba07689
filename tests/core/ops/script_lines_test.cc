// The script side of lines, styles and panes, as a user's handler meets it:
// style builders and links, styled echoes through the packed payload, the
// `line` and `buffer` handles with their text searches, and pane handles.

#include "core/runtime/pane_registry.h"
#include "korvel_ops_fixture.h"

namespace korvel::ops::testing {
namespace {

using lines::LinkAction;
using lines::Style;
using lines::StyleColor;
using session::RuntimeAction;

class ScriptLinesTest : public KorvelOpsTest {
 protected:
  void SetUp() override {
    KorvelOpsTest::SetUp();
    session.line_counter = counter;
    rt = make();
    ASSERT_TRUE(rt);
    ASSERT_EQ(run(*rt, "globalThis.k = __korvel_user_api; 'ok'"), "ok");
  }
  // The lines of the one styled echo `code` queues.
  std::vector<lines::SharedStyledLine> echoed(std::string_view code) {
    EXPECT_EQ(thrown(*rt, code), "no error") << code;
    auto names = take_actions();
    EXPECT_EQ(names, std::vector<std::string>{"EchoStyled"}) << code;
    if (names.size() != 1) return {};
    return taken[0].get_if<RuntimeAction::EchoStyled>()->lines;
  }
  std::shared_ptr<std::uint64_t> counter = std::make_shared<std::uint64_t>(0);
  std::unique_ptr<script::js_runtime::ScriptRuntime> rt;
};

const Style kEcho{StyleColor::role_echo(), StyleColor::default_background()};
const Style kRed{StyleColor::ansi(1, true), StyleColor::default_background()};

TEST_F(ScriptLinesTest, StyledEchoesArriveAsLines) {
  // "go " plain, then "north" in red that sends "north" when clicked.
  auto lines = echoed("k.echo(k.style`go ${k.style.red`${k.link('north')`north`}`}`)");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->text, "go north");
  EXPECT_EQ(lines[0]->spans, (std::pmr::vector<lines::VtSpan>{{kEcho, 0, 3}, {kRed, 3, 8}}));
  EXPECT_EQ(lines[0]->links, (std::pmr::vector<lines::LinkSpan>{{LinkAction::send("north"), 3, 8}}));

  // A direct tag call; line feeds split lines, the last one empty.
  lines = echoed("k.echo`a\n\nb${k.style.bgBlue.green`\\u{1F600}!`}\n`");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1]->text, "");
  EXPECT_EQ(lines[1]->spans, (std::pmr::vector<lines::VtSpan>{{kEcho, 0, 0}}));
  EXPECT_EQ(lines[2]->text, "b\xf0\x9f\x98\x80!");
  EXPECT_EQ(lines[2]->spans,
            (std::pmr::vector<lines::VtSpan>{{kEcho, 0, 1}, {Style{StyleColor::ansi(2, true), StyleColor::ansi(4, true)}, 1, 6}}));
  EXPECT_EQ(lines[3]->text, "");

  // The empty fragment is one empty line.
  lines = echoed("k.echo(k.style``)");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->spans, (std::pmr::vector<lines::VtSpan>{{kEcho, 0, 0}}));

  // One handler used twice crosses once; its links carry this isolate.
  lines = echoed("const f = () => {}; k.echo(k.style`${k.link(f)`a`}-${k.link(f)`b`}`)");
  ASSERT_EQ(lines.size(), 1u);
  const auto cb = LinkAction::callback(kOwnId, 0, std::to_string(last_instance) + "\x1fmain");
  EXPECT_EQ(lines[0]->links, (std::pmr::vector<lines::LinkSpan>{{cb, 0, 1}, {cb, 2, 3}}));

  // Plain values stay plain echoes; control characters leave styled text.
  EXPECT_EQ(thrown(*rt, "k.echo(42); k.echo(k.style.red`x\\u001b[0my\\ty`)"), "no error");
  EXPECT_EQ(take_actions(), (std::vector<std::string>{"Echo", "EchoStyled"}));
  EXPECT_EQ(taken[1].get_if<RuntimeAction::EchoStyled>()->lines[0]->text, "x[0my\ty");
}

TEST_F(ScriptLinesTest, BuildersAndTheirChecks) {
  struct Case {
    const char* code;
    const char* result;
  } cases[] = {
      {"String(k.style.red`x`)", "x"},
      {"String(k.style.red === k.style.red && k.style.red.bgBlue === k.style.red.bgBlue)", "true"},
      {"k.style`a`.__korvelStyled + ' ' + Object.keys(k.style`a`).includes('__korvelStyled')", "true false"},
      {"String(k.style({ fg: null }) !== k.style)", "true"},
      {"(() => { try { k.style.fg(null) } catch (e) { return e.constructor.name + ': ' + e.message } })()",
       "TypeError: Expected a color: an ANSI/theme name, { r, g, b }, or { color, bold }"},
      {"(() => { try { k.style.fg('purple') } catch (e) { return e.message } })()",
       "Unknown color name \"purple\" (expected an ANSI name or \"default\"/\"echo\"/\"output\"/\"warn\")"},
      {"(() => { try { k.style.bg({ color: 'pink' }) } catch (e) { return e.message } })()",
       "Unknown ANSI color \"pink\" in { color, bold }"},
      {"(() => { try { k.style(5) } catch (e) { return e.message } })()",
       "style(...) expects { fg?, bg? }, or use it as a template tag"},
      {"(() => { try { k.link('') } catch (e) { return e.message } })()", "link() command must not be empty"},
      {"(() => { try { k.link(5) } catch (e) { return e.message } })()",
       "link() expects a command string or a click handler function"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(*rt, c.code), c.result) << c.code;
}

TEST_F(ScriptLinesTest, LineSearchesWorkInBytesOnTheLineAsReceived) {
  auto in_flight = [&](std::string text) {
    lines::StyledLine received;
    received.text = text;
    received.spans = {{kEcho, 0, received.text.size()}};
    auto line = lines::share(received);
    *session.current_line = line;
    return line;
  };
  auto applied = [&](lines::SharedStyledLine line) {
    for (const auto& op : *session.line_operations) line = op.apply(line);
    session.line_operations->clear();
    return std::string(line->text);
  };
  // "é" is two bytes: its range is 3 to 5, not 3 to 4.
  auto cafe = in_flight("caf\xc3\xa9");
  *counter = 11;
  EXPECT_EQ(run(*rt, "[k.line.highlight('\\u00e9', { fg: 'red' }), k.line.remove('zz'), k.line.text, k.line.number].join(' ')"),
            "true false caf\xc3\xa9 12");
  ASSERT_EQ(session.line_operations->size(), 1u);
  const auto& highlight = std::get<lines::LineOperation::Highlight>((*session.line_operations)[0].op);
  EXPECT_EQ(highlight.begin, 3u);
  EXPECT_EQ(highlight.end, 5u);
  applied(cafe);
  // Both replaces search the line as received, so the second one's bytes
  // refer to it, not to the line the first one leaves.
  auto ab = in_flight("ab");
  EXPECT_EQ(run(*rt, "[k.line.replace('a', 'xyz'), k.line.replace('b', 'Q'), k.line.text].join(' ')"), "true true ab");
  EXPECT_EQ(applied(ab), "xQzb");
  // Removing by text, and inserting at -1: the end of the line.
  auto foo = in_flight("foo bar");
  EXPECT_EQ(run(*rt, "String(k.line.remove('foo') && (k.line.insert('!', -1), true))"), "true");
  EXPECT_EQ(applied(foo), " bar!");
  // A falsy colour is no colour; an unknown one throws and queues nothing.
  EXPECT_EQ(thrown(*rt, "k.line.highlightAt(0, 1, { fg: '' })"), "no error");
  EXPECT_EQ(thrown(*rt, "k.line.highlightAt(0, 1, { fg: 'purple' })"), "Error: korvel: Unknown color: purple");
  EXPECT_EQ(session.line_operations->size(), 1u);
  session.line_operations->clear();
}

TEST_F(ScriptLinesTest, BufferHandlesAndRouting) {
  session.recent_lines->push_back({5, lines::share(lines::StyledLine::from_role_str("old", StyleColor::role_echo()))});
  EXPECT_EQ(run(*rt, "const b = k.buffer.line(5); [b.text, b.number, JSON.stringify(b.styles), k.buffer.line(6).text,"
                     "String(k.buffer.line(6).styles)].join('|')"),
            "old|5|[{\"begin\":0,\"end\":3,\"fg\":\"echo\",\"bg\":\"default\"}]||undefined");
  // Edits of a buffer line are actions; gag and redirect do nothing there.
  EXPECT_EQ(thrown(*rt, "const b = k.buffer.line(5); b.insert('>', 0); b.gag(); b.redirect(42); b.remove('o')"),
            "no error");
  EXPECT_EQ(take_actions(), (std::vector<std::string>{"EditBufferLine", "EditBufferLine"}));
  EXPECT_FALSE(session.line_routing->gag);
  EXPECT_EQ(thrown(*rt, "k.buffer.line('x').text"), "TypeError: expected u32");
  // The current line routes by pane handle or by name.
  ASSERT_EQ(thrown(*rt, "const p = k.session.mainPane.split('right', { name: 'Chat', width: 200 });"
                        "k.line.copy(p); k.line.redirect('chat'); k.line.gag()"),
            "no error");
  EXPECT_EQ(session.line_routing->copies, std::vector<session::PaneKey>{1});
  EXPECT_EQ(session.line_routing->redirect, 1u);
  EXPECT_EQ(thrown(*rt, "k.line.redirect(5)"), "TypeError: expected a Pane or a pane name");
  EXPECT_EQ(thrown(*rt, "k.line.copy(new (k.session.mainPane.constructor)(9, { name: 'x', kind: 'terminal', isMain: false, nameId: 1 }))"),
            "TypeError: a Pane belonging to another session cannot be used to route this session's lines");
}

TEST_F(ScriptLinesTest, PaneHandlesAndTheRegistryView) {
  EXPECT_EQ(run(*rt, "const s = k.session; const chat = s.mainPane.split('left', { name: 'Chat' });"
                     "chat.echo('hi'); chat.echo(k.style.red`styled`); chat.clear();"
                     "[chat.name, chat.kind, chat.isMain, chat.created, s.panes.exists('CHAT'), s.panes.get('nope'),"
                     "s.panes.list().map(p => p.name).join(','), s.panes.chat.name, String(s.panes.then),"
                     "String(s.panes.toString), s.panes[Symbol.iterator]].join('|')"),
            "Chat|terminal|false|true|true||main,Chat|Chat|undefined|undefined|");
  EXPECT_EQ(take_actions(), (std::vector<std::string>{"PaneOpened", "PaneEcho", "PaneEchoStyled", "PaneClear"}));
  EXPECT_EQ(taken[2].get_if<RuntimeAction::PaneEchoStyled>()->lines[0]->spans,
            (std::pmr::vector<lines::VtSpan>{{kRed, 0, 6}}));
  EXPECT_EQ(thrown(*rt, "k.session.mainPane.split('Left', { name: 'x' })"),
            "TypeError: direction must be one of \"left\" | \"right\" | \"top\" | \"bottom\"");
  EXPECT_EQ(thrown(*rt, "k.session.mainPane.split('left', 'x')"),
            "TypeError: spec must be an object of the form { name, width?, height?, terminal?, titleBar? }");
  // Through Pane.split a null terminal makes a widgets pane; echo into it throws.
  EXPECT_EQ(thrown(*rt, "k.session.mainPane.split('top', { name: 'board', terminal: null }).echo('x')"),
            "Error: korvel: pane 'board' has no terminal");
  EXPECT_EQ(thrown(*rt, "k.session.mainPane.close()"), "Error: korvel: the main pane cannot be closed");
}

}  // namespace
}  // namespace korvel::ops::testing
