// Line and buffer reads: the line in flight (as received, before any queued
// edit), the number it will get, and the recent numbered lines of the main
// pane. Every read copies into new script values; nothing is cached but the
// text of the line in flight (below).

#include "core/ops/op_bodies.h"
#include "script/js_runtime/extension.h"
#include "script/js_runtime/v8_text.h"

namespace korvel::ops {
namespace {

// The line in flight, while it exists.
lines::SharedStyledLine current_line(const KorvelOpState& state) {
  return state.session.current_line ? state.session.current_line->lock() : nullptr;
}

const lines::StyledLine* recent_line(const KorvelOpState& state, std::uint32_t number) {
  if (!state.session.recent_lines) return nullptr;
  for (const auto& entry : *state.session.recent_lines) {
    if (entry.number == number) return entry.line.get();
  }
  return nullptr;
}

// The script string of the line in flight, made once per line: a handler
// that reads the text and then searches it reads it twice. Strings are
// immutable, so handing out the same one is the same as a new copy. The
// line is recognised by its control block, which the weak handle keeps
// from being reused while the string is held.
struct CurrentLineText {
  std::weak_ptr<const lines::StyledLine> line;
  v8::Global<v8::Value> text;
  v8::Global<v8::Value> empty;  // what a read with no line in flight gives
};

bool same_line(const std::weak_ptr<const lines::StyledLine>& a, const lines::SharedStyledLine& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

// The empty string when there is no line, or when the engine cannot hold its
// text (the read must not stop the session).
const v8::Global<v8::Value>& current_line_text(OpCall& call) {
  auto* isolate = call.isolate;
  script::js_runtime::OpState& ops = script::js_runtime::op_state(isolate);
  auto* cached = ops.try_get<CurrentLineText>();
  if (cached == nullptr) {
    ops.put(CurrentLineText{});
    cached = ops.try_get<CurrentLineText>();
  }
  auto line = current_line(call.state);
  if (!line) {
    if (cached->empty.IsEmpty()) cached->empty.Reset(isolate, v8::String::Empty(isolate));
    return cached->empty;
  }
  if (!same_line(cached->line, line) || cached->text.IsEmpty()) {
    cached->line = line;
    cached->text.Reset(isolate, script::js_runtime::v8_text_or_empty(isolate, line->text));
  }
  return cached->text;
}

double current_line_number(OpCall& call) {
  auto counter = call.state.session.line_counter.lock();
  return counter ? static_cast<double>(*counter + 1) : 0.0;
}

v8::Local<v8::Array> current_line_styles(OpCall& call) {
  auto line = current_line(call.state);
  return line ? spans_to_js(call.isolate, *line) : v8::Array::New(call.isolate);
}

// Null for a line no longer held, or one whose text the engine cannot hold.
v8::Local<v8::Value> buffer_text(OpCall& call, std::uint32_t number) {
  const lines::StyledLine* line = recent_line(call.state, number);
  if (line == nullptr) return v8::Null(call.isolate);
  v8::Local<v8::String> out;
  if (!script::js_runtime::v8_text(call.isolate, line->text).ToLocal(&out)) return v8::Null(call.isolate);
  return out;
}

v8::Local<v8::Value> buffer_styles(OpCall& call, std::uint32_t number) {
  const lines::StyledLine* line = recent_line(call.state, number);
  if (line == nullptr) return v8::Null(call.isolate);
  return spans_to_js(call.isolate, *line);
}

}  // namespace korvel::ops
