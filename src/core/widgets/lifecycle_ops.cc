/*
 * Mounts, removes, enables, lists and tests widgets in the root that belongs to the calling
 * isolate, and gives scripts element lists and the links of a Markdown text. The mount operations
 * first look up that root through root_of, and entries are found by creator and name together. In
 * an isolate without widgets state they quietly do nothing, or answer with an empty array or
 * false. Only build_element_list reports that case as an error.
 */
#include "core/widgets/lifecycle_ops.h"

#include "core/widgets/markdown.h"
#include "script/js_runtime/v8_text.h"

namespace korvel::widgets {
namespace {

// The pointer is borrowed from the isolate's widgets state, which owns the root; null means the
// isolate has none.
const WidgetRoot* root_of(ops::OpCall& call) {
  auto* state = widgets_isolate(call.isolate);
  return state != nullptr ? &state->root() : nullptr;
}

// Gives undefined when V8 cannot make the string, so callers always have a usable handle to put in
// an array or record.
v8::Local<v8::Value> text_value(ops::OpCall& call, std::string_view text) {
  v8::Local<v8::String> s;
  if (!script::js_runtime::v8_text(call.isolate, text).ToLocal(&s)) return v8::Undefined(call.isolate);
  return s;
}

}  // namespace

void widget_create(ops::OpCall& call, std::string creator, std::string name, Element element, std::int32_t target) {
  // A negative target means no target: 3 is passed on as 3, -1 as nullopt.
  if (const auto* root = root_of(call)) {
    root->insert(creator, name, std::move(element.node),
                 target >= 0 ? std::optional(static_cast<std::uint32_t>(target)) : std::nullopt);
  }
}

void widget_remove(ops::OpCall& call, std::string creator, std::string name) {
  if (const auto* root = root_of(call)) root->remove(creator, name);
}

void widget_set_enabled(ops::OpCall& call, std::string creator, std::string name, bool enabled) {
  if (const auto* root = root_of(call)) root->set_enabled(creator, name, enabled);
}

v8::Local<v8::Value> widget_list(ops::OpCall& call, std::string creator) {
  std::vector<v8::Local<v8::Value>> names;
  if (const auto* root = root_of(call)) {
    // Kept in a local so that the entries stay alive for the whole loop. The map covers all
    // creators, hence the filter on the first half of the key.
    const auto snapshot = root->snapshot();
    for (const auto& [key, entry] : *snapshot) {
      if (key.first == creator) names.push_back(text_value(call, key.second));
    }
  }
  return v8::Array::New(call.isolate, names.data(), names.size());
}

bool widget_exists(ops::OpCall& call, std::string creator, std::string name) {
  const auto* root = root_of(call);
  return root != nullptr && root->exists(creator, name);
}

v8::Local<v8::Value> widget_isolate_token(ops::OpCall& call) {
  // An isolate with an empty widget token is known to scripts as "main".
  return text_value(call, call.state.widget_token.empty() ? std::string_view("main") : call.state.widget_token);
}

BuildResult build_element_list(ops::OpCall& call) {
  auto* state = widgets_isolate(call.isolate);
  if (state == nullptr) return std::unexpected(ops::OpError::error("widgets: this isolate has no widgets extension"));
  v8::Local<v8::Object> list;
  if (!state->new_list(call.isolate).ToLocal(&list)) return v8::Undefined(call.isolate).As<v8::Value>();
  return list.As<v8::Value>();
}

// Appends, so items keep the order of the calls. The list must not be null.
void push_element(ops::OpCall&, ElementListBox* list, Element element) { list->items.push_back(std::move(element)); }

// Returns one {label, url} record per link, in document order. A source of "<go north>" gives a
// single record with "go north" as both label and url.
v8::Local<v8::Value> markdown_links(ops::OpCall& call, std::string source) {
  auto* isolate = call.isolate;
  auto context = isolate->GetCurrentContext();
  std::vector<v8::Local<v8::Value>> records;
  for (const auto& link : extract_markdown_links(source)) {
    auto record = v8::Object::New(isolate);
    // Data properties of a new object: no script setter runs.
    record->CreateDataProperty(context, script::js_runtime::v8_text(isolate, "label"), text_value(call, link.label))
        .FromMaybe(false);
    record->CreateDataProperty(context, script::js_runtime::v8_text(isolate, "url"), text_value(call, link.url))
        .FromMaybe(false);
    records.push_back(record);
  }
  return v8::Array::New(isolate, records.data(), records.size());
}

}  // namespace korvel::widgets
