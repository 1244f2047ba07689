#pragma once

#include <string>
#include <vector>

#include "core/lines/styled_line.h"
#include "ui/terminal/terminal_buffer.h"

namespace korvel::ui::testing {

// A line with one default-style run.
inline lines::SharedStyledLine plain(std::string text) {
  lines::StyledLine l;
  l.spans.push_back({lines::kDefaultStyle, 0, text.size()});
  l.text = std::move(text);
  return lines::share(std::move(l));
}

// A line with one run in `style` and a link over [start, end).
inline lines::SharedStyledLine linked(std::string text, std::size_t start, std::size_t end,
                                      lines::LinkAction action, lines::Style style = lines::kDefaultStyle) {
  lines::StyledLine l;
  l.spans.push_back({style, 0, text.size()});
  l.links.push_back({std::move(action), start, end});
  l.text = std::move(text);
  return lines::share(std::move(l));
}

inline std::vector<std::string> texts(const TerminalBuffer& buffer) {
  std::vector<std::string> out;
  for (const auto& l : buffer.lines()) out.emplace_back(l.line.text());
  return out;
}

}  // namespace korvel::ui::testing
