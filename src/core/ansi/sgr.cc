#include "core/ansi/sgr.h"

#include <algorithm>
#include <cmath>

namespace korvel::ansi {
namespace {

using lines::Style;
using lines::StyleColor;

constexpr std::uint32_t kEmpty = CsiParams::kEmpty;

// Clamped to 0-255; a missing number is 0.
std::uint8_t clamp_byte(std::uint32_t v) {
  return v == kEmpty ? 0 : static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 255));
}

// Whether the foreground carries bold: an Ansi colour with bright on, or
// the default foreground with bold on.
bool fg_bold(const StyleColor& fg) { return fg.bright(); }

struct Group {
  std::size_t begin;  // index of the first element
  std::size_t size;   // elements in the group
};

// An extended colour in colon form (one group: 38:5:n, 38:2:r:g:b or
// 38:2:cs:r:g:b). Returns false when the group is not one of these.
bool colon_color(const CsiParams& p, Group g, StyleColor& out) {
  auto at = [&](std::size_t i) { return i < g.size ? p.value(g.begin + i) : kEmpty; };
  const std::uint32_t kind = at(1);
  if (kind == 5) {
    out = color_from_256(clamp_byte(at(2)));
    return true;
  }
  if (kind == 2) {
    const std::size_t first = g.size >= 6 ? 3 : 2;  // skip the colour-space element
    out = StyleColor::rgb(clamp_byte(at(first)), clamp_byte(at(first + 1)),
                          clamp_byte(at(first + 2)));
    return true;
  }
  return false;
}

}  // namespace

StyleColor color_from_256(std::uint32_t n) {
  n = std::min<std::uint32_t>(n, 255);
  if (n < 8) return StyleColor::ansi(static_cast<std::uint8_t>(n), false);
  if (n < 16) return StyleColor::ansi(static_cast<std::uint8_t>(n - 8), true);
  if (n < 232) {
    const std::uint32_t i = n - 16;
    // level x 42.5, rounded half away from zero: 0, 43, 85, 128, 170, 213.
    auto level = [](std::uint32_t l) { return static_cast<std::uint8_t>((l * 85 + 1) / 2); };
    return StyleColor::rgb(level(i / 36), level((i % 36) / 6), level(i % 6));
  }
  const float v = static_cast<float>(n - 232) * 255.0f / 23.0f;
  const long rounded = std::clamp(std::lround(v), 0L, 255L);
  const auto g = static_cast<std::uint8_t>(rounded);
  return StyleColor::rgb(g, g, g);
}

Style apply_sgr(Style style, const CsiParams& p) {
  // The first element of each group; starts[k + 1] ends group k.
  std::uint8_t starts[CsiParams::kMaxElements + 1];
  std::size_t group_count = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (i == 0 || p.starts_group(i)) starts[group_count++] = static_cast<std::uint8_t>(i);
  }
  starts[group_count] = static_cast<std::uint8_t>(p.size());

  auto single = [&](std::size_t g) { return p.value(starts[g]); };
  auto group = [&](std::size_t g) { return Group{starts[g], std::size_t(starts[g + 1] - starts[g])}; };

  for (std::size_t g = 0; g < group_count; ++g) {
    const std::uint32_t code = single(g);
    if (starts[g + 1] - starts[g] > 1) {
      StyleColor color;
      if ((code == 38 || code == 48) && colon_color(p, group(g), color)) {
        (code == 38 ? style.fg : style.bg) = color;
      }
      continue;  // any other multi-element group is ignored
    }
    const bool bold = fg_bold(style.fg);
    if (code == kEmpty || code == 0) {
      style = lines::kDefaultStyle;
    } else if (code == 1 || code == 2 || code == 22) {
      const bool on = code == 1;
      if (style.fg.kind() == StyleColor::Kind::Ansi) {
        style.fg = StyleColor::ansi(style.fg.ansi_index(), on);
      } else if (style.fg.kind() == StyleColor::Kind::DefaultForeground) {
        style.fg = StyleColor::default_foreground(on);
      }
    } else if (code >= 30 && code <= 37) {
      style.fg = StyleColor::ansi(static_cast<std::uint8_t>(code - 30), bold);
    } else if (code == 39) {
      style.fg = StyleColor::default_foreground(bold);
    } else if (code >= 40 && code <= 47) {
      style.bg = StyleColor::ansi(static_cast<std::uint8_t>(code - 40), false);
    } else if (code == 49) {
      style.bg = StyleColor::default_background();
    } else if (code >= 90 && code <= 97) {
      style.fg = StyleColor::ansi(static_cast<std::uint8_t>(code - 90), true);
    } else if (code >= 100 && code <= 107) {
      style.bg = StyleColor::ansi(static_cast<std::uint8_t>(code - 100), true);
    } else if (code == 38 || code == 48) {
      // Semicolon form: 38;5;n or 38;2;r;g;b in the following groups.
      StyleColor& target = code == 38 ? style.fg : style.bg;
      const std::uint32_t kind = g + 1 < group_count ? single(g + 1) : kEmpty;
      auto next = [&](std::size_t k) { return g + k < group_count ? single(g + k) : kEmpty; };
      if (kind == 5) {
        target = color_from_256(clamp_byte(next(2)));
        g += 2;
      } else if (kind == 2) {
        target = StyleColor::rgb(clamp_byte(next(2)), clamp_byte(next(3)), clamp_byte(next(4)));
        g += 4;
      }
    }
    // Every other number (italic, underline, inverse, ...) is not honoured.
  }
  return style;
}

}  // namespace korvel::ansi
