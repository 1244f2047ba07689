// Fuzz target: server bytes through the telnet layer, the escape-sequence
// processor and line building, as a connection feeds them. The first byte
// picks the chunk size (so every chunk boundary gets exercised) and whether
// raw capture is on. Every line that comes out must be well formed, and MSDP
// payloads must read without exhausting the stack.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "core/lines/styled_line.h"
#include "core/session/action_sender.h"
#include "core/telnet/escape_text_processor.h"
#include "core/telnet/msdp_cursor.h"
#include "core/telnet/telnet_bridge.h"
#include "core/telnet/telnet_codes.h"
#include "core/telnet/telnet_machine.h"

namespace {

using namespace korvel;

bool valid_utf8_boundary(std::string_view text, std::size_t offset) {
  return offset == text.size() || (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80);
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

void check_line(const lines::StyledLine& line) {
  const std::string_view text = line.text;
  for (const auto& run : line.spans) {
    check(run.start <= run.end && run.end <= text.size(), "run inside the text");
    check(valid_utf8_boundary(text, run.start) && valid_utf8_boundary(text, run.end), "run on char boundaries");
  }
  for (const auto& link : line.links) {
    check(link.start < link.end && link.end <= text.size(), "link non-empty and inside the text");
  }
}

void check_action(const session::RuntimeAction& action) {
  using session::RuntimeAction;
  if (const auto* a = action.get_if<RuntimeAction::IncomingLine>()) check_line(*a->line);
  if (const auto* a = action.get_if<RuntimeAction::PartialLine>()) check_line(*a->line);
  if (const auto* a = action.get_if<RuntimeAction::GmcpMessage>()) check(!a->package->empty(), "GMCP package set");
  if (const auto* a = action.get_if<RuntimeAction::MsdpPayload>()) {
    // The MSDP producer walks the top level: VAR name VAL value ...
    telnet::msdp::Cursor cursor(*a->payload);
    while (!cursor.at_end()) {
      if (cursor.peek() == telnet::msdp::kVar) {
        cursor.advance();
        (void)cursor.take_text();
      } else if (cursor.peek() == telnet::msdp::kVal) {
        cursor.advance();
        (void)cursor.take_value();
      } else {
        cursor.advance();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + (data[0] & 0x3F) * (data[0] & 0x40 ? 64 : 1);
  auto raw_capture = std::make_shared<std::atomic<bool>>((data[0] & 0x80) != 0);
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  auto [sender, receiver] = session::make_action_channel();
  auto text = telnet::make_escape_text_processor(sender, raw_capture);
  telnet::TelnetBridge bridge(*text, sender, nullptr);
  telnet::TelnetMachine machine;
  for (std::size_t at = 0; at < input.size(); at += chunk) {
    machine.answers().clear();
    machine.feed(input.substr(at, chunk), bridge);
    text->end_of_read();
    while (auto action = receiver.try_receive()) check_action(*action);
  }
  return 0;
}
