// Settings, parameter and data-directory ops.

#include <nlohmann/json.hpp>

#include "core/config/settings.h"
#include "korvel_ops_fixture.h"
#include "script/modules/virtual_modules.h"
#include "script/js_runtime/fixture_module_host.h"

namespace korvel::ops::testing {
namespace {

TEST_F(KorvelOpsTest, GetSettingsReadsTheSharedValueLiveAndLeavesOutAbsentParts) {
  session.script_settings->command_separator = ";";
  session.script_settings->scrollback_length = 5000;
  session.script_settings->terminal_font_family = "Geist Mono";
  session.script_settings->terminal_font_size = 16.0f;
  session.script_settings->theme = "Dark";
  auto rt = make();
  ASSERT_TRUE(rt);
  // Pins the names and order of the keys. rawLinePrefix and commandInputBehavior appear although
  // the test did not set them, whereas the line length and palette are left out entirely and not
  // written as null.
  EXPECT_EQ(run(*rt, "JSON.stringify(__korvel_user_api.getSettings())"),
            R"({"commandSeparator":";","rawLinePrefix":"","scrollbackLength":5000,"terminalFontFamily":"Geist Mono",)"
            R"("terminalFontSize":16,"theme":"Dark","commandInputBehavior":"selectAllClearOnBlur"})");
  // Each call returns a new object, so changing `s.theme` does not reach the next read. If either
  // absent key were present, the expression would give "true" instead of the theme.
  EXPECT_EQ(run(*rt, "const s = __korvel_user_api.getSettings(); s.theme = 'x'; "
                     "'palette' in s || 'terminalLineLength' in s || __korvel_user_api.getSettings().theme"),
            "Dark");
  // The runtime replaces the value in place (a settings push from the interface).
  config::ScriptSettings pushed = *session.script_settings;
  pushed.terminal_line_length = 80;
  pushed.palette = config::ScriptPalette{};
  *session.script_settings = pushed;
  // The same runtime gives the new values because the assignment went through the shared pointer;
  // nothing was rebuilt or told about the change.
  EXPECT_EQ(run(*rt, "const t = __korvel_user_api.getSettings(); t.terminalLineLength + ' ' + typeof t.palette"),
            "80 object");
}

TEST_F(KorvelOpsTest, DataDirIsTheIsolatesOwn) {
  auto rt = make();
  ASSERT_TRUE(rt);
  EXPECT_EQ(run(*rt, "__korvel_user_api.getDataDir()"), (home() / "data").string());
}

// Package parameters, read through each package's own korvel:params module.
class ParamsTest : public KorvelOpsTest {
 protected:
  // Sets up two packages whose parameters are served from memory. The source has to be in
  // `session` before a test calls load(), which makes the runtime.
  void SetUp() override {
    KorvelOpsTest::SetUp();
    auto source = std::make_shared<ParamSource>();
    source->value = [this](std::string_view server, std::string_view spec,
                           std::string_view key) -> std::optional<Json> {
      // Recorded before the lookup, so misses count too, and an empty `reads` proves that the
      // plain source was not asked at all.
      reads.push_back(std::string(server) + "|" + std::string(spec) + "|" + std::string(key));
      if (spec == "korvel://alice/tracker" && key == "channel") return Json("ooc");
      // 9007199254740993 is 2^53 + 1, which a JavaScript number cannot hold exactly; it is there
      // to show that such integers arrive as BigInt.
      if (spec == "korvel://bob/bank" && key == "limits") return Json::parse(R"({"max": 3, "big": 9007199254740993})");
      return std::nullopt;
    };
    source->secret = [](std::string_view, std::string_view spec, std::string_view key) -> std::optional<std::string> {
      if (spec == "korvel://bob/bank" && key == "token") return "s3cret";
      // This key also has the plain value "ooc", so a script seeing "shadowed" would mean that
      // secrets were consulted first.
      if (spec == "korvel://alice/tracker" && key == "channel") return "shadowed";
      return std::nullopt;
    };
    session.params = source;
    host = std::make_shared<script::testing::FixtureModuleHost>();
    for (const char* pkg : {"alice/tracker", "bob/bank"}) {
      host->add(std::string("korvel-params:///") + pkg,
                script::modules::params_module_text(std::string("korvel://") + pkg));
    }
    // A module of each package reading through its own params module, and a
    // module trying to name another package directly.
    host->add("file:///pkg/alice.js",
              "import params from 'korvel-params:///alice/tracker';\n"
              "globalThis.alice = (k) => params.get(k);\n"
              "globalThis.forge = (spec, k) => globalThis.__korvel_param_get(spec, k);\n");
    host->add("file:///pkg/bob.js",
              "import params from 'korvel-params:///bob/bank';\nglobalThis.bob = (k) => params.get(k);\n");
  }

  // Makes a runtime and loads both packages' modules into it, whichever isolate it is. It passes
  // no grants, so reading parameters is shown to need no capability. Returns null if the runtime
  // could not be made.
  std::unique_ptr<script::js_runtime::ScriptRuntime> load(IsolateId isolate) {
    auto rt = make(std::move(isolate), KorvelGrants::none(), host);
    if (!rt) return nullptr;
    // Running the modules is what defines the globals alice, forge and bob that the tests call.
    auto report = rt->load_modules({{"file:///pkg/alice.js", "file:///pkg/bob.js"}, {}});
    EXPECT_TRUE(report) << (report ? "" : report.error().full());
    return rt;
  }

  std::shared_ptr<script::testing::FixtureModuleHost> host;
  // One "server|spec|key" entry for each plain lookup, in call order; lookups of secrets are not
  // recorded.
  std::vector<std::string> reads;
};

TEST_F(ParamsTest, APackageReadsItsOwnParametersPlainValueFirst) {
  auto rt = load(IsolateId::main());
  ASSERT_TRUE(rt);
  EXPECT_EQ(run(*rt, "alice('channel')"), "ooc");
  // There is no plain value for this key, so the read falls through to the secret.
  EXPECT_EQ(run(*rt, "bob('token')"), "s3cret");
  EXPECT_EQ(run(*rt, "const l = bob('limits'); l.max + ' ' + typeof l.big"), "3 bigint");
  EXPECT_EQ(run(*rt, "String(bob('missing'))"), "undefined");
  // The first entry is the first call above, so loading the modules read no parameters by itself.
  EXPECT_EQ(reads.front(), "Aardwolf|korvel://alice/tracker|channel");
}

// Code in the main isolate (the user's modules and trusted packages) may not
// read another package's parameters by naming it: the read is bound to the
// params module that makes it.
TEST_F(ParamsTest, NamingAnotherPackageReadsNothingEvenInTheMainIsolate) {
  auto rt = load(IsolateId::main());
  ASSERT_TRUE(rt);
  reads.clear();
  EXPECT_EQ(run(*rt, "String(forge('korvel://bob/bank', 'token'))"), "undefined");
  EXPECT_EQ(run(*rt, "String(__korvel_param_get('korvel://bob/bank', 'token'))"), "undefined");
  // Even alice's module naming its own package gets nothing this way: only the params module's own
  // read is answered, not a direct call of the global.
  EXPECT_EQ(run(*rt, "String(forge('korvel://alice/tracker', 'channel'))"), "undefined");
  // The calls were refused before the source was asked, rather than answered with a miss.
  EXPECT_TRUE(reads.empty());
}

TEST_F(ParamsTest, APackageIsolateReadsOnlyItsOwnPackageComparedExactly) {
  auto rt = load(IsolateId::package("alice", "tracker", "1.0.0"));
  ASSERT_TRUE(rt);
  EXPECT_EQ(run(*rt, "alice('channel')"), "ooc");
  // Bob's params module loads in this isolate, but its reads give undefined because the isolate
  // belongs to another package.
  EXPECT_EQ(run(*rt, "String(bob('token'))"), "undefined");
  // Differs from the spec's "alice" only in the capital letter, which is enough to lose access:
  // owner names are not case-folded here.
  auto other_case = load(IsolateId::package("Alice", "tracker", "1.0.0"));
  ASSERT_TRUE(other_case);
  EXPECT_EQ(run(*other_case, "String(alice('channel'))"), "undefined");
}

}  // namespace
}  // namespace korvel::ops::testing
