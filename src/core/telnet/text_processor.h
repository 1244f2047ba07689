#pragma once

// The layer above telnet: it receives the server's text (what is left after
// negotiations and subnegotiations are taken out), builds lines from it and
// posts them to the session runtime.

#include <cstddef>
#include <string_view>

namespace korvel::telnet {

class TextProcessor {
 public:
  virtual ~TextProcessor() = default;
  // Text bytes in order; completed lines are posted as they end.
  virtual void feed(std::string_view bytes) = 0;
  // A prompt mark (IAC GA, IAC EOR): the open line, if any, is posted.
  virtual void prompt() = 0;
  // The end of one socket read: the open line, if any, is posted.
  virtual void end_of_read() = 0;
  // True once a post failed because the runtime's queue is closed.
  virtual bool finished() const = 0;

  // What was fed and posted since the last call: text bytes and line
  // actions.
  // `prompt_waiting`: the text so far ends in a prompt the server waits
  // on, a line left open (no line end) or a prompt mark.
  struct Tally {
    std::size_t text_bytes = 0;
    std::size_t lines = 0;
    bool prompt_waiting = false;
  };
  virtual Tally take_tally() = 0;

  // Whether the runtime lags behind what was posted: the line posting side
  // then takes on more of the work of each line.
  virtual void set_runtime_behind(bool) {}
};

}  // namespace korvel::telnet
