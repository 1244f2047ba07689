#include "core/telnet/escape_text_processor.h"

#include "core/ansi/vt_processor.h"

namespace korvel::telnet {

namespace {

using runtime::RuntimeAction;

class EscapeTextProcessor final : public TextProcessor, private ansi::VtSink {
 public:
  EscapeTextProcessor(runtime::ActionSender runtime, std::shared_ptr<const std::atomic<bool>> raw_capture)
      : runtime_(std::move(runtime)), vt_(*this, std::move(raw_capture)) {}

  void feed(std::string_view bytes) override { vt_.on_data(bytes); }
  void prompt() override { vt_.on_prompt(); }
  void end_of_read() override { vt_.end_of_read(); }
  bool finished() const override { return vt_.finished(); }

 private:
  bool incoming_line(lines::SharedStyledLine line) override {
    return runtime::post_action(runtime_, RuntimeAction::IncomingLine{std::move(line)});
  }
  bool partial_line(lines::SharedStyledLine line) override {
    return runtime::post_action(runtime_, RuntimeAction::PartialLine{std::move(line)});
  }
  bool line_restarted() override { return runtime::post_action(runtime_, RuntimeAction::LineRestarted{}); }

  runtime::ActionSender runtime_;
  ansi::VtProcessor vt_;
};

}  // namespace

std::unique_ptr<TextProcessor> make_escape_text_processor(runtime::ActionSender runtime,
                                                          std::shared_ptr<const std::atomic<bool>> raw_capture) {
  return std::make_unique<EscapeTextProcessor>(std::move(runtime), std::move(raw_capture));
}

}  // namespace korvel::telnet
