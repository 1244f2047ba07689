#pragma once

#include <atomic>
#include <memory>

#include "core/session/action_sender.h"
#include "core/session/line_scan.h"
#include "core/session/log_handover.h"
#include "core/telnet/text_processor.h"

namespace korvel::telnet {

// The text processor of a live connection: the escape-sequence processor,
// posting its lines to the session runtime as `IncomingLine`, `PartialLine`
// and `LineRestarted`, complete lines scanned with the scanner `scan_ahead`
// holds, if any, and each line told to the session log's handover, if any.
std::unique_ptr<TextProcessor> make_escape_text_processor(
    session::ActionSender runtime, std::shared_ptr<const std::atomic<bool>> raw_capture,
    std::shared_ptr<const session::ScanAhead> scan_ahead = nullptr,
    std::shared_ptr<session::LogHandover> log_handover = nullptr);

}  // namespace korvel::telnet
