#include "core/widgets/widgets_extension.h"

#include "core/ops/op_table.h"
#include "core/widgets/builders.h"
#include "core/widgets/lifecycle_ops.h"
#include "core/widgets/widget_args.h"

namespace korvel::widgets {
namespace {

using ops::Array;
using ops::I32;
using ops::IsTrue;
using ops::needs;
using ops::op;
using ops::OpRow;
using ops::Text;
using ops::ungated;
using Capability = ops::Capability;

// One row per op, in declaration order.
constexpr std::array<OpRow, 21> kWidgetOps = {
    op<"op_korvel_widget_create", widget_create, needs(Capability::Widgets), Text, Text, ElementArg, I32>(),
    op<"op_korvel_widget_remove", widget_remove, needs(Capability::Widgets), Text, Text>(),
    op<"op_korvel_widget_set_enabled", widget_set_enabled, needs(Capability::Widgets), Text, Text, IsTrue>(),
    op<"op_korvel_widget_list", widget_list, ungated, Text>(),
    op<"op_korvel_widget_exists", widget_exists, ungated, Text, Text>(),
    op<"op_korvel_widget_isolate_token", widget_isolate_token, ungated>(),
    op<"op_korvel_widget_build_element_list", build_element_list, ungated>(),
    op<"op_korvel_widget_push_element", push_element, ungated, ElementListArg, ElementArg>(),
    op<"op_korvel_widget_build_column", build_column, ungated, ElementListArg, ObjectArg>(),
    op<"op_korvel_widget_build_container", build_container, ungated, ObjectArg, ElementArg>(),
    op<"op_korvel_widget_build_row", build_row, ungated, ElementListArg, ObjectArg>(),
    op<"op_korvel_widget_build_stack", build_stack, ungated, ElementListArg, ObjectArg>(),
    op<"op_korvel_widget_build_text", build_text, ungated, ObjectArg, Array>(),
    op<"op_korvel_widget_build_progress_bar", build_progress_bar, ungated, ObjectArg>(),
    op<"op_korvel_widget_build_button", build_button, ungated, ObjectArg, ElementArg, Text>(),
    op<"op_korvel_widget_build_scrollable", build_scrollable, ungated, ObjectArg, ElementArg>(),
    op<"op_korvel_widget_build_markdown", build_markdown, ungated, ObjectArg, Text, Text>(),
    op<"op_korvel_widget_build_modal", build_modal, ungated, ObjectArg, ElementArg, Text>(),
    op<"op_korvel_widget_build_text_editor", build_text_editor, ungated, ObjectArg, Text>(),
    op<"op_korvel_widget_build_map_view", build_map_view, ungated>(),
    op<"op_korvel_widget_extract_markdown_links", markdown_links, ungated, Text>(),
};

const std::vector<script::js_runtime::OpDecl>& registered_ops() {
  static const std::vector<script::js_runtime::OpDecl> ops = [] {
    std::vector<script::js_runtime::OpDecl> out;
    for (const OpRow& row : kWidgetOps) out.push_back({std::string(row.name), row.entry, row.fast});
    return out;
  }();
  return ops;
}

}  // namespace

script::js_runtime::Extension widgets_extension(WidgetRoot root, std::weak_ptr<const mapper::Mapper> mapper) {
  script::js_runtime::Extension ext;
  ext.name = std::string(kWidgetsExtension);
  ext.ops = registered_ops();
  ext.modules.push_back({std::string(kWidgetsEntry), std::string(widgets_module_js())});
  ext.entry_module = std::string(kWidgetsEntry);
  ext.init_state = [root = std::move(root), mapper = std::move(mapper)](script::js_runtime::OpState& state) {
    state.put(std::make_shared<WidgetsIsolate>(root, mapper));
  };
  return ext;
}

}  // namespace korvel::widgets
