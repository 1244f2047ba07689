// Line edit ops: insert, replace, highlight, remove and splice, on the line
// in flight (queued on the session's pending edits, applied when the runtime
// routes the line) or on a numbered line of the main pane (queued as an
// action the runtime performs after the script call). Offsets are bytes of
// the line's UTF-8 text; the runtime clamps them when it applies the edit.

#include "core/ops/capability_gate.h"
#include "core/ops/op_args.h"
#include "core/ops/op_families.h"
#include "core/ops/styled_text.h"

namespace korvel::ops {
namespace {

using lines::LineOperation;
using lines::StyleColor;
using session::RuntimeAction;

void throw_error(v8::Isolate* isolate, const OpError& error) { throw_op_error(isolate, error); }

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
std::optional<lines::Style> read_style(v8::Isolate* isolate, v8::Local<v8::Value> fg, v8::Local<v8::Value> bg) {
  lines::Style style{StyleColor::default_foreground(false), StyleColor::default_background()};
  if (!fg->IsNullOrUndefined()) {
    auto color = parse_color_from_js(isolate, fg);
    if (!color) {
      throw_error(isolate, OpError::error(korvel_text(color.error())));
      return std::nullopt;
    }
    style.fg = *color;
  }
  if (!bg->IsNullOrUndefined()) {
    auto color = parse_color_from_js(isolate, bg);
    if (!color) {
      throw_error(isolate, OpError::error(korvel_text(color.error())));
      return std::nullopt;
    }
    style.bg = color->kind() == StyleColor::Kind::DefaultForeground ? StyleColor::default_background() : *color;
  }
  return style;
}

// The arguments after the line number start at `first`.
template <bool kNumbered>
struct Shape {
  static constexpr int first = kNumbered ? 1 : 0;
  static std::optional<std::optional<std::uint32_t>> number(const Args& info) {
    if constexpr (!kNumbered) {
      return std::optional<std::optional<std::uint32_t>>(std::in_place);
    } else {
      auto n = to_u32(info.GetIsolate(), info[0]);
      if (!n) return std::nullopt;
      return std::optional<std::uint32_t>(*n);
    }
  }
};

bool refused(v8::Isolate* isolate, const KorvelOpState& state) {
  if (auto no = gate(state, Capability::ChangeDisplay)) {
    throw_error(isolate, OpError::from(*no));
    return true;
  }
  return false;
}

template <bool kNumbered>
void insert_op(const Args& info) {
  using S = Shape<kNumbered>;
  auto* isolate = info.GetIsolate();
  auto number = S::number(info);
  if (!number) return;
  auto text = to_text(isolate, info[S::first], TextRule::EmptyIfNotString);
  auto begin = to_u32(isolate, info[S::first + 1]);
  if (!begin) return;
  auto end = to_u32(isolate, info[S::first + 2]);
  if (!end) return;
  auto& state = korvel_op_state(isolate);
  if (refused(isolate, state)) return;
  auto style = read_style(isolate, info[S::first + 3], info[S::first + 4]);
  if (!style) return;
  queue_edit(state, *number,
             {LineOperation::Insert{lines::make_shared_text(text ? std::move(*text) : std::string()), *begin, *end,
                                    *style}});
}

template <bool kNumbered>
void replace_op(const Args& info) {
  using S = Shape<kNumbered>;
  auto* isolate = info.GetIsolate();
  auto number = S::number(info);
  if (!number) return;
  auto text = to_text(isolate, info[S::first], TextRule::EmptyIfNotString);
  auto begin = to_u32(isolate, info[S::first + 1]);
  if (!begin) return;
  auto end = to_u32(isolate, info[S::first + 2]);
  if (!end) return;
  auto& state = korvel_op_state(isolate);
  if (refused(isolate, state)) return;
  queue_edit(state, *number,
             {LineOperation::Replace{lines::make_shared_text(text ? std::move(*text) : std::string()), *begin, *end}});
}

template <bool kNumbered>
void highlight_op(const Args& info) {
  using S = Shape<kNumbered>;
  auto* isolate = info.GetIsolate();
  auto number = S::number(info);
  if (!number) return;
  auto begin = to_u32(isolate, info[S::first]);
  if (!begin) return;
  auto end = to_u32(isolate, info[S::first + 1]);
  if (!end) return;
  auto& state = korvel_op_state(isolate);
  if (refused(isolate, state)) return;
  auto style = read_style(isolate, info[S::first + 2], info[S::first + 3]);
  if (!style) return;
  queue_edit(state, *number, {LineOperation::Highlight{*style, *begin, *end}});
}

template <bool kNumbered>
void remove_op(const Args& info) {
  using S = Shape<kNumbered>;
  auto* isolate = info.GetIsolate();
  auto number = S::number(info);
  if (!number) return;
  auto begin = to_u32(isolate, info[S::first]);
  if (!begin) return;
  auto end = to_u32(isolate, info[S::first + 1]);
  if (!end) return;
  auto& state = korvel_op_state(isolate);
  if (refused(isolate, state)) return;
  queue_edit(state, *number, {LineOperation::Remove{*begin, *end}});
}

template <bool kNumbered>
void splice_op(const Args& info) {
  using S = Shape<kNumbered>;
  auto* isolate = info.GetIsolate();
  auto number = S::number(info);
  if (!number) return;
  auto runs = read_styled_runs(isolate, info[S::first]);
  if (!runs) return throw_type_error(isolate, runs.error());
  auto begin = to_u32(isolate, info[S::first + 1]);
  if (!begin) return;
  auto end = to_u32(isolate, info[S::first + 2]);
  if (!end) return;
  auto callbacks = to_array(isolate, info[S::first + 3]);
  if (!callbacks) return;
  auto& state = korvel_op_state(isolate);
  if (auto no = gate(state, Capability::ChangeDisplay)) {
    return throw_error(isolate, OpError::from(StyledTextOpError{*no}));
  }
  auto pieces = splice_runs(state, isolate, *runs, *callbacks);
  if (!pieces) return throw_error(isolate, OpError::from(pieces.error()));
  queue_edit(state, *number, {LineOperation::Splice{std::move(*pieces), *begin, *end}});
}

}  // namespace

// No fast entries: every edit can be refused, and in V8 10.2 an exception
// thrown after a fast entry's fallback escapes the script's try/catch.
OpFamily line_ops() {
  return {
      {"op_korvel_line_insert", insert_op<true>, nullptr},
      {"op_korvel_line_replace", replace_op<true>, nullptr},
      {"op_korvel_splice", splice_op<false>, nullptr},
      {"op_korvel_line_splice", splice_op<true>, nullptr},
      {"op_korvel_line_highlight", highlight_op<true>, nullptr},
      {"op_korvel_line_remove", remove_op<true>, nullptr},
      {"op_korvel_insert", insert_op<false>, nullptr},
      {"op_korvel_replace", replace_op<false>, nullptr},
      {"op_korvel_highlight", highlight_op<false>, nullptr},
      {"op_korvel_remove", remove_op<false>, nullptr},
  };
}

}  // namespace korvel::ops
