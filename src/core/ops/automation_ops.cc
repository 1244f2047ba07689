// Run-time aliases and triggers that scripts create: the ops queue runtime
// actions for the session runtime, which applies them after the script call
// returns, and read back what the runtime's automation registry holds, which
// they bring up to date with each change they queue. An
// automation's owner is the calling isolate with the creator's origin.

#include <algorithm>

#include <fmt/format.h>

#include "core/automation/automation_registry.h"
#include "core/keys/keymap.h"
#include "core/ops/automation_singletons.h"
#include "core/ops/op_bodies.h"
#include "script/js_runtime/v8_text.h"

namespace korvel::ops {
namespace {

using session::AutomationKind;
using session::RuntimeAction;

// A template runs again at every nesting level of every command it meets:
// a text of megabytes would hold the session up for minutes.
constexpr std::size_t kMaxAutomationText = 64 * 1024;
// The placeholder takes "name", "pattern" or "template". The number is kMaxAutomationText written
// out (64 * 1024 = 65536), so the two must change together.
constexpr std::string_view kTooLong = "korvel: an automation's {} may be at most 65536 bytes";

// Checks the name, then each pattern, then the template, and reports the first that is too long.
// Sizes are bytes, not characters: 65536 bytes pass and 65537 are refused. The script is null for
// automations that run a function, which have no template to measure.
OpResult<> check_lengths(const std::string& name, const std::vector<const std::vector<std::string>*>& lists,
                         const std::string* script) {
  auto too_long = [](std::string_view what) {
    return std::unexpected(OpError::error(fmt::format(fmt::runtime(kTooLong), what)));
  };
  if (name.size() > kMaxAutomationText) return too_long("name");
  for (const auto* list : lists) {
    for (const auto& pattern : *list) {
      if (pattern.size() > kMaxAutomationText) return too_long("pattern");
    }
  }
  if (script != nullptr && script->size() > kMaxAutomationText) return too_long("template");
  return {};
}

// Each element through the engine's string conversion; nothing when one
// cannot be read (its exception is dropped, as the create ops answer false).
std::optional<std::vector<std::string>> pattern_texts(v8::Isolate* isolate, v8::Local<v8::Array> array) {
  // Holds any exception raised below, so that it ends with this scope instead of reaching the
  // calling script.
  v8::TryCatch try_catch(isolate);
  auto context = isolate->GetCurrentContext();
  std::vector<std::string> out;
  out.reserve(array->Length());
  // The length is read again on each pass because converting an element can run script code that
  // changes the array.
  for (std::uint32_t i = 0; i < array->Length(); ++i) {
    v8::Local<v8::Value> element;
    v8::Local<v8::String> text;
    // Both the read and the conversion can throw: a getter or a toString method may do so, and a
    // Symbol cannot be converted at all. Other values become text as in the language, so ["a", 5]
    // gives "a" and "5".
    if (!array->Get(context, i).ToLocal(&element) || !element->ToString(context).ToLocal(&text)) {
      // A watchdog's end of the script is not ours to swallow.
      if (try_catch.HasTerminated()) try_catch.ReThrow();
      // One bad element gives up the whole list; the texts already gathered are dropped rather
      // than used as a shorter set of patterns.
      return std::nullopt;
    }
    out.push_back(utf8(isolate, text));
  }
  return out;
}

// The pattern lists of one trigger as plain strings, detached from the engine's arrays, so later
// script code cannot alter them.
struct PatternLists {
  std::vector<std::string> patterns;
  std::vector<std::string> raw;
  std::vector<std::string> anti;
};

// Converts the lists in argument order and stops at the first failure. The order can be seen by
// scripts, since a conversion may call their code, and a list after the failing one is never read.
std::optional<PatternLists> trigger_patterns(v8::Isolate* isolate, v8::Local<v8::Array> patterns,
                                             v8::Local<v8::Array> raw, v8::Local<v8::Array> anti) {
  auto p = pattern_texts(isolate, patterns);
  if (!p) return std::nullopt;
  auto r = pattern_texts(isolate, raw);
  if (!r) return std::nullopt;
  auto a = pattern_texts(isolate, anti);
  if (!a) return std::nullopt;
  return PatternLists{std::move(*p), std::move(*r), std::move(*a)};
}

// Finds the root that the creator number stands for and returns a copy of its origin, which
// callers can move into an action without touching the root. An unknown creator becomes an
// identity error; the ops here look the origin up before they change the registry or queue
// anything.
OpResult<session::Origin> creator_origin(const KorvelOpState& state, std::uint32_t creator) {
  auto root = state.interop.creator_root(creator);
  if (!root) return std::unexpected(OpError::automation_identity(std::move(root.error().message)));
  return *(*root)->origin;
}

// Scripts pass 0 for "no limit", which the actions express as an absent value: 0 becomes nullopt,
// while 1 stays a limit of 1.
std::optional<std::uint32_t> limit(std::uint32_t value) {
  return value == 0 ? std::nullopt : std::optional<std::uint32_t>(value);
}

// An empty source means that none was given, so the action carries no text instead of a shared
// empty one.
std::optional<SharedText> source_text(std::string&& source) {
  if (source.empty()) return std::nullopt;
  return session::share_text(std::move(source));
}

// Used for trigger definitions, where a list without elements is left out rather than stored as an
// empty list.
std::optional<std::vector<std::string>> absent_if_empty(std::vector<std::string>&& list) {
  if (list.empty()) return std::nullopt;
  return std::move(list);
}

// Stores the function in the table of handles and returns its position there, because an action
// carries a number rather than an engine handle. With three handles already in the table the new
// one gets 3. The create ops call this only after their checks have passed, so a refused create
// leaves no handle behind.
std::uint64_t register_handler(OpCall& call, v8::Local<v8::Function> handler) {
  FunctionHandles& functions = *call.state.function_handles;
  functions.emplace_back(call.isolate, handler);
  return functions.size() - 1;
}

// Looks only among the automations of the calling isolate with this origin, so the same name under
// another owner is not found. Null means either no such entry or no registry at all. Callers here
// read the result at once and do not keep the pointer.
const automation::AutomationEntry* find_automation(const KorvelOpState& state, AutomationKind kind,
                                                   const session::Origin& origin, const std::string& name) {
  if (!state.session.automation_registry) return nullptr;
  return state.session.automation_registry->find(kind, state.isolate, origin, name);
}

// Tells apart "not there" (false) and "creator unknown" (an error). A disabled automation still
// counts as existing, since only the entry's presence is tested.
OpResult<bool> automation_exists(OpCall& call, AutomationKind kind, std::uint32_t creator, const std::string& name) {
  auto origin = creator_origin(call.state, creator);
  if (!origin) return std::unexpected(std::move(origin.error()));
  return find_automation(call.state, kind, *origin, name) != nullptr;
}

// Builds a fresh object from the registry entry on each call, so a script that changes the object
// does not change the automation. A name without an entry gives null, not an error.
OpResult<v8::Local<v8::Value>> automation_view(OpCall& call, AutomationKind kind, std::uint32_t creator,
                                               const std::string& name) {
  auto origin = creator_origin(call.state, creator);
  if (!origin) return std::unexpected(std::move(origin.error()));
  const auto* entry = find_automation(call.state, kind, *origin, name);
  v8::Isolate* isolate = call.isolate;
  if (entry == nullptr) return v8::Local<v8::Value>(v8::Null(isolate));
  using script::js_runtime::v8_text;
  v8::Local<v8::String> name_text, pattern_text;
  // Making an engine string can fail when the text is too long for the engine; this is turned into
  // an error before the empty handles could be used.
  if (!v8_text(isolate, name).ToLocal(&name_text) || !v8_text(isolate, entry->pattern).ToLocal(&pattern_text)) {
    return std::unexpected(OpError::error("Invalid string length"));
  }
  v8::Local<v8::Name> keys[] = {v8_text(isolate, "name"), v8_text(isolate, "pattern"), v8_text(isolate, "enabled")};
  v8::Local<v8::Value> values[] = {name_text, pattern_text, v8::Boolean::New(isolate, entry->enabled)};
  // The prototype is borrowed from a new empty object, so the view behaves like an object literal
  // and has the usual methods such as hasOwnProperty.
  v8::Local<v8::Object> view = v8::Object::New(isolate, v8::Object::New(isolate)->GetPrototype(), keys, values, 3);
  return v8::Local<v8::Value>(view);
}

// Lists the names held for one owner and kind, disabled ones included. No registry, or an owner
// without entries, gives an empty array.
OpResult<v8::Local<v8::Array>> automation_names(OpCall& call, AutomationKind kind, std::uint32_t creator) {
  auto origin = creator_origin(call.state, creator);
  if (!origin) return std::unexpected(std::move(origin.error()));
  std::vector<std::string> names;
  if (const auto& registry = call.state.session.automation_registry) {
    const auto& owners = registry->of(kind);
    // Uses find rather than indexing, so that merely listing names does not add an empty owner to
    // the registry.
    if (auto owner = owners.find({call.state.isolate, *origin}); owner != owners.end()) {
      for (const auto& [name, entry] : owner->second) names.push_back(name);
    }
  }
  // The registry's own order changes with its hashing; byte order does not.
  std::ranges::sort(names);
  // All names are converted first and the array is made in one step, so a failed conversion
  // returns an error and no half-filled array.
  std::vector<v8::Local<v8::Value>> values;
  values.reserve(names.size());
  for (const auto& name : names) {
    v8::Local<v8::String> text;
    if (!script::js_runtime::v8_text(call.isolate, name).ToLocal(&text)) {
      return std::unexpected(OpError::error("Invalid string length"));
    }
    values.push_back(text);
  }
  return v8::Array::New(call.isolate, values.data(), values.size());
}

// The registry answers for a queued change at once: a script that made an
// automation reads it back before the runtime applied the action. The
// runtime writes the same entries when it applies the action, and puts back
// what it holds when it refuses one.
void registry_put(KorvelOpState& state, AutomationKind kind, const session::Origin& origin, const std::string& name,
                  std::string pattern, bool enabled) {
  // Without a registry there is nothing to read back, but the callers still queue their action.
  if (!state.session.automation_registry) return;
  // Indexing creates the owner and the entry when they are missing and replaces an entry of the
  // same name whole. Creating "x" again with a new pattern therefore also overwrites its enabled
  // flag.
  state.session.automation_registry->of(kind)[{state.isolate, origin}][name] =
      automation::AutomationEntry{std::move(pattern), enabled};
}

// Changes the flag of an existing entry and keeps its pattern. Both lookups use find, because
// indexing would make up an entry with no pattern for a name that was never created.
void registry_set_enabled(KorvelOpState& state, AutomationKind kind, const session::Origin& origin,
                          const std::string& name, bool enabled) {
  if (!state.session.automation_registry) return;
  auto& owners = state.session.automation_registry->of(kind);
  if (auto owner = owners.find({state.isolate, origin}); owner != owners.end()) {
    if (auto entry = owner->second.find(name); entry != owner->second.end()) entry->second.enabled = enabled;
  }
}

// Erasing a name that is not there does nothing. The owner stays in the map even when its last
// entry goes, and its list of names is then simply empty.
void registry_erase(KorvelOpState& state, AutomationKind kind, const session::Origin& origin,
                    const std::string& name) {
  if (!state.session.automation_registry) return;
  auto& owners = state.session.automation_registry->of(kind);
  if (auto owner = owners.find({state.isolate, origin}); owner != owners.end()) owner->second.erase(name);
}

// The registry shows one pattern per automation. A trigger that has only raw or anti patterns is
// therefore shown with an empty pattern.
std::string first_or_empty(const std::vector<std::string>& list) { return list.empty() ? std::string() : list.front(); }

// Asks whether this create may go ahead; on false the create ops answer false and queue nothing.
// It is the last check in each of them, so a create that fails on its patterns, lengths or creator
// never gets as far as a reservation. The singletons object must be present, unlike the registry,
// which may be null.
bool reserve(KorvelOpState& state, bool singleton, const session::Origin& origin, AutomationKind kind,
             const std::string& name) {
  return state.session.singletons->reserve(singleton, origin, kind, name);
}

}  // namespace

// The create ops for aliases and triggers share this shape: convert, check lengths, find the
// origin, reserve, write the registry, queue the action. They answer false for patterns that
// cannot be read or a declined reservation, and an error for a text that is too long or an unknown
// creator.
OpResult<bool> create_simple_alias(OpCall& call, std::uint32_t creator, std::string&& name,
                                   v8::Local<v8::Array> patterns, std::string&& script, bool singleton,
                                   std::uint32_t fire_limit) {
  // Conversion comes first because it can run script code; at this point nothing has been
  // reserved, registered or queued.
  auto texts = pattern_texts(call.isolate, patterns);
  if (!texts) return false;
  if (auto st = check_lengths(name, {&*texts}, &script); !st) return std::unexpected(std::move(st.error()));
  auto origin = creator_origin(call.state, creator);
  if (!origin) return std::unexpected(std::move(origin.error()));
  if (!reserve(call.state, singleton, *origin, AutomationKind::Alias, name)) return false;
  // A template body matches its first pattern only.
  config::AliasDefinition definition;
  // With ["a", "b"] the alias gets "a". The other patterns were still measured above, so one that
  // is too long refuses the create even though it is not used.
  definition.pattern = texts->empty() ? std::string() : std::move(texts->front());
  definition.script = std::move(script);
  // Must come before the action is built, which moves the definition, the origin and the name
  // away.
  registry_put(call.state, AutomationKind::Alias, *origin, name, definition.pattern, true);
  queue_own_action(call.state, RuntimeAction::AddAlias{std::move(definition), std::move(*origin),
                                                       session::share_text(std::move(name)), call.state.isolate,
                                                       limit(fire_limit)});
  return true;
}

// Unlike a template alias, this one hands all its patterns to the runtime; only the registry entry
// is cut down to the first.
OpResult<bool> create_function_alias(OpCall& call, std::uint32_t creator, std::string&& name,
                                     v8::Local<v8::Array> patterns, v8::Local<v8::Function> handler, bool singleton,
                                     std::uint32_t fire_limit, std::string&& source) {
  auto texts = pattern_texts(call.isolate, patterns);
  if (!texts) return false;
  if (auto st = check_lengths(name, {&*texts}, nullptr); !st) return std::unexpected(std::move(st.error()));
  auto origin = creator_origin(call.state, creator);
  if (!origin) return std::unexpected(std::move(origin.error()));
  if (!reserve(call.state, singleton, *origin, AutomationKind::Alias, name)) return false;
  // Reads the origin, the name and the patterns while they are still whole; the lines below move
  // each of them into the action.
  registry_put(call.state, AutomationKind::Alias, *origin, name, first_or_empty(*texts), true);
  RuntimeAction::AddJsFunctionAlias action;
  action.origin = std::move(*origin);
  action.fire_limit = limit(fire_limit);
  action.name = session::share_text(std::move(name));
  action.patterns = session::share_texts(std::move(*texts));
  action.isolate = call.state.isolate;
  // The function itself stays in this isolate's table, and the action refers to it by isolate and
  // position together.
  action.function = register_handler(call, handler);
  action.source = source_text(std::move(source));
  queue_own_action(call.state, std::move(action));
  return true;
}

OpResult<bool> create_simple_trigger(OpCall& call, std::uint32_t creator, std::string&& name,
                                     v8::Local<v8::Array> patterns, v8::Local<v8::Array> raw_patterns,
                                     v8::Local<v8::Array> anti_patterns, std::string&& script, bool prompt,
                                     bool enabled, bool singleton, std::uint32_t fire_limit,
                                     std::uint32_t line_limit) {
  auto lists = trigger_patterns(call.isolate, patterns, raw_patterns, anti_patterns);
  if (!lists) return false;
  // The lists are passed by pointer, so measuring them copies no text. They must stay in place
  // until the registry entry has been written from the first one.
  if (auto st = check_lengths(name, {&lists->patterns, &lists->raw, &lists->anti}, &script); !st) {
    return std::unexpected(std::move(st.error()));
  }
  auto origin = creator_origin(call.state, creator);
  if (!origin) return std::unexpected(std::move(origin.error()));
  if (!reserve(call.state, singleton, *origin, AutomationKind::Trigger, name)) return false;
  // A trigger can be created disabled, so the entry takes the caller's flag, where the alias ops
  // write true. This has to run before the patterns are moved into the definition.
  registry_put(call.state, AutomationKind::Trigger, *origin, name, first_or_empty(lists->patterns), enabled);
  config::TriggerDefinition definition;
  definition.patterns = absent_if_empty(std::move(lists->patterns));
  definition.raw_patterns = absent_if_empty(std::move(lists->raw));
  definition.anti_patterns = absent_if_empty(std::move(lists->anti));
  definition.script = std::move(script);
  definition.enabled = enabled;
  definition.prompt = prompt;
  queue_own_action(call.state,
                   RuntimeAction::AddTrigger{std::move(definition), std::move(*origin), limit(fire_limit),
                                             limit(line_limit), session::share_text(std::move(name)),
                                             call.state.isolate});
  return true;
}

// Differs from the template trigger in what it queues: the handler's position and its optional
// source take the place of a script text, so only the name and the patterns are measured.
OpResult<bool> create_function_trigger(OpCall& call, std::uint32_t creator, std::string&& name,
                                       v8::Local<v8::Array> patterns, v8::Local<v8::Array> raw_patterns,
                                       v8::Local<v8::Array> anti_patterns, v8::Local<v8::Function> handler,
                                       bool prompt, bool enabled, bool singleton, std::uint32_t fire_limit,
                                       std::uint32_t line_limit, std::string&& source) {
  auto lists = trigger_patterns(call.isolate, patterns, raw_patterns, anti_patterns);
  if (!lists) return false;
  if (auto st = check_lengths(name, {&lists->patterns, &lists->raw, &lists->anti}, nullptr); !st) {
    return std::unexpected(std::move(st.error()));
  }
  auto origin = creator_origin(call.state, creator);
  if (!origin) return std::unexpected(std::move(origin.error()));
  if (!reserve(call.state, singleton, *origin, AutomationKind::Trigger, name)) return false;
  // Written before the action takes the name, the origin and the patterns, all of which this call
  // still reads.
  registry_put(call.state, AutomationKind::Trigger, *origin, name, first_or_empty(lists->patterns), enabled);
  RuntimeAction::AddJsFunctionTrigger action;
  action.origin = std::move(*origin);
  action.fire_limit = limit(fire_limit);
  action.line_limit = limit(line_limit);
  action.name = session::share_text(std::move(name));
  // Empty lists are shared as they are here, while the template trigger leaves them out of its
  // definition.
  action.patterns = session::share_texts(std::move(lists->patterns));
  action.raw_patterns = session::share_texts(std::move(lists->raw));
  action.anti_patterns = session::share_texts(std::move(lists->anti));
  action.isolate = call.state.isolate;
  action.function = register_handler(call, handler);
  action.source = source_text(std::move(source));
  action.prompt = prompt;
  action.enabled = enabled;
  queue_own_action(call.state, std::move(action));
  return true;
}

// Succeeds for a name that does not exist as well: the registry is left alone and the action is
// queued all the same. Only an unknown creator is an error, so a script that needs to know must
// ask alias_exists.
OpResult<> set_alias_enabled(OpCall& call, std::uint32_t creator, std::string&& name, bool enabled) {
  auto origin = creator_origin(call.state, creator);
  if (!origin) return std::unexpected(std::move(origin.error()));
  registry_set_enabled(call.state, AutomationKind::Alias, *origin, name, enabled);
  queue_own_action(call.state, RuntimeAction::SetAliasEnabled{std::move(*origin), session::share_text(std::move(name)),
                                                              call.state.isolate, enabled});
  return {};
}

OpResult<> set_trigger_enabled(OpCall& call, std::uint32_t creator, std::string&& name, bool enabled) {
  auto origin = creator_origin(call.state, creator);
  if (!origin) return std::unexpected(std::move(origin.error()));
  // The registry changes first, since queueing moves the name and origin away; a get_trigger right
  // after this call already shows the new flag.
  registry_set_enabled(call.state, AutomationKind::Trigger, *origin, name, enabled);
  queue_own_action(call.state, RuntimeAction::SetTriggerEnabled{std::move(*origin),
                                                                session::share_text(std::move(name)),
                                                                call.state.isolate, enabled});
  return {};
}

OpResult<> remove_alias(OpCall& call, std::uint32_t creator, std::string&& name) {
  auto origin = creator_origin(call.state, creator);
  if (!origin) return std::unexpected(std::move(origin.error()));
  // From here on alias_exists answers false, although the runtime removes the alias only when it
  // applies the queued action.
  registry_erase(call.state, AutomationKind::Alias, *origin, name);
  queue_own_action(call.state, RuntimeAction::RemoveAlias{std::move(*origin), session::share_text(std::move(name)),
                                                          call.state.isolate});
  return {};
}

// Removing a trigger that is not there is no error; the action is queued without looking at
// whether an entry was erased.
OpResult<> remove_trigger(OpCall& call, std::uint32_t creator, std::string&& name) {
  auto origin = creator_origin(call.state, creator);
  if (!origin) return std::unexpected(std::move(origin.error()));
  registry_erase(call.state, AutomationKind::Trigger, *origin, name);
  queue_own_action(call.state, RuntimeAction::RemoveTrigger{std::move(*origin), session::share_text(std::move(name)),
                                                            call.state.isolate});
  return {};
}

// This op and the five after it only fix the kind. Aliases and triggers are kept apart by kind, so
// one name can stand for both an alias and a trigger of the same owner.
OpResult<bool> alias_exists(OpCall& call, std::uint32_t creator, const std::string& name) {
  return automation_exists(call, AutomationKind::Alias, creator, name);
}
OpResult<bool> trigger_exists(OpCall& call, std::uint32_t creator, const std::string& name) {
  return automation_exists(call, AutomationKind::Trigger, creator, name);
}
OpResult<v8::Local<v8::Value>> get_alias(OpCall& call, std::uint32_t creator, const std::string& name) {
  return automation_view(call, AutomationKind::Alias, creator, name);
}
OpResult<v8::Local<v8::Value>> get_trigger(OpCall& call, std::uint32_t creator, const std::string& name) {
  return automation_view(call, AutomationKind::Trigger, creator, name);
}
OpResult<v8::Local<v8::Array>> list_aliases(OpCall& call, std::uint32_t creator) {
  return automation_names(call, AutomationKind::Alias, creator);
}
OpResult<v8::Local<v8::Array>> list_triggers(OpCall& call, std::uint32_t creator) {
  return automation_names(call, AutomationKind::Trigger, creator);
}

// ---- hotkeys ----

OpResult<> create_hotkey(OpCall& call, std::uint32_t creator, std::string&& name, std::string&& key,
                         std::vector<std::string>&& modifiers, v8::Local<v8::Function> handler) {
  // Hotkeys have no entry in the automation registry and no reservation, so creating one only
  // queues an action, and a key already in use is not reported from here.
  auto origin = creator_origin(call.state, creator);
  if (!origin) return std::unexpected(std::move(origin.error()));
  config::HotkeyDefinition definition;
  definition.key = std::move(key);
  definition.modifiers = std::move(modifiers);
  definition.language = config::ScriptLang::JS;
  // The handler is stored only now that the origin is known, so an unknown creator adds no handle
  // to the table.
  queue_own_action(call.state, RuntimeAction::AddHotkey{register_handler(call, handler), std::move(definition),
                                                        std::move(*origin), session::share_text(std::move(name)),
                                                        call.state.isolate});
  return {};
}

OpResult<> remove_hotkey(OpCall& call, std::uint32_t creator, std::string&& name) {
  auto origin = creator_origin(call.state, creator);
  if (!origin) return std::unexpected(std::move(origin.error()));
  // Nothing is looked up first, so the script gets the same answer whether or not a hotkey of this
  // name exists.
  queue_own_action(call.state, RuntimeAction::RemoveHotkey{std::move(*origin), session::share_text(std::move(name)),
                                                           call.state.isolate});
  return {};
}

v8::Local<v8::Value> hotkey_key_text(OpCall& call, std::string_view key) {
  auto text = keys::script_key_text(key);
  v8::Local<v8::String> value;
  // The test for a missing text comes first because the conversion after it reads that text. A key
  // without a script text and a text the engine cannot hold both give null rather than an error.
  if (!text || !script::js_runtime::v8_text(call.isolate, *text).ToLocal(&value)) return v8::Null(call.isolate);
  return value;
}

}  // namespace korvel::ops
