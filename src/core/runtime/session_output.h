#pragma once

// The runtime's side of what a session shows: the pending buffer updates
// with their flush, the echo operations, counting and recording of completed
// main-pane lines, routing of game lines to panes, and the echo of commands
// that leave for the server. The runtime never touches the user interface's
// pane buffers; it only describes changes as buffer updates.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "core/lines/line_operation.h"
#include "core/lines/styled_line.h"
#include "core/session/pane_def.h"
#include "core/session/buffer_update.h"

namespace korvel::runtime {

class PaneRegistry;
class SessionLog;

// Where scripts asked the current line to go besides (or instead of) the
// main pane.
struct LineRouting {
  std::vector<session::PaneKey> copies;
  std::optional<session::PaneKey> redirect;
  bool gag = false;

  bool empty() const { return copies.empty() && !redirect && !gag; }
};

struct EmittedLine {
  std::uint64_t number = 0;
  lines::SharedStyledLine line;
};

using UpdateBatch = std::shared_ptr<const std::vector<session::BufferUpdate>>;

// Writes one outbound frame (the text's bytes and CR LF) to the connection.
using FrameWriter = std::function<Status(std::shared_ptr<const std::string>)>;

inline constexpr std::size_t kEmittedLineLimit = 1000;
inline constexpr std::string_view kRedactionMask = "********";
// Lines that leave the emitted list go to the line release in batches of
// this many.
inline constexpr std::size_t kLineReleaseBatch = 1024;

// Takes lines off the runtime's hands to drop them elsewhere.
using LineRelease = std::function<void(std::vector<lines::SharedStyledLine>)>;

// The frames of commands sent, written again once the connection has let
// go of them: a trigger that sends on every line then costs the runtime no
// allocation a command, and the connection's thread no free. The frames
// are taken in turn; one still queued when its turn comes is passed over,
// and the pool grows to what goes out between two flushes, up to its bound.
class FramePool {
 public:
  static constexpr std::size_t kMostFrames = 2048;
  // A longer command gets a frame of its own, so the pool never holds much.
  static constexpr std::size_t kMostKeptBytes = 256;

  // An empty frame with no other owner, room for `size` bytes likely.
  std::shared_ptr<std::string> take(std::size_t size);

 private:
  std::vector<std::shared_ptr<std::string>> frames_;
  std::size_t next_ = 0;
};

class SessionOutput {
 public:
  // `log` may be null (no session log); it must outlive this object.
  explicit SessionOutput(SessionLog* log = nullptr) : log_(log) {}

  void echo_str_sync(std::string_view text) { echo_role(text, lines::StyleColor::role_echo()); }
  void echo_warn_str_sync(std::string_view text) { echo_role(text, lines::StyleColor::role_warn()); }
  void echo_styled_lines_sync(std::span<const lines::SharedStyledLine> lines);
  void append_counted_line(lines::SharedStyledLine line);
  // Counts and records a main-pane line that reached the pane by another
  // way, so the numbers of the lines after it match the pane's.
  void count_shown_line(lines::SharedStyledLine line);
  std::size_t record_emitted_line(std::uint64_t number, lines::SharedStyledLine line);
  // Where the lines that leave the emitted list go. The interface let go of
  // them long before, so the runtime's handle is mostly the last: dropping
  // it means reading a count another thread wrote last and freeing the
  // line, a thousand lines after anything here touched it. Without a
  // release, lines are dropped where they leave.
  void set_line_release(LineRelease release) { release_ = std::move(release); }
  // A bare carriage return restarted the line: drop the open line.
  void retract_incoming_open_line_sync();

  // Takes every pending update as one batch (nothing when none is pending),
  // mirroring it into the session log first. A log that fails to write
  // stops, the output still goes out, and what the log says about its stop
  // or its resumption joins the batch as a warning.
  std::optional<UpdateBatch> flush_buffer_updates();

  // Applies and empties the line operations scripts left for this line.
  lines::SharedStyledLine apply_pending_line_operations(lines::SharedStyledLine line);
  std::pair<bool, std::vector<session::PaneKey>> resolve_sinks(const LineRouting& routing, const PaneRegistry& panes) const;
  // `line` is the whole line (see `complete_server_line`): an open line
  // holding its start is taken back first, so it shows once, whole.
  // `tail`, when given, is what `line` adds to the open line it completes,
  // unedited: the open line is then continued rather than shown again.
  void route_complete_line(lines::SharedStyledLine line, const LineRouting& routing, const PaneRegistry& panes,
                           lines::SharedStyledLine tail = nullptr);
  void route_partial_line(lines::SharedStyledLine fragment, const LineRouting& routing, const PaneRegistry& panes);

  // The whole server line that `tail` completes: the fragments routed since
  // the last line end (reads split lines anywhere), then `tail`.
  lines::SharedStyledLine complete_server_line(const lines::SharedStyledLine& tail) const;
  // Whether fragments of a server line wait for its end; when none do, a
  // line's tail is the whole line.
  bool server_line_open() const { return server_line_ != nullptr; }

  // From the moment a server line has gone through its triggers until it is
  // routed, the echoes of commands they send and the lines their scripts
  // echo (to any pane) wait, so they show below the line (below the open
  // line, for a partial one) instead of above it or inside it.
  void hold_echoes() { holding_echoes_ = true; }
  void release_echoes();
  bool holding_echoes() const { return holding_echoes_; }

  // Sends one line: echoes it, then hands "text\r\n" to the connection.
  // `writer` is null while the session has no connection: the echo is
  // followed by a warning that nothing was sent. Each non-empty redaction is
  // masked in the echo (and so in the log and the line record); the frame
  // carries the text as given. While the server echoes (a password prompt)
  // the line is sent without any echo.
  void send(std::string_view text, const FrameWriter* writer, std::span<const std::string> redactions = {},
            bool server_echoes = false);

  // Lines for a pane other than the main one: each line-feed-separated
  // piece of `text` in the echo colour, or one ready-made line.
  void append_to_pane(session::PaneKey pane, std::string_view text);
  void append_line_to_pane(session::PaneKey pane, lines::SharedStyledLine line);
  // Removes every line of a pane. Clearing the main pane while a line is
  // open counts that line as finished, without an end-of-line update.
  void clear_pane(session::PaneKey pane);

  // Edits the recorded line with that number, when it is still recorded.
  void apply_to_emitted_line(std::uint64_t number, const lines::LineOperation& op);
  // Whether the numbered main-pane line is among the pending updates, not
  // yet handed to the user interface: an edit of it must wait for the flush.
  bool line_pending(std::uint64_t number) const { return number > flushed_line_counter_ && number <= *line_counter_; }

  // State read by the dispatcher and script operations.
  std::vector<lines::LineOperation>& pending_line_operations() { return *pending_ops_; }
  const std::vector<session::BufferUpdate>& pending() const { return pending_; }
  std::size_t pending_count() const { return pending_.size(); }
  bool open_line() const { return open_line_; }
  std::uint64_t line_counter() const { return *line_counter_; }
  const std::deque<EmittedLine>& emitted_lines() const { return *emitted_; }
  // The same three as objects the script engine hands to every isolate:
  // scripts queue edits of the line in flight, read the number the next
  // line gets and read the recent numbered lines.
  const std::shared_ptr<std::vector<lines::LineOperation>>& shared_line_operations() const { return pending_ops_; }
  const std::shared_ptr<std::uint64_t>& shared_line_counter() const { return line_counter_; }
  const std::shared_ptr<std::deque<EmittedLine>>& shared_emitted_lines() const { return emitted_; }
  const lines::SharedStyledLine& incoming_partial() const { return incoming_partial_; }
  const lines::SharedStyledLine& server_line() const { return server_line_; }
  void drop_incoming_partial() {
    release_echoes();
    incoming_partial_.reset();
    server_line_.reset();
  }
  void set_log(SessionLog* log) { log_ = log; }

  // Restores the parts a reload carries over.
  void set_open_line(bool open, lines::SharedStyledLine partial) {
    open_line_ = open;
    server_line_ = partial;
    incoming_partial_ = std::move(partial);
  }

 private:
  void echo_role(std::string_view text, lines::StyleColor role);
  // Shows the client's own notice lines each on a line of its own; an open
  // server line (a prompt) is taken back first and opens again below them.
  void notice_lines(std::span<const lines::SharedStyledLine> lines);
  void close_open_line();
  // Shows a line of the client's own (an echo, a warning) now, or after the
  // server line being processed when echoes are held.
  void own_line(lines::SharedStyledLine line, bool joins_prompt);

  SessionLog* log_;
  std::vector<session::BufferUpdate> pending_;
  bool open_line_ = false;
  std::shared_ptr<std::uint64_t> line_counter_ = std::make_shared<std::uint64_t>(0);
  // The line counter at the last flush: lines up to it have left.
  std::uint64_t flushed_line_counter_ = 0;
  std::shared_ptr<std::deque<EmittedLine>> emitted_ = std::make_shared<std::deque<EmittedLine>>();
  LineRelease release_;
  std::vector<lines::SharedStyledLine> leaving_;  // for the next release
  lines::SharedStyledLine incoming_partial_;
  // The server's current line so far, as routed: what the open line in the
  // main pane shows. Empty once anything else ends that open line.
  lines::SharedStyledLine server_line_;
  bool holding_echoes_ = false;
  std::vector<lines::SharedStyledLine> held_echoes_;
  std::vector<std::pair<session::PaneKey, lines::SharedStyledLine>> held_pane_lines_;
  std::vector<lines::SharedStyledLine> releasing_;  // the echoes being released, empty between releases
  std::shared_ptr<std::vector<lines::LineOperation>> pending_ops_ =
      std::make_shared<std::vector<lines::LineOperation>>();
  FramePool frames_;
};

// Calls `fn` with each line-feed-separated piece of `text`, empty pieces
// included: "a\n" gives "a" and "", and "" gives "".
template <class F>
void for_each_line(std::string_view text, F&& fn) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', start);
    fn(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) return;
    start = nl + 1;
  }
}

// Replaces every occurrence of each non-empty secret, in list order, by the
// mask.
std::string redact(std::string_view text, std::span<const std::string> redactions);

}  // namespace korvel::runtime
