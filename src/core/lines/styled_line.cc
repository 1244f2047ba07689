#include "core/lines/styled_line.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "core/lines/utf8.h"

namespace korvel::lines {
namespace {

using Signed = std::int64_t;

std::size_t raise_to_zero(Signed v) { return v < 0 ? 0 : static_cast<std::size_t>(v); }

bool texts_equal(const SharedText& a, const SharedText& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return *a == *b;
}

// Control characters that a role line must not carry: everything below
// U+0020 but TAB, DEL and the C1 range.
bool is_role_control(char32_t c) {
  return (c < 0x20 && c != U'\t') || (c >= 0x7F && c <= 0x9F);
}

void stable_sort_by_start(std::vector<VtSpan>& spans) {
  std::stable_sort(spans.begin(), spans.end(),
                   [](const VtSpan& a, const VtSpan& b) { return a.start < b.start; });
}

}  // namespace

bool operator==(const LinkAction& a, const LinkAction& b) {
  if (a.value.index() != b.value.index()) return false;
  return std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        const auto& y = std::get<T>(b.value);
        if constexpr (std::is_same_v<T, LinkAction::Send> ||
                      std::is_same_v<T, LinkAction::ServerSend>) {
          return texts_equal(x.command, y.command);
        } else if constexpr (std::is_same_v<T, LinkAction::ServerUrl>) {
          return texts_equal(x.url, y.url);
        } else {
          return x.session == y.session && x.callback == y.callback &&
                 texts_equal(x.isolate_token, y.isolate_token);
        }
      },
      a.value);
}

StyledLine StyledLine::from_role_str(std::string_view text, StyleColor role) {
  StyledLine line;
  line.text.reserve(text.size());
  // Decoding also replaces malformed input, so a role line is always valid
  // UTF-8 whatever a caller hands in.
  Utf8Decoder decoder;
  auto put = [&](char32_t c) {
    if (!is_role_control(c)) append_utf8(line.text, c);
  };
  for (unsigned char byte : text) decoder.feed(byte, put);
  decoder.finish(put);
  line.spans.push_back(VtSpan{Style{role, StyleColor::default_background()}, 0, line.text.size()});
  return line;
}

StyledLine StyledLine::append(const StyledLine& other) const {
  StyledLine out;
  const std::size_t shift = text.size();
  out.text.reserve(text.size() + other.text.size());
  out.text.append(text);
  out.text.append(other.text);
  out.spans.reserve(spans.size() + other.spans.size());
  out.spans = spans;
  for (VtSpan span : other.spans) {
    span.start += shift;
    span.end += shift;
    out.spans.push_back(span);
  }
  out.links.reserve(links.size() + other.links.size());
  out.links = links;
  for (LinkSpan link : other.links) {
    link.start += shift;
    link.end += shift;
    out.links.push_back(std::move(link));
  }
  if (raw && other.raw) {
    out.raw = *raw + *other.raw;
  } else if (raw) {
    out.raw = raw;
  } else if (other.raw) {
    out.raw = other.raw;
  }
  return out;
}

std::size_t StyledLine::boundary_at_or_before(std::size_t offset) const {
  offset = std::min(offset, text.size());
  while (offset > 0 && offset < text.size() &&
         (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) {
    --offset;
  }
  return offset;
}

StyledLine StyledLine::insert(std::string_view inserted, std::size_t start, std::size_t end,
                              const Style& style) const {
  const std::size_t b = boundary_at_or_before(start);
  const std::size_t e = boundary_at_or_before(end);
  const std::size_t n = inserted.size();

  StyledLine out;
  // A start past the end repeats the text between them, as the text rule
  // (before start, new text, from end on) says; the runs below stay inside.
  out.text.reserve(b + n + (text.size() - e));
  out.text.append(text, 0, b);
  out.text.append(inserted);
  out.text.append(text, e, std::string::npos);

  const Signed shift = static_cast<Signed>(b) + static_cast<Signed>(n) - static_cast<Signed>(e);
  out.spans.reserve(spans.size() + 2);
  for (const VtSpan& run : spans) {
    if (run.start < b) {
      out.spans.push_back(VtSpan{run.style, run.start, std::min(run.end, b)});
    }
    if (run.end > e) {
      out.spans.push_back(
          VtSpan{run.style, raise_to_zero(static_cast<Signed>(std::max(run.start, e)) + shift),
                 raise_to_zero(static_cast<Signed>(run.end) + shift)});
    }
  }
  if (n > 0) out.spans.push_back(VtSpan{style, b, b + n});
  stable_sort_by_start(out.spans);
  out.links = remap_links(links, b, e, n);
  out.raw = raw;
  return out;
}

std::vector<LinkSpan> StyledLine::remap_links(const std::vector<LinkSpan>& links,
                                              std::size_t start, std::size_t end,
                                              std::size_t inserted_len) {
  const Signed shift =
      static_cast<Signed>(start) + static_cast<Signed>(inserted_len) - static_cast<Signed>(end);
  std::vector<LinkSpan> out;
  out.reserve(links.size() + 1);
  for (const LinkSpan& link : links) {
    if (link.start < start) {
      const std::size_t head_end = std::min(link.end, start);
      if (link.start < head_end) out.push_back(LinkSpan{link.action, link.start, head_end});
    }
    if (link.end > end) {
      const std::size_t tail_start =
          raise_to_zero(static_cast<Signed>(std::max(link.start, end)) + shift);
      const std::size_t tail_end = raise_to_zero(static_cast<Signed>(link.end) + shift);
      if (tail_start < tail_end) out.push_back(LinkSpan{link.action, tail_start, tail_end});
    }
  }
  return out;
}

StyledLine StyledLine::highlight(std::size_t start, std::size_t end, const Style& style) const {
  const std::size_t e = boundary_at_or_before(end);
  const std::size_t b = boundary_at_or_before(start);
  if (b >= e) return *this;

  StyledLine out;
  out.text = text;
  out.links = links;
  out.raw = raw;
  out.spans.reserve(spans.size() + 2);
  for (const VtSpan& run : spans) {
    if (run.end <= b || run.start >= e) {
      out.spans.push_back(run);
    } else if (run.start < b) {
      out.spans.push_back(VtSpan{run.style, run.start, b});
      if (run.end > e) out.spans.push_back(VtSpan{run.style, e, run.end});
    } else if (run.end > e) {
      out.spans.push_back(VtSpan{run.style, e, run.end});
    }
  }
  out.spans.push_back(VtSpan{style, b, e});
  stable_sort_by_start(out.spans);
  return out;
}

}  // namespace korvel::lines
