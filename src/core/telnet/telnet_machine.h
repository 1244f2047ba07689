#pragma once

// The receive side of the telnet protocol: separates the server's byte stream
// into text, prompt marks, option negotiations and subnegotiations, answers
// negotiations, and collects what must be written back in an answers buffer
// that the connection sends after each chunk.

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel::telnet {

// Where the machine's findings go.
class TelnetSink {
 public:
  virtual ~TelnetSink() = default;
  // Text bytes (everything that is not telnet protocol), in order.
  virtual void on_data(std::string_view bytes) = 0;
  // IAC GA or IAC EOR.
  virtual void on_prompt() = 0;
  // A change of an option the server enabled on its side (remote = true);
  // called after the DO or DONT answer was appended to `answers`.
  virtual void on_option(std::string& answers, bool remote, std::uint8_t option, bool enabled) = 0;
  // A finished subnegotiation (IAC SE seen), its payload unescaped. The
  // option need not have been negotiated.
  virtual void on_subnegotiation(std::string& answers, std::uint8_t option, std::string_view payload) = 0;
};

class TelnetMachine {
 public:
  enum class State : std::uint8_t { Data, Iac, Negotiation, SubOption, SubData, SubIac, Discard, DiscardIac };

  TelnetMachine();

  // Runs one chunk of socket bytes; the state carries over to the next chunk.
  void feed(std::string_view bytes, TelnetSink& sink);

  // Answers produced since the connection last emptied the buffer.
  std::string& answers() { return answers_; }

  // Answers IAC <command> <option> per the client's option policy; `command`
  // is WILL, WONT, DO or DONT.
  void handle_negotiation(std::uint8_t command, std::uint8_t option, TelnetSink& sink);

  State state() const { return state_; }
  bool remote_enabled(std::uint8_t option) const { return remote_[option]; }
  bool local_enabled(std::uint8_t option) const { return local_[option]; }

 private:
  // Returns how many bytes of `rest` (which starts at a byte seen in state
  // Data) were consumed.
  std::size_t feed_data(std::string_view rest, TelnetSink& sink);
  std::size_t feed_sub_data(std::string_view rest);
  void after_iac(std::uint8_t byte, TelnetSink& sink);
  void append_sub_byte(std::uint8_t byte);
  void overflow();
  void finish_subnegotiation(TelnetSink& sink);
  void answer(std::uint8_t command, std::uint8_t option);

  State state_ = State::Data;
  std::uint8_t command_ = 0;
  std::uint8_t sub_option_ = 0;
  std::string sub_buffer_;
  std::bitset<256> remote_;
  std::bitset<256> local_;
  std::string answers_;
};

}  // namespace korvel::telnet
