/*
 * Prepares the inputs of a SessionScriptEngine, creates it and reads back what it did. A test
 * first writes its files and fills the fixture's members, because make() hands them over as they
 * are at that moment. Results come back through state shared with the engine: notices and wakes
 * through callbacks, queued actions through own_actions. RecordingSetup keeps each isolate's
 * function list as the isolate is built, and register_function later looks the list up there. The
 * callbacks point into the fixture, so an engine must be gone before its fixture is.
 */
#pragma once

// A session's script engine built from real files in a temporary home, as
// its tests use it: bare isolates whose function lists a test fills, one
// package provider for every isolate, and the runtime's manager that the
// bodies' sends go through.

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/automation/automation_registry.h"
#include "core/automation/manager.h"
#include "core/session_engine/session_script_engine.h"
#include "core/store/runtime_catalogue.h"
#include "script/modules/typescript_transpiler.h"
#include "support/fixture_package_provider.h"
#include "support/temp_home.h"

namespace korvel::session_engine::test_support {

// subscription ops would.
class RecordingSetup final : public IsolateSetup {
 public:
  IsolateBuild build(const IsolateId& id, const std::optional<script::package::KorvelCapabilities>& grants,
                     const std::filesystem::path& dir, const EngineCells& cells) override {
    auto built = bare_->build(id, grants, dir, cells);
    // Keyed by the id's debug text, so building the same id again, as a second make() in one test
    // does for main, replaces the entry with the newer isolate's list.
    functions[id.debug()] = built.functions;
    return built;
  }
  bool captured(script::js_runtime::OpState& s) override { return bare_->captured(s); }
  void set_captured(script::js_runtime::OpState& s, bool c) override { bare_->set_captured(s, c); }
  std::optional<std::uint32_t> interop_depth(script::js_runtime::OpState& s) override { return bare_->interop_depth(s); }
  void set_interop_depth(script::js_runtime::OpState& s, std::uint32_t d) override { bare_->set_interop_depth(s, d); }
  // An empty handle: isolates built here get no link callback.
  v8::MaybeLocal<v8::Function> link_callback(script::js_runtime::OpState&, v8::Isolate*, std::uint64_t) override { return {}; }

  std::map<std::string, SharedFunctionList> functions;

 private:
  std::shared_ptr<IsolateSetup> bare_ = bare_isolate_setup();
};

// One provider for every isolate, taken as it comes.
class Providers final : public PackageProviderHook {
 public:
  std::shared_ptr<package_plan::KorvelPackageProvider> main_provider() override { return provider; }
  std::shared_ptr<package_plan::KorvelPackageProvider> package_provider(const script::package::PackageKey&) override {
    return provider;
  }
  std::shared_ptr<test::FixtureRegistry> registry = std::make_shared<test::FixtureRegistry>();
  // Built from registry, which must therefore stay declared above it. A package published there
  // can be found through this provider.
  std::shared_ptr<test::FixturePackageProvider> provider =
      std::make_shared<test::FixturePackageProvider>(registry, package_plan::SharedPackageLock{});
};

class SessionScriptEngineTest : public test::TempHome {
 protected:
  // The folder name must match in.server in make(), or the engine would look elsewhere for the
  // files a test writes.
  std::filesystem::path server() const { return home() / "srv"; }
  void write(const std::string& relative, std::string_view text) const {
    test::write_text_file(server() / relative, text);
  }

  std::unique_ptr<SessionScriptEngine> make(session::SessionId id = 7, bool with_providers = false) {
    EngineInputs in;
    in.session_id = id;
    in.home = korvel_home();
    in.server = "srv";
    in.notice = [this](std::string_view text) { notices.emplace_back(text); };
    in.wake = [this] { ++wakes; };
    in.own_actions = own_actions;
    in.catalogue = catalogue;
    in.setup = setup;
    // Without the hook, packages come through backend; with that null too, each sandboxed package
    // only yields a "not loaded" notice.
    if (with_providers) in.providers = providers;
    in.backend = backend;
    in.limits.call = std::chrono::milliseconds(500);
    in.termination = termination;
    in.transpiler = transpiler;
    auto engine = SessionScriptEngine::create(std::move(in));
    if (!engine) {
      ADD_FAILURE() << engine.error().full();
      // The failure is recorded but does not stop the test, so callers assert on the pointer
      // before using it.
      return nullptr;
    }
    return std::move(*engine);
  }

  // Evaluates in an isolate and gives the value as text.
  static std::string eval(SessionScriptEngine& engine, const IsolateId& id, std::string_view code) {
    auto* runtime = engine.runtime_of(id);
    if (runtime == nullptr) return "<no isolate>";
    // Entered before evaluating and held to the end, since the value is a local handle that has to
    // be turned into a string before the scope closes.
    script::js_runtime::ScriptRuntime::Scope scope(*runtime);
    auto value = runtime->evaluate(scope, code, "file:///test/eval.js");
    if (!value) return "error: " + value.error().full();
    v8::String::Utf8Value text(scope.isolate(), *value);
    return std::string(*text, text.length());
  }

  // Registers `code` (a function expression) in an isolate's function list
  // and gives its id.
  std::uint64_t register_function(SessionScriptEngine& engine, const IsolateId& id, std::string_view code) {
    // The id must name an isolate that was built through setup, as both the runtime and the
    // function list are looked up by it.
    auto* runtime = engine.runtime_of(id);
    script::js_runtime::ScriptRuntime::Scope scope(*runtime);
    auto value = runtime->evaluate(scope, code, "file:///test/handler.js");
    EXPECT_TRUE(value && (*value)->IsFunction());
    auto& list = *setup->functions[id.debug()];
    list.emplace_back(scope.isolate(), value->As<v8::Function>());
    // The id is the position in the list: with two functions already there, the new one is third
    // and gets 2.
    return list.size() - 1;
  }

  session::SharedCaptures captures(std::vector<session::MatchCapture> list) {
    auto out = std::make_shared<session::CaptureList>();
    for (auto& c : list) out->push_back(std::move(c));
    return out;
  }

  std::shared_ptr<RecordingSetup> setup = std::make_shared<RecordingSetup>();
  std::shared_ptr<Providers> providers = std::make_shared<Providers>();
  // Separate from providers->registry: packages published here reach an engine only through a
  // backend made from this registry.
  std::shared_ptr<test::FixtureRegistry> registry = std::make_shared<test::FixtureRegistry>();
  std::shared_ptr<package_plan::PackageBackend> backend;
  session::SharedPendingActions own_actions = std::make_shared<session::PendingActions>();
  // What the scripts that the tests run queue, and the manager they queue it through.
  std::shared_ptr<session::PendingActions> pending = std::make_shared<session::PendingActions>();
  // Takes pending in its initializer, so pending has to be declared before it.
  automation::Manager manager{pending, std::make_shared<const std::string>(";"),
                              std::make_shared<automation::AutomationRegistry>()};
  std::shared_ptr<store::RuntimeCatalogue> catalogue = std::make_shared<store::RuntimeCatalogue>();
  std::vector<std::string> notices;
  // Atomic, so the count holds even when the wake callback runs on another thread.
  std::atomic<int> wakes{0};
  std::shared_ptr<engine::ScriptTermination> termination;
  // Null until a test sets it; once set, later make() calls in that test share the one instance.
  std::shared_ptr<script::modules::Transpiler> transpiler;
};

}  // namespace korvel::session_engine::test_support
