// Text, ProgressBar, Button, Scrollable, Modal, TextEditor and MapView.

#include <atomic>

#include <fmt/format.h>

#include "core/ops/op_args.h"
#include "core/widgets/builders.h"
#include "script/js_runtime/v8_text.h"

namespace korvel::widgets {
namespace {

// Both counters are shared by the whole process, and fetch_add returns the value before the
// increment, so the first number drawn from each is 0.
std::atomic<std::uint64_t> g_next_text_editor_id{0};
std::atomic<std::uint64_t> g_next_map_widget_id{0};

// Divides the parts of an editor key. text_editor_key also splits the incoming token at the first
// one.
constexpr char kUnitSeparator = '\x1f';

// A placeholder result for builds stopped by a failed V8 call: the exception V8 then holds is the
// real outcome, not this undefined.
v8::Local<v8::Value> pending(ops::OpCall& call) { return v8::Undefined(call.isolate); }

// A prop that is missing or no function gives nullopt, and so does a read that failed. Callers
// must therefore check read.failed() before they finish the node.
std::optional<Callback> callback_of(ops::OpCall& call, WidgetsIsolate& state, PropReader& read, std::string_view key,
                                    const std::string& token) {
  v8::Local<v8::Function> f;
  if (!read.function(key).ToLocal(&f)) return std::nullopt;
  return Callback{token, state.hold(call.isolate, f)};
}

}  // namespace

// With an id the key is stable across rebuilds: the token loses everything up to its first
// separator, so writing the separator as |, token "7|abc" with id "notes" gives "abc|notes". A
// token without a separator is used whole. With no id, or an empty one, each call draws a new
// number and gives "|auto|0", then "|auto|1", so such an editor never gets the same key twice.
std::string text_editor_key(std::string_view token, const std::optional<std::string>& id) {
  if (id && !id->empty()) {
    const auto sep = token.find(kUnitSeparator);
    const std::string_view identity = sep == std::string_view::npos ? token : token.substr(sep + 1);
    return fmt::format("{}{}{}", identity, kUnitSeparator, *id);
  }
  return fmt::format("{0}auto{0}{1}", kUnitSeparator, g_next_text_editor_id.fetch_add(1));
}

BuildResult build_text(ops::OpCall& call, v8::Local<v8::Object> props, v8::Local<v8::Array> parts) {
  BuildScope scope(call.isolate);
  if (auto refused = scope.refusal()) return std::unexpected(*refused);
  auto read = scope.reader(call, props);
  TextNode node;
  node.color = read.color("color");
  node.size = read.number("size");
  auto context = call.isolate->GetCurrentContext();
  // Cleared only by a part bound to a store cell. While it holds, the whole text is known at build
  // time and can be joined once.
  bool all_literal = true;
  for (std::uint32_t i = 0; i < parts->Length() && !read.failed(); ++i) {
    v8::Local<v8::Value> part;
    if (!parts->Get(context, i).ToLocal(&part)) return pending(call);
    TextPart out;
    if (part->IsObject()) {
      // Null here has three causes: a plain object, a binding whose id is unknown, or a failed
      // read. The failure is ruled out first, and the id property is read again below to tell the
      // other two apart.
      out.bound = read.binding(part);
      if (read.failed()) break;
      if (out.bound) {
        all_literal = false;
        node.parts.push_back(std::move(out));
        continue;
      }
      // A token whose id is unknown shows nothing; other objects convert.
      v8::Local<v8::Value> id;
      if (!part.As<v8::Object>()->Get(context, script::js_runtime::v8_text(call.isolate, "__korvelStoreBinding"))
               .ToLocal(&id)) {
        return pending(call);
      }
      if (id->IsNumber()) {
        // The part is pushed with an empty literal and all_literal stays as it was, so it adds
        // nothing to the joined text.
        node.parts.push_back(std::move(out));
        continue;
      }
    }
    auto text = ops::to_text(call.isolate, part, ops::TextRule::Convert);
    if (!text) return pending(call);
    out.literal = std::move(*text);
    node.parts.push_back(std::move(out));
  }
  if (read.failed()) return pending(call);
  // Parts "HP: " and "5" join to "HP: 5", and an empty array joins to an empty string. One bound
  // part is enough to leave joined unset.
  if (all_literal) {
    std::string joined;
    for (const auto& p : node.parts) joined += p.literal;
    node.joined = std::move(joined);
  }
  return finish_build(call, *scope.state(), std::move(node), {});
}

BuildResult build_progress_bar(ops::OpCall& call, v8::Local<v8::Object> props) {
  BuildScope scope(call.isolate);
  if (auto refused = scope.refusal()) return std::unexpected(*refused);
  auto read = scope.reader(call, props);
  ProgressBarNode node;
  node.min = read.number("min");
  node.max = read.number("max");
  node.value = read.number("value");
  node.background = read.color("background");
  node.color = read.color("color");
  auto width = read.length("width");
  auto height = read.length("height");
  node.vertical = read.truthy("vertical");
  if (read.failed()) return pending(call);
  // Extent runs along the bar and thickness across it. Width 200 and height 10 give extent 200 and
  // thickness 10 when horizontal, but extent 10 and thickness 200 when vertical, so the mapping
  // has to wait until vertical is read.
  node.extent = node.vertical ? height : width;
  node.thickness = node.vertical ? width : height;
  return finish_build(call, *scope.state(), std::move(node), {});
}

BuildResult build_button(ops::OpCall& call, v8::Local<v8::Object> props, Element child, std::string token) {
  BuildScope scope(call.isolate);
  if (auto refused = scope.refusal()) return std::unexpected(*refused);
  auto read = scope.reader(call, props);
  ButtonNode node;
  node.child = child.node;
  node.width = read.length("width");
  node.height = read.length("height");
  node.on_press = callback_of(call, *scope.state(), read, "onPress", token);
  // Matching is exact and case-sensitive. Text that is none of the three names is no error and
  // leaves the variant ButtonNode starts with.
  const auto variant = read.keyword("variant");
  if (read.failed()) return pending(call);
  if (variant == "primary") node.variant = ButtonVariant::Primary;
  else if (variant == "secondary") node.variant = ButtonVariant::Secondary;
  else if (variant == "link") node.variant = ButtonVariant::Link;
  // Holds its own copy of the child pointer, because node is moved away in the same call that
  // receives this array.
  const ElementPtr children[] = {child.node};
  return finish_build(call, *scope.state(), std::move(node), children);
}

BuildResult build_scrollable(ops::OpCall& call, v8::Local<v8::Object> props, Element child) {
  BuildScope scope(call.isolate);
  if (auto refused = scope.refusal()) return std::unexpected(*refused);
  auto read = scope.reader(call, props);
  ScrollableNode node;
  node.child = child.node;
  node.width = read.length("width");
  node.height = read.length("height");
  const auto direction = read.keyword("direction");
  const auto anchor = read.keyword("anchor");
  if (read.failed()) return pending(call);
  // Other text, "vertical" included, keeps the direction ScrollableNode starts with.
  if (direction == "horizontal") node.direction = ScrollDirection::Horizontal;
  else if (direction == "both") node.direction = ScrollDirection::Both;
  node.anchor_end = anchor == "end";
  const ElementPtr children[] = {child.node};
  return finish_build(call, *scope.state(), std::move(node), children);
}

BuildResult build_modal(ops::OpCall& call, v8::Local<v8::Object> props, Element child, std::string token) {
  BuildScope scope(call.isolate);
  if (auto refused = scope.refusal()) return std::unexpected(*refused);
  auto read = scope.reader(call, props);
  ModalNode node;
  node.child = child.node;
  node.background = read.color("background");
  // Absent or not a function, onDismiss leaves the field unset and the modal is still built.
  node.on_dismiss = callback_of(call, *scope.state(), read, "onDismiss", token);
  if (read.failed()) return pending(call);
  const ElementPtr children[] = {child.node};
  return finish_build(call, *scope.state(), std::move(node), children);
}

BuildResult build_text_editor(ops::OpCall& call, v8::Local<v8::Object> props, std::string token) {
  BuildScope scope(call.isolate);
  if (auto refused = scope.refusal()) return std::unexpected(*refused);
  auto read = scope.reader(call, props);
  TextEditorNode node;
  // Only a real string counts: an id given as the number 5 reads as nullopt, and the editor gets
  // an automatic key.
  const auto id = read.string("id");
  node.value = read.string("value").value_or("");
  // Only the held function is kept from the callback; the token is stored once, in node.token,
  // whether or not there is a handler.
  if (auto f = callback_of(call, *scope.state(), read, "onChange", token)) node.on_change = f->function;
  // Read raw so that the type can be tested first: a number or string becomes a length, while
  // undefined, null or a store binding leaves height unset. After a failed read raw gives
  // undefined, which also skips the conversion.
  const auto height = read.raw("height");
  if (height->IsNumber() || height->IsString()) node.height = read.length_of(height);
  node.padding = read.literal_number("padding");
  node.placeholder = read.string("placeholder");
  node.size = read.literal_number("size");
  if (read.failed()) return pending(call);
  // The key must be made before the next line moves token away. Coming after the failure check, it
  // also uses no automatic number for a build that is given up.
  node.key = text_editor_key(token, id);
  node.token = std::move(token);
  return finish_build(call, *scope.state(), std::move(node), {});
}

BuildResult build_map_view(ops::OpCall& call) {
  BuildScope scope(call.isolate);
  if (auto refused = scope.refusal()) return std::unexpected(*refused);
  MapViewNode node;
  node.mapper = scope.state()->mapper();
  // Drawn on each build, so building a map view again gives it a new id.
  node.id = g_next_map_widget_id.fetch_add(1);
  return finish_build(call, *scope.state(), std::move(node), {});
}

}  // namespace korvel::widgets
