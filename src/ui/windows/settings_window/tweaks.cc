// The theme tweak editor: drags change the working copy and the preview
// only; a release, a reset or a cleared override saves the current
// palette's entry.

#include "theme/color.h"
#include "ui/windows/settings_window/handlers.h"

namespace korvel::ui::settings_window {
namespace {

Update save_tweaks(Window& w) { return Update::with_event(w.tweaks_changed()); }

// Gives the found palette's own name rather than the setting's text, since theme_tweaks is
// searched by that name here and in sync_preferences.
std::string palette_name(const Window& w) { return std::string(theme::palette_by_name(w.working_settings.theme).name); }

}  // namespace

Update handle(Window& w, TweakTabSelected& m) {
  w.tweak_tab = m.page == 0 ? 0 : 1;
  return {};
}

// Writes the working entry and returns an empty Update, so a drag saves nothing until its release.
// The slider numbers follow kSliderLabels and the values array of the preferences page; another
// number changes nothing.
Update handle(Window& w, TweakSliderMoved& m) {
  config::ThemeTweaks& entry = w.tweak_entry();
  switch (m.slider) {
    case 0:
      entry.background = m.value;
      break;
    case 1:
      entry.brightness = m.value;
      break;
    case 2:
      entry.contrast = m.value;
      break;
    case 3:
      entry.saturation = m.value;
      break;
    default:
      break;
  }
  return {};
}

Update handle(Window& w, TweakSliderReleased& /*m*/) { return save_tweaks(w); }

Update handle(Window& w, ColorSlotToggled& m) {
  if (w.open_color_slot && w.open_color_slot->slot == m.slot) {
    w.open_color_slot.reset();
    return {};
  }
  // The effective palette lets the picker start from the colour now in use; a slot without a
  // colour there starts as opaque white.
  const theme::TerminalPalette palette = w.effective_palette();
  const theme::Color start = theme::slot_color(palette, m.slot).value_or(theme::Color{1.0F, 1.0F, 1.0F, 1.0F});
  w.open_color_slot = OpenColorSlot{std::move(m.slot), view_kit::ColorPicker::from_color(start)};
  return {};
}

Update handle(Window& w, ColorPickerChanged& m) {
  if (!w.open_color_slot) return {};
  const std::optional<theme::Color> committed = w.open_color_slot->picker.update(m.event);
  const theme::Color colour = committed.value_or(w.open_color_slot->picker.color());
  // Every change is stored so that the preview follows the picker, but just a committed one is
  // saved.
  w.tweak_entry().overrides.insert_or_assign(w.open_color_slot->slot, view_kit::to_hex(colour));
  if (committed) return save_tweaks(w);
  return {};
}

Update handle(Window& w, ColorSlotReset& /*m*/) {
  if (!w.open_color_slot) return {};
  // Taken out first, because the reset below destroys the object that holds the name.
  const std::string slot = std::move(w.open_color_slot->slot);
  w.open_color_slot.reset();
  // find() adds no entry when the palette has none to clear; the save is requested either way.
  if (auto it = w.working_settings.theme_tweaks.find(palette_name(w)); it != w.working_settings.theme_tweaks.end()) {
    it->second.overrides.erase(slot);
  }
  return save_tweaks(w);
}

Update handle(Window& w, TweakSlidersReset& /*m*/) {
  config::ThemeTweaks& entry = w.tweak_entry();
  entry.background = entry.brightness = entry.contrast = entry.saturation = 0.0F;
  return save_tweaks(w);
}

Update handle(Window& w, TweakColorsReset& /*m*/) {
  w.open_color_slot.reset();
  w.tweak_entry().overrides.clear();
  return save_tweaks(w);
}

}  // namespace korvel::ui::settings_window
