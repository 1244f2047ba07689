#pragma once

#include <cstdint>
#include <utility>

#include "core/lines/styled_line.h"

namespace korvel::session {

// One change of a pane's lines, replayed in order by the user interface
// into its pane buffers. Pane 0 is the main pane.
struct BufferUpdate {
  enum Kind : std::uint32_t {
    Append = 0,           // extend the main pane's open line (or start one)
    EndLine = 1,          // close the main pane's open line
    AppendTo = 2,         // a whole line appended to `pane`
    RetractOpenLine = 3,  // remove the main pane's open line
    Clear = 4,            // remove every line of `pane`
  };

  std::uint32_t kind = Append;
  std::uint32_t pane = 0;
  // Present for Append and AppendTo only.
  lines::SharedStyledLine line;

  static BufferUpdate append(lines::SharedStyledLine fragment) {
    return {Append, 0, std::move(fragment)};
  }
  static BufferUpdate end_line() { return {EndLine, 0, nullptr}; }
  static BufferUpdate append_to(std::uint32_t pane, lines::SharedStyledLine line) {
    return {AppendTo, pane, std::move(line)};
  }
  static BufferUpdate retract_open_line() { return {RetractOpenLine, 0, nullptr}; }
  static BufferUpdate clear(std::uint32_t pane) { return {Clear, pane, nullptr}; }

  // Lines compare by content, not by identity.
  friend bool operator==(const BufferUpdate& a, const BufferUpdate& b) {
    if (a.kind != b.kind || a.pane != b.pane) return false;
    if (a.line == b.line) return true;
    return a.line && b.line && *a.line == *b.line;
  }
};

}  // namespace korvel::session
