#include "core/ansi/vt_parser.h"

#include <algorithm>

namespace korvel::ansi {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kCan = 0x18;
constexpr std::uint8_t kSub = 0x1A;
constexpr std::uint8_t kBel = 0x07;
constexpr std::uint8_t kDel = 0x7F;

// C0 controls that are executed even inside a sequence.
bool is_executable_c0(std::uint8_t b) { return b < 0x20 && b != kEsc && b != kCan && b != kSub; }

}  // namespace

VtParser::Event VtParser::step(std::uint8_t byte) {
  // Bytes that act the same in every state but the ground's open UTF-8
  // sequence, which has to be closed first.
  if (state_ != State::Ground) {
    if (byte == kCan || byte == kSub) {
      state_ = State::Ground;
      control_ = byte;
      return Event::Execute;
    }
    if (byte == kEsc) {
      const bool ends_osc = state_ == State::OscString;
      state_ = State::Escape;
      return ends_osc ? Event::Osc : Event::None;
    }
  }

  switch (state_) {
    case State::Ground:
      return ground(byte);

    case State::Escape:
      if (is_executable_c0(byte)) {
        control_ = byte;
        return Event::Execute;
      }
      if (byte >= 0x80) {
        state_ = State::Ground;
        return ground(byte);
      }
      if (byte >= 0x20 && byte <= 0x2F) {
        state_ = State::EscapeIntermediate;
      } else if (byte == '[') {
        enter_csi();
      } else if (byte == ']') {
        osc_.clear();
        state_ = State::OscString;
      } else if (byte == 'P' || byte == 'X' || byte == '^' || byte == '_') {
        state_ = State::StringIgnore;
      } else if (byte != kDel) {
        state_ = State::Ground;  // a two-byte escape: nothing of it is used
      }
      return Event::None;

    case State::EscapeIntermediate:
      if (is_executable_c0(byte)) {
        control_ = byte;
        return Event::Execute;
      }
      if (byte >= 0x80) {
        state_ = State::Ground;
        return ground(byte);
      }
      if (byte >= 0x30 && byte != kDel) state_ = State::Ground;
      return Event::None;

    case State::CsiEntry:
    case State::CsiParam:
    case State::CsiIntermediate:
    case State::CsiIgnore:
      return csi_byte(byte);

    case State::OscString:
      if (byte == kBel) {
        state_ = State::Ground;
        return Event::Osc;
      }
      // A string left open would swallow every line after it: it is
      // abandoned at a line end or past its bound, and that byte is text
      // again.
      if (byte == '\n' || osc_.size() == kMaxOscBytes) {
        state_ = State::Ground;
        return ground(byte);
      }
      if (byte >= 0x20) osc_.push_back(static_cast<char>(byte));
      return Event::None;

    case State::StringIgnore:
      if (byte == '\n') {
        state_ = State::Ground;
        return ground(byte);
      }
      return Event::None;
  }
  return Event::None;
}

VtParser::Event VtParser::ground(std::uint8_t byte) {
  if (utf8_.pending() || byte >= 0x80) {
    switch (utf8_.feed(byte)) {
      case lines::Utf8Decoder::Step::Pending:
        return Event::None;
      case lines::Utf8Decoder::Step::Invalid:
        character_ = lines::kReplacementChar;
        return Event::Print;
      case lines::Utf8Decoder::Step::InvalidRedo:
        character_ = lines::kReplacementChar;
        return Event::PrintReplacementThenRedo;
      case lines::Utf8Decoder::Step::Char:
        break;
    }
    const char32_t c = utf8_.value();
    if (c >= 0x80 && c <= 0x9F) {  // C1 controls, encoded as UTF-8
      control_ = static_cast<std::uint8_t>(c);
      return Event::Execute;
    }
    character_ = c;
    return Event::Print;
  }
  if (byte == kEsc) {
    state_ = State::Escape;
    return Event::None;
  }
  if (byte < 0x20) {
    control_ = byte;
    return Event::Execute;
  }
  if (byte == kDel) return Event::None;
  character_ = byte;
  return Event::Print;
}

void VtParser::enter_csi() {
  state_ = State::CsiEntry;
  params_.clear();
  current_ = 0;
  current_has_digits_ = false;
  next_starts_group_ = true;
  params_overflowed_ = false;
  private_marker_ = false;
  has_intermediates_ = false;
}

void VtParser::end_param_element(bool next_starts_group) {
  if (!params_.push(current_has_digits_ ? current_ : CsiParams::kEmpty, next_starts_group_)) {
    params_overflowed_ = true;
  }
  current_ = 0;
  current_has_digits_ = false;
  next_starts_group_ = next_starts_group;
}

VtParser::Event VtParser::csi_byte(std::uint8_t byte) {
  if (is_executable_c0(byte)) {
    control_ = byte;
    return Event::Execute;
  }
  if (byte == kDel) return Event::None;
  if (byte >= 0x80) {
    // Not part of any CSI sequence: drop the sequence up to its final byte.
    state_ = State::CsiIgnore;
    return Event::None;
  }
  if (state_ == State::CsiIgnore) {
    if (byte >= 0x40) state_ = State::Ground;
    return Event::None;
  }
  if (byte >= 0x40) return dispatch_csi(byte);
  if (byte <= 0x2F) {  // intermediate bytes
    has_intermediates_ = true;
    state_ = State::CsiIntermediate;
    return Event::None;
  }
  // 0x30-0x3F: parameter bytes, which may not follow an intermediate.
  if (state_ == State::CsiIntermediate) {
    state_ = State::CsiIgnore;
    return Event::None;
  }
  state_ = State::CsiParam;
  if (byte <= '9') {
    current_ = current_ * 10 + (byte - '0');
    if (current_ > CsiParams::kMaxValue) current_ = CsiParams::kMaxValue;
    current_has_digits_ = true;
  } else if (byte == ';') {
    end_param_element(true);
  } else if (byte == ':') {
    end_param_element(false);
  } else {
    private_marker_ = true;  // "<", "=", ">" or "?"
  }
  return Event::None;
}

std::size_t VtParser::scan_csi(std::string_view bytes) {
  const std::size_t n = bytes.size();
  if (n < 3 || bytes[0] != kEsc || bytes[1] != '[') return 0;
  // The parameters are written in place: outside a CSI sequence nobody
  // reads them, so a scan that gives up leaves nothing wrong behind.
  params_.clear();
  bool starts_group = true;
  std::size_t i = 2;
  for (;;) {
    std::uint32_t value = CsiParams::kEmpty;
    auto digit = [&] { return static_cast<std::uint8_t>(bytes[i] - '0'); };
    if (i < n && digit() <= 9) {
      value = 0;
      do {
        value = std::min<std::uint32_t>(value * 10 + digit(), CsiParams::kMaxValue);
        ++i;
      } while (i < n && digit() <= 9);
    }
    if (i == n) return 0;  // the sequence goes on past this chunk
    const auto b = static_cast<std::uint8_t>(bytes[i++]);
    const bool separator = b == ';' || b == ':';
    // Anything unusual (private markers, intermediates, controls, bytes
    // from 0x80 on) takes the byte-wise path.
    if (!separator && (b < 0x40 || b > 0x7E)) return 0;
    if (!params_.push(value, starts_group)) return 0;
    if (separator) {
      starts_group = b == ';';
      continue;
    }
    final_ = static_cast<char>(b);
    private_marker_ = false;
    has_intermediates_ = false;
    return i;
  }
}

VtParser::Event VtParser::dispatch_csi(std::uint8_t final_byte) {
  state_ = State::Ground;
  end_param_element(true);
  if (params_overflowed_) return Event::None;  // too many parameters: dropped
  final_ = static_cast<char>(final_byte);
  return Event::Csi;
}

}  // namespace korvel::ansi
