#pragma once

// A DEC/ANSI escape-sequence parser (the classic ground / escape / CSI /
// OSC / string states) with UTF-8 decoding in the ground state. It is fed
// one byte at a time, keeps its state across chunks and reports one event
// per completed unit; everything it collects is bounded, so hostile input
// cannot grow it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/lines/utf8.h"

namespace korvel::ansi {

// The parameters of one CSI sequence: elements in order, ";" starting a new
// group and ":" a new element of the same group.
class CsiParams {
 public:
  static constexpr std::size_t kMaxElements = 32;
  // An element without digits (two separators in a row, a trailing
  // separator, or no parameters at all).
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  // Numbers saturate here; callers clamp further.
  static constexpr std::uint32_t kMaxValue = 65535;

  std::size_t size() const { return count_; }
  std::uint32_t value(std::size_t i) const { return values_[i]; }
  // The first element always starts a group.
  bool starts_group(std::size_t i) const { return i == 0 || group_start_[i]; }
  // True when some group has more than one element (a ":" appeared).
  bool has_multi_element_groups() const { return multi_element_; }

  void clear() {
    count_ = 0;
    multi_element_ = false;
  }
  // Returns false when the element does not fit.
  bool push(std::uint32_t value, bool starts_group) {
    if (count_ == kMaxElements) return false;
    values_[count_] = value;
    group_start_[count_] = starts_group;
    multi_element_ |= count_ != 0 && !starts_group;
    ++count_;
    return true;
  }

 private:
  std::array<std::uint32_t, kMaxElements> values_{};
  std::array<bool, kMaxElements> group_start_{};
  std::size_t count_ = 0;
  bool multi_element_ = false;
};

class VtParser {
 public:
  enum class Event : std::uint8_t {
    None,     // byte consumed, nothing complete
    Print,    // a printable character: `character()`
    Execute,  // a C0 or C1 control: `control()`
    Csi,      // a complete CSI sequence: `csi_params()`, `csi_final()`, ...
    Osc,      // a complete OSC string: `osc_data()` (parameters joined by ";")
    // A malformed UTF-8 sequence ended at this byte: print U+FFFD, then
    // call `step` again with the same byte.
    PrintReplacementThenRedo,
  };

  // Bounds on what one sequence may collect: an OSC string that grows past
  // it, or meets a line feed before its terminator, is abandoned unreported
  // and the bytes from there on are read as text.
  static constexpr std::size_t kMaxOscBytes = 16384;

  Event step(std::uint8_t byte);

  // True in the ground state with no UTF-8 sequence open: the bytes
  // 0x20-0x7E may then be taken as printable text without calling `step`.
  bool in_plain_ground() const { return state_ == State::Ground && !utf8_.pending(); }

  // In the plain ground state, with `bytes` starting at ESC: when they
  // begin with a whole CSI sequence made only of digits, ";" and ":" and a
  // final byte, takes it at once (as `step` would byte by byte, reporting
  // Event::Csi) and returns its length; otherwise returns 0 and changes
  // nothing. Most of a game's escape sequences are of this kind.
  std::size_t scan_csi(std::string_view bytes);

  char32_t character() const { return character_; }
  std::uint8_t control() const { return control_; }

  const CsiParams& csi_params() const { return params_; }
  char csi_final() const { return final_; }
  // "<", "=", ">" or "?" appeared among the parameters.
  bool csi_private() const { return private_marker_; }
  bool csi_has_intermediates() const { return has_intermediates_; }

  std::string_view osc_data() const { return osc_; }

 private:
  enum class State : std::uint8_t {
    Ground,
    Escape,
    EscapeIntermediate,
    CsiEntry,
    CsiParam,
    CsiIntermediate,
    CsiIgnore,
    OscString,
    // DCS, SOS, PM and APC strings: nothing of them is used.
    StringIgnore,
  };

  Event ground(std::uint8_t byte);
  Event csi_byte(std::uint8_t byte);
  void enter_csi();
  void end_param_element(bool next_starts_group);
  Event dispatch_csi(std::uint8_t final_byte);

  State state_ = State::Ground;
  lines::Utf8Decoder utf8_;
  char32_t character_ = 0;
  std::uint8_t control_ = 0;

  CsiParams params_;
  std::uint32_t current_ = 0;
  bool current_has_digits_ = false;
  bool next_starts_group_ = true;
  bool params_overflowed_ = false;
  bool private_marker_ = false;
  bool has_intermediates_ = false;
  char final_ = 0;

  std::string osc_;
};

}  // namespace korvel::ansi
