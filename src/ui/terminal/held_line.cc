/*
 * Packs a styled line into one arena block and unpacks it again. hold() works out every offset,
 * allocates once and then fills the block front to back. The offsets are not stored: layout()
 * derives them anew from the sizes and flags, so its roundings and those in hold() must change
 * together. reset() ends the links' lifetimes and returns the block.
 */
#include "ui/terminal/held_line.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace korvel::ui {
namespace {

constexpr std::size_t kMaxWord = std::numeric_limits<std::uint32_t>::max();

std::byte* put_word(std::byte* at, std::size_t value) {
  // Offsets past the text (which well-formed lines do not have) are read
  // back clamped; the text itself is below 4 GiB.
  const auto w = static_cast<std::uint32_t>(std::min(value, kMaxWord));
  std::memcpy(at, &w, sizeof w);
  return at + sizeof w;
}

// Every run starts where the one before it ended, the first at 0: the
// starts need not be stored. The escape processor makes its runs so.
bool runs_follow_on(std::span<const lines::VtSpan> runs) {
  std::size_t end = 0;
  for (const lines::VtSpan& run : runs) {
    if (run.start != end) return false;
    end = run.end;
  }
  return true;
}

}  // namespace

HeldLine HeldLine::hold(LineArena& arena, const lines::StyledLine& line) {
  const std::size_t text_size = line.text.size();
  const std::size_t raw_size = line.raw ? line.raw->size() : 0;
  // Sizes and counts go into 32-bit words. This is checked before anything is allocated, so a
  // throw leaves the arena as it was.
  if (text_size >= kMaxWord || raw_size >= kMaxWord || line.spans.size() >= kMaxWord ||
      line.links.size() >= kMaxWord) {
    throw std::length_error("A line of 4 GiB or more cannot be held");
  }
  // Runs 0-5 and 5-9 are stored by their ends alone; a gap, as in 0-5 and 6-9, makes every run of
  // the line carry its start.
  const bool starts = !runs_follow_on(line.spans);
  std::uint8_t flags = starts ? kRunStarts : 0;
  if (line.spans.size() >= kManyRuns) flags |= kRunCount;
  if (!line.links.empty()) flags |= kLinks;
  if (line.raw) flags |= kRaw;

  // Ten bytes of text with five of raw give text_at 12 (the header and one extra word), the raw
  // text at 22 and runs_at 28, which is 27 rounded up to 4.
  const std::size_t text_at = sizeof(Header) + 4 * extra_words(flags);
  const std::size_t runs_at = (text_at + text_size + raw_size + 3) & ~std::size_t{3};
  const std::size_t runs_end = runs_at + line.spans.size() * HeldRuns::stride(starts);
  const std::size_t links_at = (runs_end + 7) & ~std::size_t{7};
  const std::size_t bytes = line.links.empty() ? runs_end : links_at + line.links.size() * sizeof(HeldLink);

  // links_at is rounded relative to the block's start, so the link records are aligned only if the
  // block itself starts on their alignment.
  const ArenaBlock block = arena.allocate(bytes, line.links.empty() ? alignof(Header) : alignof(HeldLink));
  auto* header = ::new (block.at) Header{static_cast<std::uint32_t>(text_size), block.chunk_offset,
                                         static_cast<std::uint8_t>(std::min<std::size_t>(line.spans.size(), kManyRuns)),
                                         flags};
  std::byte* at = block.at + sizeof(Header);
  // layout() finds these words by position alone, so they must be written in the order it reads
  // them.
  if ((flags & kRunCount) != 0) at = put_word(at, line.spans.size());
  if ((flags & kLinks) != 0) at = put_word(at, line.links.size());
  if ((flags & kRaw) != 0) at = put_word(at, raw_size);
  std::memcpy(at, line.text.data(), text_size);
  if (line.raw) std::memcpy(at + text_size, line.raw->data(), raw_size);

  at = block.at + runs_at;
  for (const lines::VtSpan& run : line.spans) {
    std::memcpy(at, &run.style, sizeof run.style);
    at += sizeof run.style;
    if (starts) at = put_word(at, run.start);
    at = put_word(at, run.end);
  }
  if (!line.links.empty()) {
    auto* link = reinterpret_cast<HeldLink*>(block.at + links_at);
    for (const lines::LinkSpan& l : line.links) {
      ::new (link++) HeldLink{static_cast<std::uint32_t>(std::min(l.start, kMaxWord)),
                              static_cast<std::uint32_t>(std::min(l.end, kMaxWord)), l.action};
    }
  }
  return HeldLine(header);
}

void HeldLine::reset() noexcept {
  if (header_ == nullptr) return;
  // The links were built in place and release() deals only in bytes, so their destructors have to
  // run here, while the block can still be read.
  if (has_links()) {
    const HeldLineView v = view();
    for (const HeldLink& link : v.links) link.~HeldLink();
  }
  LineArena::release(ArenaBlock{reinterpret_cast<std::byte*>(header_), header_->chunk_offset});
  header_ = nullptr;
}

std::size_t HeldLineView::boundary_at_or_before(std::size_t offset) const {
  // Bytes of the form 10xxxxxx continue a UTF-8 character. In "aéb" offset 2 lies inside the é and
  // moves down to 1, while offset 9 is clamped to the end, 4.
  offset = std::min(offset, text.size());
  while (offset > 0 && offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) --offset;
  return offset;
}

lines::StyledLine HeldLineView::to_styled() const {
  lines::StyledLine line;
  line.text.assign(text);
  line.spans.reserve(spans.size());
  for (const lines::VtSpan run : spans) line.spans.push_back(run);
  line.links.reserve(links.size());
  for (const HeldLink& link : links) line.links.push_back(lines::LinkSpan{link.action, link.start, link.end});
  if (raw) line.raw.emplace(*raw);
  return line;
}

}  // namespace korvel::ui
