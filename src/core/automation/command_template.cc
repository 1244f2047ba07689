/*
 * Expands templates by copying literal text and replacing each `$` reference with capture text.
 * One overload wraps owned captures in views and hands them to the other, which does the scanning.
 * The scan index moves only over the template, while captures go straight to the output, so a `$`
 * inside a capture stays literal.
 */
#include "core/automation/command_template.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

namespace korvel::automation {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_char(char c) { return is_ascii_alpha(c) || is_ascii_digit(c) || c == '_'; }

void append_capture_text(std::string& out, std::string_view text) {
  for (const char c : text) {
    if (c != '\n' && c != '\r') out += c;
  }
}

void append_by_number(std::string& out, std::span<const CaptureView> captures, std::uint64_t number) {
  if (number < captures.size()) append_capture_text(out, captures[number].text);
}

// The `named` test matters for "${}": its empty name would otherwise equal the empty name of an
// unnamed group. The first capture with the name wins, even if its text is empty.
void append_by_name(std::string& out, std::span<const CaptureView> captures, std::string_view name) {
  for (const CaptureView& capture : captures) {
    if (capture.named && capture.name == name) {
      append_capture_text(out, capture.text);
      return;
    }
  }
}

}  // namespace

std::string expand_template(std::string_view tmpl,
                            std::span<const session::MatchCapture> captures) {
  // These views borrow from `captures`, which must outlive the expansion.
  std::vector<CaptureView> views;
  views.reserve(captures.size());
  for (const session::MatchCapture& capture : captures) {
    views.push_back(CaptureView{capture.text.view(), capture.name ? std::string_view(*capture.name) : "",
                                capture.name.has_value()});
  }
  std::string out;
  expand_template_into(out, tmpl, views);
  return out;
}

void expand_template_into(std::string& out, std::string_view tmpl, std::span<const CaptureView> captures) {
  // Clearing comes first, so neither `tmpl` nor a capture may view into `out`.
  out.clear();
  out.reserve(tmpl.size());
  std::size_t i = 0;
  while (i < tmpl.size()) {
    const char c = tmpl[i];
    if (c != '$') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= tmpl.size()) {
      out += '$';
      ++i;
      continue;
    }
    const char next = tmpl[i + 1];
    if (next == '$') {
      out += '$';
      i += 2;
    } else if (is_ascii_digit(next)) {
      // Takes a single digit: "$12" gives capture 1 followed by a literal "2".
      append_by_number(out, captures, static_cast<std::uint64_t>(next - '0'));
      i += 2;
    } else if (next == '{') {
      const std::size_t close = tmpl.find('}', i + 2);
      if (close == std::string_view::npos) {
        // Not a reference: the "$" stays and scanning goes on at the "{".
        out += '$';
        ++i;
        continue;
      }
      const std::string_view inner = tmpl.substr(i + 2, close - i - 2);
      // Digits alone mean a number, so "${007}" is capture 7, while "${1a}" is looked up as a
      // name.
      if (!inner.empty() && std::ranges::all_of(inner, is_ascii_digit)) {
        std::uint64_t number = 0;
        const auto [end, ec] = std::from_chars(inner.data(), inner.data() + inner.size(), number);
        // On overflow `number` stays 0; without this check a huge index would insert the whole
        // match.
        if (ec == std::errc{} && end == inner.data() + inner.size()) {
          append_by_number(out, captures, number);
        }
      } else {
        append_by_name(out, captures, inner);
      }
      i = close + 1;
    } else if (is_ascii_alpha(next) || next == '_') {
      std::size_t end = i + 1;
      while (end < tmpl.size() && is_name_char(tmpl[end])) ++end;
      // For "$hp%" at 0, `end` stops at 3, the name is "hp", and "%" is copied next.
      append_by_name(out, captures, tmpl.substr(i + 1, end - i - 1));
      i = end;
    } else {
      out += '$';
      ++i;
    }
  }
}

}  // namespace korvel::automation
