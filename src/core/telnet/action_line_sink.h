#pragma once

#include <utility>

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
    return runtime::post_action(sender_, runtime::RuntimeAction::IncomingLine{std::move(line)});
  }
  bool partial_line(lines::SharedStyledLine line) override {
    return runtime::post_action(sender_, runtime::RuntimeAction::PartialLine{std::move(line)});
  }
  bool line_restarted() override {
    return runtime::post_action(sender_, runtime::RuntimeAction::LineRestarted{});
  }

 private:
  runtime::ActionSender sender_;
};

}  // namespace korvel::telnet
