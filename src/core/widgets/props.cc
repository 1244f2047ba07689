#include "core/widgets/props.h"

#include <charconv>
#include <cmath>

#include "base/json/json_strict.h"

namespace korvel::widgets {
namespace {

// A whole decimal floating-point text as Rust's f32 parser reads it: an
// optional sign, digits with an optional fraction and exponent, or the
// words for infinity and not-a-number; nothing around it.
std::optional<float> parse_float_text(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  auto lower_is = [&](std::string_view word) {
    if (body.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      char c = body[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != word[i]) return false;
    }
    return true;
  };
  if (lower_is("inf") || lower_is("infinity")) return negative ? -INFINITY : INFINITY;
  if (lower_is("nan")) return NAN;
  if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
  double value = 0.0;
  const auto* end = body.data() + body.size();
  const auto [ptr, ec] = std::from_chars(body.data(), end, value, std::chars_format::general);
  if (ptr != end) return std::nullopt;
  if (ec == std::errc::result_out_of_range) value = std::isinf(value) ? value : 0.0;
  else if (ec != std::errc()) return std::nullopt;
  return static_cast<float>(negative ? -value : value);
}

}  // namespace

std::string BoundProp::display_text() const {
  std::shared_ptr<const store::Node> current = cell ? cell->load() : nullptr;
  const store::Node* chosen = current.get();
  if (chosen == nullptr || chosen->is_null()) chosen = fallback ? &*fallback : nullptr;
  std::string text;
  if (chosen != nullptr) {
    switch (chosen->tag()) {
      case store::Node::Tag::Null: break;
      case store::Node::Tag::String: text = std::string(chosen->as_string()); break;
      default: text = chosen->to_json(); break;
    }
  }
  if (!format) return text;
  std::string out = *format;
  if (const auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, text);
  return out;
}

std::optional<Length> length_from_value(const store::Node& node) {
  if (auto n = node.as_number()) return Length::fixed(static_cast<float>(*n));
  if (!node.is_string()) return std::nullopt;
  const std::string_view text = node.as_string();
  if (text == "fill") return Length::fill();
  if (text == "shrink") return Length::shrink();
  if (auto v = parse_float_text(text)) return Length::fixed(*v);
  return std::nullopt;
}

std::optional<float> f32_from_value(const store::Node& node) {
  if (auto n = node.as_number()) return static_cast<float>(*n);
  return std::nullopt;
}

std::optional<Color> color_from_value(const store::Node& node) {
  if (!node.is_string()) return std::nullopt;
  return map::color::parse_css_color(node.as_string());
}

}  // namespace korvel::widgets
