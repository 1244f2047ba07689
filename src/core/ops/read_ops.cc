// Line and buffer reads: the line in flight (as received, before any queued
// edit), the number it will get, and the recent numbered lines of the main
// pane. Every read copies into new script values; nothing is cached.

#include <limits>

#include "core/ops/op_args.h"
#include "script/js_runtime/extension.h"
#include "core/ops/op_families.h"
#include "core/ops/styled_text.h"

namespace korvel::ops {
namespace {

// The line in flight, while it exists.
lines::SharedStyledLine current_line(const KorvelOpState& state) {
  return state.session.current_line ? state.session.current_line->lock() : nullptr;
}

// A script string of a line's text; the empty string when the engine cannot
// hold it (the read must not stop the session).
v8::Local<v8::Value> text_value(v8::Isolate* isolate, std::string_view text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return v8::String::Empty(isolate);
  v8::Local<v8::String> out;
  if (!v8::String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal, static_cast<int>(text.size()))
           .ToLocal(&out)) {
    return v8::String::Empty(isolate);
  }
  return out;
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
};

bool same_line(const std::weak_ptr<const lines::StyledLine>& a, const lines::SharedStyledLine& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

void op_korvel_get_current_line(const Args& info) {
  auto* isolate = info.GetIsolate();
  auto line = current_line(korvel_op_state(isolate));
  if (!line) return info.GetReturnValue().SetEmptyString();
  script::js_runtime::OpState& ops = script::js_runtime::op_state(isolate);
  auto* cached = ops.try_get<CurrentLineText>();
  if (cached == nullptr) {
    ops.put(CurrentLineText{});
    cached = ops.try_get<CurrentLineText>();
  }
  if (!same_line(cached->line, line) || cached->text.IsEmpty()) {
    cached->line = line;
    cached->text.Reset(isolate, text_value(isolate, line->text));
  }
  info.GetReturnValue().Set(cached->text);
}

void op_korvel_get_current_line_number(const Args& info) {
  auto counter = korvel_op_state(info.GetIsolate()).session.line_counter.lock();
  info.GetReturnValue().Set(counter ? static_cast<double>(*counter + 1) : 0.0);
}

void op_korvel_get_current_line_styles(const Args& info) {
  auto* isolate = info.GetIsolate();
  auto line = current_line(korvel_op_state(isolate));
  info.GetReturnValue().Set(line ? spans_to_js(isolate, *line) : v8::Array::New(isolate));
}

void op_korvel_buffer_get_text(const Args& info) {
  auto* isolate = info.GetIsolate();
  auto number = to_u32(isolate, info[0]);
  if (!number) return;
  const lines::StyledLine* line = recent_line(korvel_op_state(isolate), *number);
  if (line == nullptr) return info.GetReturnValue().SetNull();
  if (line->text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return info.GetReturnValue().SetNull();
  }
  v8::Local<v8::String> out;
  if (!v8::String::NewFromUtf8(isolate, line->text.data(), v8::NewStringType::kNormal,
                               static_cast<int>(line->text.size()))
           .ToLocal(&out)) {
    return info.GetReturnValue().SetNull();
  }
  info.GetReturnValue().Set(out);
}

void op_korvel_buffer_get_styles(const Args& info) {
  auto* isolate = info.GetIsolate();
  auto number = to_u32(isolate, info[0]);
  if (!number) return;
  const lines::StyledLine* line = recent_line(korvel_op_state(isolate), *number);
  if (line == nullptr) return info.GetReturnValue().SetNull();
  info.GetReturnValue().Set(spans_to_js(isolate, *line));
}

}  // namespace

OpFamily read_ops() {
  return {
      {"op_korvel_get_current_line", op_korvel_get_current_line, nullptr},
      {"op_korvel_get_current_line_number", op_korvel_get_current_line_number, nullptr},
      {"op_korvel_get_current_line_styles", op_korvel_get_current_line_styles, nullptr},
      {"op_korvel_buffer_get_text", op_korvel_buffer_get_text, nullptr},
      {"op_korvel_buffer_get_styles", op_korvel_buffer_get_styles, nullptr},
  };
}

}  // namespace korvel::ops
