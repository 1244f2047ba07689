#pragma once

// A script call that a game line's trigger pass fired, kept apart from the
// action queue so that the runtime can run it as it handles the line,
// without an action (and its shared captures) made for it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/session/isolate_id.h"
#include "core/session/match_capture.h"
#include "core/session/runtime_action.h"

namespace korvel::automation {

struct LineFire {
  session::IsolateId isolate;
  std::uint64_t number = 0;  // the body's script, or the function
  bool function = false;     // createTrigger's function rather than an inline body
  std::uint32_t depth = 0;
  std::uint64_t cause = 0;  // the trigger whose sends the call's sends count as
  std::optional<session::CapturedFlag> captured;
  session::CaptureList captures;

  // The action the loop would have run for it.
  session::RuntimeAction to_action() &&;
};

// A line's fires, in order; kept from line to line for their room. A fire
// added takes the slot of one cleared before, with the room its captures
// had, so that a line's fire costs no allocation; what a cleared slot held
// of the line it fired on is let go when it is cleared.
class LineFires {
 public:
  // A new last fire, to be filled in whole (its captures keep their room
  // only: resize them).
  LineFire& add() {
    if (size_ == slots_.size()) slots_.emplace_back();
    return slots_[size_++];
  }
  // Takes back the last fire added.
  void drop_last() { let_go(slots_[--size_]); }
  void clear() {
    for (std::size_t i = 0; i < size_; ++i) let_go(slots_[i]);
    size_ = 0;
  }

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  LineFire& operator[](std::size_t i) { return slots_[i]; }
  const LineFire& operator[](std::size_t i) const { return slots_[i]; }
  LineFire* begin() { return slots_.data(); }
  LineFire* end() { return slots_.data() + size_; }
  const LineFire* begin() const { return slots_.data(); }
  const LineFire* end() const { return slots_.data() + size_; }

 private:
  static void let_go(LineFire& fire) {
    fire.captured.reset();
    for (session::MatchCapture& capture : fire.captures) capture.text.clear();
  }

  std::vector<LineFire> slots_;
  std::size_t size_ = 0;
};

}  // namespace korvel::automation
