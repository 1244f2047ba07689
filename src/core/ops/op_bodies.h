/*
 * Declares the functions that do the work of each op once its arguments are converted, all taking
 * the OpCall first. The return type shows how a body can fail: an OpResult holds either a value or
 * an error, while a plain type has no place for an error. Numbers link the ops to each other, as
 * when one returns a token, id or root that a later one takes. V8 locals passed in or out last
 * only as long as the call's handle scope, so a body that needs a function later has to hold it in
 * a Global.
 */
#pragma once

// The bodies of the host operations, by family (session, settings, GMCP,
// map location, lines, routing, reads, panes, store, interop events and
// procedures). Each family lives in its own
// file under ops/; the rows that name the ops, give their parameters and
// gates, and put them in registration order are in korvel_ops.cc. A body
// receives the converted arguments after its gate let the call through, each
// handed over as an rvalue: what a body keeps it takes as `T&&` and moves on
// without a copy, what it only reads as a view or a const reference.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <v8-fast-api-calls.h>
#include <v8.h>

#include "core/ops/op_table.h"
#include "core/ops/pane_split_args.h"
#include "core/ops/styled_text.h"

namespace korvel::ops {

// ---- session (session_ops.cc) ----
std::uint32_t current_session(OpCall& call);
// V8 can call a CFunction straight from optimized code, without the usual callback info, so it has
// to give the same answer as current_session. The extern is needed because a const at namespace
// scope otherwise has internal linkage.
extern const v8::CFunction kCurrentSessionFast;
v8::Local<v8::Object> session_character(OpCall& call, std::uint32_t id);
v8::Local<v8::Array> live_sessions(OpCall& call);
void session_echo(OpCall& call, std::uint32_t id, std::string&& text);
void session_reload(OpCall& call, std::uint32_t id);
void session_send(OpCall& call, std::uint32_t id, std::string&& text);
void session_send_raw(OpCall& call, std::uint32_t id, std::string&& text);

// ---- settings, parameters and data directory (settings_ops.cc) ----
v8::Local<v8::Value> current_settings(OpCall& call);
// The views borrow the converted arguments and end with the call; a body that keeps such text has
// to copy it.
v8::Local<v8::Value> param_get(OpCall& call, std::string_view specifier, std::string_view key);
v8::Local<v8::Value> data_directory(OpCall& call);

// ---- GMCP (gmcp_ops.cc) ----
bool gmcp_enabled(OpCall& call);
// No data and empty data are different values here: nullopt against an optional holding an empty
// string.
OpResult<> gmcp_send(OpCall& call, std::string_view name, std::optional<std::string>&& data);
OpResult<> gmcp_enable_module(OpCall& call, std::string_view name, std::int32_t version);
OpResult<> gmcp_disable_module(OpCall& call, std::string_view name);
OpResult<> gmcp_merge_keys(OpCall& call, const std::vector<std::string>& names);

// ---- map location (map_location_ops.cc) ----
v8::Local<v8::Value> current_location(OpCall& call);
// The area is the pair of integers to_u64_pair reads, each a Number below 2^53 or a BigInt. An
// absent room is not room 0, so the optional must be tested before it is read.
void set_current_location(OpCall& call, std::pair<std::uint64_t, std::uint64_t> area,
                          std::optional<std::int32_t> room);

// ---- line edits (line_ops.cc) ----
// The line an edit applies to: a numbered line of the main pane (a U32
// argument), or none for the line in flight, whose ops take no argument for it.
struct LineInFlight {
  // The parameter after this one reads the script argument this one would have used: with
  // LineInFlight first and a text second, the text is argument 0, not 1.
  static constexpr bool kTakesNoArgument = true;
  using type = std::optional<std::uint32_t>;
  // Two optionals are nested here. The outer one is full, meaning the conversion succeeded; the
  // inner one is empty, meaning the line in flight. Returning std::nullopt instead would empty the
  // outer one, which by the converters' convention means an exception is pending.
  static std::optional<type> convert(v8::Isolate*) { return type(); }
};
// The colors come as raw script values, so reading and checking them is left to the body, which
// can report a bad one through its OpResult. line_replace and line_remove take no colors and
// return no error.
OpResult<> line_insert(OpCall& call, std::optional<std::uint32_t> line, std::string&& text, std::uint32_t begin,
                       std::uint32_t end, v8::Local<v8::Value> fg, v8::Local<v8::Value> bg);
// The types put no order on begin and end and do not tie them to the line's length, so begin can
// be greater than end and both can lie past the text.
void line_replace(OpCall& call, std::optional<std::uint32_t> line, std::string&& text, std::uint32_t begin,
                  std::uint32_t end);
OpResult<> line_highlight(OpCall& call, std::optional<std::uint32_t> line, std::uint32_t begin, std::uint32_t end,
                          v8::Local<v8::Value> fg, v8::Local<v8::Value> bg);
// Only an empty optional means the line in flight; 0 is a line number like any other.
void line_remove(OpCall& call, std::optional<std::uint32_t> line, std::uint32_t begin, std::uint32_t end);
// The runs are already native, but callbacks is still a script array. Its conversion checks only
// that it is an array, so an element may be something other than a function, and reading one can
// run a getter that throws.
OpResult<> line_splice(OpCall& call, std::optional<std::uint32_t> line, const std::vector<StyledRunWire>& runs,
                       std::uint32_t begin, std::uint32_t end, v8::Local<v8::Array> callbacks);

// ---- line routing (routing_ops.cc) ----
void gag_line(OpCall& call);
// The id and the name arrive as separate arguments, and nothing in the signature makes them agree.
// The id is signed, so a script's 4294967295 is read as -1.
OpResult<> redirect_line(OpCall& call, std::int32_t name_id, std::string_view name);
OpResult<> copy_line(OpCall& call, std::int32_t name_id, std::string_view name);
void capture_command(OpCall& call, bool captured);

// ---- line and buffer reads (read_ops.cc) ----
const v8::Global<v8::Value>& current_line_text(OpCall& call);
// A double holds whole numbers exactly up to 2^53, so the count can pass 4294967295, while
// buffer_text and buffer_styles take 32 bits and a script's 4294967296 wraps to 0 there.
double current_line_number(OpCall& call);
v8::Local<v8::Array> current_line_styles(OpCall& call);
v8::Local<v8::Value> buffer_text(OpCall& call, std::uint32_t number);
v8::Local<v8::Value> buffer_styles(OpCall& call, std::uint32_t number);

// ---- panes and the session's styled echo (pane_ops.cc) ----
OpResult<v8::Local<v8::Object>> pane_split(OpCall& call, std::uint32_t id, const std::string& reference,
                                           std::string_view direction, const PaneSpec& spec);
OpResult<> pane_close(OpCall& call, std::uint32_t id, std::string&& name);
OpResult<> pane_echo(OpCall& call, std::uint32_t id, std::string&& name, std::string&& text);
// The records are a copy of the script's typed array, so script code that runs while the callbacks
// are read cannot change them.
OpResult<> pane_echo_styled(OpCall& call, std::uint32_t id, std::string&& name, std::string_view text,
                            const std::vector<std::uint32_t>& records, v8::Local<v8::Array> callbacks);
OpResult<> pane_clear(OpCall& call, std::uint32_t id, std::string&& name);
OpResult<v8::Local<v8::Array>> pane_list(OpCall& call, std::uint32_t id);
OpResult<v8::Local<v8::Value>> pane_resolve(OpCall& call, std::uint32_t id, std::string_view name);
// Takes text, records and callbacks in the same types as pane_echo_styled, so a change to how one
// of them is encoded has to be checked in both.
OpResult<> session_echo_styled(OpCall& call, std::uint32_t id, std::string_view text,
                               const std::vector<std::uint32_t>& records, v8::Local<v8::Array> callbacks);

// ---- session store and interop roots (store_ops.cc) ----
OpResult<v8::Local<v8::Value>> store_get(OpCall& call, std::uint32_t root, std::string_view subpath);
// The root is a number of the kind the resolve ops below return, so a script resolves it first and
// then reaches values by subpath.
OpResult<v8::Local<v8::Value>> store_get_tagged(OpCall& call, std::uint32_t root, std::string_view subpath);
OpResult<v8::Local<v8::Value>> store_keys(OpCall& call, std::uint32_t root, std::string_view subpath);
v8::Local<v8::Value> store_change_count(OpCall& call);
OpResult<v8::Local<v8::Value>> store_previous_get(OpCall& call, std::uint32_t root, std::string_view subpath);
OpResult<v8::Local<v8::Value>> store_previous_get_tagged(OpCall& call, std::uint32_t root, std::string_view subpath);
OpResult<v8::Local<v8::Value>> store_previous_keys(OpCall& call, std::uint32_t root, std::string_view subpath);
// The value comes as text and not as a script value, so it is not tied to the isolate and can be
// kept after the call.
OpResult<> store_set(OpCall& call, std::uint32_t root, std::string_view subpath, std::string&& value);
// The number returned is the token store_unwatch takes, so a script that loses it cannot end the
// watch through that op. A watch outlasts this call, and its callback has to as well.
OpResult<std::uint32_t> store_watch(OpCall& call, std::string_view producer, std::string_view path,
                                    v8::Local<v8::Function> callback, bool per_write);
void store_unwatch(OpCall& call, std::uint32_t token);
OpResult<std::uint32_t> store_bind(OpCall& call, std::string_view producer, std::string_view path);
// Gives the number that the creator parameters take, here and in the automation ops, so it has to
// run before them.
OpResult<std::uint32_t> interop_resolve_creator(OpCall& call, std::string_view descriptor);
OpResult<std::uint32_t> interop_resolve_producer_root(OpCall& call, std::uint32_t creator, std::string_view path);
OpResult<std::uint32_t> interop_resolve_consumer_root(OpCall& call, std::string_view producer, std::string_view path);
// Starts from a root number and not from a path, so the base has to be resolved first.
OpResult<std::uint32_t> interop_resolve_previous_root(OpCall& call, std::uint32_t base);
OpResult<> interop_declare(OpCall& call, std::uint32_t creator, std::string_view kind, std::string_view name);

// ---- interop events (interop_event_ops.cc) ----
OpResult<std::uint32_t> interop_resolve_event(OpCall& call, std::uint32_t creator, std::string_view name);
// Two kinds of number meet in this family. The id returned here goes to event_off together with
// the name, while event_emit takes the number from interop_resolve_event.
OpResult<std::uint32_t> event_on(OpCall& call, std::string_view name, v8::Local<v8::Function> callback);
void event_off(OpCall& call, std::string_view name, std::uint32_t id);
OpResult<> event_emit(OpCall& call, std::uint32_t id, std::string&& payload);

// ---- interop procedures (interop_procedure_ops.cc) ----
OpResult<> procedure_on(OpCall& call, std::uint32_t creator, std::string&& name, v8::Local<v8::Function> impl);
// The empty OpResult can only report an error in posting; it has no place for a value the
// procedure returns.
OpResult<> procedure_post(OpCall& call, std::uint32_t target, std::string&& name, std::string&& payload);

// ---- run-time aliases, triggers and hotkeys (automation_ops.cc) ----
OpResult<bool> create_simple_alias(OpCall& call, std::uint32_t creator, std::string&& name,
                                   v8::Local<v8::Array> patterns, std::string&& script, bool singleton,
                                   std::uint32_t fire_limit);
// OpResult<bool> has three outcomes: an error, false and true. Testing the result itself only
// rules out the error, so a held false still passes that test and the bool has to be read
// separately.
OpResult<bool> create_function_alias(OpCall& call, std::uint32_t creator, std::string&& name,
                                     v8::Local<v8::Array> patterns, v8::Local<v8::Function> handler, bool singleton,
                                     std::uint32_t fire_limit, std::string&& source);
// Three arrays, three bools and two limits stand side by side with the same types, so swapping two
// of a kind still compiles. The op's row must list its parameters in exactly this order. The
// pattern arrays are unconverted, so the type of each element is left for the body to check.
OpResult<bool> create_simple_trigger(OpCall& call, std::uint32_t creator, std::string&& name,
                                     v8::Local<v8::Array> patterns, v8::Local<v8::Array> raw_patterns,
                                     v8::Local<v8::Array> anti_patterns, std::string&& script, bool prompt,
                                     bool enabled, bool singleton, std::uint32_t fire_limit,
                                     std::uint32_t line_limit);
// Follows the order of create_simple_trigger, with a function in place of the script text and the
// source added at the end.
OpResult<bool> create_function_trigger(OpCall& call, std::uint32_t creator, std::string&& name,
                                       v8::Local<v8::Array> patterns, v8::Local<v8::Array> raw_patterns,
                                       v8::Local<v8::Array> anti_patterns, v8::Local<v8::Function> handler,
                                       bool prompt, bool enabled, bool singleton, std::uint32_t fire_limit,
                                       std::uint32_t line_limit, std::string&& source);
// The creator comes with the name, as in the create ops, so the pair picks the alias and not the
// name alone.
OpResult<> set_alias_enabled(OpCall& call, std::uint32_t creator, std::string&& name, bool enabled);
OpResult<> set_trigger_enabled(OpCall& call, std::uint32_t creator, std::string&& name, bool enabled);
OpResult<> remove_alias(OpCall& call, std::uint32_t creator, std::string&& name);
OpResult<> remove_trigger(OpCall& call, std::uint32_t creator, std::string&& name);
OpResult<bool> alias_exists(OpCall& call, std::uint32_t creator, const std::string& name);
OpResult<bool> trigger_exists(OpCall& call, std::uint32_t creator, const std::string& name);
OpResult<v8::Local<v8::Value>> get_alias(OpCall& call, std::uint32_t creator, const std::string& name);
OpResult<v8::Local<v8::Value>> get_trigger(OpCall& call, std::uint32_t creator, const std::string& name);
OpResult<v8::Local<v8::Array>> list_aliases(OpCall& call, std::uint32_t creator);
OpResult<v8::Local<v8::Array>> list_triggers(OpCall& call, std::uint32_t creator);
// The modifiers are already a native list of strings, so unlike the pattern arrays they need no
// type check per element, though the list may be empty.
OpResult<> create_hotkey(OpCall& call, std::uint32_t creator, std::string&& name, std::string&& key,
                         std::vector<std::string>&& modifiers, v8::Local<v8::Function> handler);
OpResult<> remove_hotkey(OpCall& call, std::uint32_t creator, std::string&& name);
// A script's key in the command line's stored forms, or null when it names no key.
v8::Local<v8::Value> hotkey_key_text(OpCall& call, std::string_view key);

// ---- the user's saved automations (user_automation_ops.cc) ----
void save_user_alias(OpCall& call, std::string&& name, v8::Local<v8::Value> definition);
// The definition arrives unconverted, so the body reads its properties, and such reads can run
// script getters and throw.
void save_user_trigger(OpCall& call, std::string&& name, v8::Local<v8::Value> definition);
void save_user_hotkey(OpCall& call, std::string&& name, v8::Local<v8::Value> definition);
OpResult<bool> delete_user_alias(OpCall& call, std::string&& name);
OpResult<bool> delete_user_trigger(OpCall& call, std::string&& name);
OpResult<bool> delete_user_hotkey(OpCall& call, std::string&& name);
// Takes no creator, unlike get_alias, so the name alone has to identify a saved alias.
OpResult<v8::Local<v8::Value>> get_user_alias(OpCall& call, const std::string& name);
OpResult<v8::Local<v8::Value>> get_user_trigger(OpCall& call, const std::string& name);
OpResult<v8::Local<v8::Value>> get_user_hotkey(OpCall& call, const std::string& name);
OpResult<v8::Local<v8::Array>> list_user_aliases(OpCall& call);
OpResult<v8::Local<v8::Array>> list_user_triggers(OpCall& call);
OpResult<v8::Local<v8::Array>> list_user_hotkeys(OpCall& call);
// Returns a plain value and not an OpResult, so the verdict on a name reaches the script as the
// op's result.
v8::Local<v8::Value> validate_automation_name(OpCall& call, std::string_view name);

}  // namespace korvel::ops
