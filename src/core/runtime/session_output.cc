/*
 * Turns server lines, sent commands and client notices into an ordered list of buffer updates that
 * one flush hands over as a batch, after mirroring it into the session log. Server text arrives as
 * fragments or complete lines, gets its target panes from the routing and is then queued. The open
 * line flag says whether the main pane ends in an unfinished line, and the server line keeps that
 * line's text so it can be taken back and shown again. While echoes are held, client lines collect
 * aside, and the release puts them below the server line. The line counter and the emitted list
 * give finished main-pane lines the numbers by which later edits find them.
 */
#include "core/runtime/session_output.h"

#include <algorithm>
#include <atomic>

#include "base/log.h"
#include "core/ansi/vt_processor.h"
#include "core/runtime/pane_registry.h"
#include "core/runtime/session_log.h"

namespace korvel::runtime {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto l = logger("korvel_core::session::runtime");
  return l;
}

// Room kept for the next batch of pending updates, at most.
constexpr std::size_t kPendingReserveLimit = 8192;

bool registered(const PaneRegistry& panes, session::PaneKey key) { return panes.definitions().contains(key); }

// A null head means nothing came before, so the tail is shared as it is without building a new
// line. With a head, the tail is dereferenced and must not be null.
lines::SharedStyledLine joined(const lines::SharedStyledLine& head, const lines::SharedStyledLine& tail) {
  if (!head) return tail;
  return lines::share(head->append(*tail));
}

// An echoed line gets the server lines' cap: past it the line is cut, at a
// character's start, and ends with this mark.
constexpr std::string_view kCutMark = "\u2026 [line cut]";

// Text up to the cap passes whole. Longer text loses enough bytes to fit the mark, which is 14
// bytes in UTF-8, so the result stays within the cap.
lines::SharedStyledLine echoed_line(std::string_view text, lines::StyleColor role) {
  constexpr std::size_t kMost = ansi::VtProcessor::kMaxLineTextBytes;
  if (text.size() <= kMost) return lines::share_role_str(text, role);
  // The byte at `end` is the first one dropped. While it is a UTF-8 continuation byte (10xxxxxx)
  // the cut would split a character, so `end` moves back to that character's lead byte.
  std::size_t end = kMost - kCutMark.size();
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  std::string cut(text.substr(0, end));
  cut.append(kCutMark);
  return lines::share_role_str(cut, role);
}

// A styled echo gets the same cap: its text, runs and links past the cut
// give way to the mark, in the echo colour.
lines::SharedStyledLine capped_line(lines::SharedStyledLine line) {
  constexpr std::size_t kMost = ansi::VtProcessor::kMaxLineTextBytes;
  if (!line || line->text.size() <= kMost) return line;
  const lines::Style mark{lines::StyleColor::role_echo(), lines::StyleColor::default_background()};
  return lines::share(line->insert(kCutMark, kMost - kCutMark.size(), line->text.size(), mark));
}

}  // namespace

// Each secret gets its own pass over the result of the pass before. With the secret "pw", "say pw
// pw" becomes "say ******** ********": the text between hits is copied, and the search goes on
// behind the hit.
std::string redact(std::string_view text, std::span<const std::string> redactions) {
  std::string out(text);
  for (const auto& secret : redactions) {
    // An empty secret would be found at every position without moving `pos` on, and the inner loop
    // would never end.
    if (secret.empty()) continue;
    std::string next;
    std::size_t pos = 0;
    for (std::size_t hit; (hit = out.find(secret, pos)) != std::string::npos; pos = hit + secret.size()) {
      next.append(out, pos, hit - pos);
      next += kRedactionMask;
    }
    next.append(out, pos);
    out = std::move(next);
  }
  return out;
}

// Ends the open line where it stands. It takes a number but is not recorded, so the numbers in the
// emitted list can have gaps. The server line is forgotten even when nothing is open, so later
// text is not joined to it.
void SessionOutput::close_open_line() {
  server_line_.reset();
  if (!open_line_) return;
  pending_.push_back(session::BufferUpdate::end_line());
  ++*line_counter_;
  open_line_ = false;
}

lines::SharedStyledLine SessionOutput::complete_server_line(const lines::SharedStyledLine& tail) const {
  return joined(server_line_, tail);
}

// With the prompt "> " open, joining the command "look" queues only the append and the end of
// line: the pane shows "> look" as one line with one number, while the record holds just "look". A
// held line loses its `joins_prompt` wish, because the release puts it on a line of its own.
void SessionOutput::own_line(lines::SharedStyledLine line, bool joins_prompt) {
  if (holding_echoes_) {
    held_echoes_.push_back(std::move(line));
    return;
  }
  if (!joins_prompt) close_open_line();
  // No EndLine first when joining: an open prompt and the command form one
  // line.
  server_line_.reset();
  pending_.push_back(session::BufferUpdate::append(line));
  pending_.push_back(session::BufferUpdate::end_line());
  open_line_ = false;
  ++*line_counter_;
  record_emitted_line(*line_counter_, std::move(line));
}

void SessionOutput::release_echoes() {
  holding_echoes_ = false;
  // Lines for other panes need no care for the open line, so they go out first, even when no echo
  // for the main pane waits.
  for (auto& [pane, line] : held_pane_lines_) pending_.push_back(session::BufferUpdate::append_to(pane, std::move(line)));
  held_pane_lines_.clear();
  if (held_echoes_.empty()) return;
  // Both lists keep their room: a flood whose triggers send costs no
  // allocation here.
  std::vector<lines::SharedStyledLine>& echoes = releasing_;
  // The swap empties the held list before anything is queued and leaves it the room of the
  // previous release.
  echoes.swap(held_echoes_);
  // An open server line stays whole: it is taken back, the echoes go above
  // it on lines of their own, and it opens again below them.
  const bool reopen = open_line_ && server_line_;
  if (open_line_) {
    pending_.push_back(session::BufferUpdate::retract_open_line());
    open_line_ = false;
  }
  // Appending leaves the server line alone, which is why it can be shown again below. With "HP> "
  // open and "look" held, the updates are retract, append "look", end line, append "HP> ", and the
  // counter rises by one.
  for (auto& echo : echoes) append_counted_line(std::move(echo));
  echoes.clear();
  if (reopen) {
    pending_.push_back(session::BufferUpdate::append(server_line_));
    open_line_ = true;
  }
}

void SessionOutput::echo_role(std::string_view text, lines::StyleColor role) {
  // The pieces are gathered first so that an open prompt is taken back and shown again once for
  // the whole text, not once for each piece.
  std::vector<lines::SharedStyledLine> lines;
  for_each_line(text, [&](std::string_view piece) { lines.push_back(echoed_line(piece, role)); });
  notice_lines(lines);
}

void SessionOutput::echo_styled_lines_sync(std::span<const lines::SharedStyledLine> lines) {
  const auto long_line = [](const lines::SharedStyledLine& line) {
    return line && line->text.size() > ansi::VtProcessor::kMaxLineTextBytes;
  };
  // When no line is over the cap the caller's span is used directly, and no second list is built.
  if (std::none_of(lines.begin(), lines.end(), long_line)) {
    notice_lines(lines);
    return;
  }
  std::vector<lines::SharedStyledLine> capped;
  capped.reserve(lines.size());
  for (const auto& line : lines) capped.push_back(capped_line(line));
  notice_lines(capped);
}

void SessionOutput::notice_lines(std::span<const lines::SharedStyledLine> lines) {
  if (holding_echoes_) {
    held_echoes_.insert(held_echoes_.end(), lines.begin(), lines.end());
    return;
  }
  // A copy of the handle decides the path. With a prompt, the server line stays set, so the tail
  // that arrives later still completes it; otherwise any open line is ended and the notices start
  // below it.
  const lines::SharedStyledLine prompt = open_line_ ? server_line_ : nullptr;
  if (prompt) {
    pending_.push_back(session::BufferUpdate::retract_open_line());
    open_line_ = false;
  } else {
    close_open_line();
  }
  for (const auto& line : lines) append_counted_line(line);
  if (prompt) {
    pending_.push_back(session::BufferUpdate::append(prompt));
    open_line_ = true;
  }
}

void SessionOutput::count_shown_line(lines::SharedStyledLine line) {
  ++*line_counter_;
  record_emitted_line(*line_counter_, std::move(line));
}

// Does not look at the open line: the caller must have ended or retracted it, or this text would
// run on from it. The counter rises before the recording, so the first line gets number 1.
void SessionOutput::append_counted_line(lines::SharedStyledLine line) {
  pending_.push_back(session::BufferUpdate::append(line));
  pending_.push_back(session::BufferUpdate::end_line());
  ++*line_counter_;
  record_emitted_line(*line_counter_, std::move(line));
}

// Returns the length after trimming, at most 1000. With a release set from the start, the 1001st
// record is the first to push a line out, and the 2024th fills the first batch of 1024.
std::size_t SessionOutput::record_emitted_line(std::uint64_t number, lines::SharedStyledLine line) {
  emitted_->push_back(EmittedLine{number, std::move(line)});
  while (emitted_->size() > kEmittedLineLimit) {
    if (release_) leaving_.push_back(std::move(emitted_->front().line));
    emitted_->pop_front();
  }
  if (leaving_.size() >= kLineReleaseBatch) {
    std::vector<lines::SharedStyledLine> batch;
    batch.reserve(kLineReleaseBatch);
    // The swap hands over the full list and leaves `leaving_` empty with room for the next batch.
    batch.swap(leaving_);
    release_(std::move(batch));
  }
  return emitted_->size();
}

void SessionOutput::append_to_pane(session::PaneKey pane, std::string_view text) {
  for_each_line(text, [&](std::string_view piece) {
    append_line_to_pane(pane, echoed_line(piece, lines::StyleColor::role_echo()));
  });
}

// Such lines take no number and no record, since those belong to the main pane. The cap is applied
// before holding, so a released line needs no further check.
void SessionOutput::append_line_to_pane(session::PaneKey pane, lines::SharedStyledLine line) {
  line = capped_line(std::move(line));
  if (holding_echoes_) {
    held_pane_lines_.emplace_back(pane, std::move(line));
    return;
  }
  pending_.push_back(session::BufferUpdate::append_to(pane, std::move(line)));
}

void SessionOutput::clear_pane(session::PaneKey pane) {
  // The text of the open line is gone with the pane, so it must not be shown again by a later
  // notice or continued by a tail.
  if (pane == session::kMainPaneKey) server_line_.reset();
  if (pane == session::kMainPaneKey && open_line_) {
    ++*line_counter_;
    open_line_ = false;
  }
  pending_.push_back(session::BufferUpdate::clear(pane));
}

void SessionOutput::apply_to_emitted_line(std::uint64_t number, const lines::LineOperation& op) {
  // Numbers may have gaps, so the entry is searched for and not computed from its position. A
  // number that has left the list changes nothing.
  for (auto& entry : *emitted_) {
    if (entry.number == number) {
      entry.line = op.apply(entry.line);
      return;
    }
  }
}

// The line never finished, so the counter stays. Dropping both partial texts keeps the restarted
// line from being joined to the old start.
void SessionOutput::retract_incoming_open_line_sync() {
  if (open_line_) {
    pending_.push_back(session::BufferUpdate::retract_open_line());
    open_line_ = false;
  }
  incoming_partial_.reset();
  server_line_.reset();
}

std::optional<UpdateBatch> SessionOutput::flush_buffer_updates() {
  if (log_ != nullptr) {
    if (pending_.empty()) {
      // The lines routed since the last flush showed nothing.
      log_->routed_lines_shown();
    } else {
      // On failure the log stops and leaves a notice; the user still sees
      // the output.
      (void)log_->mirror(pending_);
    }
    // The log's word about itself (it stopped, it resumed) goes to the pane
    // after the mirroring, so it never lands in the log it is about.
    if (log_->notices_waiting()) {
      for (const auto& notice : log_->take_notices()) echo_warn_str_sync(notice);
    }
  }
  // Taken after the notices were echoed, so their lines count as handed over too and
  // `line_pending` is false for them.
  flushed_line_counter_ = *line_counter_;
  if (pending_.empty()) return std::nullopt;
  const std::size_t size = pending_.size();
  auto batch = std::make_shared<const std::vector<session::BufferUpdate>>(std::move(pending_));
  pending_.clear();
  // The next batch is likely as large: spare it the regrowth.
  pending_.reserve(std::min(size, kPendingReserveLimit));
  return batch;
}

lines::SharedStyledLine SessionOutput::apply_pending_line_operations(lines::SharedStyledLine line) {
  if (pending_ops_->empty()) return line;
  // The list is emptied in place, so holders of the shared object keep seeing the same list.
  // Operations run in queue order, each on the result of the one before.
  auto ops = std::exchange(*pending_ops_, {});
  for (const auto& op : ops) line = op.apply(line);
  return line;
}

// Says whether the main pane gets the line, and which other panes do, each once. A redirect or
// copy to main outweighs a gag. A redirect to an open pane "chat" with copies to "chat" and main
// gives main plus "chat" once. Closed panes are left out with a warning.
std::pair<bool, std::vector<session::PaneKey>> SessionOutput::resolve_sinks(const LineRouting& routing,
                                                                    const PaneRegistry& panes) const {
  std::vector<session::PaneKey> others;
  bool include_main;
  if (routing.redirect && *routing.redirect == session::kMainPaneKey) {
    include_main = true;
  } else {
    include_main = !routing.gag;
    if (routing.redirect) {
      if (registered(panes, *routing.redirect)) {
        others.push_back(*routing.redirect);
        include_main = false;
      } else {
        log()->warn("Dropping redirect to closed {}; keeping the line on main", session::pane_key_display(*routing.redirect));
      }
    }
  }
  for (session::PaneKey copy : routing.copies) {
    if (copy == session::kMainPaneKey) {
      include_main = true;
    } else if (std::find(others.begin(), others.end(), copy) != others.end()) {
      continue;
    } else if (registered(panes, copy)) {
      others.push_back(copy);
    } else {
      log()->warn("Dropping copy to closed {}", session::pane_key_display(copy));
    }
  }
  return {include_main, std::move(others)};
}

void SessionOutput::route_complete_line(lines::SharedStyledLine line, const LineRouting& routing,
                                        const PaneRegistry& panes, lines::SharedStyledLine tail) {
  // The open line shows the start of this line: it is continued when only
  // the tail is new, and otherwise taken back for the whole line.
  const bool continues = tail && open_line_ && server_line_;
  server_line_.reset();
  incoming_partial_.reset();
  bool include_main = true;
  if (!routing.empty()) {
    auto [main, others] = resolve_sinks(routing, panes);
    for (session::PaneKey pane : others) pending_.push_back(session::BufferUpdate::append_to(pane, line));
    include_main = main;
  }
  // With "HP" open and the tail "10", the open line stays and only "10" is appended. If the line
  // was edited (no tail) or main is not a target, "HP" is taken back first. A line kept off main
  // takes no number and no record.
  if (open_line_ && !(include_main && continues)) {
    pending_.push_back(session::BufferUpdate::retract_open_line());
  }
  open_line_ = false;
  if (!include_main) return;
  ++*line_counter_;
  // The record gets the whole line even when the pane is only sent the tail. It comes before the
  // append, which may move `line` away.
  record_emitted_line(*line_counter_, line);
  pending_.push_back(session::BufferUpdate::append(continues ? std::move(tail) : std::move(line)));
  pending_.push_back(session::BufferUpdate::end_line());
}

void SessionOutput::route_partial_line(lines::SharedStyledLine fragment, const LineRouting& routing,
                                       const PaneRegistry& panes) {
  // Collected whatever the routing, because the complete line is later built from these fragments
  // even if main never showed them.
  server_line_ = joined(server_line_, fragment);
  if (routing.empty()) {
    // With no second pane there is nowhere to redirect the start of the line to, so it need not be
    // collected.
    if (panes.definitions().size() <= 1) {
      incoming_partial_.reset();
    } else {
      incoming_partial_ = joined(incoming_partial_, fragment);
    }
    pending_.push_back(session::BufferUpdate::append(std::move(fragment)));
    open_line_ = true;
    return;
  }
  // Other panes get what was collected so far in one piece: after an unrouted "ab", a "cd"
  // redirected to another pane arrives there as "abcd", and the "ab" open in main is taken back.
  // Without such a pane the text stays collected for a later fragment.
  auto accumulated = joined(incoming_partial_, fragment);
  incoming_partial_.reset();
  auto [include_main, others] = resolve_sinks(routing, panes);
  if (!others.empty()) {
    for (session::PaneKey pane : others) pending_.push_back(session::BufferUpdate::append_to(pane, accumulated));
  } else {
    incoming_partial_ = std::move(accumulated);
  }
  if (include_main) {
    pending_.push_back(session::BufferUpdate::append(std::move(fragment)));
    open_line_ = true;
  } else if (open_line_) {
    pending_.push_back(session::BufferUpdate::retract_open_line());
    open_line_ = false;
  }
}

// The size includes the CR LF that `send` adds, so 254 bytes is the longest command text that uses
// the pool.
std::shared_ptr<std::string> FramePool::take(std::size_t size) {
  if (size > kMostKeptBytes) return std::make_shared<std::string>();
  if (!frames_.empty()) {
    std::shared_ptr<std::string>& frame = frames_[next_];
    next_ = (next_ + 1) % frames_.size();
    // A count of one means only the pool holds the frame. Writing into a frame the connection
    // still holds would change bytes waiting to be sent.
    if (frame.use_count() == 1) {
      // The connection let go of it: its last reads of the bytes come
      // before the writes here.
      std::atomic_thread_fence(std::memory_order_acquire);
      frame->clear();
      return frame;
    }
    // Still queued: the connection keeps that one.
    if (frames_.size() == kMostFrames) return frame = std::make_shared<std::string>();
  }
  // The commands between two flushes outnumber the frames: one more.
  return frames_.emplace_back(std::make_shared<std::string>());
}

void SessionOutput::send(std::string_view text, const FrameWriter* writer, std::span<const std::string> redactions,
                         bool server_echoes) {
  // A secret is never left in a frame kept for the next command.
  const bool secret = server_echoes || !redactions.empty();
  // The frame is built from the unmasked text before the echo is made, so redaction affects only
  // what is shown.
  std::shared_ptr<std::string> frame = secret ? std::make_shared<std::string>() : frames_.take(text.size() + 2);
  frame->reserve(text.size() + 2);
  frame->append(text);
  frame->append("\r\n");

  if (!server_echoes) {
    own_line(redactions.empty() ? lines::share_role_str(text, lines::StyleColor::role_output())
                                : lines::share_role_str(redact(text, redactions), lines::StyleColor::role_output()),
             /*joins_prompt=*/true);
  }

  const auto warn = [this](std::string_view message) {
    // When the server echoes, no echo has ended the prompt, so it may still be open. Not joining
    // puts the warning on a line of its own.
    own_line(lines::share_role_str(message, lines::StyleColor::role_warn()), /*joins_prompt=*/false);
  };
  // An empty function counts as no connection as well, since calling it would throw.
  if (writer == nullptr || !*writer) {
    warn("Not connected: the command was not sent.");
    return;
  }
  // The echo is queued before the write, so a send error shows below the command it concerns.
  if (auto st = (*writer)(std::move(frame)); !st) {
    log()->warn("Error writing to connection: {}", st.error().full());
    warn("Send error: " + st.error().message());
  }
}

}  // namespace korvel::runtime
