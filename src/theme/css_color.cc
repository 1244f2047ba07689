#include "theme/css_color.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/hex.h"

namespace korvel::theme {
namespace {

struct Named {
  std::string_view name;
  std::uint32_t rgb;
};

// CSS Color Module Level 4 named colours, sorted by name.
constexpr std::array<Named, 148> kNamed{{
    {"aliceblue", 0xf0f8ff}, {"antiquewhite", 0xfaebd7}, {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4}, {"azure", 0xf0ffff}, {"beige", 0xf5f5dc},
    {"bisque", 0xffe4c4}, {"black", 0x000000}, {"blanchedalmond", 0xffebcd},
    {"blue", 0x0000ff}, {"blueviolet", 0x8a2be2}, {"brown", 0xa52a2a},
    {"burlywood", 0xdeb887}, {"cadetblue", 0x5f9ea0}, {"chartreuse", 0x7fff00},
    {"chocolate", 0xd2691e}, {"coral", 0xff7f50}, {"cornflowerblue", 0x6495ed},
    {"cornsilk", 0xfff8dc}, {"crimson", 0xdc143c}, {"cyan", 0x00ffff},
    {"darkblue", 0x00008b}, {"darkcyan", 0x008b8b}, {"darkgoldenrod", 0xb8860b},
    {"darkgray", 0xa9a9a9}, {"darkgreen", 0x006400}, {"darkgrey", 0xa9a9a9},
    {"darkkhaki", 0xbdb76b}, {"darkmagenta", 0x8b008b}, {"darkolivegreen", 0x556b2f},
    {"darkorange", 0xff8c00}, {"darkorchid", 0x9932cc}, {"darkred", 0x8b0000},
    {"darksalmon", 0xe9967a}, {"darkseagreen", 0x8fbc8f}, {"darkslateblue", 0x483d8b},
    {"darkslategray", 0x2f4f4f}, {"darkslategrey", 0x2f4f4f}, {"darkturquoise", 0x00ced1},
    {"darkviolet", 0x9400d3}, {"deeppink", 0xff1493}, {"deepskyblue", 0x00bfff},
    {"dimgray", 0x696969}, {"dimgrey", 0x696969}, {"dodgerblue", 0x1e90ff},
    {"firebrick", 0xb22222}, {"floralwhite", 0xfffaf0}, {"forestgreen", 0x228b22},
    {"fuchsia", 0xff00ff}, {"gainsboro", 0xdcdcdc}, {"ghostwhite", 0xf8f8ff},
    {"gold", 0xffd700}, {"goldenrod", 0xdaa520}, {"gray", 0x808080},
    {"green", 0x008000}, {"greenyellow", 0xadff2f}, {"grey", 0x808080},
    {"honeydew", 0xf0fff0}, {"hotpink", 0xff69b4}, {"indianred", 0xcd5c5c},
    {"indigo", 0x4b0082}, {"ivory", 0xfffff0}, {"khaki", 0xf0e68c},
    {"lavender", 0xe6e6fa}, {"lavenderblush", 0xfff0f5}, {"lawngreen", 0x7cfc00},
    {"lemonchiffon", 0xfffacd}, {"lightblue", 0xadd8e6}, {"lightcoral", 0xf08080},
    {"lightcyan", 0xe0ffff}, {"lightgoldenrodyellow", 0xfafad2}, {"lightgray", 0xd3d3d3},
    {"lightgreen", 0x90ee90}, {"lightgrey", 0xd3d3d3}, {"lightpink", 0xffb6c1},
    {"lightsalmon", 0xffa07a}, {"lightseagreen", 0x20b2aa}, {"lightskyblue", 0x87cefa},
    {"lightslategray", 0x778899}, {"lightslategrey", 0x778899}, {"lightsteelblue", 0xb0c4de},
    {"lightyellow", 0xffffe0}, {"lime", 0x00ff00}, {"limegreen", 0x32cd32},
    {"linen", 0xfaf0e6}, {"magenta", 0xff00ff}, {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa}, {"mediumblue", 0x0000cd}, {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db}, {"mediumseagreen", 0x3cb371}, {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a}, {"mediumturquoise", 0x48d1cc}, {"mediumvioletred", 0xc71585},
    {"midnightblue", 0x191970}, {"mintcream", 0xf5fffa}, {"mistyrose", 0xffe4e1},
    {"moccasin", 0xffe4b5}, {"navajowhite", 0xffdead}, {"navy", 0x000080},
    {"oldlace", 0xfdf5e6}, {"olive", 0x808000}, {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500}, {"orangered", 0xff4500}, {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa}, {"palegreen", 0x98fb98}, {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093}, {"papayawhip", 0xffefd5}, {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f}, {"pink", 0xffc0cb}, {"plum", 0xdda0dd},
    {"powderblue", 0xb0e0e6}, {"purple", 0x800080}, {"rebeccapurple", 0x663399},
    {"red", 0xff0000}, {"rosybrown", 0xbc8f8f}, {"royalblue", 0x4169e1},
    {"saddlebrown", 0x8b4513}, {"salmon", 0xfa8072}, {"sandybrown", 0xf4a460},
    {"seagreen", 0x2e8b57}, {"seashell", 0xfff5ee}, {"sienna", 0xa0522d},
    {"silver", 0xc0c0c0}, {"skyblue", 0x87ceeb}, {"slateblue", 0x6a5acd},
    {"slategray", 0x708090}, {"slategrey", 0x708090}, {"snow", 0xfffafa},
    {"springgreen", 0x00ff7f}, {"steelblue", 0x4682b4}, {"tan", 0xd2b48c},
    {"teal", 0x008080}, {"thistle", 0xd8bfd8}, {"tomato", 0xff6347},
    {"turquoise", 0x40e0d0}, {"violet", 0xee82ee}, {"wheat", 0xf5deb3},
    {"white", 0xffffff}, {"whitesmoke", 0xf5f5f5}, {"yellow", 0xffff00},
    {"yellowgreen", 0x9acd32},
}};

std::string lower_trimmed(std::string_view text) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return ascii_lower(text);
}

// Channels as 0..255 floats (alpha 0..1) before the final rounding.
struct Raw {
  float r, g, b, a;
};

Color finish(const Raw& raw) {
  auto byte = [](float v) { return std::clamp(std::round(v), 0.0F, 255.0F) / 255.0F; };
  const float alpha = std::round(std::clamp(raw.a, 0.0F, 1.0F) * 100.0F) / 100.0F;
  return Color{byte(raw.r), byte(raw.g), byte(raw.b), alpha};
}

std::optional<Raw> parse_hex(std::string_view digits) {
  std::vector<int> v;
  for (char c : digits) {
    const int h = hex_value(c);
    if (h < 0) return std::nullopt;
    v.push_back(h);
  }
  switch (v.size()) {
    case 3:
    case 4: {
      const float a = v.size() == 4 ? static_cast<float>(v[3] * 17) / 255.0F : 1.0F;
      return Raw{static_cast<float>(v[0] * 17), static_cast<float>(v[1] * 17),
                 static_cast<float>(v[2] * 17), a};
    }
    case 6:
    case 8: {
      const float a = v.size() == 8 ? static_cast<float>(v[6] * 16 + v[7]) / 255.0F : 1.0F;
      return Raw{static_cast<float>(v[0] * 16 + v[1]), static_cast<float>(v[2] * 16 + v[3]),
                 static_cast<float>(v[4] * 16 + v[5]), a};
    }
    default:
      return std::nullopt;
  }
}

struct Arg {
  float number = 0.0F;
  enum class Unit { None, Percent, Deg, Rad, Grad, Turn } unit = Unit::None;
};

std::optional<Arg> parse_arg(std::string_view token) {
  Arg arg;
  std::string_view number = token;
  static constexpr std::pair<std::string_view, Arg::Unit> kUnits[] = {
      {"%", Arg::Unit::Percent}, {"deg", Arg::Unit::Deg}, {"grad", Arg::Unit::Grad},
      {"rad", Arg::Unit::Rad},   {"turn", Arg::Unit::Turn}};
  for (const auto& [suffix, unit] : kUnits) {
    if (number.ends_with(suffix)) {
      number.remove_suffix(suffix.size());
      arg.unit = unit;
      break;
    }
  }
  if (number.starts_with('+')) number.remove_prefix(1);
  if (number.empty()) return std::nullopt;
  const char* end = number.data() + number.size();
  auto [ptr, ec] = std::from_chars(number.data(), end, arg.number);
  if (ec != std::errc{} || ptr != end || !std::isfinite(arg.number)) return std::nullopt;
  return arg;
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t' && text[j] != '\n') ++j;
    if (j > i) words.push_back(text.substr(i, j - i));
    i = j;
  }
  return words;
}

// "a, b, c[, d]" or "a b c[ / d]": three or four arguments.
std::optional<std::vector<Arg>> parse_args(std::string_view body) {
  std::vector<std::string_view> tokens;
  if (body.find(',') != std::string_view::npos) {
    if (body.find('/') != std::string_view::npos) return std::nullopt;
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = body.find(',', start);
      const auto words = split_words(body.substr(start, comma == std::string_view::npos ? body.npos : comma - start));
      if (words.size() != 1) return std::nullopt;
      tokens.push_back(words[0]);
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  } else {
    const std::size_t slash = body.find('/');
    tokens = split_words(body.substr(0, slash));
    if (tokens.size() != 3) return std::nullopt;
    if (slash != std::string_view::npos) {
      const auto alpha = split_words(body.substr(slash + 1));
      if (alpha.size() != 1) return std::nullopt;
      tokens.push_back(alpha[0]);
    }
  }
  if (tokens.size() < 3 || tokens.size() > 4) return std::nullopt;
  std::vector<Arg> args;
  for (std::string_view t : tokens) {
    auto arg = parse_arg(t);
    if (!arg) return std::nullopt;
    args.push_back(*arg);
  }
  return args;
}

float alpha_of(const Arg& a) {
  return a.unit == Arg::Unit::Percent ? a.number / 100.0F : a.number;
}

std::optional<Raw> parse_rgb(std::string_view body) {
  auto args = parse_args(body);
  if (!args) return std::nullopt;
  float ch[3];
  const bool percent = (*args)[0].unit == Arg::Unit::Percent;
  for (int i = 0; i < 3; ++i) {
    const Arg& a = (*args)[i];
    if (a.unit != Arg::Unit::None && a.unit != Arg::Unit::Percent) return std::nullopt;
    if ((a.unit == Arg::Unit::Percent) != percent) return std::nullopt;
    ch[i] = percent ? a.number * 255.0F / 100.0F : a.number;
  }
  float alpha = 1.0F;
  if (args->size() == 4) {
    const Arg& a = (*args)[3];
    if (a.unit != Arg::Unit::None && a.unit != Arg::Unit::Percent) return std::nullopt;
    alpha = alpha_of(a);
  }
  return Raw{ch[0], ch[1], ch[2], alpha};
}

std::optional<Raw> parse_hsl(std::string_view body) {
  auto args = parse_args(body);
  if (!args) return std::nullopt;
  const Arg& hue = (*args)[0];
  float h = hue.number;
  switch (hue.unit) {
    case Arg::Unit::None:
    case Arg::Unit::Deg: break;
    case Arg::Unit::Rad: h = h * 180.0F / 3.14159265358979F; break;
    case Arg::Unit::Grad: h = h * 0.9F; break;
    case Arg::Unit::Turn: h = h * 360.0F; break;
    case Arg::Unit::Percent: return std::nullopt;
  }
  const Arg& sat = (*args)[1];
  const Arg& light = (*args)[2];
  if (sat.unit != Arg::Unit::Percent || light.unit != Arg::Unit::Percent) return std::nullopt;
  const float s = std::clamp(sat.number / 100.0F, 0.0F, 1.0F);
  const float l = std::clamp(light.number / 100.0F, 0.0F, 1.0F);
  h = std::fmod(h, 360.0F);
  if (h < 0.0F) h += 360.0F;
  auto f = [&](float n) {
    const float k = std::fmod(n + h / 30.0F, 12.0F);
    const float a = s * std::min(l, 1.0F - l);
    return l - a * std::max(-1.0F, std::min({k - 3.0F, 9.0F - k, 1.0F}));
  };
  float alpha = 1.0F;
  if (args->size() == 4) {
    const Arg& a = (*args)[3];
    if (a.unit != Arg::Unit::None && a.unit != Arg::Unit::Percent) return std::nullopt;
    alpha = alpha_of(a);
  }
  return Raw{f(0) * 255.0F, f(8) * 255.0F, f(4) * 255.0F, alpha};
}

}  // namespace

std::optional<Color> parse_css_color(std::string_view text) {
  const std::string s = lower_trimmed(text);
  if (s.empty()) return std::nullopt;
  if (s == "transparent") return Color{0.0F, 0.0F, 0.0F, 0.0F};
  if (s.front() == '#') {
    auto raw = parse_hex(std::string_view(s).substr(1));
    return raw ? std::optional(finish(*raw)) : std::nullopt;
  }
  const auto open = s.find('(');
  if (open != std::string::npos) {
    if (s.back() != ')') return std::nullopt;
    const std::string_view fn = std::string_view(s).substr(0, open);
    const std::string_view body = std::string_view(s).substr(open + 1, s.size() - open - 2);
    std::optional<Raw> raw;
    if (fn == "rgb" || fn == "rgba") raw = parse_rgb(body);
    else if (fn == "hsl" || fn == "hsla") raw = parse_hsl(body);
    return raw ? std::optional(finish(*raw)) : std::nullopt;
  }
  const auto it = std::lower_bound(kNamed.begin(), kNamed.end(), s,
                                   [](const Named& n, const std::string& key) { return n.name < key; });
  if (it != kNamed.end() && it->name == s) return Color::from_rgb24(it->rgb);
  return std::nullopt;
}

}  // namespace korvel::theme
