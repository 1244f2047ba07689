#pragma once

// Styled text between scripts and lines: colours read from and given back
// to scripts, the runs of a splice with their link callbacks, and the
// packed styled echo. Used by the line edit, line read, pane and session
// echo ops.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <v8.h>

#include "core/lines/line_operation.h"
#include "core/lines/styled_line.h"
#include "core/ops/korvel_op_state.h"
#include "core/ops/op_error.h"
#include "core/ops/op_table.h"

namespace korvel::ops {

// A colour argument of the plain insert and highlight ops: a colour name,
// { r, g, b } (clamped, fraction dropped) or { color, bold }.
std::expected<lines::StyleColor, std::string> parse_color_from_js(v8::Isolate* isolate, v8::Local<v8::Value> value);

// How scripts read a colour back: { color, bold }, { r, g, b }, "echo",
// "output", "warn", or "default" for both defaults.
v8::Local<v8::Value> color_to_js(v8::Isolate* isolate, lines::StyleColor color);
// One record { begin, end, fg, bg } per style run, in run order.
v8::Local<v8::Array> spans_to_js(v8::Isolate* isolate, const lines::StyledLine& line);

// One element of a splice op's runs, as the script passed it.
struct StyledRunWire {
  struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
  };
  struct Ansi {
    std::string color;
    bool bold = false;
  };
  using ColorWire = std::variant<std::string, Rgb, Ansi>;
  struct Send {
    std::string command;
  };
  struct Callback {
    std::uint32_t index = 0;
  };
  using LinkWire = std::variant<Send, Callback>;

  std::string text;
  std::optional<ColorWire> fg;
  std::optional<ColorWire> bg;
  std::optional<LinkWire> link;
};

// Reads a splice op's runs argument; the error is the TypeError's message.
std::expected<std::vector<StyledRunWire>, std::string> read_styled_runs(v8::Isolate* isolate,
                                                                        v8::Local<v8::Value> value);
// The runs as a parameter of the op table.
using StyledRuns = Record<std::vector<StyledRunWire>, read_styled_runs>;
std::expected<lines::StyleColor, std::string> wire_to_color(const StyledRunWire::ColorWire& wire);

// The ids that one callbacks array was registered under, with what a
// callback link of the calling isolate carries.
struct LinkContext {
  std::vector<std::uint64_t> ids;
  SharedText isolate_token;
  std::uint32_t session = 0;
};

// Registers every element of `callbacks` as a link handler of the calling
// isolate; an element that is not a function fails the call, the ones
// before it staying registered.
std::expected<LinkContext, OpError> link_context(KorvelOpState& state, v8::Isolate* isolate,
                                                           v8::Local<v8::Array> callbacks);

// The pieces of a splice: every run checked before anything is registered.
std::expected<lines::SharedSpliceRuns, OpError> splice_runs(KorvelOpState& state, v8::Isolate* isolate,
                                                            const std::vector<StyledRunWire>& runs,
                                                            v8::Local<v8::Array> callbacks);

// The lines of a packed styled echo: checked, handlers registered, built.
std::expected<std::vector<lines::SharedStyledLine>, OpError> decode_styled_echo(
    KorvelOpState& state, v8::Isolate* isolate, std::string_view text, std::span<const std::uint32_t> records,
    v8::Local<v8::Array> callbacks);

// The texts of a script array; an unreadable element gives
// "Unable to get element {} from array".
std::expected<std::vector<std::string>, std::string> v8_array_to_vec_str(v8::Isolate* isolate,
                                                                         v8::Local<v8::Array> array);

}  // namespace korvel::ops
