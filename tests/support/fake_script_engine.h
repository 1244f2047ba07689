#pragma once

// A script engine for runtime tests: it records what the runtime asked of it
// and answers from tables the test fills in.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/engine/script_engine.h"
#include "core/session/pending_actions.h"

namespace korvel::test {

class FakeScriptEngine final : public engine::ScriptEngine {
 public:
  // Event name -> function numbers of the subscribed handlers (main isolate).
  std::map<std::string, std::vector<std::uint64_t>> subscribers;
  // Function or script number -> what a run returns.
  std::map<std::uint64_t, Result<session::ActionResult>> results;
  // Whether a run leaves the isolate's captured flag set.
  bool runs_capture = true;
  // Whether a poll would find work: the runtime then gives each of a line's
  // script calls a turn of its own.
  bool ready_work = false;
  // Function or script number -> a text its run echoes through `pending`,
  // as a script's op queues its action.
  std::map<std::uint64_t, std::string> queued;
  session::SharedPendingActions pending;

  // What happened, in order: "emit sys:send {...}", "run 3", "call 4", "compile ...".
  std::vector<std::string> calls;
  std::vector<std::string> failing_scripts;  // texts add_script refuses
  std::uint64_t next_script = 100;

  engine::EventLoopPoll poll_event_loop() override { return {engine::EventLoopPoll::State::Pending, std::nullopt}; }
  bool has_ready_work() const override { return ready_work; }
  void set_current_line(std::weak_ptr<const lines::StyledLine> line) override { current_line = line.lock(); }
  bool has_event_subscribers(std::string_view event) const override {
    auto it = subscribers.find(std::string(event));
    return it != subscribers.end() && !it->second.empty();
  }
  std::vector<session::RuntimeAction> host_emit(std::string_view event, std::string_view json) override {
    calls.push_back("emit " + std::string(event) + " " + std::string(json));
    std::vector<session::RuntimeAction> out;
    auto it = subscribers.find(std::string(event));
    if (it == subscribers.end()) return out;
    for (auto fn : it->second) {
      out.push_back(session::RuntimeAction::CallJsFunction{
          std::make_shared<const session::CaptureList>(), session::IsolateId::main(), fn, std::nullopt,
          0});
    }
    return out;
  }
  Result<std::uint64_t> add_script(const session::IsolateId& isolate, const engine::InlineScript& script) override {
    const std::string_view text = script.text;
    calls.push_back("compile " + isolate.debug() + " " + std::string(text));
    for (const auto& bad : failing_scripts) {
      if (bad == text) return make_error("SyntaxError: Unexpected token");
    }
    return next_script++;
  }
  Result<session::ActionResult> run_script(automation::Manager&, const session::IsolateId&, std::uint64_t script,
                                           const session::CaptureList*, std::uint32_t) override {
    calls.push_back("run " + std::to_string(script));
    captured = runs_capture;
    return answer(script);
  }
  Result<session::ActionResult> call_javascript_function(automation::Manager&, const session::IsolateId&,
                                                         std::uint64_t function, const session::CaptureList*,
                                                         std::uint32_t) override {
    calls.push_back("call " + std::to_string(function));
    captured = runs_capture;
    return answer(function);
  }
  Result<session::ActionResult> execute_javascript_function(const session::IsolateId&,
                                                            const session::ScriptFunctionHandle&, std::uint64_t,
                                                            const std::vector<std::string>&) override {
    calls.push_back("execute");
    return session::ActionResult::Done{};
  }
  Result<session::ActionResult> invoke_link_callback(const session::IsolateId&, std::uint64_t,
                                                     std::uint64_t callback, bool, bool, bool) override {
    calls.push_back("link " + std::to_string(callback));
    return session::ActionResult::Done{};
  }
  void set_is_captured(const session::IsolateId&, bool c) override { captured = c; }
  bool get_is_captured(const session::IsolateId&) const override { return captured; }

  bool captured = false;
  lines::SharedStyledLine current_line;

 private:
  Result<session::ActionResult> answer(std::uint64_t n) {
    if (auto q = queued.find(n); q != queued.end() && pending) {
      pending->push_back(session::RuntimeAction::Echo{session::share_text(q->second)});
    }
    auto it = results.find(n);
    if (it == results.end()) return session::ActionResult::Done{};
    return it->second;
  }
};

}  // namespace korvel::test
