#pragma once

// Joins the telnet machine to the rest of the session: text and prompt marks
// go to the text processor; option changes and GMCP/MSDP subnegotiations
// become runtime actions and, for GMCP and MSDP coming up, the client's
// hello frames.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/version.h"
#include "core/session/action_sender.h"
#include "core/telnet/telnet_machine.h"
#include "core/telnet/text_processor.h"

namespace korvel::telnet {

// The client identity sent in GMCP "Core.Hello".
inline constexpr std::string_view kClientName = "korvel";
inline constexpr std::string_view kClientVersion = kVersion;

class TelnetBridge : public TelnetSink {
 public:
  // `on_server_echo` learns when the server starts or stops echoing (the
  // ECHO option), so the client can hide what the user types meanwhile.
  TelnetBridge(TextProcessor& text, session::ActionSender runtime, std::function<void(bool)> on_server_echo);

  void on_data(std::string_view bytes) override;
  void on_prompt() override;
  void on_option(std::string& answers, bool remote, std::uint8_t option, bool enabled) override;
  void on_subnegotiation(std::string& answers, std::uint8_t option, std::string_view payload) override;

  // True once a post found the runtime's queue closed (here or in the text
  // processor).
  bool finished() const { return runtime_gone_ || text_.finished(); }

 private:
  void post(session::RuntimeAction action);

  TextProcessor& text_;
  session::ActionSender runtime_;
  std::function<void(bool)> on_server_echo_;
  bool runtime_gone_ = false;
};

}  // namespace korvel::telnet
