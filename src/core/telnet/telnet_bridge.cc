/*
 * Takes what the telnet machine finds and sends it two ways: text and prompt marks to the text
 * processor, option changes and messages to the runtime's queue or the echo callback. Frames meant
 * for the server, the hellos and the ping reply, are appended to the answers buffer passed in. A
 * failed post is remembered in runtime_gone_, which finished reports to the caller.
 */
#include "core/telnet/telnet_bridge.h"

#include <array>

#include "base/log.h"
#include "core/telnet/gmcp_payload.h"
#include "core/telnet/telnet_codes.h"
#include "core/telnet/telnet_framing.h"

namespace korvel::telnet {

namespace {

using session::RuntimeAction;

void append_gmcp_hello(std::string& answers) {
  // The doubled braces are fmt's escapes for literal ones, so the data comes out as a JSON object.
  frame_message("Core.Hello", fmt::format(R"({{"client":"{}","version":"{}"}})", kClientName, kClientVersion),
                answers);
  frame_message("Core.Supports.Set", R"(["Char 1","Char.Skills 1","Char.Items 1","Room 1"])", answers);
}

void append_msdp_hello(std::string& answers) {
  const std::array<std::string_view, 1> list{"REPORTABLE_VARIABLES"};
  frame_command("LIST", list, answers);
  const std::array<std::string_view, 6> report{"ROOM",      "ROOM_VNUM",    "ROOM_NAME",
                                               "ROOM_EXITS", "ROOM_TERRAIN", "AREA_NAME"};
  frame_command("REPORT", report, answers);
}

}  // namespace

TelnetBridge::TelnetBridge(TextProcessor& text, session::ActionSender runtime,
                           std::function<void(bool)> on_server_echo)
    : text_(text), runtime_(std::move(runtime)), on_server_echo_(std::move(on_server_echo)) {}

void TelnetBridge::post(RuntimeAction action) {
  // After the first failed post, later actions are dropped without trying the queue again.
  if (runtime_gone_) return;
  if (!session::post_action(runtime_, std::move(action))) runtime_gone_ = true;
}

void TelnetBridge::on_data(std::string_view bytes) { text_.feed(bytes); }

void TelnetBridge::on_prompt() { text_.prompt(); }

void TelnetBridge::on_option(std::string& answers, bool remote, std::uint8_t option, bool enabled) {
  if (!remote) return;
  switch (option) {
    case kOptGmcp:
      if (enabled) {
        append_gmcp_hello(answers);
        post(RuntimeAction::GmcpEnabled{});
      } else {
        post(RuntimeAction::GmcpDisabled{});
      }
      break;
    case kOptMsdp:
      if (enabled) {
        append_msdp_hello(answers);
        post(RuntimeAction::MsdpEnabled{});
      } else {
        post(RuntimeAction::MsdpDisabled{});
      }
      break;
    case kOptEcho:
      // Calling an empty std::function throws, so this test is what makes the callback optional.
      if (on_server_echo_) on_server_echo_(enabled);
      break;
    default:
      break;
  }
}

void TelnetBridge::on_subnegotiation(std::string& answers, std::uint8_t option, std::string_view payload) {
  static const auto log = korvel::logger("korvel_core::telnet");
  if (option == kOptGmcp) {
    if (payload.size() > kSubnegotiationCap) {
      log->warn("GMCP payload of {} bytes exceeds the {} byte cap; dropped", payload.size(), kSubnegotiationCap);
      return;
    }
    auto message = parse_gmcp_payload(payload);
    if (!message) return;
    // The ping is answered here without waiting for the runtime, which still gets the message
    // below. The test has to come before the package name is moved out.
    if (is_core_ping(message->package)) frame_message("Core.Ping", std::nullopt, answers);
    std::optional<session::SharedText> data;
    if (message->data) data = session::share_text(std::move(*message->data));
    post(RuntimeAction::GmcpMessage{session::share_text(std::move(message->package)), std::move(data)});
  } else if (option == kOptMsdp) {
    if (payload.size() > kSubnegotiationCap) {
      log->warn("MSDP payload of {} bytes exceeds the {} byte cap; dropped", payload.size(), kSubnegotiationCap);
      return;
    }
    // The payload is a view into the telnet machine's buffer, which is cleared once this returns,
    // so the action carries its own copy.
    post(RuntimeAction::MsdpPayload{std::make_shared<const std::string>(payload)});
  }
}

}  // namespace korvel::telnet
