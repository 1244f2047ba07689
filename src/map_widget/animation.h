#pragma once

// The view's two animated values: a damped spring for the pan and a timed
// transition along an easing curve for the fade. Both advance only on tick
// events carrying an instant, so tests drive them with made-up clocks.

#include <chrono>
#include <optional>
#include <variant>

#include "map_widget/geometry.h"

namespace korvel::map_widget {

using Instant = std::chrono::steady_clock::time_point;

template <class T>
struct AnimationEvent {
  struct Tick {
    Instant at;
  };
  struct Target {
    T value;
  };
  struct Settle {
    T value;
  };
  struct Set {
    T value;
  };
  std::variant<Tick, Target, Settle, Set> kind;
};

class SpringVec2 {
 public:
  SpringVec2(float response_seconds, float damping) : response_(response_seconds), damping_(damping) {}

  Vec2 value() const { return value_; }
  Vec2 target() const { return target_; }
  Vec2 velocity() const { return velocity_; }
  void set_target(Vec2 t) { target_ = t; }
  // Value and target, at rest.
  void settle(Vec2 v);
  // The value alone; the target and velocity stay.
  void set_value(Vec2 v) { value_ = v; }
  void tick(Instant at);
  void apply(const AnimationEvent<Vec2>& event);
  bool at_rest() const;

 private:
  float response_;
  float damping_;
  Vec2 value_;
  Vec2 target_;
  Vec2 velocity_;
  std::optional<Instant> last_tick_;
};

class Transition {
 public:
  explicit Transition(float initial, std::chrono::duration<float> duration) : value_(initial), from_(initial), target_(initial), duration_(duration) {}

  float value() const { return value_; }
  float target() const { return target_; }
  // Starts from the current value at the next tick.
  void set_target(float t);
  void settle(float v);
  void tick(Instant at);
  void apply(const AnimationEvent<float>& event);
  bool at_rest() const { return value_ == target_; }

 private:
  float value_;
  float from_;
  float target_;
  std::chrono::duration<float> duration_;
  std::optional<Instant> started_;
  bool restart_ = false;
};

// The ease-in-out cubic Bézier (0.42, 0, 0.58, 1) at progress 0..1.
float ease_in_out(float progress);

}  // namespace korvel::map_widget
