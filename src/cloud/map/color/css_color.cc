/*
 * Reads a colour text in one pass: trim, fold the case, choose a reader by the text's shape, then
 * round. The hex reader, the function reader and the name lookup all produce Channels on the byte
 * scale, and finish alone turns those into the 0 to 1 result. Functional notation is driven by the
 * kFunctions table, which holds each function's value count, ranges and conversion. A reader that
 * rejects its text ends the parse, as no other reader is tried after it.
 */
#include "cloud/map/color/css_color.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "base/ascii.h"
#include "cloud/map/color/color_models.h"
#include "cloud/map/color/named_colors.h"

namespace korvel::map::color {
namespace {

// Red, green and blue from 0 to 255 and alpha from 0 to 1, before rounding.
struct Channels {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
  double a = 1.0;
};

// Rounds each channel to a whole byte before dividing, so 127.5 becomes 128/255. Alpha is not
// clamped here: the hex forms and the kUnit range already keep it within 0 to 1.
Rgba finish(const Channels& c) {
  auto byte = [](double v) {
    // std::clamp would let a NaN through, so it is turned into 0 first.
    if (std::isnan(v)) return 0.0F;
    return static_cast<float>(std::clamp(std::round(v), 0.0, 255.0)) / 255.0F;
  };
  // Two decimals; adding 0.0 turns a negative zero into zero.
  const double alpha = std::round(c.a * 100.0) / 100.0 + 0.0;
  return Rgba{byte(c.r), byte(c.g), byte(c.b), static_cast<float>(alpha)};
}

// --- white space

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The length of the Unicode white space character that `s` starts with
// (or ends with, when `at_end`), 0 when it starts with none.
std::size_t space_length(std::string_view s, bool at_end) {
  if (s.empty()) return 0;
  const char edge = at_end ? s.back() : s.front();
  // In UTF-8 each byte of a multi-byte character is 0x80 or above, so a lower byte settles the
  // matter without the table. The cast matters where char is signed.
  if (static_cast<unsigned char>(edge) < 0x80) return is_ascii_space(edge) ? 1 : 0;
  // U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
  static constexpr std::array<std::string_view, 18> kWide{
      "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
      "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f"};
  // The result is a length in bytes, 2 for U+0085 and U+00A0 and 3 for the others, so that
  // trim_space removes whole characters.
  auto matches = [&](std::string_view w) { return at_end ? s.ends_with(w) : s.starts_with(w); };
  for (std::string_view w : kWide) {
    if (matches(w)) return w.size();
  }
  if (matches("\u3000")) return 3;
  return 0;
}

// Returns a view into the caller's text. Only the outer ends get this Unicode treatment;
// split_values knows ASCII white space alone, so a U+00A0 between two values rejects the text.
std::string_view trim_space(std::string_view s) {
  while (const std::size_t n = space_length(s, false)) s.remove_prefix(n);
  while (const std::size_t n = space_length(s, true)) s.remove_suffix(n);
  return s;
}

// --- hex

int hex_digit(char c) {
  // Upper case digits are not known here, because parse_css_color folds the text before parse_hex
  // sees it.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Three or four digits stand each for itself doubled (#abc is #aabbcc).
std::optional<Channels> parse_hex(std::string_view digits) {
  const std::size_t n = digits.size();
  // This check also keeps the loop below within the eight elements of d.
  if (n != 3 && n != 4 && n != 6 && n != 8) return std::nullopt;
  std::array<int, 8> d{};
  for (std::size_t i = 0; i < n; ++i) {
    d[i] = hex_digit(digits[i]);
    if (d[i] < 0) return std::nullopt;
  }
  auto pair = [&](std::size_t i) { return static_cast<double>(d[i] * 16 + d[i + 1]); };
  // Multiplying by 17 doubles the digit: a is 10, and 170 is 0xaa. So #f008 gives 255, 0, 0 and an
  // alpha of 136/255, which finish rounds to 0.53.
  auto single = [&](std::size_t i) { return static_cast<double>(d[i] * 17); };
  if (n <= 4) {
    return Channels{single(0), single(1), single(2), n == 4 ? single(3) / 255.0 : 1.0};
  }
  return Channels{pair(0), pair(2), pair(4), n == 8 ? pair(6) / 255.0 : 1.0};
}

// --- functional notation

// How a value's percentage is resolved.
enum class Percent : std::uint8_t {
  Fraction,   // 50% is 0.5
  Byte,       // 100% is 255
  Lightness,  // 100% is 100 (lab's L)
  LabAxis,    // 100% is 125 (lab's a and b)
};

// Both bounds are inclusive and apply to the value after its percentage has been resolved.
struct Range {
  double low;
  double high;
  Percent percent = Percent::Fraction;
};

// Only the first count entries of ranges are used. convert gets four values whatever the count,
// with zeros after the last one read, and may rely on the others being within range.
struct Function {
  std::string_view name;
  std::size_t count;
  std::array<Range, 4> ranges;
  Channels (*convert)(const std::array<double, 4>&);
};

constexpr Range kHue{0.0, 360.0};
constexpr Range kUnit{0.0, 1.0};
constexpr Range kByte{0.0, 255.0, Percent::Byte};

Channels rgb(const Rgb255& c, double alpha = 1.0) { return Channels{c.r, c.g, c.b, alpha}; }

// Sorted by name.
constexpr std::array<Function, 13> kFunctions{{
    {"cmyk", 4, {kUnit, kUnit, kUnit, kUnit}, [](const auto& v) { return rgb(from_cmyk(v[0], v[1], v[2], v[3])); }},
    {"hsi", 3, {kHue, kUnit, kUnit}, [](const auto& v) { return rgb(from_hsi(v[0], v[1], v[2])); }},
    {"hsl", 3, {kHue, kUnit, kUnit}, [](const auto& v) { return rgb(from_hsl(v[0], v[1], v[2])); }},
    {"hsla", 4, {kHue, kUnit, kUnit, kUnit}, [](const auto& v) { return rgb(from_hsl(v[0], v[1], v[2]), v[3]); }},
    {"hsv", 3, {kHue, kUnit, kUnit}, [](const auto& v) { return rgb(from_hsv(v[0], v[1], v[2])); }},
    {"hwb", 3, {kHue, kUnit, kUnit}, [](const auto& v) { return rgb(from_hwb(v[0], v[1], v[2])); }},
    {"lab",
     3,
     {Range{0.0, 100.0, Percent::Lightness}, Range{-128.0, 127.0, Percent::LabAxis},
      Range{-128.0, 127.0, Percent::LabAxis}},
     [](const auto& v) { return rgb(from_lab(v[0], v[1], v[2])); }},
    {"rgb", 3, {kByte, kByte, kByte}, [](const auto& v) { return Channels{v[0], v[1], v[2], 1.0}; }},
    {"rgba", 4, {kByte, kByte, kByte, kUnit}, [](const auto& v) { return Channels{v[0], v[1], v[2], v[3]}; }},
    {"xyz", 3, {Range{0.0, 0.950456}, kUnit, Range{0.0, 1.088754}},
     [](const auto& v) { return rgb(from_xyz(v[0], v[1], v[2])); }},
    {"ycbcr", 3, {kByte, kByte, kByte}, [](const auto& v) { return rgb(from_ycbcr(v[0], v[1], v[2])); }},
    {"yiq", 3, {kUnit, Range{-0.5957, 0.5957}, Range{-0.5226, 0.5226}},
     [](const auto& v) { return rgb(from_yiq(v[0], v[1], v[2])); }},
    {"yuv", 3, {kUnit, Range{-0.436, 0.436}, Range{-0.615, 0.615}},
     [](const auto& v) { return rgb(from_yuv(v[0], v[1], v[2])); }},
}};

// find_function searches by halves, so an entry out of order could be missed; this stops the build
// instead. A name sorts before its own extensions, as hsl does before hsla.
static_assert(std::is_sorted(kFunctions.begin(), kFunctions.end(),
                             [](const Function& a, const Function& b) { return a.name < b.name; }));

const Function* find_function(std::string_view name) {
  const auto it = std::lower_bound(kFunctions.begin(), kFunctions.end(), name,
                                   [](const Function& f, std::string_view key) { return f.name < key; });
  // lower_bound gives the first name not less than the key, so equality must still be checked: hs
  // lands on hsi and is no match.
  return it != kFunctions.end() && it->name == name ? &*it : nullptr;
}

// A decimal number without exponent ("12", "-0.5", ".5", "3."), with a
// flag for a following "%".
struct Number {
  double value = 0.0;
  bool percent = false;
};

std::optional<Number> parse_number(std::string_view token) {
  Number out;
  if (token.ends_with('%')) {
    out.percent = true;
    // One sign at most is removed, so "5%%" still holds a "%" and fails the digit check.
    token.remove_suffix(1);
  }
  std::string_view digits = token;
  // The minus is dropped for the check only; from_chars reads token, which still has it. A plus
  // sign is refused, as are "-" and "." for want of a digit.
  if (digits.starts_with('-')) digits.remove_prefix(1);
  const std::size_t point = digits.find('.');
  const bool well_formed =
      std::any_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
      std::all_of(digits.begin(), digits.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }) &&
      (point == std::string_view::npos || digits.find('.', point + 1) == std::string_view::npos);
  if (!well_formed) return std::nullopt;
  // The grammar is checked above; from_chars gives the correctly rounded value.
  const char* last = token.data() + token.size();
  const auto [end, ec] = std::from_chars(token.data(), last, out.value, std::chars_format::fixed);
  // A well-formed number can still be too large for a double, and that is rejected here.
  if (ec != std::errc{} || end != last) return std::nullopt;
  return out;
}

// For a Byte range 50% becomes 127.5, and for a LabAxis 40% becomes 50. A number without "%" is
// taken as it stands.
double resolve(const Number& n, Percent percent) {
  if (!n.percent) return n.value;
  switch (percent) {
    case Percent::Fraction: return n.value / 100.0;
    case Percent::Byte: return n.value * 255.0 / 100.0;
    case Percent::Lightness: return n.value;
    case Percent::LabAxis: return n.value * 1.25;
  }
  return n.value;
}

// Splits the text between the parentheses into its values: all separated
// by commas (with white space around them or not) or all by white space.
std::size_t split_values(std::string_view body, std::array<std::string_view, 5>& out) {
  std::size_t count = 0;
  auto push = [&](std::string_view token) {
    if (count < out.size()) out[count] = token;
    // Counting goes on when the array is full, so surplus values show up as a wrong count and are
    // not silently dropped.
    ++count;
  };
  if (body.find(',') != std::string_view::npos) {
    for (;;) {
      const std::size_t comma = body.find(',');
      std::string_view token = body.substr(0, comma);
      while (!token.empty() && is_ascii_space(token.front())) token.remove_prefix(1);
      while (!token.empty() && is_ascii_space(token.back())) token.remove_suffix(1);
      // Zero serves as the failure answer, since no function takes zero values. It covers an empty
      // place, as in "1,,3" or after a trailing comma, and mixed separators, as in "1 2,3".
      if (token.empty() || std::any_of(token.begin(), token.end(), is_ascii_space)) return 0;
      push(token);
      if (comma == std::string_view::npos) return count;
      body.remove_prefix(comma + 1);
    }
  }
  std::size_t i = 0;
  while (i < body.size()) {
    while (i < body.size() && is_ascii_space(body[i])) ++i;
    const std::size_t start = i;
    while (i < body.size() && !is_ascii_space(body[i])) ++i;
    if (i > start) push(body.substr(start, i - start));
  }
  return count;
}

// The text must contain "(", which parse_css_color has checked before calling. The name must touch
// the parenthesis: "rgb (1,2,3)" looks up "rgb " with its space and finds nothing.
std::optional<Channels> parse_function(std::string_view text) {
  const std::size_t open = text.find('(');
  if (text.back() != ')') return std::nullopt;
  const Function* fn = find_function(text.substr(0, open));
  if (fn == nullptr) return std::nullopt;
  std::array<std::string_view, 5> tokens;
  // The text ends in ")" and has "(" at open, so at least two characters remain and the
  // subtraction cannot wrap. In "rgb(1,2,3)" it is 10 - 3 - 2, the five characters of "1,2,3".
  const std::size_t count = split_values(text.substr(open + 1, text.size() - open - 2), tokens);
  if (count != fn->count) return std::nullopt;
  std::array<double, 4> values{};
  for (std::size_t i = 0; i < count; ++i) {
    const auto number = parse_number(tokens[i]);
    if (!number) return std::nullopt;
    const Range& range = fn->ranges[i];
    const double v = resolve(*number, range.percent);
    // Written as a negated test so that a NaN, for which each comparison is false, would be
    // rejected too.
    if (!(v >= range.low && v <= range.high)) return std::nullopt;
    values[i] = v;
  }
  return fn->convert(values);
}

}  // namespace

std::optional<Rgba> parse_css_color(std::string_view text) {
  const std::string_view trimmed = trim_space(text);
  if (trimmed.empty()) return std::nullopt;
  const Fold folded(trimmed);
  // s is only a view, so folded has to stay alive for as long as s is used.
  const std::string_view s = folded.folded();
  std::optional<Channels> channels;
  // front needs a character, which the empty check above provides.
  if (s.front() == '#') {
    channels = parse_hex(s.substr(1));
  } else if (s.find('(') != std::string_view::npos) {
    channels = parse_function(s);
  } else if (const auto rgb = named_color(s)) {
    // The packed value is taken apart from the top byte down: 0xff8000 gives 255, 128 and 0.
    channels = Channels{static_cast<double>((*rgb >> 16) & 0xff), static_cast<double>((*rgb >> 8) & 0xff),
                        static_cast<double>(*rgb & 0xff), 1.0};
  }
  if (!channels) return std::nullopt;
  return finish(*channels);
}

}  // namespace korvel::map::color
