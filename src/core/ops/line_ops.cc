// Line edit ops: insert, replace, highlight, remove and splice, on the line
// in flight (queued on the session's pending edits, applied when the runtime
// routes the line) or on a numbered line of the main pane (queued as an
// action the runtime performs after the script call). Offsets are bytes of
// the line's UTF-8 text; the runtime clamps them when it applies the edit.
// Every edit can be refused, so none has a fast entry (see session_ops.cc).

#include "core/ops/op_bodies.h"

namespace korvel::ops {
namespace {

using lines::LineOperation;
using lines::StyleColor;
using session::RuntimeAction;

// Where an edit goes: the pending edits of the line in flight, or an edit
// action for a numbered line.
void queue_edit(KorvelOpState& state, std::optional<std::uint32_t> line_number, LineOperation op) {
  if (line_number) {
    queue_own_action(state, RuntimeAction::EditBufferLine{std::move(op), *line_number});
  } else {
    state.session.line_operations->push_back(std::move(op));
  }
}

// The colours of insert and highlight: absent means the default foreground
// and the terminal's background. A colour that cannot be read is refused
// with its reason rather than dropped quietly.
OpResult<lines::Style> read_style(v8::Isolate* isolate, v8::Local<v8::Value> fg, v8::Local<v8::Value> bg) {
  lines::Style style{StyleColor::default_foreground(false), StyleColor::default_background()};
  if (!fg->IsNullOrUndefined()) {
    auto color = parse_color_from_js(isolate, fg);
    if (!color) return std::unexpected(OpError::styled_text(color.error()));
    style.fg = *color;
  }
  if (!bg->IsNullOrUndefined()) {
    auto color = parse_color_from_js(isolate, bg);
    if (!color) return std::unexpected(OpError::styled_text(color.error()));
    style.bg = color->kind() == StyleColor::Kind::DefaultForeground ? StyleColor::default_background() : *color;
  }
  return style;
}

}  // namespace

OpResult<> line_insert(OpCall& call, std::optional<std::uint32_t> line, std::string&& text, std::uint32_t begin,
                       std::uint32_t end, v8::Local<v8::Value> fg, v8::Local<v8::Value> bg) {
  auto style = read_style(call.isolate, fg, bg);
  if (!style) return std::unexpected(std::move(style.error()));
  queue_edit(call.state, line, {LineOperation::Insert{lines::make_shared_text(std::move(text)), begin, end, *style}});
  return {};
}

void line_replace(OpCall& call, std::optional<std::uint32_t> line, std::string&& text, std::uint32_t begin,
                  std::uint32_t end) {
  queue_edit(call.state, line, {LineOperation::Replace{lines::make_shared_text(std::move(text)), begin, end}});
}

OpResult<> line_highlight(OpCall& call, std::optional<std::uint32_t> line, std::uint32_t begin, std::uint32_t end,
                          v8::Local<v8::Value> fg, v8::Local<v8::Value> bg) {
  auto style = read_style(call.isolate, fg, bg);
  if (!style) return std::unexpected(std::move(style.error()));
  queue_edit(call.state, line, {LineOperation::Highlight{*style, begin, end}});
  return {};
}

void line_remove(OpCall& call, std::optional<std::uint32_t> line, std::uint32_t begin, std::uint32_t end) {
  queue_edit(call.state, line, {LineOperation::Remove{begin, end}});
}

OpResult<> line_splice(OpCall& call, std::optional<std::uint32_t> line, const std::vector<StyledRunWire>& runs,
                       std::uint32_t begin, std::uint32_t end, v8::Local<v8::Array> callbacks) {
  auto pieces = splice_runs(call.state, call.isolate, runs, callbacks);
  if (!pieces) return std::unexpected(std::move(pieces.error()));
  queue_edit(call.state, line, {LineOperation::Splice{std::move(*pieces), begin, end}});
  return {};
}

}  // namespace korvel::ops
