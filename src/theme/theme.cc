/*
 * Supplies the window theme's colours as one plain value built anew on each call, and fades a
 * finished background without touching the one passed in.
 */
#include "theme/theme.h"

namespace korvel::theme {
namespace {

constexpr Color C(std::uint32_t rgb) { return Color::from_rgb24(rgb); }

// Angle 0 with stops at 0 and 1, so the two colours span the whole run.
Background gradient(std::uint32_t from, std::uint32_t to) {
  return Gradient{0.0F, {ColorStop{0.0F, C(from)}, ColorStop{1.0F, C(to)}}};
}

}  // namespace

Theme korvel() {
  Theme t;
  t.name = "Korvel";
  // Filled by position: active, hovered, pressed, border colour, radius, border width, text
  // colour. Swapping two backgrounds would still compile.
  t.primary = ButtonStyles{gradient(0x371782, 0x3f2874), gradient(0x3c1c87, 0x442d79),
                           gradient(0x32127d, 0x3f2874), C(0x4e3783), uniform_radius(5.0F), 1.0F,
                           C(0xfffaef)};
  t.secondary = ButtonStyles{C(0x444444), C(0x000000), C(0x000000), C(0x838383), uniform_radius(5.0F),
                             1.0F, C(0xfffaef)};
  t.modal_background = gradient(0x371782, 0x3f2874);
  t.toast_background = C(0x1e1e1e);
  t.modal_border = Border{C(0x4e3783), 1.0F, uniform_radius(5.0F)};
  t.toast_border = Border{C(0x323232), 1.0F, uniform_radius(5.0F)};
  // Zero offsets spread the blur evenly on all sides.
  t.toast_shadow = Shadow{C(0x000000), 0.0F, 0.0F, 30.0F};
  t.background = C(0x0f0f0e);
  t.surface = C(0x070706);
  t.accent = C(0x371782);
  t.border = C(0xfffaef).with_alpha(0.1F);
  t.divider = C(0xfffaef).with_alpha(0.1F);
  t.overlay = C(0x141414).with_alpha(0.9F);
  t.input_background = C(0x070706);
  t.input_text = C(0xfffaef);
  t.highlight = C(0xffffff).with_alpha(0.05F);
  t.text = C(0xfffaef);
  t.success = C(0x00ff00);
  t.danger = C(0xff0000);
  return t;
}

Background scale_alpha(const Background& background, float factor) {
  if (const auto* c = std::get_if<Color>(&background)) return c->scale_alpha(factor);
  // The gradient is copied first; only the copy's stops change, so angle and offsets stay.
  Gradient g = std::get<Gradient>(background);
  for (auto& stop : g.stops) stop.color = stop.color.scale_alpha(factor);
  return g;
}

}  // namespace korvel::theme
