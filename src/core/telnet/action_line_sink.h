#pragma once

#include <cstddef>
#include <utility>

#include <fmt/format.h>

#include "base/debug_quote.h"
#include "core/ansi/vt_processor.h"
#include "core/session/action_sender.h"

namespace korvel::telnet {

// Posts the escape processor's lines to the session runtime as
// `IncomingLine`, `PartialLine` and `LineRestarted` actions, without
// waiting. A post fails only once the runtime's queue is closed.
class ActionLineSink final : public ansi::VtSink {
 public:
  explicit ActionLineSink(runtime::ActionSender sender) : sender_(std::move(sender)) {}

  bool incoming_line(lines::SharedStyledLine line) override {
    ++posted_;
    return runtime::post_action(sender_, runtime::RuntimeAction::IncomingLine{std::move(line)});
  }
  bool partial_line(lines::SharedStyledLine line) override {
    ++posted_;
    return runtime::post_action(sender_, runtime::RuntimeAction::PartialLine{std::move(line)});
  }
  bool link_refused(std::string_view command) override {
    return runtime::post_action(
        sender_, runtime::RuntimeAction::Echo{runtime::share_text(fmt::format(
                     "Ignored a link from the server: its command {} holds control characters",
                     text::debug_quote(command)))});
  }
  // Lines posted since the last call.
  std::size_t take_posted() { return std::exchange(posted_, 0); }
  bool line_restarted() override {
    return runtime::post_action(sender_, runtime::RuntimeAction::LineRestarted{});
  }

 private:
  runtime::ActionSender sender_;
  std::size_t posted_ = 0;
};

}  // namespace korvel::telnet
