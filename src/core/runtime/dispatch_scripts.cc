// Script calls, automations and hotkeys.

#include <fmt/format.h>

#include "base/log.h"
#include "core/automation/manager.h"
#include "core/config/alias_file.h"
#include "core/config/hotkey_file.h"
#include "core/config/trigger_file.h"
#include "core/engine/script_engine.h"
#include "core/runtime/action_loop.h"
#include "core/runtime/dispatch.h"
#include "core/runtime/dispatch_handlers.h"
#include "core/runtime/registry.h"

namespace korvel::runtime {
namespace {

namespace asio = boost::asio;
using A = session::RuntimeAction;
using handlers::Later;
using handlers::Now;

// An absent script and an empty one come out the same, so the manager and the actions get a text
// in either case.
session::SharedText text_or_empty(const std::optional<std::string>& text) { return session::share_text(text.value_or("")); }

// As with `text_or_empty`, an absent pattern list becomes an empty one.
session::SharedTexts list_or_empty(const std::optional<std::vector<std::string>>& list) {
  return session::share_texts(list.value_or(std::vector<std::string>{}));
}

// What a call that a trigger caused queues counts as the trigger's: the
// commands and the calls it leads to carry its cause, as do the commands
// the manager runs for it meanwhile.
void carry_cause(session::PendingActions& queued, std::size_t from, std::uint64_t cause) {
  // Entries before `from` were queued before the call and are none of its doing, so they are left
  // alone.
  for (std::size_t i = from; i < queued.size(); ++i) {
    session::RuntimeAction& action = queued[i];
    const auto stamp = [cause](std::uint64_t& carried) {
      // Zero stands for no cause. With cause 7, an action carrying 0 gets 7, while one already
      // carrying 3 keeps 3.
      if (carried == 0) carried = cause;
    };
    // Only these six kinds are stamped. Another kind of action that carries a cause needs its own
    // branch here, or the link to its trigger ends with it.
    if (auto* submit = action.get_if<A::SubmitLine>()) {
      stamp(submit->cause);
    } else if (auto* raw = action.get_if<A::SendRaw>()) {
      stamp(raw->cause);
    } else if (auto* command = action.get_if<A::ProcessCommand>()) {
      stamp(command->cause);
    } else if (auto* unless = action.get_if<A::SendUnlessCaptured>()) {
      stamp(unless->cause);
    } else if (auto* run = action.get_if<A::RunScript>()) {
      stamp(run->cause);
    } else if (auto* call = action.get_if<A::CallJsFunction>()) {
      stamp(call->cause);
    }
  }
}

Result<session::ActionResult> run_script_call(Inner& inner, const session::IsolateId& isolate, bool function, std::uint64_t number,
                                     const session::CaptureList* captures, const std::optional<session::CapturedFlag>& captured,
                                     std::uint32_t depth, std::uint64_t cause) {
  // The isolate's flag is set to true before the call and read back after it. `captured` is set
  // only if the flag is still true then; a call that turned it off leaves `captured` as it was.
  inner.engine->set_is_captured(isolate, true);
  const std::size_t queued_before = inner.pending_actions->size();
  // Has to be a named object: it lasts until the function returns and so covers the engine call,
  // while an unnamed temporary would be gone before the call began.
  const automation::Manager::CauseScope scope(*inner.manager, cause);
  auto run = function ? inner.engine->call_javascript_function(*inner.manager, isolate, number, captures, depth)
                      : inner.engine->run_script(*inner.manager, isolate, number, captures, depth);
  // With 5 actions queued before the call and 8 after it, entries 5 to 7 are stamped. If the queue
  // shrank to 3 meanwhile, the start becomes 3 and nothing is stamped. Cause 0 has nothing to pass
  // on.
  if (cause != 0) carry_cause(*inner.pending_actions, std::min(queued_before, inner.pending_actions->size()), cause);
  session::ActionResult outcome;
  if (!run) {
    // A script error becomes a Message, not an error result, so the caller sees a successful
    // dispatch with text to show. `fmt::runtime` is needed because the format string is chosen at
    // run time and can't be checked at compile time.
    outcome = session::ActionResult::Message{
        fmt::format(fmt::runtime(function ? "Error in Javascript Function: {}" : "JavaScript Error: {}"),
                    run.error().full())};
  } else {
    outcome = std::move(*run);
  }
  // Runs after a failed call too, so a script that throws before touching the flag still counts as
  // having captured.
  if (captured && inner.engine->get_is_captured(isolate)) captured->set(true);
  return outcome;
}

asio::awaitable<Result<session::ActionResult>> add_hotkey(Inner& inner, A::AddHotkey& a) {
  const HotkeyKey key{a.isolate, a.origin, *a.name};
  // Adding a name again under the same isolate and origin replaces the earlier hotkey: the old id
  // leaves both maps and the user interface drops it before the new one is registered. The id is
  // copied out first, since erasing invalidates `it`.
  if (auto it = inner.hotkey_index.find(key); it != inner.hotkey_index.end()) {
    const std::uint64_t old = it->second;
    inner.hotkey_index.erase(it);
    inner.hotkeys.erase(old);
    session::SessionEvent event = session::SessionEvent::UnregisterHotkey{old};
    if (auto st = co_await inner.deliver(std::move(event)); !st) {
      co_return std::unexpected(st.error());
    }
  }
  // Ids only count up, so a replacement gets a new one and a late press of the old id isn't taken
  // for the new hotkey.
  const std::uint64_t id = inner.next_hotkey_id++;
  session::ScriptAction action;
  // A function wins over the definition's own script. Without one, a language other than plaintext
  // is compiled, and plaintext is kept as a template to expand on each press.
  if (a.function) {
    action = session::ScriptAction::JsFunction{*a.function};
  } else if (a.definition.language != config::ScriptLang::Plaintext) {
    // Compiled in the isolate that owns the hotkey, so a package's key runs
    // inside its own sandbox.
    const std::string name = fmt::format("hotkey '{}'", *a.name);
    auto script = inner.engine->add_script(
        a.isolate, {a.definition.script.value_or(""), name, a.definition.language == config::ScriptLang::TS});
    if (script) {
      action = session::ScriptAction::Script{*script};
    } else {
      // A script that can't be added only warns. The hotkey is registered all the same with the
      // action Nothing, so pressing it does nothing.
      const std::string warning = fmt::format("Error adding script: {}", script.error().full());
      if (auto st = co_await inner.echo_warn_str(warning); !st) {
        co_return std::unexpected(st.error());
      }
      action = session::ScriptAction::Nothing{};
    }
  } else {
    action = session::ScriptAction::Template{text_or_empty(a.definition.script)};
  }
  // Both maps are filled before the user interface learns the id, so a press that comes back at
  // once finds its action.
  inner.hotkeys[id] = {a.isolate, std::move(action)};
  inner.hotkey_index[key] = id;
  auto definition = std::make_shared<const config::HotkeyDefinition>(a.definition);
  session::SessionEvent event = session::SessionEvent::RegisterHotkey{id, std::move(definition)};
  if (auto st = co_await inner.deliver(std::move(event)); !st) {
    co_return std::unexpected(st.error());
  }
  co_return session::ActionResult::Done{};
}

asio::awaitable<Result<session::ActionResult>> hotkey_pressed(Inner& inner, std::uint64_t hotkey) {
  auto it = inner.hotkeys.find(hotkey);
  if (it == inner.hotkeys.end()) co_return make_error(fmt::format("Hotkey {} not found", hotkey));
  // This copies the entry. A reference would dangle if the hotkey were removed during the wait
  // below or by the script it runs.
  const auto [isolate, action] = it->second;
  // Text is sent and flushed here, whereas a template is turned into commands by `commands_of` and
  // leaves as this action's result.
  if (auto* send = action.get_if<session::ScriptAction::SendText>()) {
    inner.output.send(*send->text, inner.frame_writer(), {}, inner.server_echoes());
    if (auto st = co_await inner.flush_and_deliver(); !st) co_return std::unexpected(st.error());
    co_return session::ActionResult::Done{};
  }
  if (auto* tmpl = action.get_if<session::ScriptAction::Template>()) co_return commands_of(inner, *tmpl->text);
  // A key press has matched no text, so the engine gets a shared empty capture list. The depth
  // passed with it is 0, as a press starts a new chain of calls.
  static const session::CaptureList kNoCaptures;
  if (auto* script = action.get_if<session::ScriptAction::Script>()) {
    auto run = inner.engine->run_script(*inner.manager, isolate, script->script, &kNoCaptures, 0);
    if (!run) co_return session::ActionResult::Message{fmt::format("Error in Javascript Function: {}", run.error().full())};
    co_return std::move(*run);
  }
  if (auto* fn = action.get_if<session::ScriptAction::JsFunction>()) {
    auto run = inner.engine->call_javascript_function(*inner.manager, isolate, fn->function, &kNoCaptures, 0);
    if (!run) {
      co_return session::ActionResult::Message{fmt::format("Error calling Javascript Function: {}", run.error().full())};
    }
    co_return std::move(*run);
  }
  // Reached by the action Nothing, such as that of a hotkey whose script couldn't be added.
  co_return session::ActionResult::Done{};
}

// Plaintext is stored as a template text. Other languages are compiled first, so a script that
// fails to compile returns its error before the manager is touched; its source text is handed over
// along with the compiled script.
Result<session::ActionResult> add_alias(Inner& inner, const A::AddAlias& a) {
  const auto& def = a.definition;
  auto patterns = session::share_texts({def.pattern});
  Status pushed;
  if (def.language == config::ScriptLang::Plaintext) {
    pushed = inner.manager->push_simple_alias(a.isolate, a.origin, a.name, patterns, text_or_empty(def.script),
                                              a.fire_limit);
  } else {
    const std::string name = fmt::format("alias '{}'", *a.name);
    auto script = inner.engine->add_script(a.isolate, {def.script.value_or(""), name, def.language == config::ScriptLang::TS});
    if (!script) return std::unexpected(script.error());
    pushed = inner.manager->push_javascript_alias(a.isolate, a.origin, a.name, patterns, *script, a.fire_limit,
                                                  text_or_empty(def.script));
  }
  // The switch-off below finds the alias by name, so it has to come after a successful push.
  if (!pushed) return std::unexpected(pushed.error());
  // A saved alias the user switched off stays off.
  if (!def.enabled) inner.manager->enable_alias(a.isolate, a.origin, *a.name, false);
  return session::ActionResult::Done{};
}

Result<session::ActionResult> add_trigger(Inner& inner, const A::AddTrigger& a) {
  const auto& def = a.definition;
  automation::TriggerRequest request;
  if (def.language != config::ScriptLang::Plaintext) {
    const std::string name = fmt::format("trigger '{}'", *a.name);
    auto script = inner.engine->add_script(a.isolate, {def.script.value_or(""), name, def.language == config::ScriptLang::TS});
    if (!script) return std::unexpected(script.error());
    // The action also records whether the script reads its captures, which only the engine can
    // tell, and only once the script has been added.
    request.action = session::ScriptAction::Script{*script, inner.engine->script_reads_captures(a.isolate, *script)};
    request.source = text_or_empty(def.script);
  } else {
    request.action = session::ScriptAction::Template{text_or_empty(def.script)};
  }
  request.patterns = list_or_empty(def.patterns);
  request.raw_patterns = list_or_empty(def.raw_patterns);
  request.anti_patterns = list_or_empty(def.anti_patterns);
  request.isolate = a.isolate;
  request.origin = a.origin;
  request.name = a.name;
  request.fire_limit = a.fire_limit;
  request.line_limit = a.line_limit;
  request.prompt = def.prompt;
  // The enabled state travels inside the request, so a trigger that is off needs no second call as
  // an alias does.
  request.enabled = def.enabled;
  request.guard_stopped = def.stopped_by_guard;
  if (auto st = inner.manager->push_trigger(request); !st) return std::unexpected(st.error());
  return session::ActionResult::Done{};
}

}  // namespace

// Gathers the functions still held by triggers, aliases, hotkeys and store watchers, and has the
// engine release the others. A new place that holds on to a script function must be added here, or
// its function may be released while still needed.
void release_unused_functions(Inner& inner) {
  if (!inner.engine->functions_to_release()) return;
  std::vector<std::pair<session::IsolateId, std::uint64_t>> kept;
  const auto keep_handler = [&kept](const session::IsolateId& isolate, const session::ScriptAction& action) {
    // Compiled scripts and templates hold no function number and are passed over.
    if (const auto* function = action.get_if<session::ScriptAction::JsFunction>()) {
      kept.emplace_back(isolate, function->function);
    }
  };
  for (const auto& trigger : inner.manager->triggers()) keep_handler(trigger.isolate, trigger.action);
  for (const auto& alias : inner.manager->aliases()) keep_handler(alias.isolate, alias.action);
  for (const auto& [id, hotkey] : inner.hotkeys) keep_handler(hotkey.first, hotkey.second);
  for (const auto& watcher : inner.store->watchers()) {
    // Watcher slots can be empty, hence the check.
    if (watcher) kept.emplace_back(watcher->isolate, watcher->function);
  }
  inner.engine->release_functions(kept);
}

// Runs a line's fire directly, without a queued RunScript or CallJsFunction action, but through
// the same `run_script_call`. Once `show_result` has taken the result, Done replaces it so that
// the caller doesn't handle it a second time.
Result<session::ActionResult> run_line_fire(Inner& inner, const automation::LineFire& fire) {
  Result<session::ActionResult> result =
      run_script_call(inner, fire.isolate, fire.function, fire.number, &fire.captures, fire.captured, fire.depth,
                      fire.cause);
  if (show_result(inner, result)) return session::ActionResult::Done{};
  return result;
}

namespace handlers {

Now handle(Inner& inner, A::RunScript& a) {
  // `false` makes the number a script's; CallJsFunction passes `true` for a function's. Everything
  // else about the two calls is the same.
  return run_script_call(inner, a.isolate, false, a.script, a.captures.get(), a.captured, a.depth, a.cause);
}

Now handle(Inner& inner, A::CallJsFunction& a) {
  return run_script_call(inner, a.isolate, true, a.function, a.captures.get(), a.captured, a.depth, a.cause);
}

Now handle(Inner& inner, A::ExecuteJsFunction& a) {
  return inner.engine->execute_javascript_function(a.isolate, a.callback, a.instance, a.args);
}

// A click on this session's own link runs at once. One that belongs to another session is moved
// into that runtime's queue, where this same handler finds its own id and takes the first branch.
// If that runtime is gone or its queue refuses the action, the click is logged and dropped.
Now handle(Inner& inner, A::LinkCallback& a) {
  if (a.session == inner.id) {
    return inner.engine->invoke_link_callback(a.isolate, a.instance, a.callback, a.shift, a.ctrl, a.alt);
  }
  // Copied because `a` is moved from below, and the warning after a failed send still needs the
  // id.
  const session::SessionId target = a.session;
  auto other = runtime::registry::get_runtime(target);
  if (!other) {
    dispatch_log()->warn("Dropping link click for session {}: no live runtime", target);
  } else if (auto st = (*other)->actions.try_send(session::RuntimeAction(std::move(a))); !st) {
    dispatch_log()->warn("Dropping link click for session {}: {}", target, st.error().full());
  }
  return session::ActionResult::Done{};
}

Later handle(Inner& inner, A::AddHotkey& a) { return add_hotkey(inner, a); }

// Removing an unknown hotkey is Done without an event. Otherwise both maps are cleared before the
// wait, so a press arriving during it no longer finds the hotkey.
Later handle(Inner& inner, A::RemoveHotkey& a) {
  auto it = inner.hotkey_index.find(HotkeyKey{a.isolate, a.origin, *a.name});
  if (it != inner.hotkey_index.end()) {
    const std::uint64_t id = it->second;
    inner.hotkey_index.erase(it);
    inner.hotkeys.erase(id);
    session::SessionEvent event = session::SessionEvent::UnregisterHotkey{id};
    if (auto st = co_await inner.deliver(std::move(event)); !st) {
      co_return std::unexpected(st.error());
    }
  }
  co_return session::ActionResult::Done{};
}

Later handle(Inner& inner, A::HotkeyPressed& a) { return hotkey_pressed(inner, a.hotkey); }

Now handle(Inner& inner, A::AddAlias& a) { return add_alias(inner, a); }

// The function already exists in its isolate, so nothing is compiled here, unlike in `add_alias`.
Now handle(Inner& inner, A::AddJsFunctionAlias& a) {
  if (auto st = inner.manager->push_javascript_function_alias(a.isolate, a.origin, a.name, a.patterns, a.function,
                                                              a.fire_limit, a.source);
      !st) {
    return std::unexpected(st.error());
  }
  return session::ActionResult::Done{};
}

Now handle(Inner& inner, A::AddTrigger& a) { return add_trigger(inner, a); }

Now handle(Inner& inner, A::AddJsFunctionTrigger& a) {
  // Filled by position, so the order must follow the fields of TriggerRequest: two of the three
  // pattern lists swapped would still compile. `guard_stopped` isn't given and keeps its default.
  automation::TriggerRequest request{session::ScriptAction::JsFunction{a.function}, a.origin, a.fire_limit,
                                     a.line_limit, a.name, a.patterns, a.raw_patterns, a.anti_patterns,
                                     a.isolate, a.source, a.prompt, a.enabled};
  if (auto st = inner.manager->push_trigger(request); !st) return std::unexpected(st.error());
  return session::ActionResult::Done{};
}

// The manager's answer isn't looked at here or in the three handlers below: a name that matches
// nothing also ends in Done.
Now handle(Inner& inner, A::SetAliasEnabled& a) {
  inner.manager->enable_alias(a.isolate, a.origin, *a.name, a.enabled);
  return session::ActionResult::Done{};
}

Now handle(Inner& inner, A::SetTriggerEnabled& a) {
  inner.manager->enable_trigger(a.isolate, a.origin, *a.name, a.enabled);
  return session::ActionResult::Done{};
}

Now handle(Inner& inner, A::RemoveAlias& a) {
  inner.manager->remove_alias(a.isolate, a.origin, *a.name);
  return session::ActionResult::Done{};
}

Now handle(Inner& inner, A::RemoveTrigger& a) {
  inner.manager->remove_trigger(a.isolate, a.origin, *a.name);
  return session::ActionResult::Done{};
}

}  // namespace handlers
}  // namespace korvel::runtime
