/*
 * Splits the server's byte stream into text, prompt marks, option changes and subnegotiations, and
 * hands these to the sink. The state, the pending command and a partly read payload live in
 * members, so a command may be cut anywhere between two calls of feed. Runs of plain text are
 * passed on as views into the caller's chunk, while subnegotiation payloads are gathered in
 * sub_buffer_ until IAC SE. Replies are appended to answers_, which the sink may extend during its
 * callbacks.
 */
#include "core/telnet/telnet_machine.h"

#include <cstring>

#include "base/log.h"
#include "core/telnet/telnet_codes.h"

namespace korvel::telnet {

namespace {

constexpr std::size_t kSubBufferCapacity = 64;

bool is_negotiation(std::uint8_t b) { return b == kWill || b == kWont || b == kDo || b == kDont; }

// Options whose WILL the client accepts. ECHO is accepted so that a server can
// hide what the user types at a password prompt.
bool accepts_remote(std::uint8_t option) {
  return option == kOptEcho || option == kOptEor || option == kOptMsdp || option == kOptMssp ||
         option == kOptGmcp;
}

bool accepts_local(std::uint8_t option) { return option == kOptSga || option == kOptEor; }

// Gives the index of the first IAC, or the full length when there is none, so callers can use the
// result as the length of the run before it.
std::size_t find_iac(std::string_view s) {
  const void* hit = std::memchr(s.data(), kIac, s.size());
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - s.data()) : s.size();
}

}  // namespace

TelnetMachine::TelnetMachine() { sub_buffer_.reserve(kSubBufferCapacity); }

// Cases that use up one byte leave the switch with break and reach the increment at the bottom;
// those that take a whole run advance i themselves and use continue.
void TelnetMachine::feed(std::string_view bytes, TelnetSink& sink) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    switch (state_) {
      case State::Data:
        i += feed_data(bytes.substr(i), sink);
        continue;
      case State::Iac:
        after_iac(b, sink);
        break;
      case State::Negotiation:
        state_ = State::Data;
        handle_negotiation(command_, b, sink);
        break;
      case State::SubOption:
        sub_option_ = b;
        sub_buffer_.clear();
        state_ = State::SubData;
        break;
      case State::SubData:
        i += feed_sub_data(bytes.substr(i));
        continue;
      case State::SubIac:
        if (b == kSe) {
          state_ = State::Data;
          finish_subnegotiation(sink);
        } else if (b == kIac) {
          state_ = State::SubData;
          append_sub_byte(kIac);
        } else {
          // Anything else abandons the subnegotiation and is read as a
          // command outside it.
          sub_buffer_.clear();
          after_iac(b, sink);
        }
        break;
      case State::Discard: {
        const auto n = find_iac(bytes.substr(i));
        i += n;
        if (i < bytes.size()) {
          state_ = State::DiscardIac;
          ++i;
        }
        continue;
      }
      case State::DiscardIac:
        if (b == kSe) {
          state_ = State::Data;
        } else if (b == kIac) {
          state_ = State::Discard;
        } else {
          after_iac(b, sink);
        }
        break;
    }
    ++i;
  }
}

std::size_t TelnetMachine::feed_data(std::string_view rest, TelnetSink& sink) {
  const auto n = find_iac(rest);
  if (n > 0) sink.on_data(rest.substr(0, n));
  if (n == rest.size()) return n;
  state_ = State::Iac;
  return n + 1;
}

std::size_t TelnetMachine::feed_sub_data(std::string_view rest) {
  const auto n = find_iac(rest);
  // Checked before appending, so the buffer stays within the cap: with 262,100 bytes held, a run
  // of 100 would make 262,200, over 262,144, and the payload is dropped.
  if (sub_buffer_.size() + n > kSubnegotiationCap) {
    // The whole run up to the next IAC would be skipped in Discard anyway.
    overflow();
    return n;
  }
  sub_buffer_.append(rest.substr(0, n));
  if (n == rest.size()) return n;
  state_ = State::SubIac;
  return n + 1;
}

void TelnetMachine::after_iac(std::uint8_t b, TelnetSink& sink) {
  if (b == kEor || b == kGa) {
    state_ = State::Data;
    sink.on_prompt();
  } else if (b == kSb) {
    state_ = State::SubOption;
  } else if (is_negotiation(b)) {
    command_ = b;
    state_ = State::Negotiation;
  } else if (b == kIac) {
    state_ = State::Data;
    sink.on_data(std::string_view("\xff", 1));
  } else {
    // SE, NOP..EL and bytes below EOR carry nothing for the client.
    state_ = State::Data;
  }
}

void TelnetMachine::append_sub_byte(std::uint8_t byte) {
  if (sub_buffer_.size() >= kSubnegotiationCap) {
    overflow();
    return;
  }
  sub_buffer_.push_back(static_cast<char>(byte));
}

// Gives up the whole payload, so the sink does not get a cut-off one, and asks for the grown
// buffer's memory back before reserving the small starting size again.
void TelnetMachine::overflow() {
  static const auto log = korvel::logger("korvel_core::telnet");
  log->warn("Telnet subnegotiation for option {} exceeds the {} byte cap; discarding it", sub_option_,
            kSubnegotiationCap);
  sub_buffer_.clear();
  sub_buffer_.shrink_to_fit();
  sub_buffer_.reserve(kSubBufferCapacity);
  state_ = State::Discard;
}

// The sink gets a view of sub_buffer_ that ends with the clear below, so it must copy what it
// keeps.
void TelnetMachine::finish_subnegotiation(TelnetSink& sink) {
  sink.on_subnegotiation(answers_, sub_option_, sub_buffer_);
  sub_buffer_.clear();
}

void TelnetMachine::answer(std::uint8_t command, std::uint8_t option) {
  answers_.push_back(static_cast<char>(kIac));
  answers_.push_back(static_cast<char>(command));
  answers_.push_back(static_cast<char>(option));
}

// An accepted option is answered when its state changes, not on repeats, which keeps the two ends
// from acknowledging each other endlessly: a second WILL 201 gets no reply, nor does a WONT for an
// option already off. A refused option is turned down each time it is offered or requested.
void TelnetMachine::handle_negotiation(std::uint8_t command, std::uint8_t option, TelnetSink& sink) {
  switch (command) {
    case kWill:
      if (!accepts_remote(option)) {
        answer(kDont, option);
      } else if (!remote_[option]) {
        remote_[option] = true;
        // DO goes in before the sink is told, so hello frames the sink appends follow the
        // acceptance of the option.
        answer(kDo, option);
        sink.on_option(answers_, true, option, true);
      }
      break;
    case kWont:
      if (remote_[option]) {
        remote_[option] = false;
        answer(kDont, option);
        sink.on_option(answers_, true, option, false);
      }
      break;
    case kDo:
      if (!accepts_local(option)) {
        answer(kWont, option);
      } else if (!local_[option]) {
        local_[option] = true;
        answer(kWill, option);
      }
      break;
    case kDont:
      if (local_[option]) {
        local_[option] = false;
        answer(kWont, option);
      }
      break;
    default:
      break;
  }
}

}  // namespace korvel::telnet
