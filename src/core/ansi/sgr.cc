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

namespace {

// Applies an SGR sequence's groups one at a time, in order. Extended
// colours in semicolon form (38;5;n, 38;2;r;g;b and the same with 48) take
// the groups that follow them, so the machine remembers how far such a
// colour has got.
class SgrMachine {
 public:
  explicit SgrMachine(Style style) : style_(style) {}

  // Offers the first element of the next group to an extended colour in
  // progress. Returns false when there is none, or when the group does not
  // continue it (after 38 or 48 only 5 and 2 do); the group then applies on
  // its own.
  bool take_extended(std::uint32_t v) {
    // Tested first on its own: a well-predicted branch, where the switch
    // below would be an indirect jump on every element.
    if (pending_ == Pending::None) [[likely]] return false;
    switch (pending_) {
      case Pending::None:
        return false;
      case Pending::Kind:
        pending_ = v == 5 ? Pending::Index : v == 2 ? Pending::Red : Pending::None;
        return pending_ != Pending::None;
      case Pending::Index:
        set_target(color_from_256(clamp_byte(v)));
        return true;
      case Pending::Red:
        red_ = clamp_byte(v);
        pending_ = Pending::Green;
        return true;
      case Pending::Green:
        green_ = clamp_byte(v);
        pending_ = Pending::Blue;
        return true;
      case Pending::Blue:
        set_target(StyleColor::rgb(red_, green_, clamp_byte(v)));
        return true;
    }
    return false;
  }

  // A single-element group that is not part of an extended colour.
  void apply_single(std::uint32_t code) {
    const bool bold = fg_bold(style_.fg);
    if (code >= 30 && code <= 37) {
      style_.fg = StyleColor::ansi(static_cast<std::uint8_t>(code - 30), bold);
    } else if (code == kEmpty || code == 0) {
      style_ = lines::kDefaultStyle;
    } else if (code == 1 || code == 2 || code == 22) {
      const bool on = code == 1;
      if (style_.fg.kind() == StyleColor::Kind::Ansi) {
        style_.fg = StyleColor::ansi(style_.fg.ansi_index(), on);
      } else if (style_.fg.kind() == StyleColor::Kind::DefaultForeground) {
        style_.fg = StyleColor::default_foreground(on);
      }
    } else if (code == 39) {
      style_.fg = StyleColor::default_foreground(bold);
    } else if (code >= 40 && code <= 47) {
      style_.bg = StyleColor::ansi(static_cast<std::uint8_t>(code - 40), false);
    } else if (code == 49) {
      style_.bg = StyleColor::default_background();
    } else if (code >= 90 && code <= 97) {
      style_.fg = StyleColor::ansi(static_cast<std::uint8_t>(code - 90), true);
    } else if (code >= 100 && code <= 107) {
      style_.bg = StyleColor::ansi(static_cast<std::uint8_t>(code - 100), true);
    } else if (code == 38 || code == 48) {
      pending_ = Pending::Kind;
      background_ = code == 48;
    }
    // Every other number (italic, underline, inverse, ...) is not honoured.
  }

  // A colon-form group (more than one element).
  void apply_multi(const CsiParams& p, Group group) {
    const std::uint32_t code = p.value(group.begin);
    StyleColor color;
    if ((code == 38 || code == 48) && colon_color(p, group, color)) {
      (code == 38 ? style_.fg : style_.bg) = color;
    }
    // Any other multi-element group is ignored.
  }

  // The style once the sequence has ended; an extended colour cut short
  // takes its missing numbers as 0 (a missing kind changes nothing).
  Style finish() {
    if (pending_ == Pending::None) [[likely]] return style_;
    switch (pending_) {
      case Pending::None:
      case Pending::Kind:
        break;
      case Pending::Index:
        set_target(color_from_256(0));
        break;
      case Pending::Red:
        set_target(StyleColor::rgb(0, 0, 0));
        break;
      case Pending::Green:
        set_target(StyleColor::rgb(red_, 0, 0));
        break;
      case Pending::Blue:
        set_target(StyleColor::rgb(red_, green_, 0));
        break;
    }
    pending_ = Pending::None;
    return style_;
  }

 private:
  enum class Pending : std::uint8_t { None, Kind, Index, Red, Green, Blue };

  // Ends the extended colour in progress with `color`. (Written as a
  // branch, not a reference into the style, so the whole machine can stay
  // in registers.)
  void set_target(StyleColor color) {
    if (background_) {
      style_.bg = color;
    } else {
      style_.fg = color;
    }
    pending_ = Pending::None;
  }

  Style style_;
  Pending pending_ = Pending::None;
  bool background_ = false;
  std::uint8_t red_ = 0;
  std::uint8_t green_ = 0;
};

}  // namespace

Style apply_sgr(Style style, const CsiParams& p) {
  SgrMachine machine(style);
  for (std::size_t i = 0; i < p.size();) {
    std::size_t end = i + 1;
    while (end < p.size() && !p.starts_group(end)) ++end;
    const std::uint32_t first = p.value(i);
    if (!machine.take_extended(first)) {
      if (end - i > 1) {
        machine.apply_multi(p, Group{i, end - i});
      } else {
        machine.apply_single(first);
      }
    }
    i = end;
  }
  return machine.finish();
}

std::size_t apply_sgr_sequence(std::string_view bytes, Style& style) {
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  if (bytes.size() < 3 || begin[0] != '\x1b' || begin[1] != '[') return 0;
  SgrMachine machine(style);
  std::size_t elements = 0;
  for (const char* p = begin + 2;;) {
    std::uint32_t value = kEmpty;
    auto digit = [](char c) { return static_cast<std::uint8_t>(c - '0'); };
    if (p != end && digit(*p) <= 9) {
      value = 0;
      do {
        value = std::min<std::uint32_t>(value * 10 + digit(*p), CsiParams::kMaxValue);
        ++p;
      } while (p != end && digit(*p) <= 9);
    }
    if (p == end) return 0;  // the sequence goes on past this chunk
    const char b = *p++;
    // ":" groups, other final bytes, private markers and anything unusual
    // are the parser's; a sequence with more elements than it keeps is
    // dropped there.
    if ((b != ';' && b != 'm') || ++elements > CsiParams::kMaxElements) return 0;
    if (!machine.take_extended(value)) machine.apply_single(value);
    if (b == 'm') {
      style = machine.finish();
      return static_cast<std::size_t>(p - begin);
    }
  }
}

}  // namespace korvel::ansi
