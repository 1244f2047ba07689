// Running lines through triggers and commands through aliases: the set
// rebuilds, the firing engine and its depth guard.

#include <algorithm>
#include <array>
#include <memory>

#include <fmt/format.h>

#include "core/automation/command_template.h"
#include "core/automation/manager.h"
#include "core/automation/split_commands.h"
#include "core/lines/styled_line.h"

namespace korvel::automation {

namespace {

using session::MatchCapture;
using session::RuntimeAction;

// The captures of the leftmost match of `regex` in `text`, group 0 first,
// into `captures` (whatever they held is replaced); false when it does not
// match.
bool captures_of(const CompiledRegex& regex, std::string_view text, const std::optional<MatchGroups>& carried,
                 const session::SharedLine* text_owner, session::CaptureList& captures) {
  const std::optional<MatchGroups> groups = carried ? carried : regex.find(text);
  if (!groups) return false;
  captures.resize(groups->size());
  for (std::uint32_t i = 0; i < groups->size(); ++i) {
    MatchCapture& capture = captures[i];
    if (const auto group = groups->group(text, i); group && text_owner != nullptr) {
      capture.text.assign(*text_owner, *group);
    } else if (group) {
      capture.text.assign(*group);
    } else {
      capture.text.clear();  // a list reused from an earlier fire
    }
    if (const std::optional<std::string>& name = regex.group_name(i); capture.name != name) capture.name = name;
  }
  return true;
}

}  // namespace

Result<IndexedPatternSet> Manager::build_indexed(const std::vector<Trigger>& owners, bool raw,
                                                 bool prompt_only,
                                                 const IndexedPatternSet& previous) const {
  IndexedPatternSet indexed;
  std::vector<SetPattern> patterns;
  for (std::uint32_t owner = 0; owner < owners.size(); ++owner) {
    const Trigger& automation = owners[owner];
    if (prompt_only && !automation.prompt) continue;
    const auto& list = raw ? automation.raw_patterns : automation.patterns;
    const auto* script = automation.action.get_if<ScriptAction::Script>();
    if (!list.empty() && automation.action.get_if<ScriptAction::SendText>() == nullptr &&
        automation.action.get_if<ScriptAction::Nothing>() == nullptr && (script == nullptr || script->reads_captures)) {
      indexed.reads_captures = true;
    }
    for (std::uint32_t position = 0; position < list.size(); ++position) {
      patterns.push_back(SetPattern{list[position].source, list[position].regex});
      indexed.owner_of_pattern.push_back(owner);
      indexed.position_in_owner.push_back(position);
    }
  }
  // The previous set's database answers for the patterns it holds until the
  // new one is ready.
  indexed.set = PatternSet::build(
      std::move(patterns), PatternSet::Options{.previous = previous.set.database(), .cache = database_cache_});
  return indexed;
}

Status Manager::rebuild_trigger_regex_set() {
  auto plain = build_indexed(triggers_, false, false, trigger_set_);
  if (!plain) return std::unexpected(std::move(plain.error()));
  auto raw = build_indexed(triggers_, true, false, raw_trigger_set_);
  if (!raw) return std::unexpected(std::move(raw.error()));
  auto prompt = build_indexed(triggers_, false, true, prompt_trigger_set_);
  if (!prompt) return std::unexpected(std::move(prompt.error()));
  auto prompt_raw = build_indexed(triggers_, true, true, prompt_raw_trigger_set_);
  if (!prompt_raw) return std::unexpected(std::move(prompt_raw.error()));
  trigger_set_ = std::move(*plain);
  raw_trigger_set_ = std::move(*raw);
  prompt_trigger_set_ = std::move(*prompt);
  prompt_raw_trigger_set_ = std::move(*prompt_raw);
  line_limited_.clear();
  for (std::uint32_t i = 0; i < triggers_.size(); ++i) {
    if (triggers_[i].line_limit) line_limited_.push_back(i);
  }
  return {};
}

Status Manager::rebuild_alias_regex_set() {
  auto aliases = build_indexed(aliases_, false, false, alias_set_);
  if (!aliases) return std::unexpected(std::move(aliases.error()));
  alias_set_ = std::move(*aliases);
  return {};
}

Status Manager::ensure_trigger_sets() {
  if (!triggers_dirty_) return {};
  if (auto rebuilt = rebuild_trigger_regex_set(); !rebuilt) return rebuilt;
  triggers_dirty_ = false;
  return {};
}

Status Manager::ensure_alias_set() {
  if (!aliases_dirty_) return {};
  if (auto rebuilt = rebuild_alias_regex_set(); !rebuilt) return rebuilt;
  aliases_dirty_ = false;
  return {};
}

void Manager::publish_scanner() {
  if (!scan_ahead_) return;
  const std::uint64_t serial = trigger_set_.set.scan_serial();
  if (serial == published_plan_) return;
  published_plan_ = serial;
  scan_ahead_->set(serial != 0 ? trigger_set_.set.ahead_scanner() : nullptr);
}

Status Manager::process_incoming_line(const session::SharedLine& line, const session::ScanHits* scanned,
                                      LineFires* fires) {
  if (auto ready = ensure_trigger_sets(); !ready) return ready;
  line_fires_ = fires;
  const Status done = process_line_passes(line, scanned);
  if (!done) queue_tail();
  line_fires_ = nullptr;
  return done;
}

Status Manager::process_line_passes(const session::SharedLine& line, const session::ScanHits* scanned) {
  if (line->raw) {
    if (auto done = process_line_inner(*line->raw, 0, raw_trigger_set_, triggers_, true,
                                       nullptr, nullptr, &line);
        !done) {
      return done;
    }
  }
  const Status done = process_line_inner(line->text, 0, trigger_set_, triggers_, false, nullptr, scanned, &line);
  // After the pass, which takes up a database that has just become ready.
  publish_scanner();
  if (!done) return done;
  for (const std::uint32_t position : line_limited_) {
    Trigger& trigger = triggers_[position];
    if (!trigger.line_limit || !trigger.enabled) continue;
    ++trigger.lines_seen;
    // One that reached its fire limit was queued for removal when it did.
    if (trigger.lines_seen >= *trigger.line_limit &&
        (!trigger.fire_limit || trigger.fires < *trigger.fire_limit)) {
      queue_self_removal(queue_tail(), trigger);
    }
  }
  return {};
}

Status Manager::process_partial_line(session::SharedLine line) {
  if (auto ready = ensure_trigger_sets(); !ready) return ready;
  if (line->raw) {
    if (auto done = process_line_inner(*line->raw, 0, prompt_raw_trigger_set_, triggers_, true,
                                       nullptr, nullptr, &line);
        !done) {
      return done;
    }
  }
  if (auto done =
          process_line_inner(line->text, 0, prompt_trigger_set_, triggers_, false, nullptr, nullptr, &line);
      !done) {
    return done;
  }
  // Queued after the firings' actions, so those run before the line is routed.
  queue(RuntimeAction::RoutePartialLine{std::move(line)});
  return {};
}

Status Manager::process_outgoing_line(std::string_view command, Cause cause) {
  if (auto ready = ensure_alias_set(); !ready) return ready;
  const CauseScope scope(*this, cause);
  return process_nested_outgoing_line(command, 0);
}

Status Manager::process_nested_outgoing_line(std::string_view command, std::uint32_t depth) {
  if (auto ready = ensure_alias_set(); !ready) return ready;
  std::optional<session::CapturedFlag> captured;
  if (auto done = process_line_inner(command, depth, alias_set_, aliases_, false, &captured);
      !done) {
    return done;
  }
  queue(RuntimeAction::SendUnlessCaptured{captured ? std::move(*captured) : session::CapturedFlag::never(),
                                          std::make_shared<const std::string>(command), cause_});
  return {};
}

Status Manager::process_line_inner(std::string_view text, std::uint32_t depth,
                                   const IndexedPatternSet& set, std::vector<Trigger>& owners,
                                   bool raw, std::optional<session::CapturedFlag>* captured,
                                   const session::ScanHits* scanned,
                                   const session::SharedLine* text_owner) {
  if (depth > kMaxDepth) return make_error(std::string(kDepthError));
  // One buffer per depth: nested calls run while this one walks its matches.
  std::vector<std::uint32_t>& matched = scratch_[depth].matched;
  // Firings that read captures need each match's groups: one run of each
  // pattern that matches gives both, where confirming first and capturing
  // after would run it twice. (A line resolved ahead whose groups did not
  // fit has its fired patterns run for their groups alone.)
  session::ScanHits here;
  if (set.reads_captures && !set.set.resolved(scanned)) {
    set.set.resolve(text, here, scanned);
    if (here.plan != 0) scanned = &here;
  }
  set.set.matches(text, matched, scanned);
  if (matched.empty()) return {};
  const std::uint32_t next_depth = depth + 1;
  static const std::optional<session::CapturedFlag> kLine;
  if (captured != nullptr && !*captured) captured->emplace();
  const std::optional<session::CapturedFlag>& flag = captured != nullptr ? *captured : kLine;

  std::optional<std::uint32_t> previous_owner;
  for (const std::uint32_t index : matched) {
    const std::uint32_t owner = set.owner_of_pattern[index];
    // Indices are ascending, so one automation's matches are adjacent; its
    // earliest matching pattern comes first.
    if (previous_owner == owner) continue;
    previous_owner = owner;

    Trigger& automation = owners[owner];
    if (!automation.enabled) continue;
    if (automation.anti_patterns_match(text)) continue;
    const auto& patterns = raw ? automation.raw_patterns : automation.patterns;
    const CompiledPattern& pattern = patterns[set.position_in_owner[index]];
    std::array<std::size_t, 2 * session::ScanHits::kMaxGroups> offsets;
    const std::optional<MatchGroups> carried = set.set.carried_groups(scanned, index, offsets);
    if (auto fired = fire(automation, pattern, text, next_depth, flag, carried, text_owner); !fired) {
      return fired;
    }
  }
  return {};
}

Status Manager::fire(Trigger& automation, const CompiledPattern& pattern, std::string_view text,
                     std::uint32_t next_depth,
                     const std::optional<session::CapturedFlag>& captured,
                     const std::optional<MatchGroups>& carried,
                     const session::SharedLine* text_owner) {
  // What a trigger's body leads to counts as its own; an alias's counts as
  // whatever led to the command it took.
  const CauseScope scope(*this, automation.is_alias ? cause_ : automation.serial);
  // Only what reads captures pays for them: the set already knows the
  // pattern matches, so a text sent as it is or an empty action needs none.
  if (const auto* send = automation.action.get_if<ScriptAction::SendText>()) {
    queue(RuntimeAction::SendRaw{send->text, cause_});
    if (captured) captured->set(true);
  } else if (const auto* tmpl = automation.action.get_if<ScriptAction::Template>()) {
    auto fired = run_template(*tmpl->text, pattern, text, next_depth, captured, carried);
    if (!fired) return std::unexpected(std::move(fired.error()));
    if (!*fired) return {};
  } else if (automation.action.get_if<ScriptAction::Script>() != nullptr ||
             automation.action.get_if<ScriptAction::JsFunction>() != nullptr) {
    const auto* script = automation.action.get_if<ScriptAction::Script>();
    const auto* function = automation.action.get_if<ScriptAction::JsFunction>();
    // It ends the queue (nothing was queued after the line's earlier fires),
    // in a slot that keeps its room from line to line.
    std::optional<LineFire> single;
    LineFire& call = line_fires_ != nullptr ? line_fires_->add() : single.emplace();
    call.isolate = automation.isolate;
    call.number = script != nullptr ? script->script : function->function;
    call.function = script == nullptr;
    call.depth = next_depth;
    call.cause = cause_;
    call.captured = captured;
    // A body that cannot see its captures goes without them. For the others:
    // the set and the pattern agree on every text; should they ever not, the
    // automation does not fire rather than fire without captures.
    if (script != nullptr && !script->reads_captures) {
      call.captures.clear();
    } else if (!captures_of(*pattern.regex, text, carried, text_owner, call.captures)) {
      if (line_fires_ != nullptr) line_fires_->drop_last();
      return {};
    }
    if (line_fires_ == nullptr) queue(std::move(call).to_action());
  }

  ++automation.fires;
  if (automation.fire_limit && automation.fires >= *automation.fire_limit) {
    queue_self_removal(queue_tail(), automation);
  }
  return {};
}

bool Manager::admit_send(Cause cause) {
  if (cause == 0 || guarding_ == SendGuarding::Lifted) return true;
  if (guard_.stopped(cause)) return false;
  const auto tripped = guard_.count(cause, SendGuard::Clock::now());
  if (!tripped) return true;
  const auto found = std::ranges::find(triggers_, cause, &Trigger::serial);
  // Replaced or removed since: its commands stop, nothing else does.
  if (found == triggers_.end()) return false;
  Trigger& trigger = *found;
  trigger.enabled = false;
  trigger.guard_stopped = true;
  if (!trigger.origin.is_user()) (*stopped_)[CreatorKey{trigger.isolate, trigger.origin}][trigger.name] = true;
  registry_upsert(session::AutomationKind::Trigger, trigger);
  // Recorded for the user's own too: the window reads their stop from the
  // file the session writes, and this tells it to look.
  if (record_deltas_) {
    deltas_.push_back(session::AutomationDelta{
        session::AutomationDelta::EnabledChanged{trigger.name, trigger.origin, false, session::AutomationKind::Trigger,
                                                 true}});
  }
  guard_stops_.push_back(GuardStop{trigger.isolate, trigger.origin, trigger.name});
  queue(RuntimeAction::EchoStyled{{lines::share_role_str(
      fmt::format(fmt::runtime(kFloodStopped), trigger.name, tripped->sends, tripped->window.count()),
      lines::StyleColor::role_warn())}});
  return false;
}

Result<bool> Manager::run_template(std::string_view tmpl, const CompiledPattern& pattern,
                                   std::string_view text, std::uint32_t next_depth,
                                   const std::optional<session::CapturedFlag>& captured,
                                   const std::optional<MatchGroups>& carried) {
  // This depth's buffers: the nested commands below use the next depth's.
  DepthScratch& scratch = scratch_[next_depth - 1];
  const std::optional<MatchGroups> groups = carried ? carried : pattern.regex->find(text);
  if (!groups) return false;
  // Views into the text, taken before nested matching reuses the groups.
  scratch.captures.clear();
  for (std::uint32_t i = 0; i < groups->size(); ++i) {
    const std::optional<std::string>& name = pattern.regex->group_name(i);
    scratch.captures.push_back(CaptureView{groups->group(text, i).value_or(std::string_view()),
                                           name ? std::string_view(*name) : std::string_view(),
                                           name.has_value()});
  }
  if (captured) captured->set(true);
  // The template is split before the captures go in: text from the game
  // must never add commands of its own.
  const SharedText separator = command_separator_;
  split_commands_into(tmpl, separator ? std::string_view(*separator) : "", scratch.pieces);
  for (const std::string_view piece : scratch.pieces) {
    expand_template_into(scratch.command, piece, scratch.captures);
    if (auto done = process_nested_outgoing_line(scratch.command, next_depth); !done) {
      return std::unexpected(std::move(done.error()));
    }
  }
  return true;
}

}  // namespace korvel::automation
