#pragma once

// The input a map canvas handles, free of the toolkit's event classes so
// that gestures can be scripted: the event, the canvas bounds and the
// cursor, both in window coordinates.

#include <optional>
#include <variant>

#include "map_widget/geometry.h"

namespace korvel::map_widget {

struct Modifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;
  // The Command key where there is one.
  bool command = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

enum class Button { Left, Right, Middle, Other };

namespace input {
struct ModifiersChanged {
  Modifiers modifiers;
};
struct EscapePressed {};
struct Pressed {
  Button button = Button::Left;
};
struct Released {
  Button button = Button::Left;
};
struct Moved {};
struct WheelLines {
  float dx = 0.0F;
  float dy = 0.0F;
};
struct WheelPixels {
  float dx = 0.0F;
  float dy = 0.0F;
};
}  // namespace input

using CanvasEvent = std::variant<input::ModifiersChanged, input::EscapePressed, input::Pressed, input::Released,
                                 input::Moved, input::WheelLines, input::WheelPixels>;

struct CanvasInput {
  CanvasEvent event;
  Rect bounds;
  std::optional<Vec2> cursor;
};

// What the handler answers: a message to publish, whether the event is
// consumed and whether to redraw.
template <class M>
struct Action {
  std::optional<M> message;
  bool captured = false;
  bool redraw = false;

  static Action ignored() { return {}; }
  static Action publish(M m, bool captured) { return {std::move(m), captured, false}; }
  static Action consumed(bool redraw = false) { return {std::nullopt, true, redraw}; }
};

// Whether a canvas paints for `action` at once: a redraw it asks for, or a
// message other than `Hover`, the hovered room, which no canvas draws.
template <class Hover, class M>
bool paints_for(const Action<M>& action) {
  return action.redraw || (action.message && !std::holds_alternative<Hover>(*action.message));
}

}  // namespace korvel::map_widget
