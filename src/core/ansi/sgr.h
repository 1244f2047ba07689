#pragma once

// Select Graphic Rendition: how an SGR sequence's parameters change the
// current style. Only colours and bold are honoured; bold is remembered
// through the foreground colour alone.

#include <cstddef>
#include <string_view>

#include "core/ansi/vt_parser.h"
#include "core/lines/styled_line.h"

namespace korvel::ansi {

// The style after applying the SGR parameters to `style`, in order.
lines::Style apply_sgr(lines::Style style, const CsiParams& params);

// When `bytes` begin with a whole SGR sequence of numbers and ";" only
// (ESC [ ... m, the common kind), applies it to `style` exactly as the
// parser and `apply_sgr` would and returns its length; otherwise returns 0
// and leaves `style` alone.
std::size_t apply_sgr_sequence(std::string_view bytes, lines::Style& style);

// A 256-colour palette index: 0-15 as Ansi (8-15 bright), 16-231 from the
// 6x6x6 cube, 232-255 from the gray ramp. `n` is clamped to 0-255.
lines::StyleColor color_from_256(std::uint32_t n);

}  // namespace korvel::ansi
