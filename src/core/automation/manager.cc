/*
 * Maintains two ordered lists, triggers and aliases, and what must agree with them: an index from
 * creator and name to list position, a shared registry, a raw-line switch and an optional log of
 * deltas. A creation compiles its patterns first and touches the lists only once that has
 * succeeded; a refused one brings the registry back in line with them. Adding and removing mark
 * the compiled pattern sets dirty, while switching on or off does not. A stop by the send guard is
 * kept by creator and name apart from the lists, so it can outlast the trigger. Actions queued
 * through the manager land behind script calls held back for the current line.
 */
#include "core/automation/manager.h"

#include <algorithm>

namespace korvel::automation {

namespace {

// A null handle reads as an empty list. The result is a reference, either to the caller's list or
// to one static vector, so the handle must stay alive while it is used.
const std::vector<std::string>& texts_or_empty(const SharedTexts& texts) {
  static const std::vector<std::string> empty;
  return texts ? *texts : empty;
}

// Displayed-text patterns come first, then raw ones: patterns "a" and "b" with raw pattern "c"
// give "a | b | c". Anti-patterns are left out.
std::string join_patterns(const Trigger& automation) {
  std::string joined;
  bool first = true;
  for (const auto* list : {&automation.patterns, &automation.raw_patterns}) {
    for (const CompiledPattern& pattern : *list) {
      // The flag, not an empty `joined`, decides on the separator, so an empty first pattern still
      // counts: "" and "x" give " | x".
      if (!first) joined += " | ";
      joined += pattern.source;
      first = false;
    }
  }
  return joined;
}

// Rebuilds a name index from its list, in order.
template <class Index>
void rebuild_index(Index& index, const std::vector<Trigger>& list) {
  index.clear();
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Should two entries share creator and name, the later position wins.
    index[CreatorKey{list[i].isolate, list[i].origin}][list[i].name] = i;
  }
}

}  // namespace

// A null `raw_lines_wanted` is replaced by a flag of the manager's own, so later stores need no
// null check. The scratch space gets kMaxDepth + 2 = 102 slots, indices 0 to 101, up front.
Manager::Manager(session::SharedPendingActions action_queue, SharedText command_separator,
                 SharedAutomationRegistry registry, std::shared_ptr<std::atomic<bool>> raw_lines_wanted,
                 SendGuarding guarding)
    : action_queue_(std::move(action_queue)),
      command_separator_(std::move(command_separator)),
      registry_(std::move(registry)),
      raw_lines_wanted_(raw_lines_wanted ? std::move(raw_lines_wanted)
                                         : std::make_shared<std::atomic<bool>>(false)),
      guarding_(guarding),
      scratch_(kMaxDepth + 2) {
  // A new manager has no triggers yet, whatever the last one had.
  raw_lines_wanted_->store(false, std::memory_order_relaxed);
}

// Goes through `queue_tail` so that the action cannot overtake script calls matched before it.
void Manager::queue(session::RuntimeAction action) { queue_tail().push_back(std::move(action)); }

// With fires A and B held and C about to be queued, A and B are moved over first and the queue
// reads A, B, C. Code that appends to the queue directly while fires are held would break that
// order.
session::PendingActions& Manager::queue_tail() {
  if (line_fires_ != nullptr && !line_fires_->empty()) {
    for (LineFire& fire : *line_fires_) action_queue_->push_back(std::move(fire).to_action());
    // The fires were moved from above; left in place, they would be queued a second time as empty
    // shells.
    line_fires_->clear();
  }
  return *action_queue_;
}

void Manager::update_raw_lines_wanted() {
  // Disabled triggers count too, so switching one on or off needs no update here. An empty list
  // gives false.
  const bool wanted =
      std::ranges::any_of(triggers_, [](const Trigger& t) { return !t.raw_patterns.empty(); });
  // Relaxed ordering makes the flag itself atomic but publishes no other memory, so a reader must
  // not take it as a sign that other data is visible.
  raw_lines_wanted_->store(wanted, std::memory_order_relaxed);
}

// Replaces the whole entry. Only the first displayed-text pattern is shown, so a trigger with
// nothing but raw patterns gets an empty one. Call it before the automation is moved into its
// list.
void Manager::registry_upsert(session::AutomationKind kind, const Trigger& automation) {
  AutomationEntry entry;
  entry.pattern = automation.patterns.empty() ? std::string() : automation.patterns.front().source;
  entry.enabled = automation.enabled;
  entry.guard_stopped = automation.guard_stopped;
  registry_->of(kind)[CreatorKey{automation.isolate, automation.origin}][automation.name] =
      std::move(entry);
}

// Writes the entry anew from the automation still held under that name, or erases it when none is
// held.
void Manager::registry_restore(session::AutomationKind kind, const IsolateId& isolate, const Origin& origin,
                               const std::string& name) {
  const NameIndex& index = kind == session::AutomationKind::Alias ? alias_index_ : trigger_index_;
  const std::vector<Trigger>& list = kind == session::AutomationKind::Alias ? aliases_ : triggers_;
  const CreatorKey key{isolate, origin};
  if (const auto names = index.find(key); names != index.end()) {
    if (const auto position = names->second.find(name);
        position != names->second.end() && position->second < list.size()) {
      registry_upsert(kind, list[position->second]);
      return;
    }
  }
  auto& registry = registry_->of(kind);
  if (const auto inner = registry.find(key); inner != registry.end()) inner->second.erase(name);
}

// The checked call returns its errors before it changes list or index, so the restore finds
// whatever trigger held the name before the request.
Status Manager::push_trigger(const TriggerRequest& request) {
  auto pushed = push_trigger_checked(request);
  if (!pushed) {
    // A null name becomes an empty string here as in `push_trigger_checked`, so both address the
    // same entry.
    registry_restore(session::AutomationKind::Trigger, request.isolate, request.origin,
                     request.name ? *request.name : std::string());
  }
  return pushed;
}

// Works on a local trigger until all three pattern lists have compiled. Keep any new step that can
// fail above the registry write, or a refusal would leave a half-made change.
Status Manager::push_trigger_checked(const TriggerRequest& request) {
  Trigger trigger;
  trigger.name = request.name ? *request.name : std::string();
  auto patterns = compile_patterns(texts_or_empty(request.patterns));
  if (!patterns) return std::unexpected(std::move(patterns.error()));
  auto raw_patterns = compile_patterns(texts_or_empty(request.raw_patterns));
  if (!raw_patterns) return std::unexpected(std::move(raw_patterns.error()));
  const std::vector<std::string>& anti = texts_or_empty(request.anti_patterns);
  if (!anti.empty()) {
    // Each alone first, so a failure carries the engine's own message.
    auto checked = compile_patterns(anti);
    if (!checked) return std::unexpected(std::move(checked.error()));
    std::vector<SetPattern> compiled;
    compiled.reserve(anti.size());
    for (CompiledPattern& pattern : *checked) {
      compiled.push_back(SetPattern{std::move(pattern.source), std::move(pattern.regex)});
    }
    // A trigger's few anti-patterns are only tested on lines it matched.
    trigger.anti_patterns = std::make_shared<const PatternSet>(
        PatternSet::build(std::move(compiled), PatternSet::Options{.scanner = false}));
  }
  trigger.action = request.action;
  trigger.patterns = std::move(*patterns);
  trigger.raw_patterns = std::move(*raw_patterns);
  trigger.origin = request.origin;
  trigger.fire_limit = request.fire_limit;
  trigger.line_limit = request.line_limit;
  trigger.isolate = request.isolate;
  trigger.source = request.source;
  trigger.prompt = request.prompt;
  trigger.enabled = request.enabled;
  trigger.is_alias = false;
  // A replacement takes a new serial too. The guard's count is looked up by serial, whereas its
  // stop is found again by creator and name.
  trigger.serial = next_trigger_serial();
  // Made again after a stop (by a reload, or a script that makes it anew),
  // it stays stopped until switched on.
  if (request.guard_stopped || stopped_now(trigger)) {
    trigger.enabled = false;
    trigger.guard_stopped = true;
  }

  // The registry entry and the delta are both made from `trigger` before it is moved into the list
  // below.
  registry_upsert(session::AutomationKind::Trigger, trigger);
  std::optional<session::AutomationDelta> delta;
  if (record_deltas_ && !trigger.origin.is_user()) {
    delta = session::AutomationDelta{session::AutomationDelta::Upserted{summary(session::AutomationKind::Trigger, trigger)}};
  }
  auto& names = trigger_index_[CreatorKey{trigger.isolate, trigger.origin}];
  if (const auto found = names.find(trigger.name); found != names.end()) {
    // Replacing in place keeps the trigger's turn in list order and leaves the other index
    // positions valid.
    triggers_[found->second] = std::move(trigger);
  } else {
    // The size before the append is the new position: with three triggers held, the fourth gets 3.
    // The name must be copied into the index before the move.
    names.emplace(trigger.name, triggers_.size());
    triggers_.push_back(std::move(trigger));
  }
  // Set for a replacement as well, since its patterns may differ although its position does not.
  triggers_dirty_ = true;
  update_raw_lines_wanted();
  // Recorded last, once the list holds what the delta reports.
  if (delta) deltas_.push_back(std::move(*delta));
  return {};
}

// Follows the same order as a trigger: registry and delta first, then the move, then the dirty
// flag. The alias must already carry its name, isolate and origin, which form its key.
void Manager::add_or_update_alias(Trigger alias) {
  registry_upsert(session::AutomationKind::Alias, alias);
  std::optional<session::AutomationDelta> delta;
  if (record_deltas_ && !alias.origin.is_user()) {
    delta = session::AutomationDelta{session::AutomationDelta::Upserted{summary(session::AutomationKind::Alias, alias)}};
  }
  auto& names = alias_index_[CreatorKey{alias.isolate, alias.origin}];
  if (const auto found = names.find(alias.name); found != names.end()) {
    aliases_[found->second] = std::move(alias);
  } else {
    names.emplace(alias.name, aliases_.size());
    aliases_.push_back(std::move(alias));
  }
  aliases_dirty_ = true;
  if (delta) deltas_.push_back(std::move(*delta));
}

Status Manager::push_alias(const IsolateId& isolate, const Origin& origin, const SharedText& name,
                           const SharedTexts& patterns, ScriptAction action,
                           std::optional<std::uint32_t> fire_limit,
                           std::optional<SharedText> source) {
  // Built before anything is stored, so a failure here leaves the old alias of that name in the
  // list for `registry_restore` to read.
  auto alias = Trigger::new_alias(texts_or_empty(patterns), std::move(action), fire_limit);
  if (!alias) {
    registry_restore(session::AutomationKind::Alias, isolate, origin, name ? *name : std::string());
    return std::unexpected(std::move(alias.error()));
  }
  alias->name = name ? *name : std::string();
  alias->isolate = isolate;
  alias->origin = origin;
  alias->source = std::move(source);
  add_or_update_alias(std::move(*alias));
  return {};
}

Status Manager::push_simple_alias(const IsolateId& isolate, const Origin& origin,
                                  const SharedText& name, const SharedTexts& patterns,
                                  const SharedText& body, std::optional<std::uint32_t> fire_limit) {
  // With no separate source, `summary` shows the template text itself.
  return push_alias(isolate, origin, name, patterns, ScriptAction::Template{body}, fire_limit,
                    std::nullopt);
}

Status Manager::push_javascript_alias(const IsolateId& isolate, const Origin& origin,
                                      const SharedText& name, const SharedTexts& patterns,
                                      std::uint64_t script, std::optional<std::uint32_t> fire_limit,
                                      const SharedText& source) {
  return push_alias(isolate, origin, name, patterns, ScriptAction::Script{script}, fire_limit,
                    source);
}

Status Manager::push_javascript_function_alias(const IsolateId& isolate, const Origin& origin,
                                               const SharedText& name, const SharedTexts& patterns,
                                               std::uint64_t function,
                                               std::optional<std::uint32_t> fire_limit,
                                               std::optional<SharedText> source) {
  return push_alias(isolate, origin, name, patterns, ScriptAction::JsFunction{function},
                    fire_limit, std::move(source));
}

// The dirty flags stay untouched, so a switch alone causes no rebuild of the compiled sets. A
// delta is recorded even if the state was already the requested one.
void Manager::set_enabled(session::AutomationKind kind, const IsolateId& isolate, const Origin& origin,
                          const std::string& name, bool enabled) {
  NameIndex& index = kind == session::AutomationKind::Alias ? alias_index_ : trigger_index_;
  std::vector<Trigger>& list = kind == session::AutomationKind::Alias ? aliases_ : triggers_;
  const auto names = index.find(CreatorKey{isolate, origin});
  if (names == index.end()) return;
  const auto position = names->second.find(name);
  if (position == names->second.end() || position->second >= list.size()) return;
  Trigger& automation = list[position->second];
  automation.enabled = enabled;
  // Switched on by its owner: the guard's stop is over, and so is its count.
  const bool restarted = enabled && automation.guard_stopped;
  // Three traces of the stop go: the flag, the count under the serial, and the remembered name. If
  // the name stayed, the next creation under it would come back stopped. Switching off a stopped
  // trigger clears none of them.
  if (restarted) {
    automation.guard_stopped = false;
    guard_.forget(automation.serial);
    if (const auto stopped = stopped_->find(CreatorKey{isolate, origin}); stopped != stopped_->end()) {
      stopped->second.erase(name);
    }
  }

  auto& registry = registry_->of(kind);
  // An existing entry is changed in place and keeps its pattern; a missing one is not created.
  if (const auto inner = registry.find(CreatorKey{isolate, origin}); inner != registry.end()) {
    if (const auto entry = inner->second.find(name); entry != inner->second.end()) {
      entry->second.enabled = enabled;
      if (restarted) entry->second.guard_stopped = false;
    }
  }
  if (record_deltas_ && !origin.is_user()) {
    deltas_.push_back(session::AutomationDelta{session::AutomationDelta::EnabledChanged{name, origin, enabled, kind}});
  }
}

void Manager::enable_alias(const IsolateId& isolate, const Origin& origin, const std::string& name,
                           bool enabled) {
  set_enabled(session::AutomationKind::Alias, isolate, origin, name, enabled);
}

void Manager::enable_trigger(const IsolateId& isolate, const Origin& origin,
                             const std::string& name, bool enabled) {
  set_enabled(session::AutomationKind::Trigger, isolate, origin, name, enabled);
}

// The guard's remembered stop is not cleared here, so a script's stopped trigger that is removed
// and made again under its name is still stopped.
void Manager::remove(session::AutomationKind kind, const IsolateId& isolate, const Origin& origin,
                     const std::string& name) {
  NameIndex& index = kind == session::AutomationKind::Alias ? alias_index_ : trigger_index_;
  std::vector<Trigger>& list = kind == session::AutomationKind::Alias ? aliases_ : triggers_;
  const CreatorKey key{isolate, origin};
  const auto names = index.find(key);
  if (names == index.end()) return;
  const auto position = names->second.find(name);
  if (position == names->second.end() || position->second >= list.size()) return;
  // Later entries move down by one: erasing position 1 of four turns 2 and 3 into 1 and 2. The
  // index is therefore rebuilt at once, which also invalidates `names` and `position`.
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(position->second));
  rebuild_index(index, list);

  if (kind == session::AutomationKind::Alias) {
    aliases_dirty_ = true;
  } else {
    triggers_dirty_ = true;
    // Removing the last trigger with a raw pattern turns the raw-line switch off.
    update_raw_lines_wanted();
  }
  auto& registry = registry_->of(kind);
  if (const auto inner = registry.find(key); inner != registry.end()) inner->second.erase(name);
  if (record_deltas_ && !origin.is_user()) {
    deltas_.push_back(session::AutomationDelta{session::AutomationDelta::Removed{name, origin, kind}});
  }
}

void Manager::remove_alias(const IsolateId& isolate, const Origin& origin,
                           const std::string& name) {
  remove(session::AutomationKind::Alias, isolate, origin, name);
}

void Manager::remove_trigger(const IsolateId& isolate, const Origin& origin,
                             const std::string& name) {
  remove(session::AutomationKind::Trigger, isolate, origin, name);
}

// The body follows the kind of action. Sent text and templates show the stored source, or the
// action's own text without one; the remaining script kinds are reported as code, whose source may
// be absent.
session::AutomationSummary Manager::summary(session::AutomationKind kind, const Trigger& automation) {
  session::AutomationSummary summary;
  summary.name = automation.name;
  summary.origin = automation.origin;
  if (const auto* send = automation.action.get_if<ScriptAction::SendText>()) {
    summary.body.value = session::AutomationBody::Text{automation.source.value_or(send->text)};
  } else if (const auto* tmpl = automation.action.get_if<ScriptAction::Template>()) {
    summary.body.value = session::AutomationBody::Text{automation.source.value_or(tmpl->text)};
  } else if (automation.action.get_if<ScriptAction::Nothing>()) {
    summary.body.value = session::AutomationBody::Empty{};
  } else {
    summary.body.value = session::AutomationBody::Code{automation.source};
  }
  summary.patterns = std::make_shared<const std::string>(join_patterns(automation));
  summary.enabled = automation.enabled;
  summary.guard_stopped = automation.guard_stopped;
  summary.kind = kind;
  return summary;
}

std::vector<session::AutomationSummary> Manager::snapshot() const {
  std::vector<session::AutomationSummary> summaries;
  for (const Trigger& alias : aliases_) {
    if (!alias.origin.is_user()) summaries.push_back(summary(session::AutomationKind::Alias, alias));
  }
  for (const Trigger& trigger : triggers_) {
    if (!trigger.origin.is_user()) summaries.push_back(summary(session::AutomationKind::Trigger, trigger));
  }
  return summaries;
}

// Only queues the removal, so list positions held by the caller stay valid across the call. The
// name is copied into a shared string that does not depend on the automation's lifetime.
void Manager::queue_self_removal(session::PendingActions& queue, const Trigger& automation) {
  auto name = std::make_shared<const std::string>(automation.name);
  if (automation.is_alias) {
    queue.push_back(session::RuntimeAction::RemoveAlias{automation.origin, std::move(name),
                                                        automation.isolate});
  } else {
    queue.push_back(session::RuntimeAction::RemoveTrigger{automation.origin, std::move(name),
                                                          automation.isolate});
  }
}

// Callable on an rvalue only, because it moves the captures, isolate and captured flag out; a fire
// can be turned into an action once. `function` decides whether `number` names a function to call
// or a script to run.
session::RuntimeAction LineFire::to_action() && {
  auto shared = std::make_shared<const session::CaptureList>(std::move(captures));
  if (function) {
    return session::RuntimeAction::CallJsFunction{std::move(shared), std::move(isolate), number, std::move(captured),
                                                  depth, cause};
  }
  return session::RuntimeAction::RunScript{std::move(shared), std::move(isolate), number, std::move(captured), depth,
                                           cause};
}

bool Manager::stopped_now(const Trigger& trigger) const {
  // The user's own triggers are never looked up here; for them only the request's `guard_stopped`
  // can carry a stop into a new trigger.
  if (trigger.origin.is_user()) return false;
  const auto names = stopped_->find(CreatorKey{trigger.isolate, trigger.origin});
  return names != stopped_->end() && names->second.contains(trigger.name);
}

}  // namespace korvel::automation
