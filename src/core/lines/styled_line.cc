#include "core/lines/styled_line.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "core/lines/block_pool.h"
#include "core/lines/highlight_runs.h"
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

void stable_sort_by_start(std::pmr::vector<VtSpan>& spans) {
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
  out.text.append(text, e, std::pmr::string::npos);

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

std::pmr::vector<LinkSpan> StyledLine::remap_links(std::span<const LinkSpan> links,
                                                   std::size_t start, std::size_t end,
                                                   std::size_t inserted_len) {
  const Signed shift =
      static_cast<Signed>(start) + static_cast<Signed>(inserted_len) - static_cast<Signed>(end);
  std::pmr::vector<LinkSpan> out;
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
  highlight_runs(spans, b, e, style, out.spans);
  return out;
}

namespace {

constexpr std::size_t align_up(std::size_t n, std::size_t alignment) {
  return (n + alignment - 1) / alignment * alignment;
}

// The one resource behind the containers of every line block. While
// `share` builds a line, the block's payload bytes are handed out in order
// from this thread's cursor; the block is sized for exactly what the
// containers ask for. Giving bytes back to the block is a no-op: they go
// with the block. A request that does not fit (a standard library whose
// containers allocate differently) goes to the default resource and is
// remembered, so that only those pointers are freed again; nothing is ever
// written past a block. Keeping the state out of the block saves every
// line the room a resource of its own would take.
class BlockResource final : public std::pmr::memory_resource {
 public:
  // Set up by `share`: the payload's size, then its bytes once the block
  // is allocated.
  struct Cursor {
    std::size_t payload = 0;
    std::uintptr_t next = 0;
    std::uintptr_t end = 0;
  };

  static BlockResource& instance() {
    // Never destroyed: lines may still be freed during static destruction.
    static BlockResource* const resource = new BlockResource;
    return *resource;
  }

  // Where this thread's next block bytes come from; empty outside `share`.
  static Cursor& cursor() {
    thread_local Cursor cursor;
    return cursor;
  }

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    Cursor& c = cursor();
    const std::uintptr_t at = align_up(c.next, alignment);
    if (bytes != 0 && c.next != 0 && at <= c.end && bytes <= c.end - at) {
      c.next = at + bytes;
      return reinterpret_cast<void*>(at);
    }
    std::pmr::memory_resource* upstream = std::pmr::get_default_resource();
    const std::lock_guard lock(mutex_);
    outside_.reserve(outside_.size() + 1);  // so that recording cannot fail below
    void* p = upstream->allocate(bytes, alignment);
    outside_.emplace(p, upstream);
    outside_count_.store(outside_.size(), std::memory_order_release);
    return p;
  }

  void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
    // A line reaches another thread only through a queue, which orders the
    // count's update before this read.
    if (outside_count_.load(std::memory_order_acquire) == 0) return;
    std::pmr::memory_resource* upstream = nullptr;
    {
      const std::lock_guard lock(mutex_);
      const auto it = outside_.find(p);
      if (it == outside_.end()) return;  // in a block
      upstream = it->second;
      outside_.erase(it);
      outside_count_.store(outside_.size(), std::memory_order_release);
    }
    upstream->deallocate(p, bytes, alignment);
  }

  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  std::mutex mutex_;
  std::unordered_map<void*, std::pmr::memory_resource*> outside_;
  std::atomic<std::size_t> outside_count_{0};
};

// The payload starts at this alignment; the text needs none.
constexpr std::size_t kPayloadAlignment = std::max(alignof(VtSpan), alignof(LinkSpan));

// The bytes the line's containers will ask for, in the order they ask
// (text, runs, links: the order of the members).
std::size_t payload_bytes(const LineParts& parts) {
  static const std::size_t inline_text = std::pmr::string().capacity();
  std::size_t bytes = 0;
  if (parts.text.size() > inline_text) bytes += parts.text.size() + 1;  // + the terminating NUL
  bytes = align_up(bytes, alignof(VtSpan)) + parts.spans.size() * sizeof(VtSpan);
  bytes = align_up(bytes, alignof(LinkSpan)) + parts.links.size() * sizeof(LinkSpan);
  return bytes;
}

// Allocates the shared pointer's block with room behind it for the payload
// (its size set by `share` in this thread's cursor, so that the allocator
// is stateless and takes no room in the block), and builds the line there
// from the parts it is given.
template <class T>
class BlockAllocator {
 public:
  using value_type = T;

  BlockAllocator() noexcept = default;
  template <class U>
  BlockAllocator(const BlockAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    BlockResource::Cursor& c = BlockResource::cursor();
    const std::size_t at = payload_offset(n);
    char* base = static_cast<char*>(allocate_block(at + c.payload));
    c.next = reinterpret_cast<std::uintptr_t>(base + at);
    c.end = c.next + c.payload;
    return reinterpret_cast<T*>(base);
  }

  void deallocate(T* p, std::size_t) noexcept { free_block(p); }

  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (std::is_same_v<std::remove_cv_t<U>, StyledLine>) {
      build(const_cast<StyledLine*>(p), std::forward<Args>(args)...);
    } else {
      ::new (const_cast<void*>(static_cast<const volatile void*>(p))) U(std::forward<Args>(args)...);
    }
  }

  friend bool operator==(const BlockAllocator&, const BlockAllocator&) { return true; }

 private:
  static void build(StyledLine* p, LineParts& parts) {
    std::pmr::memory_resource* r = &BlockResource::instance();
    ::new (p) StyledLine{std::pmr::string(parts.text, r),
                         std::pmr::vector<VtSpan>(parts.spans.begin(), parts.spans.end(), r),
                         std::pmr::vector<LinkSpan>(parts.links.begin(), parts.links.end(), r),
                         std::move(parts.raw)};
  }

  static constexpr std::size_t payload_offset(std::size_t n) {
    return align_up(n * sizeof(T), kPayloadAlignment);
  }
};

}  // namespace

SharedStyledLine share(LineParts parts) {
  BlockResource::cursor() = {payload_bytes(parts), 0, 0};
  // Whatever happens, the cursor is empty again afterwards, so no later
  // request can take bytes from this block.
  struct ClearCursor {
    ~ClearCursor() { BlockResource::cursor() = {}; }
  } clear_cursor;
  return std::allocate_shared<const StyledLine>(BlockAllocator<StyledLine>(), parts);
}

SharedStyledLine share_role_str(std::string_view text, StyleColor role) {
  // Printable ASCII needs no repair and holds no control to drop.
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; })) {
    return share(StyledLine::from_role_str(text, role));
  }
  const VtSpan span{Style{role, StyleColor::default_background()}, 0, text.size()};
  return share(LineParts{text, std::span<const VtSpan>(&span, 1), {}, std::nullopt});
}

SharedStyledLine share(const StyledLine& line) {
  return share(LineParts{line.text, line.spans, line.links, line.raw});
}

void prefetch(const SharedStyledLine& line) noexcept {
  if (!line) return;
  // A shared line is one block: the reference counts just before the line,
  // then the line, then its text and runs (see `share`). A line's first
  // cache lines hold all of it for the lengths game lines have; the prefetch
  // never faults, whatever lies beyond.
  constexpr std::ptrdiff_t kLine = 64;
  constexpr std::ptrdiff_t kSpan = 6 * kLine;
  const char* start = reinterpret_cast<const char*>(line.get()) - 2 * sizeof(void*);
  // The counts are written (every holder takes a reference): fetched to be
  // written, the rest to be read.
  __builtin_prefetch(start, 1, 3);
  for (std::ptrdiff_t at = kLine; at < kSpan; at += kLine) __builtin_prefetch(start + at, 0, 3);
}

SharedStyledLine share(StyledLine&& line) {
  return share(LineParts{line.text, line.spans, line.links, std::move(line.raw)});
}

}  // namespace korvel::lines
