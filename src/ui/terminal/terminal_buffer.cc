/*
 * Holds the scrollback's lines in a deque and turns them into coloured spans when a view asks for
 * them. Updates come in through apply_update: a fragment extends the open line or starts a new
 * one, and after a close the next fragment starts a line of its own. Line numbers are not stored
 * but follow from newest_line_ and the deque's size, so code that adds or drops lines must keep
 * the two in step. lines_with_links_ must likewise be adjusted before a line goes and after one is
 * held.
 */
#include "ui/terminal/terminal_buffer.h"

#include <algorithm>

#include "ui/prefs/terminal_prefs.h"

namespace korvel::ui {

namespace {

// The most text the scratch of the joins keeps room for between two joins.
constexpr std::size_t kJoinedRoom = 16 * 1024;

}  // namespace

TerminalBuffer TerminalBuffer::new_with_max_lines(std::uint64_t max_lines) {
  TerminalBuffer buffer;
  buffer.max_lines_ = max_lines;
  buffer.prefs_version_ = prefs::current()->version;
  return buffer;
}

// A null fragment changes nothing, not even the revision. Otherwise there are three cases: after a
// close the fragment starts a line, with an open line it is joined to that line, and in an empty
// buffer that is not closed it becomes the first line.
void TerminalBuffer::extend_line(const lines::SharedStyledLine& fragment) {
  if (!fragment) return;
  ++revision_;
  if (closed_) {
    ++newest_line_;
    closed_ = false;
    while (max_lines_ != 0 && lines_.size() >= max_lines_) evict_front();
    lines_.push_back(BufferLine{HeldLine::hold(arena_, *fragment), nullptr});
    count_links(lines_.back().line, 1);
    return;
  }
  if (!lines_.empty()) {
    BufferLine& open = lines_.back();
    // The join has to be complete before replace() runs, since that gives back the block the open
    // line's view reads from.
    join_into(joined_, open.line.view(), *fragment);
    replace(open, joined_);
    // The links' actions are shared: they go with the line, not the
    // scratch. Nor does the scratch keep the room of a very long line.
    joined_.links.clear();
    if (joined_.text.capacity() > kJoinedRoom) joined_ = lines::StyledLine();
    return;
  }
  // The deque is empty here, so one more line cannot exceed a limit and nothing is evicted.
  ++newest_line_;
  lines_.push_back(BufferLine{HeldLine::hold(arena_, *fragment), nullptr});
  count_links(lines_.back().line, 1);
}

void TerminalBuffer::join_into(lines::StyledLine& out, const HeldLineView& head, const lines::StyledLine& tail) {
  const std::size_t shift = head.text.size();
  out.text.assign(head.text);
  out.text.append(tail.text);
  out.spans.clear();
  for (const lines::VtSpan run : head.spans) out.spans.push_back(run);
  // Offsets of the tail count from its own start and move by the head's byte length: after a head
  // of 3 bytes, a run 0..2 becomes 3..5. The links below move the same way.
  for (lines::VtSpan run : tail.spans) {
    run.start += shift;
    run.end += shift;
    out.spans.push_back(run);
  }
  out.links.clear();
  for (const HeldLink& link : head.links) out.links.push_back(lines::LinkSpan{link.action, link.start, link.end});
  for (lines::LinkSpan link : tail.links) {
    link.start += shift;
    link.end += shift;
    out.links.push_back(std::move(link));
  }
  // One side with raw text is enough for the result to have it; a side without any adds nothing.
  // The reset in the other branch keeps raw text of an earlier join out of the reused scratch.
  if (head.raw || tail.raw) {
    if (!out.raw) out.raw.emplace();
    out.raw->clear();
    if (head.raw) out.raw->append(*head.raw);
    if (tail.raw) out.raw->append(*tail.raw);
  } else {
    out.raw.reset();
  }
}

// `line` must not refer to the storage of `held`, which is released before the new content is
// written. The link count is lowered while the old line can still be asked about its links.
void TerminalBuffer::replace(BufferLine& held, const lines::StyledLine& line) {
  count_links(held.line, -1);
  held.spans.reset();
  held.line.reset();
  held.line = HeldLine::hold(arena_, line);
  count_links(held.line, 1);
}

void TerminalBuffer::retract_open_line() {
  if (closed_ || lines_.empty()) return;
  ++revision_;
  count_links(lines_.back().line, -1);
  lines_.pop_back();
  --newest_line_;
  closed_ = true;
}

void TerminalBuffer::clear_lines() {
  // A fresh deque hands its blocks back; clear() may keep one around.
  std::deque<BufferLine>().swap(lines_);
  ++revision_;
  lines_with_links_ = 0;
  closed_ = true;
}

void TerminalBuffer::evict_front() {
  if (lines_.empty()) return;
  // Lines leave oldest first, one for each that arrives, from places in
  // the list written long ago, and read their blocks to go: the places
  // well ahead are fetched, and the blocks of the lines a few places on,
  // while this one goes.
  constexpr std::size_t kPlacesAhead = 32;
  constexpr std::size_t kBlockAhead = 8;
  if (lines_.size() > kPlacesAhead) prefetch_cache_line(&lines_[kPlacesAhead]);
  if (lines_.size() > kBlockAhead) lines_[kBlockAhead].line.prefetch();
  ++revision_;
  // newest_line_ stays as it is; the smaller deque alone raises oldest_line() by one.
  count_links(lines_.front().line, -1);
  lines_.pop_front();
}

void TerminalBuffer::set_max_lines(std::uint64_t max_lines) {
  max_lines_ = max_lines;
  // 0 means no limit, not "hold nothing".
  while (max_lines_ != 0 && lines_.size() > max_lines_) evict_front();
}

const BufferLine* TerminalBuffer::line(std::uint64_t number) const {
  if (number > newest_line_ || number < oldest_line() || lines_.empty()) return nullptr;
  return &lines_[number - oldest_line()];
}

void TerminalBuffer::perform_line_operation(std::uint64_t number, const lines::LineOperation& operation) {
  if (line(number) == nullptr) return;
  ++revision_;
  BufferLine& held = lines_[number - oldest_line()];
  // The operation works on a styled copy, so the held block can be released while its result is
  // stored.
  replace(held, *operation.apply(held.line.view().to_styled()));
}

std::optional<lines::LinkAction> TerminalBuffer::link_at(std::uint64_t number, std::uint64_t byte) const {
  const BufferLine* held = line(number);
  if (held == nullptr) return std::nullopt;
  const HeldLineView l = held->line.view();
  for (const HeldLink& link : l.links) {
    // The end is exclusive: a link 5..9 covers bytes 5 to 8.
    if (link.start <= byte && byte < link.end) return link.action;
  }
  return std::nullopt;
}

std::string TerminalBuffer::selected_text(const PaneSelection& selection) const {
  const auto range = selection.range();
  if (!range || lines_.empty()) return {};
  const auto [start, end] = *range;
  if (end.line < oldest_line() || start.line > newest_line_) return {};
  std::string out;
  // If the selection's first line was evicted, the text begins at byte 0 of the oldest held line,
  // because no line in the loop then equals start.line.
  const std::uint64_t first = std::max(start.line, oldest_line());
  const std::uint64_t last = std::min(end.line, newest_line_);
  for (std::uint64_t n = first; n <= last; ++n) {
    const HeldLineView l = lines_[n - oldest_line()].line.view();
    const std::size_t len = l.text.size();
    // Offsets may lie past the end of the line or inside a multi-byte character, so they are cut
    // to the length and moved back to a boundary. Raising `to` to `from` keeps the subtraction
    // below from wrapping around.
    std::size_t from = n == start.line ? l.boundary_at_or_before(std::min<std::uint64_t>(start.byte, len)) : 0;
    std::size_t to = n == end.line ? l.boundary_at_or_before(std::min<std::uint64_t>(end.byte, len)) : len;
    to = std::max(to, from);
    if (n != first) out.push_back('\n');
    out.append(l.text, from, to - from);
  }
  return out;
}

void TerminalBuffer::refresh_styles() {
  const std::uint64_t version = prefs::current()->version;
  if (version == prefs_version_) return;
  for (auto& l : lines_) l.spans.reset();
  prefs_version_ = version;
  ++revision_;
}

DisplaySpan TerminalBuffer::make_span(std::string_view text, const lines::Style& style, bool is_link,
                                      const theme::TerminalPalette& palette) {
  DisplaySpan span{std::string(text), palette.resolve(style.fg), std::nullopt, is_link};
  // A background set by the style wins over the faint tint a link gets from its own text colour.
  if (style.bg.kind() != lines::StyleColor::Kind::DefaultBackground) {
    span.highlight = palette.resolve(style.bg);
  } else if (is_link) {
    span.highlight = span.color.with_alpha(0.14F);
  }
  return span;
}

// Fills the cache through a const reference. A cached list is returned without looking at the
// preferences, so refresh_styles() must run after they change for new colours to appear.
SharedDisplaySpans TerminalBuffer::line_spans(const BufferLine& held) const {
  if (held.spans) return held.spans;
  const auto prefs = prefs::current();
  const theme::TerminalPalette& palette = *prefs->palette;
  const HeldLineView l = held.line.view();
  auto spans = std::make_shared<DisplaySpans>();
  spans->reserve(l.spans.size());

  auto emit = [&](std::size_t from, std::size_t to, const lines::Style& style, bool is_link) {
    from = l.boundary_at_or_before(from);
    to = l.boundary_at_or_before(to);
    if (to > from) spans->push_back(make_span(l.text.substr(from, to - from), style, is_link, palette));
  };
  // Cuts a run at the links it crosses: run 0..20 with a link 5..9 gives 0..5 plain, 5..9 as link
  // and 9..20 plain. The early break relies on links being ordered by start; where two overlap,
  // the earlier one keeps the shared bytes.
  auto emit_run = [&](std::size_t start, std::size_t end, const lines::Style& style) {
    if (l.links.empty() || start >= end) {
      emit(start, end, style, false);
      return;
    }
    std::size_t pos = start;
    for (const HeldLink& link : l.links) {
      if (link.end <= pos) continue;
      if (link.start >= end) break;
      if (link.start > pos) emit(pos, link.start, style, false);
      const std::size_t link_end = std::min<std::size_t>(link.end, end);
      emit(std::max<std::size_t>(link.start, pos), link_end, style, true);
      pos = link_end;
    }
    if (pos < end) emit(pos, end, style, false);
  };

  // Text outside every run (which well-formed lines do not have) is shown in
  // the default style rather than dropped, so drawn bytes match the text.
  std::size_t covered = 0;
  for (const lines::VtSpan run : l.spans) {
    const std::size_t start = std::min(run.start, l.text.size());
    const std::size_t end = std::min(std::max(run.end, start), l.text.size());
    if (start > covered) emit_run(covered, start, lines::kDefaultStyle);
    // Starting at `covered` keeps overlapping runs from drawing text twice. Runs 0..4 and 6..9 in
    // a text of 10 bytes leave 4..6 and 9..10 to the default style.
    emit_run(std::max(start, covered), end, run.style);
    covered = std::max(covered, end);
  }
  if (covered < l.text.size()) emit_run(covered, l.text.size(), lines::kDefaultStyle);

  held.spans = std::move(spans);
  return held.spans;
}

void apply_update(TerminalBuffer& buffer, const session::BufferUpdate& update) {
  switch (update.kind) {
    case session::BufferUpdate::Append:
      buffer.extend_line(update.line);
      break;
    case session::BufferUpdate::AppendTo:
      // Extending comes before closing; the other way round the fragment would start a new line
      // instead of completing the open one.
      buffer.extend_line(update.line);
      buffer.close_line();
      break;
    case session::BufferUpdate::EndLine:
      buffer.close_line();
      break;
    case session::BufferUpdate::RetractOpenLine:
      buffer.retract_open_line();
      break;
    case session::BufferUpdate::Clear:
      buffer.clear_lines();
      break;
    default:
      break;
  }
}

}  // namespace korvel::ui
