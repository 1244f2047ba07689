/*
 * Moves the pan spring and the fade along by the instants that tick events bring. The spring keeps
 * its velocity between ticks, so a new target bends its motion, while the transition computes its
 * value afresh from a start instant and start value. In both, settling ends the motion and forgets
 * the clock.
 */
#include "map_widget/animation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvel::map_widget {
namespace {

// Long frame gaps are integrated in small steps so the spring stays stable.
constexpr float kMaxStep = 1.0F / 240.0F;

}  // namespace

void SpringVec2::settle(Vec2 v) {
  value_ = target_ = v;
  velocity_ = {};
  // A driver stops its clock while the spring rests: the next move starts
  // from its first tick, not from the whole pause at once.
  last_tick_.reset();
}

// Both must be small: a spring crossing its target at speed is near it but not at rest.
bool SpringVec2::at_rest() const {
  const Vec2 d = target_ - value_;
  return std::hypot(d.x, d.y) < 1e-4F && std::hypot(velocity_.x, velocity_.y) < 1e-4F;
}

void SpringVec2::tick(Instant at) {
  const std::optional<Instant> last = last_tick_;
  last_tick_ = at;
  // The first tick after settling only records its instant, as does one no later than the last.
  if (!last || at <= *last) return;
  // A gap of 1 s counts as 0.25 s, about 60 steps; the rest is dropped.
  float left = std::min(std::chrono::duration<float>(at - *last).count(), 0.25F);
  const float omega = 2.0F * std::numbers::pi_v<float> / response_;
  while (left > 0) {
    const float dt = std::min(left, kMaxStep);
    left -= dt;
    const Vec2 accel = (target_ - value_) * (omega * omega) - velocity_ * (2.0F * damping_ * omega);
    velocity_ = velocity_ + accel * dt;
    // Takes the velocity just updated, which damps better than the old one would.
    value_ = value_ + velocity_ * dt;
  }
  if (at_rest()) settle(target_);
}

void SpringVec2::apply(const AnimationEvent<Vec2>& event) {
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, AnimationEvent<Vec2>::Tick>) tick(e.at);
        else if constexpr (std::is_same_v<E, AnimationEvent<Vec2>::Target>) set_target(e.value);
        else if constexpr (std::is_same_v<E, AnimationEvent<Vec2>::Settle>) settle(e.value);
        else set_value(e.value);
      },
      event.kind);
}

float ease_in_out(float p) {
  p = std::clamp(p, 0.0F, 1.0F);
  // Solve x(t) = p for the curve's parameter by bisection, then take y(t).
  constexpr float x1 = 0.42F, x2 = 0.58F;
  auto bezier = [](float t, float a, float b) {
    const float u = 1 - t;
    return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
  };
  float lo = 0, hi = 1;
  // x rises with t, so each halving keeps the solution between lo and hi. For p = 0.5 the first
  // mid, 0.5, gives x = 0.5.
  for (int i = 0; i < 30; ++i) {
    const float mid = (lo + hi) / 2;
    if (bezier(mid, x1, x2) < p) lo = mid; else hi = mid;
  }
  return bezier((lo + hi) / 2, 0.0F, 1.0F);
}

void Transition::set_target(float t) {
  // Repeating the target must not restart a running fade.
  if (t == target_) return;
  from_ = value_;
  target_ = t;
  restart_ = true;
}

void Transition::settle(float v) {
  value_ = from_ = target_ = v;
  restart_ = false;
  started_.reset();
}

void Transition::tick(Instant at) {
  // set_target has no instant to start from, so the clock starts here, at progress 0.
  if (restart_ || !started_) {
    started_ = at;
    restart_ = false;
  }
  if (value_ == target_) return;
  const float progress = std::chrono::duration<float>(at - *started_).count() / duration_.count();
  if (progress >= 1.0F) {
    value_ = from_ = target_;
    return;
  }
  value_ = from_ + (target_ - from_) * ease_in_out(progress);
}

void Transition::apply(const AnimationEvent<float>& event) {
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, AnimationEvent<float>::Tick>) tick(e.at);
        else if constexpr (std::is_same_v<E, AnimationEvent<float>::Target>) set_target(e.value);
        else if constexpr (std::is_same_v<E, AnimationEvent<float>::Settle>) settle(e.value);
        else value_ = e.value;
      },
      event.kind);
}

}  // namespace korvel::map_widget
