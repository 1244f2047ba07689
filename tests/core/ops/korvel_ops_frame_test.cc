// The korvel_ops frame: the registered ops, the globals of the entry module,
// the op state each isolate gets, the instance numbers and tokens, and the
// errors scripts see.

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>

#include "core/ops/korvel_op_state.h"
#include "core/ops/op_error.h"
#include "korvel_ops_fixture.h"

namespace korvel::ops::testing {
namespace {

// The two counts check different things: the set drops duplicate names, so 96 there means no name
// is used twice in kKorvelOps, while the vector size means the extension exposes one op per row.
// The size is asserted, not just expected, because the loop below indexes kKorvelOps by the
// extension's own positions. Adding, removing or moving a row has to happen in both places at
// once.
TEST_F(KorvelOpsTest, RegistersTheNinetySixOpsInTheirOrder) {
  std::set<std::string_view> unique;
  for (const auto& row : kKorvelOps) unique.insert(row.name);
  EXPECT_EQ(unique.size(), 96u);
  auto ext = korvel_ops_extension({});
  ASSERT_EQ(ext.ops.size(), 96u);
  for (std::size_t i = 0; i < ext.ops.size(); ++i) {
    EXPECT_EQ(ext.ops[i].name, kKorvelOps[i].name) << i;
    EXPECT_EQ(ext.ops[i].slow, kKorvelOps[i].entry) << i;
    // Only the op that cannot fail keeps a fast entry.
    EXPECT_EQ(ext.ops[i].fast != nullptr, ext.ops[i].name == "op_korvel_get_current_session") << i;
  }
  EXPECT_EQ(ext.name, "korvel_ops");
  EXPECT_EQ(ext.entry_module, "ext:korvel_ops/korvel.ts");

  auto rt = make();
  ASSERT_TRUE(rt);
  // With the mapper extension's 61 beside them.
  EXPECT_EQ(run(*rt, "Object.keys(ops).filter(k => k.startsWith('op_korvel_')).length"), "157");
  // The mapper extension built with no map still lists its 61 ops, which is where the total above
  // comes from: 96 + 61 = 157. A new op in either extension changes that sum as well as its own
  // count.
  EXPECT_EQ(korvel_mapper_extension(nullptr).ops.size(), 61u);
  // A built op checks its arguments before anything else.
  EXPECT_EQ(thrown(*rt, "ops.op_korvel_on('gmcp:ready', 5)"), "TypeError: expected Function");
}

TEST_F(KorvelOpsTest, TheEntryModuleInstallsExactlyFiveHiddenGlobalsAndNoApiMembers) {
  auto rt = make();
  ASSERT_TRUE(rt);
  for (const char* name : {"__korvel_create_api", "__korvel_user_api", "__korvel_param_get", "__korvel_store",
                           "__korvel_interop_consumer"}) {
    // When a name is not installed, the descriptor is undefined and reading `.writable` from it
    // throws, so run() returns an error text instead of "true". One check therefore covers both a
    // missing global and a wrongly flagged one.
    const std::string d = std::string("Object.getOwnPropertyDescriptor(globalThis, '") + name + "')";
    EXPECT_EQ(run(*rt, d + ".writable === false && " + d + ".enumerable === false && " + d +
                           ".configurable === false"),
              "true")
        << name;
  }
  // Object.keys lists only enumerable own names, so the five hidden globals do not show up here
  // and a count above 0 means that a `__korvel` name was installed as an ordinary property. The
  // next check uses `in`, which also finds non-enumerable and inherited names.
  EXPECT_EQ(run(*rt, "Object.keys(globalThis).filter(k => k.startsWith('__korvel')).length"), "0");
  EXPECT_EQ(run(*rt, "['send', 'echo', 'style', 'getSettings'].some(k => k in globalThis)"), "false");
  // Every member the korvel:core module re-exports exists on an api object.
  EXPECT_EQ(run(*rt, "const api = __korvel_create_api({kind: 'user'}); ['createAlias', 'send', 'sendRaw', 'echo', "
                     "'style', 'link', 'reload', 'capture', 'line', 'buffer', 'vars', 'byName', 'getSessions', "
                     "'getProfile', 'getSettings', 'getDataDir', 'userAutomations', 'session', 'mapper', 'id', "
                     "'createState', 'events', 'gmcp'].filter(k => !(k in api)).join(',')"),
            "");
  // Shared members are one function in every api object.
  EXPECT_EQ(run(*rt, "__korvel_create_api({kind: 'user'}).send === __korvel_user_api.send"), "true");
}

TEST_F(KorvelOpsTest, EachIsolateGetsANewInstanceNumberTokenAndFunctionList) {
  auto first = build_isolate_extensions(session, kOwnId, IsolateId::main(), KorvelGrants::all(), "/d", {});
  auto second = build_isolate_extensions(session, kOwnId, package_isolate(), KorvelGrants::none(), "/p", {});
  // The difference of exactly 1 holds because nothing else takes an instance number between the
  // two builds. Building another isolate in between would break this line without breaking the
  // rule that numbers are new each time.
  EXPECT_EQ(second.instance, first.instance + 1);
  EXPECT_NE(first.function_handles, second.function_handles);
  ASSERT_EQ(first.extensions.size(), 2u);  // a factory-less session: korvel_ops and korvel_mapper
  EXPECT_EQ(first.extensions[1].name, "korvel_mapper");

  // These two states own the KorvelOpState objects that `m` and `p` refer to below, so they must
  // stay in scope until the last check. Each is filled by the init_state of extension 0, which is
  // korvel_ops.
  script::js_runtime::OpState main_state, package_state;
  first.extensions[0].init_state(main_state);
  second.extensions[0].init_state(package_state);
  const auto& m = *main_state.try_get<KorvelOpState>();
  const auto& p = *package_state.try_get<KorvelOpState>();
  EXPECT_EQ(*m.link_token, std::to_string(first.instance) + "\x1f" "main");
  EXPECT_EQ(m.widget_token, *m.link_token);
  // The literals are split because a hex escape in C++ takes every hex digit that follows it:
  // "\x1falice" would read as \x1fa and then "lice", and the version's leading 1 would be
  // swallowed in the same way. For instance number 12 the token is 12, pkg, alice, tracker and
  // 1.2.0, joined by the 0x1f byte.
  EXPECT_EQ(*p.link_token, std::to_string(second.instance) + "\x1fpkg\x1f" "alice\x1ftracker\x1f" "1.2.0");
  EXPECT_EQ(m.function_handles, first.function_handles);
  EXPECT_EQ(m.session_id, kOwnId);
  EXPECT_EQ(p.data_dir, "/p");
  // Capture and widgets follow the grants given to the build: the package isolate was built with
  // none, so both are off, while the main isolate with all grants has widgets on.
  EXPECT_FALSE(p.capture);
  EXPECT_TRUE(m.widgets);
  EXPECT_FALSE(p.widgets);
  // The shared objects are the session's own, not copies.
  EXPECT_EQ(m.session.own_actions, session.own_actions);
  EXPECT_EQ(p.session.panes, session.panes);

  int calls = 0;
  // The last argument is a factory for further extensions. The counter shows that it runs once,
  // during the build itself, and the checks after it show that its result is appended behind
  // korvel_ops and korvel_mapper, so the fixed positions 0 and 1 stay valid.
  auto with_widgets = build_isolate_extensions(session, kOwnId, IsolateId::main(), KorvelGrants::all(), "/d", [&] {
    ++calls;
    return std::vector<script::js_runtime::Extension>{{"korvel_widgets", {}, {}, std::nullopt, {}}};
  });
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(with_widgets.extensions.size(), 3u);
  EXPECT_EQ(with_widgets.extensions[2].name, "korvel_widgets");
}

TEST_F(KorvelOpsTest, InstanceNumbersAreDistinctAcrossThreads) {
  std::vector<std::uint64_t> a, b;
  std::thread t([&] {
    for (int i = 0; i < 1000; ++i) a.push_back(next_isolate_instance());
  });
  for (int i = 0; i < 1000; ++i) b.push_back(next_isolate_instance());
  // Vector `a` belongs to the thread until this join, so it must not be read earlier. A number
  // handed to both threads, or twice to one, would collapse in the set and leave fewer than 1000 +
  // 1000 entries.
  t.join();
  std::set<std::uint64_t> all(a.begin(), a.end());
  all.insert(b.begin(), b.end());
  EXPECT_EQ(all.size(), 2000u);
}

TEST(KorvelGrantsTest, FollowTheManifestFlagsInOrder) {
  script::package::KorvelCapabilities caps;
  caps.session_echo = true;
  caps.gmcp_send = true;
  const auto grants = KorvelGrants::from(caps);
  EXPECT_TRUE(grants.has(Capability::Echo));
  EXPECT_TRUE(grants.has(Capability::GmcpSend));
  EXPECT_FALSE(grants.has(Capability::Send));
  // The count closes the gap left by the single checks above: with two manifest flags set, exactly
  // two grants are on, so no flag switches on a second capability or lands on a neighbour's
  // position.
  EXPECT_EQ(std::count(grants.flags.begin(), grants.flags.end(), true), 2);
  EXPECT_EQ(capability_word(Capability::ChangeDisplay), "change-display");
  EXPECT_EQ(capability_word(Capability::InteropRead), "interop:read");
  EXPECT_EQ(OpError::not_capable(Capability::ReachOthers).message,
            "korvel: this package did not request the 'reach-others' capability");
}

TEST(OpErrorTest, EachKindOfErrorShowsItsText) {
  // The table fixes which kinds add the "korvel: " prefix. Pane, capability, styled text and user
  // automation errors get it; store and automation identity errors pass their text through
  // unchanged, so their callers must supply the full wording. The two interop words also differ:
  // kGmcpInteropReadWord gives 'interop-read', while Capability::InteropRead reads 'interop:read'.
  const std::pair<OpError, std::string_view> cases[] = {
      {OpError::pane("no pane named 'x'"), "korvel: no pane named 'x'"},
      {OpError::not_capable(Capability::Panes), "korvel: this package did not request the 'panes' capability"},
      {OpError::not_capable(kGmcpInteropReadWord),
       "korvel: this package did not request the 'interop-read' capability"},
      {OpError::styled_text("bad record"), "korvel: bad record"},
      {OpError::store("as is"), "as is"},
      {OpError::automation_identity("who?"), "who?"},
      {OpError::user_automation("disk full"), "korvel: disk full"},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(error.message, text);
    EXPECT_EQ(error.cls, OpError::Class::Error) << text;
  }
  EXPECT_EQ(OpError::type_error("expected u32").cls, OpError::Class::TypeError);
}

}  // namespace
}  // namespace korvel::ops::testing

namespace korvel::ops::testing {
namespace {

// The members korvel-core.d.ts declares on KorvelApi.
std::set<std::string> declared_api_members() {
  const std::string text(korvel_core_declarations());
  const auto begin = text.find("export interface KorvelApi {");
  // The interface ends at the first closing brace indented by two spaces, so the declaration
  // file's indentation matters here. If the interface line is not found, `begin` is npos and
  // substr throws std::out_of_range, which fails the test instead of yielding an empty set.
  const auto end = text.find("\n  }\n", begin);
  std::set<std::string> names;
  std::istringstream block(text.substr(begin, end - begin));
  for (std::string line; std::getline(block, line);) {
    // A member line has exactly four spaces, an optional `readonly`, then a name directly followed
    // by `(` or `:`. So "    readonly id: string" yields id, while a line indented deeper fails
    // because its fifth character is a space. Overloads of one method collapse into a single name
    // in the set.
    static const std::regex member(R"(^    (?:readonly )?(\w+)[(:])");
    std::smatch m;
    if (std::regex_search(line, m, member)) names.insert(m[1]);
  }
  return names;
}

// The op names the entry modules call.
std::set<std::string> called_ops() {
  std::set<std::string> names;
  static const std::regex op(R"(\bop_korvel_\w+)");
  // Each module text is copied into a string in this list, which lives for the whole loop. That
  // matters twice: the mapper extension is a temporary, and the regex iterators point into `text`
  // while they run.
  for (const std::string& text :
       {std::string(korvel_entry_module_js()), std::string(korvel_automations_module_js()),
        std::string(korvel_user_automations_module_js()), korvel_mapper_extension(nullptr).modules.at(0).code}) {
    for (std::sregex_iterator it(text.begin(), text.end(), op), end; it != end; ++it) names.insert(it->str());
  }
  return names;
}

// korvel-core.d.ts, the api object that korvel.ts builds, and the op table
// say the same: every member declared is on the api, every op the modules
// call is a row, and every row is called.
TEST_F(KorvelOpsTest, TheDeclarationFileTheApiObjectAndTheOpTableDescribeOneSurface) {
  const auto declared = declared_api_members();
  EXPECT_EQ(declared.size(), 34u);
  auto rt = make();
  ASSERT_TRUE(rt);
  // The script sorts by code unit and std::set orders by char value; for these plain ASCII names
  // the two orders agree, capitals before small letters, so the joined strings can be compared
  // directly. On a mismatch the failure output shows both full lists.
  const std::string own = run(*rt, "Object.keys(__korvel_create_api({kind: 'user'})).sort().join(',')");
  std::string want;
  for (const auto& name : declared) want += (want.empty() ? "" : ",") + name;
  EXPECT_EQ(own, want);

  const auto called = called_ops();
  std::set<std::string> rows;
  for (const auto& row : kKorvelOps) {
    rows.emplace(row.name);
    EXPECT_TRUE(called.contains(std::string(row.name))) << row.name << " is never called";
  }
  for (const auto& decl : korvel_mapper_extension(nullptr).ops) {
    rows.insert(decl.name);
    EXPECT_TRUE(called.contains(decl.name)) << decl.name << " is not called by the mapper module";
  }
  // This is the reverse direction of the two loops above. It can only run after both have filled
  // `rows`, since the scanned modules call ops of korvel_ops and of the mapper extension alike.
  for (const auto& name : called) EXPECT_TRUE(rows.contains(name)) << name << " is called but has no row";
  EXPECT_GE(called.size(), 46u);  // the modules were read
}

}  // namespace
}  // namespace korvel::ops::testing
