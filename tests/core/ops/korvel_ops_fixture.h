#pragma once

// A script runtime built with the program's extensions for a fake session:
// fresh session objects, the session id 7, and a test extension that exposes
// the raw ops as `globalThis.ops` so tests can call them directly.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ops/isolate_extensions.h"
#include "core/ops/korvel_ops.h"
#include "script/js_runtime/runtime_test_support.h"

namespace korvel::ops::testing {

inline script::js_runtime::Extension raw_ops_extension() {
  std::string code = "import * as ops from 'ext:core/ops';\nglobalThis.ops = ops;\n";
  return {"korvel_test_ops", {}, {{"ext:korvel_test_ops/raw.js", code}}, "ext:korvel_test_ops/raw.js", {}};
}

class KorvelOpsTest : public script::testing::RuntimeTest {
 protected:
  static constexpr session::SessionId kOwnId = 7;

  SessionHandles session = SessionHandles::fresh("Aardwolf");
  // The session's map for the mapper ops; none unless a test gives one.
  SharedScriptMapper map;

  // A runtime for `isolate` with `grants`; null (and a failure) when it
  // cannot be built.
  std::unique_ptr<script::js_runtime::ScriptRuntime> make(IsolateId isolate = IsolateId::main(),
                                              KorvelGrants grants = KorvelGrants::all(),
                                              std::shared_ptr<script::js_runtime::ModuleHost> host = nullptr) {
    auto built = build_isolate_extensions(session, kOwnId, isolate, grants, (home() / "data").string(), {}, map);
    built.extensions.push_back(raw_ops_extension());
    script::js_runtime::ScriptRuntimeOptions options;
    options.extensions = std::move(built.extensions);
    options.module_host = std::move(host);
    // Tests share a loaded machine; the time limit is not what they check.
    options.limits.call = std::chrono::seconds(20);
    last_instance = built.instance;
    return make_runtime(std::move(options));
  }

  // Runs `code`; its value as text, or "error: " and the script error text.
  static std::string run(script::js_runtime::ScriptRuntime& rt, std::string_view code) { return eval(rt, code); }

  // "Name: message" of what `code` throws, or "no error".
  static std::string thrown(script::js_runtime::ScriptRuntime& rt, std::string_view code) {
    return eval(rt, "(() => { try { " + std::string(code) +
                        "; return 'no error'; } catch (e) { return e.constructor.name + ': ' + e.message; } })()");
  }

  // The names of the actions queued on the own-action queue, taken off it.
  std::vector<std::string> take_actions() {
    std::vector<std::string> names;
    for (const auto& a : *session.own_actions) names.emplace_back(a.name());
    taken.assign(session.own_actions->begin(), session.own_actions->end());
    session.own_actions->clear();
    return names;
  }

  std::vector<session::RuntimeAction> taken;
  std::uint64_t last_instance = 0;
};

inline KorvelGrants grants_with(std::initializer_list<Capability> caps) {
  KorvelGrants g;
  for (auto c : caps) g.flags[static_cast<std::size_t>(c)] = true;
  return g;
}

inline IsolateId package_isolate() { return IsolateId::package("alice", "tracker", "1.2.0"); }

}  // namespace korvel::ops::testing
