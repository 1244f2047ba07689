#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/automation/automation_registry.h"
#include "core/automation/command_template.h"
#include "core/automation/line_fire.h"
#include "core/session/automation_summary.h"
#include "core/automation/pattern_set.h"
#include "core/automation/send_guard.h"
#include "core/automation/trigger.h"
#include "core/session/pending_actions.h"
#include "core/session/runtime_action.h"

namespace korvel::automation {

// Template and script expansions may nest this deep before a command fails.
inline constexpr std::uint32_t kMaxDepth = 100;
inline constexpr std::string_view kDepthError =
    "Script processor bailing, depth limit reached. Do you have an alias that triggers itself?";
// Said when the send guard stops a trigger: its name, then the bound it
// passed (commands, seconds).
inline constexpr std::string_view kFloodStopped =
    "Trigger '{}' was stopped: it caused more than {} commands within {} s, likely in answer to its own echo. "
    "It stays off until you switch it on again; check its pattern first.";

// A trigger the send guard stopped, for the session to keep stopped.
struct GuardStop {
  IsolateId isolate;
  Origin origin;
  std::string name;
};

// The patterns of one list of automations compiled into one set, with the
// way back from a pattern index to its automation and to the pattern within
// it. Indices follow list order, so a sorted match result visits automations
// in list order and one automation's patterns are adjacent.
struct IndexedPatternSet {
  std::vector<std::uint32_t> owner_of_pattern;
  std::vector<std::uint32_t> position_in_owner;
  PatternSet set;
  // Whether an automation of the set reads the captures when it fires.
  bool reads_captures = false;
};

// Every trigger and alias of one session, and the engine that runs lines and
// commands through them. Lives on the session's runtime thread. Firings never
// run scripts here: they append actions to the pending action queue.
class Manager {
 public:
  // `raw_lines_wanted` is the session's raw-capture switch, which outlives
  // a reload's new manager: the connection keeps reading it. A manager made
  // without one keeps its own. `guarding`: whether the send guard counts
  // (see `admit_send`).
  Manager(session::SharedPendingActions action_queue, SharedText command_separator,
          SharedAutomationRegistry registry,
          std::shared_ptr<std::atomic<bool>> raw_lines_wanted = nullptr,
          SendGuarding guarding = SendGuarding::On);

  void set_command_separator(SharedText separator) { command_separator_ = std::move(separator); }
  // Where compiled pattern databases are kept between runs; without one they
  // are kept in memory only.
  void set_database_cache(std::shared_ptr<const DatabaseCache> cache) { database_cache_ = std::move(cache); }
  // Where the manager puts the scanner of its trigger database in use, so
  // that the connection scans complete lines for it ahead (see
  // `session::ScanAhead`); kept up to date as lines are processed.
  void set_scan_ahead(std::shared_ptr<session::ScanAhead> cell) { scan_ahead_ = std::move(cell); }

  // Adds a trigger, or replaces the one of the same isolate, origin and name
  // in place. A pattern that does not compile fails the add and changes nothing.
  [[nodiscard]] Status push_trigger(const TriggerRequest& request);
  // An alias that expands `body` as a command template.
  [[nodiscard]] Status push_simple_alias(const IsolateId& isolate, const Origin& origin,
                                         const SharedText& name, const SharedTexts& patterns,
                                         const SharedText& body,
                                         std::optional<std::uint32_t> fire_limit);
  [[nodiscard]] Status push_javascript_alias(const IsolateId& isolate, const Origin& origin,
                                             const SharedText& name, const SharedTexts& patterns,
                                             std::uint64_t script,
                                             std::optional<std::uint32_t> fire_limit,
                                             const SharedText& source);
  [[nodiscard]] Status push_javascript_function_alias(
      const IsolateId& isolate, const Origin& origin, const SharedText& name,
      const SharedTexts& patterns, std::uint64_t function,
      std::optional<std::uint32_t> fire_limit, std::optional<SharedText> source);

  // Unknown automations are ignored.
  void enable_alias(const IsolateId& isolate, const Origin& origin, const std::string& name,
                    bool enabled);
  void enable_trigger(const IsolateId& isolate, const Origin& origin, const std::string& name,
                      bool enabled);
  void remove_alias(const IsolateId& isolate, const Origin& origin, const std::string& name);
  void remove_trigger(const IsolateId& isolate, const Origin& origin, const std::string& name);

  static session::AutomationSummary summary(session::AutomationKind kind, const Trigger& automation);
  // Every alias, then every trigger, in list order, leaving out the user's
  // own: what a newly opened automations window is sent first.
  std::vector<session::AutomationSummary> snapshot() const;
  // Appends the removal action of an automation that reached a limit.
  static void queue_self_removal(session::PendingActions& queue, const Trigger& automation);

  // A complete line: raw pass (when the line has raw text), displayed-text
  // pass, then line limits. Returns the first error. `scanned`: the scan of
  // the line's text that ran ahead, if one did. With `fires`, the script
  // calls that end the queue are appended there instead, in order: the
  // queue then runs before them. Whatever is queued after a fire puts the
  // fires in the queue ahead of it, as does an error.
  [[nodiscard]] Status process_incoming_line(const session::SharedLine& line,
                                             const session::ScanHits* scanned = nullptr,
                                             LineFires* fires = nullptr);
  // A partial line: prompt triggers only; then queues RoutePartialLine.
  [[nodiscard]] Status process_partial_line(session::SharedLine line);
  // One command at depth 0: typed, or sent by a script (`cause`: of the
  // firing that ran it, when one did).
  [[nodiscard]] Status process_outgoing_line(std::string_view command, Cause cause = 0);
  // One command at a depth; on success its SendUnlessCaptured is queued.
  [[nodiscard]] Status process_nested_outgoing_line(std::string_view command, std::uint32_t depth);

  // The send guard. A command about to go out that a trigger caused is
  // counted; false when it must not go: the trigger passed a bound with it
  // (it is then stopped, the session told, and the stop kept in
  // `take_guard_stops`) or was stopped before. Always true with the guard
  // lifted.
  [[nodiscard]] bool admit_send(Cause cause);
  // What the script calls that run now count as (see `CauseScope`).
  Cause cause() const { return cause_; }
  std::vector<GuardStop> take_guard_stops() { return std::exchange(guard_stops_, {}); }
  // Where scripts' triggers the guard stopped are kept across reloads.
  void set_stopped_triggers(SharedStoppedTriggers stopped) { stopped_ = std::move(stopped); }

  // Makes what runs in its lifetime count as caused by `cause`.
  class CauseScope {
   public:
    CauseScope(Manager& manager, Cause cause) : manager_(manager), saved_(manager.cause_) { manager.cause_ = cause; }
    ~CauseScope() { manager_.cause_ = saved_; }
    CauseScope(const CauseScope&) = delete;
    CauseScope& operator=(const CauseScope&) = delete;

   private:
    Manager& manager_;
    Cause saved_;
  };

  // Rebuilt lazily before the next line or command that needs them.
  [[nodiscard]] Status rebuild_trigger_regex_set();
  [[nodiscard]] Status rebuild_alias_regex_set();

  const std::vector<Trigger>& triggers() const { return triggers_; }
  const std::vector<Trigger>& aliases() const { return aliases_; }
  const IndexedPatternSet& trigger_set() const { return trigger_set_; }
  const IndexedPatternSet& raw_trigger_set() const { return raw_trigger_set_; }
  const IndexedPatternSet& prompt_trigger_set() const { return prompt_trigger_set_; }
  const IndexedPatternSet& prompt_raw_trigger_set() const { return prompt_raw_trigger_set_; }
  const IndexedPatternSet& alias_set() const { return alias_set_; }
  const std::vector<std::uint32_t>& line_limited() const { return line_limited_; }
  bool triggers_dirty() const { return triggers_dirty_; }
  bool aliases_dirty() const { return aliases_dirty_; }

  // True exactly while some trigger has a raw pattern; each connection holds
  // a second handle and keeps raw line text while it is set.
  const std::shared_ptr<std::atomic<bool>>& raw_lines_wanted() const { return raw_lines_wanted_; }

  bool record_deltas() const { return record_deltas_; }
  void set_record_deltas(bool record) { record_deltas_ = record; }
  std::vector<session::AutomationDelta>& deltas() { return deltas_; }
  std::vector<session::AutomationDelta> take_deltas() { return std::exchange(deltas_, {}); }

 private:
  // Positions by creator and name, kept exactly in step with one list.
  using NameIndex = ByCreator<std::size_t>;

  [[nodiscard]] Status process_line_passes(const session::SharedLine& line, const session::ScanHits* scanned);
  // `captured` is null for a line; for a command, where the flag its
  // aliases set goes, made once one of them matches.
  [[nodiscard]] Status process_line_inner(std::string_view text, std::uint32_t depth,
                                          const IndexedPatternSet& set,
                                          std::vector<Trigger>& owners, bool raw,
                                          std::optional<session::CapturedFlag>* captured,
                                          const session::ScanHits* scanned = nullptr,
                                          const session::SharedLine* text_owner = nullptr);
  // Hands the scan-ahead cell the trigger scan plan now in use, if it changed.
  void publish_scanner();
  // `carried`: the pattern's groups in `text` as a scan ahead found them;
  // without them the pattern is run here. `text_owner`, when set, keeps
  // `text` alive and unchanged (the shared line it is), so captures may
  // read it where it lies.
  [[nodiscard]] Status fire(Trigger& automation, const CompiledPattern& pattern,
                            std::string_view text, std::uint32_t next_depth,
                            const std::optional<session::CapturedFlag>& captured,
                            const std::optional<MatchGroups>& carried,
                            const session::SharedLine* text_owner);
  // Expands and runs a template with the pattern's captures; false when the
  // pattern does not match after all.
  [[nodiscard]] Result<bool> run_template(std::string_view tmpl, const CompiledPattern& pattern,
                                          std::string_view text, std::uint32_t next_depth,
                                          const std::optional<session::CapturedFlag>& captured,
                                          const std::optional<MatchGroups>& carried);
  [[nodiscard]] Result<IndexedPatternSet> build_indexed(const std::vector<Trigger>& owners, bool raw,
                                                        bool prompt_only,
                                                        const IndexedPatternSet& previous) const;
  [[nodiscard]] Status ensure_trigger_sets();
  [[nodiscard]] Status ensure_alias_set();
  [[nodiscard]] Status push_alias(const IsolateId& isolate, const Origin& origin,
                                  const SharedText& name, const SharedTexts& patterns,
                                  ScriptAction action, std::optional<std::uint32_t> fire_limit,
                                  std::optional<SharedText> source);
  void add_or_update_alias(Trigger alias);
  void registry_upsert(session::AutomationKind kind, const Trigger& automation);
  // After a refused creation: the registry entry of that name shows what the
  // manager holds again (the script's op wrote the refused one ahead).
  void registry_restore(session::AutomationKind kind, const IsolateId& isolate, const Origin& origin,
                        const std::string& name);
  [[nodiscard]] Status push_trigger_checked(const TriggerRequest& request);
  void set_enabled(session::AutomationKind kind, const IsolateId& isolate, const Origin& origin,
                   const std::string& name, bool enabled);
  void remove(session::AutomationKind kind, const IsolateId& isolate, const Origin& origin,
              const std::string& name);
  void update_raw_lines_wanted();
  // Whether a script's trigger of this creator and name was stopped by the
  // guard, in this manager or one before it.
  bool stopped_now(const Trigger& trigger) const;
  void queue(session::RuntimeAction action);
  // The action queue, with the line's fires held apart moved to its end.
  session::PendingActions& queue_tail();

  std::vector<Trigger> triggers_;
  std::vector<Trigger> aliases_;
  IndexedPatternSet trigger_set_;
  IndexedPatternSet raw_trigger_set_;
  IndexedPatternSet prompt_trigger_set_;
  IndexedPatternSet prompt_raw_trigger_set_;
  IndexedPatternSet alias_set_;
  std::vector<std::uint32_t> line_limited_;
  std::vector<session::AutomationDelta> deltas_;
  session::SharedPendingActions action_queue_;
  NameIndex trigger_index_;
  NameIndex alias_index_;
  SharedText command_separator_;
  SharedAutomationRegistry registry_;
  std::shared_ptr<std::atomic<bool>> raw_lines_wanted_;
  SendGuard guard_;
  SendGuarding guarding_ = SendGuarding::On;
  Cause cause_ = 0;
  std::vector<GuardStop> guard_stops_;
  SharedStoppedTriggers stopped_ = std::make_shared<StoppedTriggers>();
  bool triggers_dirty_ = true;
  bool aliases_dirty_ = true;
  bool record_deltas_ = false;
  std::shared_ptr<const DatabaseCache> database_cache_;
  std::shared_ptr<session::ScanAhead> scan_ahead_;
  // Where a line's script calls go while they end the queue; set during
  // `process_incoming_line` only.
  LineFires* line_fires_ = nullptr;
  // The serial of the database last handed over; 0: none, ~0: nothing yet
  // (a reload's new manager replaces whatever the last one left).
  std::uint64_t published_plan_ = ~std::uint64_t{0};
  // Per depth, reused so that a line allocates nothing here: match results,
  // a template's captures (views into the text) and its expansion.
  struct DepthScratch {
    std::vector<std::uint32_t> matched;
    std::vector<CaptureView> captures;
    std::vector<std::string_view> pieces;  // of the template being run
    std::string command;
  };
  std::vector<DepthScratch> scratch_;
};

}  // namespace korvel::automation
