/*
 * Applies one editor action at a time to a text with a cursor and an anchor, both byte offsets.
 * The two are clamped to the text first, then ordered into a selection from lo to hi, which is
 * empty when they meet. Edits over a selection replace it and leave both offsets after the new
 * text.
 */
#include "ui/windows/automations_window/code_buffer.h"

#include <algorithm>

namespace korvel::ui::automations_window {

namespace {

constexpr std::string_view kIndent = "  ";

// The guard for 0 keeps at - 1 from wrapping round. In "ab\ncd", offset 4 finds the newline at 2
// and gives 3; offset 2, on the newline itself, gives 0.
std::size_t line_start(const std::string& text, std::size_t at) {
  const auto nl = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
  return nl == std::string::npos ? 0 : nl + 1;
}

}  // namespace

void CodeBuffer::apply(const EditorAction& a) {
  using K = EditorAction::Kind;
  cursor = std::min(cursor, text.size());
  anchor = std::min(anchor, text.size());
  auto lo = std::min(cursor, anchor);
  auto hi = std::max(cursor, anchor);
  auto replace = [&](std::size_t from, std::size_t to, std::string_view with) {
    text.replace(from, to - from, with);
    cursor = anchor = from + with.size();
  };
  switch (a.kind) {
    case K::Insert:
    case K::Paste: replace(lo, hi, a.text); break;
    case K::Enter: replace(lo, hi, "\n"); break;
    case K::Backspace:
      if (lo != hi) {
        replace(lo, hi, "");
      } else if (lo > 0) {
        // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, so a two-byte
        // character before the cursor goes whole.
        auto from = lo - 1;
        while (from > 0 && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) --from;
        replace(from, lo, "");
      }
      break;
    case K::Delete:
      if (lo != hi) {
        replace(lo, hi, "");
      } else if (lo < text.size()) {
        auto to = lo + 1;
        while (to < text.size() && (static_cast<unsigned char>(text[to]) & 0xC0) == 0x80) ++to;
        replace(lo, to, "");
      }
      break;
    case K::Indent: {
      const auto start = line_start(text, lo);
      text.insert(start, kIndent);
      // Both offsets lie at or after the start of lo's line, so both shift with the text.
      cursor += kIndent.size();
      anchor += kIndent.size();
      break;
    }
    case K::Unindent: {
      const auto start = line_start(text, lo);
      const auto n = text.compare(start, kIndent.size(), kIndent) == 0 ? kIndent.size() : 0;
      text.erase(start, n);
      // An offset inside the removed indent lands on the line start: in "  ab", 1 becomes 0 and 3
      // becomes 1.
      cursor = cursor >= start + n ? cursor - n : start;
      anchor = anchor >= start + n ? anchor - n : start;
      break;
    }
    case K::Move: cursor = anchor = std::min(a.position, text.size()); break;
    case K::Select:
      anchor = std::min(a.anchor, text.size());
      cursor = std::min(a.position, text.size());
      break;
    case K::Click:
    case K::Drag:
    case K::Scroll: break;
  }
}

}  // namespace korvel::ui::automations_window
