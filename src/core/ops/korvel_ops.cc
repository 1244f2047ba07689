/*
 * Defines the host operations that scripts can call and packs them, with the script modules and
 * one isolate's state, into an extension. A compile-time table ties each op name to a body, a gate
 * and argument tags; the table is turned into declarations once and copied into each extension.
 * For a call to op_korvel_procedure_on, the row asks for the interop write flag and reads a
 * number, a text and a function, which match the creator, name and impl parameters of
 * procedure_on. The isolate's state travels separately, in an initialiser that stores it where the
 * bodies look it up.
 */
#include "core/ops/korvel_ops.h"

#include <utility>

#include "core/ops/op_bodies.h"

namespace korvel::ops {

// One row per op, in registration order. A row names its op, its body (in
// ops/, declared in op_bodies.h), its gate and the tags of its parameters,
// in argument order.
constexpr std::array<OpRow, 96> kKorvelOps = {
    // Sessions.
    op<"op_korvel_get_current_session", current_session, ungated>(&kCurrentSessionFast),
    op<"op_korvel_get_session_character", session_character, session_gate(0), U32>(),
    op<"op_korvel_get_sessions", live_sessions, needs(Capability::ReachOthers)>(),
    op<"op_korvel_session_echo", session_echo, session_gate(0, Capability::Echo), U32, Text>(),
    op<"op_korvel_session_echo_styled", session_echo_styled, session_gate(0, Capability::Echo), U32, Text, U32Array,
       Array>(),
    op<"op_korvel_session_reload", session_reload, session_gate(0), U32>(),
    op<"op_korvel_session_send", session_send, session_gate(0, Capability::Send), U32, Text>(),
    op<"op_korvel_session_send_raw", session_send_raw, session_gate(0, Capability::SendDirect), U32, Text>(),
    // Automations.
    op<"op_korvel_create_simple_alias", create_simple_alias, needs(Capability::Aliases), U32, TextOrEmpty, Array,
       TextOrEmpty, IsTrue, U32>(),
    op<"op_korvel_create_simple_trigger", create_simple_trigger, needs(Capability::Triggers), U32, TextOrEmpty, Array,
       Array, Array, TextOrEmpty, IsTrue, IsTrue, IsTrue, U32, U32>(),
    op<"op_korvel_create_javascript_function_trigger", create_function_trigger, needs(Capability::Triggers), U32,
       TextOrEmpty, Array, Array, Array, Function, IsTrue, IsTrue, IsTrue, U32, U32, TextOrEmpty>(),
    op<"op_korvel_create_javascript_function_alias", create_function_alias, needs(Capability::Aliases), U32,
       TextOrEmpty, Array, Function, IsTrue, U32, TextOrEmpty>(),
    op<"op_korvel_set_alias_enabled", set_alias_enabled, needs(Capability::Aliases), U32, TextOrEmpty, IsTrue>(),
    op<"op_korvel_set_trigger_enabled", set_trigger_enabled, needs(Capability::Triggers), U32, TextOrEmpty, IsTrue>(),
    op<"op_korvel_remove_alias", remove_alias, needs(Capability::Aliases), U32, TextOrEmpty>(),
    op<"op_korvel_remove_trigger", remove_trigger, needs(Capability::Triggers), U32, TextOrEmpty>(),
    op<"op_korvel_create_hotkey", create_hotkey, needs(Capability::Triggers), U32, TextOrEmpty, TextOrEmpty,
       StringList, Function>(),
    op<"op_korvel_remove_hotkey", remove_hotkey, needs(Capability::Triggers), U32, TextOrEmpty>(),
    op<"op_korvel_hotkey_key_text", hotkey_key_text, ungated, Text>(),
    op<"op_korvel_get_alias", get_alias, needs(Capability::Aliases), U32, Text>(),
    op<"op_korvel_get_trigger", get_trigger, needs(Capability::Triggers), U32, Text>(),
    op<"op_korvel_list_aliases", list_aliases, needs(Capability::Aliases), U32>(),
    op<"op_korvel_list_triggers", list_triggers, needs(Capability::Triggers), U32>(),
    op<"op_korvel_alias_exists", alias_exists, needs(Capability::Aliases), U32, Text>(),
    op<"op_korvel_trigger_exists", trigger_exists, needs(Capability::Triggers), U32, Text>(),
    // Line edits: on a numbered line, or on the line in flight.
    op<"op_korvel_line_insert", line_insert, needs(Capability::ChangeDisplay), U32, TextOrEmpty, U32, U32, Value,
       Value>(),
    op<"op_korvel_line_replace", line_replace, needs(Capability::ChangeDisplay), U32, TextOrEmpty, U32, U32>(),
    op<"op_korvel_splice", line_splice, needs(Capability::ChangeDisplay), LineInFlight, StyledRuns, U32, U32, Array>(),
    op<"op_korvel_line_splice", line_splice, needs(Capability::ChangeDisplay), U32, StyledRuns, U32, U32, Array>(),
    op<"op_korvel_line_highlight", line_highlight, needs(Capability::ChangeDisplay), U32, U32, U32, Value, Value>(),
    op<"op_korvel_line_remove", line_remove, needs(Capability::ChangeDisplay), U32, U32, U32>(),
    op<"op_korvel_insert", line_insert, needs(Capability::ChangeDisplay), LineInFlight, TextOrEmpty, U32, U32, Value,
       Value>(),
    op<"op_korvel_replace", line_replace, needs(Capability::ChangeDisplay), LineInFlight, TextOrEmpty, U32, U32>(),
    op<"op_korvel_highlight", line_highlight, needs(Capability::ChangeDisplay), LineInFlight, U32, U32, Value,
       Value>(),
    op<"op_korvel_remove", line_remove, needs(Capability::ChangeDisplay), LineInFlight, U32, U32>(),
    // Line routing.
    op<"op_korvel_gag", gag_line, needs(Capability::ChangeDisplay)>(),
    op<"op_korvel_redirect", redirect_line, needs(Capability::Panes, Capability::ChangeDisplay), I32, Text>(),
    op<"op_korvel_copy", copy_line, needs(Capability::Panes, Capability::ChangeDisplay), I32, Text>(),
    // Panes.
    op<"op_korvel_pane_split", pane_split, session_gate(0, Capability::Panes), U32, Text, Text, SplitSpec>(),
    op<"op_korvel_pane_close", pane_close, session_gate(0, Capability::Panes), U32, Text>(),
    op<"op_korvel_pane_echo", pane_echo, session_gate(0, Capability::Panes), U32, Text, Text>(),
    op<"op_korvel_pane_echo_styled", pane_echo_styled, session_gate(0, Capability::Panes), U32, Text, Text, U32Array,
       Array>(),
    op<"op_korvel_pane_clear", pane_clear, session_gate(0, Capability::Panes), U32, Text>(),
    op<"op_korvel_pane_list", pane_list, session_gate(0, Capability::Panes), U32>(),
    op<"op_korvel_pane_resolve", pane_resolve, session_gate(0, Capability::Panes), U32, Text>(),
    // Line and buffer reads.
    op<"op_korvel_get_current_line", current_line_text, ungated>(),
    op<"op_korvel_get_current_line_number", current_line_number, ungated>(),
    op<"op_korvel_get_current_line_styles", current_line_styles, ungated>(),
    op<"op_korvel_buffer_get_text", buffer_text, ungated, U32>(),
    op<"op_korvel_buffer_get_styles", buffer_styles, ungated, U32>(),
    // Map location.
    op<"op_korvel_mapper_set_current_location", set_current_location, needs(Capability::MapperWrite), U64Pair,
       Optional<I32>>(),
    op<"op_korvel_mapper_get_current_location", current_location, needs(Capability::MapperRead)>(),
    op<"op_korvel_capture", capture_command, ungated, IsTrue>(),
    // Settings and package parameters.
    op<"op_korvel_param_get", param_get, ungated, TextOrEmpty, TextOrEmpty>(),
    op<"op_korvel_get_settings", current_settings, ungated>(),
    // User automations.
    op<"op_korvel_save_user_alias", save_user_alias, ungated, TextOrEmpty, Value>(),
    op<"op_korvel_save_user_trigger", save_user_trigger, ungated, TextOrEmpty, Value>(),
    op<"op_korvel_save_user_hotkey", save_user_hotkey, ungated, TextOrEmpty, Value>(),
    op<"op_korvel_delete_user_alias", delete_user_alias, ungated, TextOrEmpty>(),
    op<"op_korvel_delete_user_trigger", delete_user_trigger, ungated, TextOrEmpty>(),
    op<"op_korvel_delete_user_hotkey", delete_user_hotkey, ungated, TextOrEmpty>(),
    op<"op_korvel_get_user_alias", get_user_alias, ungated, TextOrEmpty>(),
    op<"op_korvel_get_user_trigger", get_user_trigger, ungated, TextOrEmpty>(),
    op<"op_korvel_get_user_hotkey", get_user_hotkey, ungated, TextOrEmpty>(),
    op<"op_korvel_list_user_aliases", list_user_aliases, ungated>(),
    op<"op_korvel_list_user_triggers", list_user_triggers, ungated>(),
    op<"op_korvel_list_user_hotkeys", list_user_hotkeys, ungated>(),
    op<"op_korvel_validate_name", validate_automation_name, ungated, Text>(),
    // Platform events.
    op<"op_korvel_on", event_on, needs(Capability::InteropRead), Text, Function>(),
    op<"op_korvel_off", event_off, needs(Capability::InteropRead), Text, U32>(),
    op<"op_korvel_emit", event_emit, needs(Capability::InteropWrite), U32, Text>(),
    // GMCP.
    op<"op_korvel_gmcp_enabled", gmcp_enabled, needs(Capability::InteropRead, kGmcpInteropReadWord)>(),
    op<"op_korvel_gmcp_send", gmcp_send, needs(Capability::GmcpSend), Text, Optional<TextOrEmpty>>(),
    op<"op_korvel_gmcp_enable_module", gmcp_enable_module, needs(Capability::GmcpSend), Text, I32>(),
    op<"op_korvel_gmcp_disable_module", gmcp_disable_module, needs(Capability::GmcpSend), Text>(),
    op<"op_korvel_gmcp_merge_keys", gmcp_merge_keys, needs(Capability::GmcpSend), StringList>(),
    // Interop and the session store.
    op<"op_korvel_interop_resolve_creator", interop_resolve_creator, ungated, Text>(),
    op<"op_korvel_interop_resolve_producer_root", interop_resolve_producer_root, ungated, U32, Text>(),
    op<"op_korvel_interop_resolve_consumer_root", interop_resolve_consumer_root, ungated, Text, Text>(),
    op<"op_korvel_interop_resolve_previous_root", interop_resolve_previous_root, ungated, U32>(),
    op<"op_korvel_interop_resolve_event", interop_resolve_event, ungated, U32, Text>(),
    op<"op_korvel_store_set", store_set, needs(Capability::InteropWrite), U32, Text, Text>(),
    op<"op_korvel_store_get", store_get, needs(Capability::InteropRead), U32, Text>(),
    op<"op_korvel_store_get_tagged", store_get_tagged, needs(Capability::InteropRead), U32, Text>(),
    op<"op_korvel_store_keys", store_keys, needs(Capability::InteropRead), U32, Text>(),
    op<"op_korvel_store_change_count", store_change_count, needs(Capability::InteropRead)>(),
    op<"op_korvel_store_previous_get", store_previous_get, needs(Capability::InteropRead), U32, Text>(),
    op<"op_korvel_store_previous_get_tagged", store_previous_get_tagged, needs(Capability::InteropRead), U32, Text>(),
    op<"op_korvel_store_previous_keys", store_previous_keys, needs(Capability::InteropRead), U32, Text>(),
    op<"op_korvel_store_watch", store_watch, needs(Capability::InteropRead), Text, Text, Function, IsTrue>(),
    op<"op_korvel_store_unwatch", store_unwatch, needs(Capability::InteropRead), U32>(),
    op<"op_korvel_store_bind", store_bind, needs(Capability::InteropRead), Text, Text>(),
    op<"op_korvel_procedure_on", procedure_on, needs(Capability::InteropWrite), U32, Text, Function>(),
    op<"op_korvel_procedure_post", procedure_post, needs(Capability::InteropWrite), U32, Text, Text>(),
    op<"op_korvel_interop_declare", interop_declare, ungated, U32, Text, Text>(),
    // The isolate's data directory.
    op<"op_korvel_data_dir", data_directory, ungated>(),
};

namespace {

// The declarations are the same for every isolate: built once.
const std::vector<script::js_runtime::OpDecl>& registered_ops() {
  // A function-local static is initialised on the first call, and the language makes that
  // initialisation run once even if several threads arrive together. Later isolates reuse the same
  // list, which is why it may hold nothing that belongs to one isolate: per-isolate data goes
  // through the op state instead. The reference returned stays valid until the program's static
  // objects are destroyed.
  static const std::vector<script::js_runtime::OpDecl> ops = [] {
    std::vector<script::js_runtime::OpDecl> out;
    // The table size is fixed at compile time, so one allocation is enough. Adding a row means
    // raising the array size as well, since an initialiser longer than its array does not compile.
    out.reserve(kKorvelOps.size());
    // Only the name, the entry and the fast entry are carried over, so a row's gate and argument
    // tags can act only through the functions the row already holds. Two rows may share one body
    // and differ in their tags: op_korvel_splice and op_korvel_line_splice both use line_splice,
    // the first with LineInFlight in place of the line number. The table passes a fast entry for
    // op_korvel_get_current_session alone. Declarations keep the order of the rows.
    for (const OpRow& row : kKorvelOps) out.push_back({std::string(row.name), row.entry, row.fast});
    return out;
  }();
  return ops;
}

}  // namespace

// Takes the state by value because the extension becomes its owner: build_isolate_extensions fills
// a record for one isolate and moves it in. The result therefore belongs to a single isolate, and
// another isolate needs its own call with its own state, or the two would share an instance
// number, grants and function handles. Nothing is installed here; the caller gets a description
// for the script runtime to use.
script::js_runtime::Extension korvel_ops_extension(KorvelOpState state) {
  script::js_runtime::Extension ext;
  ext.name = std::string(kKorvelOpsExtension);
  // Copies the shared declarations, so changing this extension's list leaves the other isolates'
  // lists as they were.
  ext.ops = registered_ops();
  // Each module is a pair of specifier and source, both copied into strings the extension owns. A
  // new script module needs its own line here, with a specifier different from the others in the
  // list.
  ext.modules.push_back({std::string(kKorvelOpsEntry), std::string(korvel_entry_module_js())});
  ext.modules.push_back({std::string(kKorvelAutomationsModule), std::string(korvel_automations_module_js())});
  ext.modules.push_back({std::string(kKorvelUserAutomationsModule), std::string(korvel_user_automations_module_js())});
  ext.modules.push_back({std::string(kKorvelVarsModule), std::string(korvel_vars_module_js())});
  // Must be the specifier of a module added above. It uses the same constant as the first one, so
  // renaming the entry changes both places together.
  ext.entry_module = std::string(kKorvelOpsEntry);
  // The state waits inside the closure until the runtime creates its op state. The capture moves
  // it out of the parameter, which must not be read after this line. The lambda has to be mutable:
  // captures are const otherwise, and the move in the body would then quietly become a copy.
  ext.init_state = [state = std::move(state)](script::js_runtime::OpState& op_state) mutable {
    // Stored under its type, which is how korvel_op_state finds it again. The move empties the
    // closure, so the initialiser is good for one run: a second would store a record whose shared
    // pointers, the action queue among them, are null, and queue_own_action relies on that queue.
    // The store must happen before a script calls an op, because the bodies expect the record to
    // be there.
    op_state.put(std::move(state));
  };
  return ext;
}

}  // namespace korvel::ops
