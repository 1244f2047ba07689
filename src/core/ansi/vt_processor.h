#pragma once

// Turns the server's data bytes (what the telnet layer leaves after taking
// out negotiations) into styled lines. Colours and bold (SGR), OSC 8 links,
// LF, CR and prompt marks are honoured; every other terminal sequence and
// control is dropped. One processor per connection; its state (style, open
// link, CR, parser) carries across reads and lines.
//
// Call shape: `on_data` for every chunk of data bytes, `on_prompt` for IAC GA
// and IAC EOR, `end_of_read` after each socket read. Finished lines go to
// the `VtSink`; nothing is allocated per byte, and each posted line costs
// one allocation (two while raw capture is on).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ansi/vt_parser.h"
#include "core/lines/styled_line.h"

namespace korvel::ansi {

// Where the processor posts its results. Each call returns false when the
// receiver is gone; the processor then posts nothing more and reports
// `finished()`.
class VtSink {
 public:
  virtual ~VtSink() = default;
  // The text of every line posted is valid UTF-8 (malformed input became
  // U+FFFD) and holds no line feed.
  // A line ended by LF.
  virtual bool incoming_line(lines::SharedStyledLine line) = 0;
  // The open line at a prompt mark or at the end of a read.
  virtual bool partial_line(lines::SharedStyledLine line) = 0;
  // The first printable character after a bare CR: the open line starts over.
  virtual bool line_restarted() = 0;
  // A "send:" link was refused because its decoded command holds control
  // characters (a line break would make it several commands); called after
  // the line that held it was posted.
  virtual bool link_refused(std::string_view /*command*/) { return true; }
};

class VtProcessor {
 public:
  // A single line may not grow past these; reaching one ends the line as
  // if LF had arrived (with a warning), so a server that never sends LF
  // cannot make the client hold unbounded memory. The line is counted as a
  // whole: what reads and prompt marks already posted of it counts too.
  static constexpr std::size_t kMaxLineTextBytes = 256 * 1024;
  static constexpr std::size_t kMaxLineRawBytes = 1024 * 1024;
  static constexpr std::size_t kMaxLineRuns = 16 * 1024;
  // The capacity the pending text and raw buffer keep between lines.
  static constexpr std::size_t kBufferCapacity = 1024;
  // OSC 8 targets longer than this (decoded) end the open link.
  static constexpr std::size_t kMaxLinkTargetBytes = 8192;
  // Refused links reported per line, at most.
  static constexpr std::size_t kMaxRefusedLinksPerLine = 4;

  // `raw_capture` is the session-wide switch for keeping each line's raw
  // bytes; it may change at any time and is read without a lock.
  explicit VtProcessor(VtSink& sink,
                       std::shared_ptr<const std::atomic<bool>> raw_capture = nullptr);

  VtProcessor(const VtProcessor&) = delete;
  VtProcessor& operator=(const VtProcessor&) = delete;

  // Data bytes from the telnet layer.
  void on_data(std::string_view bytes);
  // A prompt mark (IAC GA / IAC EOR): posts the open line, if any.
  void on_prompt();
  // The end of one socket read: posts the open line, if any; a CR still
  // pending stays pending.
  void end_of_read();

  // The receiver is gone; the caller should end the connection.
  bool finished() const { return finished_; }

  // Closes the current run and the open link's range and copies everything
  // pending into a shared line. Does not empty the pending text or raw
  // buffer.
  lines::SharedStyledLine consume_into_pending_line();
  // Appends the open link's range up to the current position; unless
  // `keep_open`, the link ends.
  void close_link_range(bool keep_open);

  const lines::Style& current_style() const { return style_; }
  const std::optional<lines::LinkAction>& open_link() const { return link_; }
  std::string_view pending_text() const { return text_; }

 private:
  void handle(VtParser::Event event);
  void print(std::string_view utf8);
  // The first text after a bare CR: empties the line and posts
  // `LineRestarted`. Returns false when the post failed.
  [[gnu::cold]] bool restart_line();
  void print_char(char32_t c);
  void execute(std::uint8_t control);
  void sgr();
  void osc(std::string_view data);
  void close_run();

  void end_line_by_lf();
  void report_refused_links();
  // Posts the open line as partial and empties the buffers.
  void post_partial();
  void reset_line_buffers(bool shrink);
  void refresh_capture();
  bool over_limits() const {
    // + 1: the run that ends the line must fit too.
    return posted_text_ + text_.size() >= kMaxLineTextBytes || posted_raw_ + raw_.size() >= kMaxLineRawBytes ||
           runs_.size() + 1 >= kMaxLineRuns;
  }
  // The text the open line may still take.
  std::size_t text_room() const {
    const std::size_t used = posted_text_ + text_.size();
    return used < kMaxLineTextBytes ? kMaxLineTextBytes - used : 0;
  }
  // Ends a line that reached a limit, with a warning.
  void enforce_limits();
  void post_failed();

  VtSink& sink_;
  std::shared_ptr<const std::atomic<bool>> raw_capture_flag_;
  VtParser parser_;

  std::string text_;
  std::vector<lines::VtSpan> runs_;
  std::vector<lines::LinkSpan> links_;
  lines::Style style_;
  std::optional<lines::LinkAction> link_;
  std::size_t link_start_ = 0;
  bool cr_pending_ = false;
  std::size_t raw_len_at_cr_ = 0;
  std::string raw_;
  // What partial lines already posted of the open line.
  std::size_t posted_text_ = 0;
  std::size_t posted_raw_ = 0;
  bool capture_ = false;
  bool finished_ = false;
  std::vector<std::string> refused_links_;
};

}  // namespace korvel::ansi
