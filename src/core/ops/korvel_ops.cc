#include "core/ops/korvel_ops.h"

#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "core/ops/op_error.h"
#include "core/ops/op_families.h"

namespace korvel::ops {

const std::array<std::string_view, 94> kKorvelOpNames = {
    "op_korvel_get_current_session",
    "op_korvel_get_session_character",
    "op_korvel_get_sessions",
    "op_korvel_session_echo",
    "op_korvel_session_echo_styled",
    "op_korvel_session_reload",
    "op_korvel_session_send",
    "op_korvel_session_send_raw",
    "op_korvel_create_simple_alias",
    "op_korvel_create_simple_trigger",
    "op_korvel_create_javascript_function_trigger",
    "op_korvel_create_javascript_function_alias",
    "op_korvel_set_alias_enabled",
    "op_korvel_set_trigger_enabled",
    "op_korvel_remove_alias",
    "op_korvel_remove_trigger",
    "op_korvel_create_hotkey",
    "op_korvel_remove_hotkey",
    "op_korvel_get_alias",
    "op_korvel_get_trigger",
    "op_korvel_list_aliases",
    "op_korvel_list_triggers",
    "op_korvel_alias_exists",
    "op_korvel_trigger_exists",
    "op_korvel_line_insert",
    "op_korvel_line_replace",
    "op_korvel_splice",
    "op_korvel_line_splice",
    "op_korvel_line_highlight",
    "op_korvel_line_remove",
    "op_korvel_insert",
    "op_korvel_replace",
    "op_korvel_highlight",
    "op_korvel_remove",
    "op_korvel_gag",
    "op_korvel_redirect",
    "op_korvel_copy",
    "op_korvel_pane_split",
    "op_korvel_pane_close",
    "op_korvel_pane_echo",
    "op_korvel_pane_echo_styled",
    "op_korvel_pane_clear",
    "op_korvel_pane_list",
    "op_korvel_pane_resolve",
    "op_korvel_get_current_line",
    "op_korvel_get_current_line_number",
    "op_korvel_get_current_line_styles",
    "op_korvel_buffer_get_text",
    "op_korvel_buffer_get_styles",
    "op_korvel_mapper_set_current_location",
    "op_korvel_mapper_get_current_location",
    "op_korvel_capture",
    "op_korvel_param_get",
    "op_korvel_get_settings",
    "op_korvel_save_user_alias",
    "op_korvel_save_user_trigger",
    "op_korvel_save_user_hotkey",
    "op_korvel_delete_user_alias",
    "op_korvel_delete_user_trigger",
    "op_korvel_delete_user_hotkey",
    "op_korvel_get_user_alias",
    "op_korvel_get_user_trigger",
    "op_korvel_get_user_hotkey",
    "op_korvel_list_user_aliases",
    "op_korvel_list_user_triggers",
    "op_korvel_list_user_hotkeys",
    "op_korvel_validate_name",
    "op_korvel_on",
    "op_korvel_off",
    "op_korvel_emit",
    "op_korvel_gmcp_enabled",
    "op_korvel_gmcp_send",
    "op_korvel_gmcp_enable_module",
    "op_korvel_gmcp_disable_module",
    "op_korvel_gmcp_merge_keys",
    "op_korvel_interop_resolve_creator",
    "op_korvel_interop_resolve_producer_root",
    "op_korvel_interop_resolve_consumer_root",
    "op_korvel_interop_resolve_previous_root",
    "op_korvel_interop_resolve_event",
    "op_korvel_store_set",
    "op_korvel_store_get",
    "op_korvel_store_get_tagged",
    "op_korvel_store_keys",
    "op_korvel_store_previous_get",
    "op_korvel_store_previous_get_tagged",
    "op_korvel_store_previous_keys",
    "op_korvel_store_watch",
    "op_korvel_store_unwatch",
    "op_korvel_store_bind",
    "op_korvel_procedure_on",
    "op_korvel_procedure_post",
    "op_korvel_interop_declare",
    "op_korvel_data_dir",
};

namespace {

using FamilyFn = OpFamily (*)();

// The families built so far; the rest of the 94 ops throw until theirs lands.
constexpr FamilyFn kFamilies[] = {
    session_ops,
    settings_ops,
    gmcp_ops,
    map_location_ops,
    line_ops,
    routing_ops,
    read_ops,
    pane_ops,
    styled_echo_ops,
};

// An op whose family is not built yet, one callback per registration slot so
// the error names the op.
template <std::size_t I>
void op_not_available(const v8::FunctionCallbackInfo<v8::Value>& info) {
  throw_op_error(info.GetIsolate(), OpError::error(fmt::format(fmt::runtime(kNotAvailableYet), kKorvelOpNames[I])));
}

template <std::size_t... I>
constexpr std::array<v8::FunctionCallback, sizeof...(I)> not_available_callbacks(std::index_sequence<I...>) {
  return {op_not_available<I>...};
}
constexpr auto kNotAvailable = not_available_callbacks(std::make_index_sequence<94>());

// The ops in registration order, built once: the declarations are the same
// for every isolate.
const std::vector<script::js_runtime::OpDecl>& registered_ops() {
  static const std::vector<script::js_runtime::OpDecl> ops = [] {
    std::unordered_map<std::string_view, script::js_runtime::OpDecl> provided;
    std::vector<OpFamily> families;
    for (FamilyFn family : kFamilies) families.push_back(family());
    for (const auto& family : families) {
      for (const auto& op : family) provided.emplace(op.name, op);
    }
    std::vector<script::js_runtime::OpDecl> out;
    out.reserve(kKorvelOpNames.size());
    for (std::size_t i = 0; i < kKorvelOpNames.size(); ++i) {
      if (auto it = provided.find(kKorvelOpNames[i]); it != provided.end()) {
        out.push_back(it->second);
      } else {
        out.push_back({std::string(kKorvelOpNames[i]), kNotAvailable[i], nullptr});
      }
    }
    return out;
  }();
  return ops;
}

}  // namespace

script::js_runtime::Extension korvel_ops_extension(KorvelOpState state) {
  script::js_runtime::Extension ext;
  ext.name = std::string(kKorvelOpsExtension);
  ext.ops = registered_ops();
  ext.modules.push_back({std::string(kKorvelOpsEntry), std::string(korvel_entry_module_js())});
  ext.entry_module = std::string(kKorvelOpsEntry);
  ext.init_state = [state = std::move(state)](script::js_runtime::OpState& op_state) mutable {
    op_state.put(std::move(state));
  };
  return ext;
}

}  // namespace korvel::ops
