#pragma once

// The spec of a pane split as scripts pass it: { width?, height?, name,
// titleBar?, terminal? }. A spec that does not read is refused with a
// TypeError naming the field, before the op's gate.

#include <expected>
#include <optional>
#include <string>

#include <v8.h>

#include "core/ops/op_table.h"

namespace korvel::ops {

struct PaneSpec {
  std::optional<double> width;
  std::optional<double> height;
  std::string name;
  std::optional<std::string> title_bar;
  std::optional<bool> terminal;
};

// The error is the TypeError's message.
std::expected<PaneSpec, std::string> read_pane_spec(v8::Isolate* isolate, v8::Local<v8::Value> value);

// The spec as a parameter of the op table.
using SplitSpec = Record<PaneSpec, read_pane_spec>;

}  // namespace korvel::ops
