/*
 * Compares the exact bytes written by the framing helpers for a raw subnegotiation, a GMCP message
 * and an MSDP command.
 */
#include "core/telnet/telnet_framing.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

namespace korvel::telnet {
namespace {

TEST(TelnetFraming, SubnegotiationDoublesIac) {
  // Starting with text already in the buffer proves that framing appends rather than overwrites.
  std::string out = "x";
  frame_subnegotiation(201, std::string_view("a\xff" "b", 3), out);
  EXPECT_EQ(out, std::string("x\xff\xfa\xc9" "a\xff\xff" "b\xff\xf0"));
}

TEST(TelnetFraming, GmcpMessage) {
  struct Case {
    std::optional<std::string_view> data;
    std::string payload;
  };
  const Case cases[] = {
      {std::nullopt, "Core.Ping"},
      {"", "Core.Ping "},  // given but empty data still adds the space
      {"{\"a\":1}", "Core.Ping {\"a\":1}"},
  };
  for (const auto& c : cases) {
    std::string out;
    frame_message("Core.Ping", c.data, out);
    EXPECT_EQ(out, "\xff\xfa\xc9" + c.payload + "\xff\xf0");
  }
}

TEST(TelnetFraming, MsdpCommand) {
  std::string out;
  const std::array<std::string_view, 2> values{"ROOM", "AREA_NAME"};
  frame_command("REPORT", values, out);
  // Option 69 is 0x45. The literal is split before AREA_NAME because A is a hex digit and would
  // extend the \x02 escape.
  EXPECT_EQ(out, "\xff\xfa\x45\x01REPORT\x02ROOM\x02" "AREA_NAME\xff\xf0");
}

}  // namespace
}  // namespace korvel::telnet
