/*
 * Feeds server bytes and prompt marks to the escape-sequence processor vt_, which is built on
 * sink_, the part that posts lines to the runtime. Alongside, it keeps a byte count and a note of
 * whether a prompt mark came last; take_tally hands these out together with what the sink has
 * posted.
 */
#include "core/telnet/escape_text_processor.h"

#include <utility>

#include "core/telnet/action_line_sink.h"
#include "core/ansi/vt_processor.h"

namespace korvel::telnet {

namespace {

class EscapeTextProcessor final : public TextProcessor {
 public:
  EscapeTextProcessor(session::ActionSender runtime, std::shared_ptr<const std::atomic<bool>> raw_capture,
                      std::shared_ptr<const session::ScanAhead> scan_ahead,
                      std::shared_ptr<session::LogHandover> log_handover)
      : sink_(std::move(runtime), std::move(scan_ahead), std::move(log_handover)), vt_(sink_, std::move(raw_capture)) {}

  void feed(std::string_view bytes) override {
    fed_ += bytes.size();
    // An empty chunk brings no text, so an earlier prompt mark stays in force.
    if (!bytes.empty()) marked_ = false;
    vt_.on_data(bytes);
  }
  void prompt() override {
    marked_ = true;
    vt_.on_prompt();
  }
  void end_of_read() override {
    // The processor ends its read first, so anything it still passes on reaches the sink before
    // the sink ends its own.
    vt_.end_of_read();
    sink_.end_of_read();
  }
  bool finished() const override { return vt_.finished(); }
  Tally take_tally() override {
    // Unlike the byte count, marked_ is not reset here: a prompt still counts as waiting in later
    // tallies until text arrives.
    const bool waiting = marked_ || sink_.line_open();
    return Tally{std::exchange(fed_, 0), sink_.take_posted(), waiting};
  }
  void set_runtime_behind(bool behind) override { sink_.set_runtime_behind(behind); }

 private:
  std::size_t fed_ = 0;
  // A prompt mark came after the last text.
  bool marked_ = false;
  // Must stay declared before vt_, whose construction uses it, since members are built in
  // declaration order.
  ActionLineSink sink_;
  ansi::VtProcessor vt_;
};

}  // namespace

std::unique_ptr<TextProcessor> make_escape_text_processor(session::ActionSender runtime,
                                                          std::shared_ptr<const std::atomic<bool>> raw_capture,
                                                          std::shared_ptr<const session::ScanAhead> scan_ahead,
                                                          std::shared_ptr<session::LogHandover> log_handover) {
  return std::make_unique<EscapeTextProcessor>(std::move(runtime), std::move(raw_capture), std::move(scan_ahead),
                                               std::move(log_handover));
}

}  // namespace korvel::telnet
