/*
 * Feeds byte streams to TelnetMachine and compares two results: the reply bytes collected in
 * answers() and the ordered events a RecordingSink receives. Both are turned into readable text by
 * show(), so expectations can be written as plain strings. A table of cases runs twice, once in
 * the given chunks and once byte by byte, and separate tests cover the size cap on subnegotiations
 * and the skipping state that follows it.
 */
#include "core/telnet/telnet_machine.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/telnet/telnet_codes.h"

namespace korvel::telnet {
namespace {

// Renders bytes with telnet and control bytes spelled out, so failures read
// like the wire: "<IAC><DO><201>abc".
std::string show(std::string_view bytes) {
  std::string out;
  for (const char ch : bytes) {
    // Where char is signed, 0xff would be negative and match none of the command codes, so the
    // byte is made unsigned first.
    const auto b = static_cast<std::uint8_t>(ch);
    switch (b) {
      case kIac: out += "<IAC>"; break;
      case kDont: out += "<DONT>"; break;
      case kDo: out += "<DO>"; break;
      case kWont: out += "<WONT>"; break;
      case kWill: out += "<WILL>"; break;
      case kSb: out += "<SB>"; break;
      case kSe: out += "<SE>"; break;
      case kGa: out += "<GA>"; break;
      default:
        // Only printable ASCII passes through; any other byte appears as its decimal value, so
        // carriage return becomes <13>.
        if (b >= 0x20 && b < 0x7f) {
          out.push_back(ch);
        } else {
          out += fmt::format("<{}>", b);
        }
    }
  }
  return out;
}

class RecordingSink : public TelnetSink {
 public:
  void on_data(std::string_view bytes) override {
    // Adjacent data calls are merged into one event, because the number of on_data calls depends
    // on how the input was chunked. Without this, "ab" fed byte by byte would record two events
    // instead of data:ab. Any other event in between starts a new data entry.
    if (!events.empty() && events.back().starts_with("data:")) {
      events.back() += show(bytes);
    } else {
      events.push_back("data:" + show(bytes));
    }
  }
  void on_prompt() override { events.push_back("prompt"); }
  void on_option(std::string&, bool remote, std::uint8_t option, bool enabled) override {
    events.push_back(fmt::format("option:{}:{}:{}", remote ? "remote" : "local", option, enabled ? "on" : "off"));
  }
  void on_subnegotiation(std::string&, std::uint8_t option, std::string_view payload) override {
    events.push_back(fmt::format("sub:{}:{}", option, show(payload)));
    // Kept unrendered, so a test can compare the exact bytes and length; show() would expand a
    // single 0xff into <IAC>.
    last_payload = std::string(payload);
  }
  std::vector<std::string> events;
  std::string last_payload;
};

// Takes int because values above 127, such as 255, would be a narrowing error in a braced list of
// signed char.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (const int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// One stream with its expected outcome. The answers are the replies to all chunks joined together,
// and the name becomes part of the test name, so it must be unique and limited to letters, digits
// and underscores.
struct Case {
  const char* name;
  std::vector<std::string> chunks;
  std::string answers;  // as shown
  std::vector<std::string> events;
};

class TelnetMachineCases : public ::testing::TestWithParam<Case> {};

TEST_P(TelnetMachineCases, AnswersAndEvents) {
  const auto& c = GetParam();
  TelnetMachine machine;
  RecordingSink sink;
  for (const auto& chunk : c.chunks) machine.feed(chunk, sink);
  // Read once after the last chunk, so this also relies on answers() accumulating across feed
  // calls.
  EXPECT_EQ(show(machine.answers()), c.answers);
  EXPECT_EQ(sink.events, c.events);
}

// The same streams fed one byte at a time must give the same result: the
// state carries across every possible chunk boundary.
TEST_P(TelnetMachineCases, SameResultByteByByte) {
  const auto& c = GetParam();
  TelnetMachine machine;
  RecordingSink sink;
  for (const auto& chunk : c.chunks) {
    // The view points at a loop variable, so whatever the machine needs later, such as a partial
    // payload, must be copied before feed returns.
    for (const char ch : chunk) machine.feed(std::string_view(&ch, 1), sink);
  }
  EXPECT_EQ(show(machine.answers()), c.answers);
  EXPECT_EQ(sink.events, c.events);
}

// A single auto declaration requires all these constants to have the same type.
const auto IAC = kIac, WILL = kWill, WONT = kWont, DO = kDo, DONT = kDont, SB = kSb, SE = kSe, GA = kGa,
           EOR = kEor;

// Negotiation cases show that a repeated request for an option already on gets no second reply,
// while a refused one is answered each time. In the abandoning cases the partial payload vanishes
// without an event: after IAC SB 201 "lost" IAC 241, the letter t is ordinary data and the later
// IAC SE is ignored, leaving only data:t.
INSTANTIATE_TEST_SUITE_P(
    Wire, TelnetMachineCases,
    ::testing::Values(
        Case{"PlainText", {"hello\r\nworld"}, "", {"data:hello<13><10>world"}},
        Case{"DoubledIacIsOneDataByte", {"a" + bytes({IAC, IAC}) + "b"}, "", {"data:a<IAC>b"}},
        Case{"WillGmcpTwiceAnsweredOnce",
             {bytes({IAC, WILL, 201}), bytes({IAC, WILL, 201})},
             "<IAC><DO><201>",
             {"option:remote:201:on"}},
        Case{"UnknownWillRefusedEveryTime", {bytes({IAC, WILL, 31, IAC, WILL, 31})}, "<IAC><DONT><31><IAC><DONT><31>", {}},
        Case{"DoTerminalTypeRefused", {bytes({IAC, DO, 24})}, "<IAC><WONT><24>", {}},
        Case{"DoSgaAcceptedOnce", {bytes({IAC, DO, 3, IAC, DO, 3})}, "<IAC><WILL><3>", {}},
        Case{"DontSgaAfterDo", {bytes({IAC, DO, 3, IAC, DONT, 3, IAC, DONT, 3})}, "<IAC><WILL><3><IAC><WONT><3>", {}},
        Case{"WontGmcpWhileOffIgnored", {bytes({IAC, WONT, 201})}, "", {}},
        Case{"WontGmcpWhileOn",
             {bytes({IAC, WILL, 201, IAC, WONT, 201})},
             "<IAC><DO><201><IAC><DONT><201>",
             {"option:remote:201:on", "option:remote:201:off"}},
        Case{"EchoAcceptedAndWithdrawn",
             {bytes({IAC, WILL, 1}) + "Password: " + bytes({IAC, WONT, 1})},
             "<IAC><DO><1><IAC><DONT><1>",
             {"option:remote:1:on", "data:Password: ", "option:remote:1:off"}},
        Case{"DoEchoStillRefused", {bytes({IAC, DO, 1})}, "<IAC><WONT><1>", {}},
        Case{"PromptMarks",
             {"hp> " + bytes({IAC, GA}) + "mp> " + bytes({IAC, EOR})},
             "",
             {"data:hp> ", "prompt", "data:mp> ", "prompt"}},
        Case{"IgnoredCommands", {"a" + bytes({IAC, 241, IAC, 248, IAC, SE, IAC, 100}) + "b"}, "", {"data:ab"}},
        Case{"SubnegotiationSplitAcrossChunks",
             {bytes({IAC, SB, 201}), "Core.Ping" + bytes({IAC, SE}) + "x"},
             "",
             {"sub:201:Core.Ping", "data:x"}},
        Case{"DoubledIacInsideSubnegotiation",
             {bytes({IAC, SB, 201}) + "a" + bytes({IAC, IAC}) + "b" + bytes({IAC, SE})},
             "",
             {"sub:201:a<IAC>b"}},
        Case{"GaAbandonsSubnegotiation",
             {bytes({IAC, SB, 201}) + "Char" + bytes({IAC, GA}) + "text"},
             "",
             {"prompt", "data:text"}},
        Case{"NegotiationAbandonsSubnegotiation",
             {bytes({IAC, SB, 201}) + "Char" + bytes({IAC, DO, 3}) + "t"},
             "<IAC><WILL><3>",
             {"data:t"}},
        Case{"SbRestartsSubnegotiation",
             {bytes({IAC, SB, 201}) + "lost" + bytes({IAC, SB, 69}) + "kept" + bytes({IAC, SE})},
             "",
             {"sub:69:kept"}},
        Case{"OtherByteAfterIacAbandonsSubnegotiation",
             {bytes({IAC, SB, 201}) + "lost" + bytes({IAC, 241}) + "t" + bytes({IAC, SE})},
             "",
             {"data:t"}},
        Case{"EmptySubnegotiation", {bytes({IAC, SB, 70, IAC, SE})}, "", {"sub:70:"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TelnetMachine, OverlongSubnegotiationIsSkippedAndTheNextOneHandled) {
  TelnetMachine machine;
  RecordingSink sink;
  machine.feed(bytes({IAC, SB, 201}), sink);
  // One byte over the cap. The split below needs this string to hold at least 100,000 bytes, since
  // substr throws when its start lies past the end.
  const std::string big(kSubnegotiationCap + 1, 'x');
  machine.feed(big.substr(0, 100'000), sink);
  machine.feed(big.substr(100'000), sink);
  // Skipping has begun although no IAC SE has arrived yet.
  EXPECT_EQ(machine.state(), TelnetMachine::State::Discard);
  // An escaped IAC while skipping stays skipped; a prompt mark still counts.
  machine.feed(bytes({IAC, IAC}) + "more" + bytes({IAC, SE}) + "t", sink);
  // Proves that the closing IAC SE ended the skipping and that no leftover bytes leak into the
  // next payload.
  machine.feed(bytes({IAC, SB, 201}) + "Room.Info {}" + bytes({IAC, SE}), sink);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"data:t", "sub:201:Room.Info {}"}));
}

// The cap counts decoded bytes, not wire bytes: cap - 1 letters plus one doubled IAC take cap + 1
// bytes on the wire but decode to exactly the cap.
TEST(TelnetMachine, PayloadExactlyAtTheCapIsKept) {
  TelnetMachine machine;
  RecordingSink sink;
  std::string payload(kSubnegotiationCap - 1, 'x');
  payload.push_back(static_cast<char>(IAC));
  // Of the four trailing bytes, the first two are the escaped 0xff that ends the payload and the
  // last two close the subnegotiation.
  std::string wire = bytes({IAC, SB, 69}) + payload.substr(0, payload.size() - 1) + bytes({IAC, IAC, IAC, SE});
  machine.feed(wire, sink);
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(sink.last_payload, payload);

  // One escaped 0xFF more takes it past the cap.
  sink.events.clear();
  // Here the letters alone fill the cap, so the escaped byte is the one too many and the whole
  // payload is dropped; only the t after the close is reported.
  wire = bytes({IAC, SB, 69}) + std::string(kSubnegotiationCap, 'x') + bytes({IAC, IAC, IAC, SE}) + "t";
  machine.feed(wire, sink);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"data:t"}));
}

TEST(TelnetMachine, PromptDuringDiscardAndNegotiationAfterIt) {
  TelnetMachine machine;
  RecordingSink sink;
  machine.feed(bytes({IAC, SB, 201}) + std::string(kSubnegotiationCap + 1, 'x'), sink);
  // No IAC SE is sent, so the prompt mark must be reported and the WILL handled and answered even
  // though the overlong subnegotiation was never closed.
  machine.feed(bytes({IAC, GA, IAC, WILL, 201}), sink);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"prompt", "option:remote:201:on"}));
  EXPECT_EQ(show(machine.answers()), "<IAC><DO><201>");
}

}  // namespace
}  // namespace korvel::telnet
