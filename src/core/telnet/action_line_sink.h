#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "base/debug_quote.h"
#include "core/ansi/vt_processor.h"
#include "core/session/action_sender.h"
#include "core/session/line_scan.h"
#include "core/session/log_handover.h"

namespace korvel::telnet {

// Posts the escape processor's lines to the session runtime as
// `IncomingLine`, `PartialLine` and `LineRestarted` actions, without
// waiting. A post fails only once the runtime's queue is closed. With a
// scan-ahead cell holding a scanner, each complete line's text is scanned
// here and the action carries the result. With a log handover, each line
// posted is told to it first.
class ActionLineSink final : public ansi::VtSink {
 public:
  explicit ActionLineSink(session::ActionSender sender, std::shared_ptr<const session::ScanAhead> scan_ahead = nullptr,
                          std::shared_ptr<session::LogHandover> log_handover = nullptr)
      : sender_(std::move(sender)), scan_ahead_(std::move(scan_ahead)), log_handover_(std::move(log_handover)) {}

  bool incoming_line(lines::SharedStyledLine line) override {
    ++posted_;
    line_open_ = false;
    if (log_handover_) log_handover_->posted_line(line);
    session::RuntimeAction::IncomingLine action{std::move(line)};
    if (scan_ahead_) {
      if (const session::LineScanner* scanner = scan_ahead_->current(scanner_view_)) {
        // The escape processor's lines are well-formed (see `VtSink`).
        scanner->scan(action.line->text, action.scanned, resolve_, session::TextForm::WellFormed);
      }
    }
    return session::post_action(sender_, std::move(action));
  }
  bool partial_line(lines::SharedStyledLine line) override {
    ++posted_;
    line_open_ = true;
    if (log_handover_) log_handover_->posted_partial(line);
    return session::post_action(sender_, session::RuntimeAction::PartialLine{std::move(line)});
  }
  bool link_refused(std::string_view command) override {
    return session::post_action(
        sender_, session::RuntimeAction::Echo{session::share_text(fmt::format(
                     "Ignored a link from the server: its command {} holds control characters",
                     text::debug_quote(command)))});
  }
  ~ActionLineSink() override {
    if (log_handover_) log_handover_->publish();
  }
  ActionLineSink(const ActionLineSink&) = delete;
  ActionLineSink& operator=(const ActionLineSink&) = delete;

  // The end of a read: what was posted is handed to the log handover.
  void end_of_read() {
    if (log_handover_) log_handover_->publish();
  }
  // Lines posted since the last call.
  std::size_t take_posted() { return std::exchange(posted_, 0); }
  // Whether the last line posted was the open part of a line.
  bool line_open() const { return line_open_; }
  // Whether the runtime lags behind the lines posted, so that this side
  // does more of the trigger work (see `LineScanner::scan`).
  void set_runtime_behind(bool behind) { resolve_ = behind; }
  bool line_restarted() override {
    if (log_handover_) log_handover_->posted_restart();
    return session::post_action(sender_, session::RuntimeAction::LineRestarted{});
  }

 private:
  session::ActionSender sender_;
  std::shared_ptr<const session::ScanAhead> scan_ahead_;
  std::shared_ptr<session::LogHandover> log_handover_;
  session::ScanAhead::View scanner_view_;
  std::size_t posted_ = 0;
  bool line_open_ = false;
  bool resolve_ = false;
};

}  // namespace korvel::telnet
