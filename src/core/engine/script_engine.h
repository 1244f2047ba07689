#pragma once

// What a session runtime uses of its script engine. The engine owns the
// session's isolates (the user's main isolate and one per package) and runs
// on the session's runtime thread; every call here is made from that thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/lines/styled_line.h"
#include "core/session/isolate_id.h"
#include "core/session/match_capture.h"
#include "core/session/runtime_action.h"
#include "base/sync/channel.h"
#include "core/session/session_event.h"

namespace korvel::automation {
class Manager;
}

namespace korvel::engine {

using session::ActionResult;
using session::IsolateId;

// One poll of the script event loops: still waiting on something, finished,
// or finished with a script error.
struct EventLoopPoll {
  enum class State { Pending, Done, Failed };
  State state = State::Done;
  std::optional<Error> error;
};

// A saved automation's body to compile: its text, the name its errors
// give ("trigger 'hp'"; empty: "script"), and whether it is TypeScript.
struct InlineScript {
  InlineScript(std::string_view text) : text(text) {}  // NOLINT: a plain body converts
  InlineScript(std::string_view text, std::string_view name, bool typescript)
      : text(text), name(name), typescript(typescript) {}
  std::string_view text;
  std::string_view name;
  bool typescript = false;
};

class ScriptEngine {
 public:
  virtual ~ScriptEngine() = default;

  virtual EventLoopPoll poll_event_loop() = 0;
  // The line that scripts' line operations refer to; nothing clears it.
  virtual void set_current_line(std::weak_ptr<const lines::StyledLine> line) = 0;
  virtual bool has_event_subscribers(std::string_view event) const = 0;
  // One CallJsFunction per handler subscribed to the event, in order.
  virtual std::vector<session::RuntimeAction> host_emit(std::string_view event, std::string_view json) = 0;
  virtual Result<std::uint64_t> add_script(const IsolateId& isolate, const InlineScript& script) = 0;
  // Whether body `script` can see its fire's captures; one that cannot is
  // fired without them being made.
  virtual bool script_reads_captures(const IsolateId&, std::uint64_t) const { return true; }
  // An inline body or createTrigger's function fired with `captures` (null:
  // none), which the caller keeps alive and unchanged for the call; the
  // engine keeps none past it.
  virtual Result<ActionResult> run_script(automation::Manager& manager, const IsolateId& isolate,
                                          std::uint64_t script, const session::CaptureList* captures,
                                          std::uint32_t depth) = 0;
  virtual Result<ActionResult> call_javascript_function(automation::Manager& manager, const IsolateId& isolate,
                                                        std::uint64_t function, const session::CaptureList* captures,
                                                        std::uint32_t depth) = 0;
  virtual Result<ActionResult> execute_javascript_function(const IsolateId& isolate,
                                                           const session::ScriptFunctionHandle& callback,
                                                           std::uint64_t instance,
                                                           const std::vector<std::string>& args) = 0;
  virtual Result<ActionResult> invoke_link_callback(const IsolateId& isolate, std::uint64_t instance,
                                                    std::uint64_t callback, bool shift, bool ctrl, bool alt) = 0;
  virtual void set_is_captured(const IsolateId& isolate, bool captured) = 0;
  virtual bool get_is_captured(const IsolateId& isolate) const = 0;
  // When a script timer is next due; the idle runtime polls again then.
  virtual std::optional<std::chrono::steady_clock::time_point> next_timer_deadline() const { return std::nullopt; }
  // Whether a poll now could run anything: an isolate woken, a timer due,
  // a build going on. An engine that cannot tell says yes.
  virtual bool has_ready_work() const { return true; }
  // The session's thread is about to wait for work: state kept on it for
  // the next action (an isolate left entered) is let go.
  virtual void idle() {}
  // Functions that scripts handed to the session (trigger, alias and hotkey
  // handlers, event subscribers, procedure implementers, store watchers)
  // are held by number until the session lets them go. Whether enough
  // have been handed out since the last look for one to be worth it.
  virtual bool functions_to_release() const { return false; }
  // Lets go of every function no registration refers to any more: with no
  // action queued anywhere, such a function can never be called again, and
  // whatever its closure holds would otherwise stay for the session's life.
  // `kept` names the ones the session's own tables refer to; the engine adds
  // its own (event subscribers, procedure implementers).
  virtual void release_functions(const std::vector<std::pair<IsolateId, std::uint64_t>>& kept) { (void)kept; }
};

// Lets another thread end a session's JavaScript, so that a script that
// never returns cannot hold the session's shutdown. Each engine enters the
// terminator of every isolate it makes, before any of the isolate's code
// runs (a module's top level runs while the engine is still being built,
// before the runtime holds it). Ending is for the session's end only: it
// stays in force, and an isolate entered afterwards is ended at once, since
// the shutdown may come while an engine is being built. Thread-safe.
class ScriptTermination {
 public:
  // Ends one isolate's JavaScript and any debugger pause in it; must be
  // safe to call from any thread, also once the isolate is gone.
  using Terminator = std::function<void()>;

  void enter(Terminator terminator);
  // The engine was dropped; its isolates' terminators go with it.
  void forget_isolates();
  // Ends every isolate entered so far and every one entered later.
  void terminate();

 private:
  std::mutex mutex_;
  bool terminated_ = false;
  std::vector<Terminator> terminators_;
};

// The user-visible text of a script error.
std::string format_script_error(const Error& error);

inline constexpr std::string_view kScriptingUnavailable = "Scripting is not available yet";

// The engine of a session whose scripting is not running: no isolates, no
// subscribers, and every script run is refused.
class NullScriptEngine final : public ScriptEngine {
 public:
  EventLoopPoll poll_event_loop() override { return {EventLoopPoll::State::Pending, std::nullopt}; }
  void set_current_line(std::weak_ptr<const lines::StyledLine>) override {}
  bool has_event_subscribers(std::string_view) const override { return false; }
  std::vector<session::RuntimeAction> host_emit(std::string_view, std::string_view) override { return {}; }
  Result<std::uint64_t> add_script(const IsolateId&, const InlineScript&) override {
    return make_error(std::string(kScriptingUnavailable));
  }
  Result<ActionResult> run_script(automation::Manager&, const IsolateId&, std::uint64_t,
                                  const session::CaptureList*, std::uint32_t) override {
    return make_error(std::string(kScriptingUnavailable));
  }
  Result<ActionResult> call_javascript_function(automation::Manager&, const IsolateId&, std::uint64_t,
                                                const session::CaptureList*, std::uint32_t) override {
    return make_error(std::string(kScriptingUnavailable));
  }
  Result<ActionResult> execute_javascript_function(const IsolateId&, const session::ScriptFunctionHandle&,
                                                   std::uint64_t, const std::vector<std::string>&) override {
    return make_error(std::string(kScriptingUnavailable));
  }
  Result<ActionResult> invoke_link_callback(const IsolateId&, std::uint64_t, std::uint64_t, bool, bool,
                                            bool) override {
    return make_error(std::string(kScriptingUnavailable));
  }
  void set_is_captured(const IsolateId&, bool captured) override { captured_ = captured; }
  bool get_is_captured(const IsolateId&) const override { return captured_; }

 private:
  bool captured_ = false;
};

}  // namespace korvel::engine
