#include "ui/app/window_look.h"

#include <fmt/format.h>

#include "theme/terminal_palette.h"
#include "ui/prefs/terminal_prefs.h"
#include "ui/windows/map_editor_window/model.h"
#include "ui/windows/settings_window/settings_window.h"

namespace korvel::ui::app {
namespace {

// The palette-derived colours of a main window. The theme's entries stand
// for these roles: `surface` the weak surface (code blocks), `highlight` the
// strong one, `overlay` the backdrop behind dialogs, `modal_background` and
// `toast_background` the panel and faint panel backgrounds, `success` and
// `danger` the palette's green and red.
theme::Theme main_window_theme() {
  theme::Theme t = theme::korvel();
  const auto prefs = prefs::current();
  const theme::TerminalPalette& palette = *prefs->palette;
  t.background = palette.background;
  t.input_background = palette.input_background;
  if (!palette.app_theme) return t;
  const theme::Color b = palette.background;
  const theme::Color f = palette.foreground;
  auto mix = [&](float k) { return theme::mix(b, f, k); };
  t.surface = mix(0.05F);
  t.border = mix(0.18F);
  t.highlight = mix(0.14F);
  t.modal_background = mix(0.10F);
  t.toast_background = mix(0.04F);
  t.overlay = b.with_alpha(0.9F);
  t.text = f;
  t.input_text = f;
  t.accent = palette.accent.value_or(f);
  t.success = palette.ansi[2];
  t.danger = palette.ansi[1];
  return t;
}

}  // namespace

WindowKind window_kind(const Korvel& state, WindowId id) {
  if (state.main_windows.contains(id)) return WindowKind::Main;
  if (state.automations_windows.contains(id)) return WindowKind::Automations;
  if (state.map_editor_windows.contains(id)) return WindowKind::MapEditor;
  if (state.settings_windows.contains(id)) return WindowKind::Settings;
  return WindowKind::Unknown;
}

std::string title(const Korvel& state, WindowId id) {
  switch (window_kind(state, id)) {
    case WindowKind::Automations: {
      const auto& server = state.automations_windows.at(id).server;
      return fmt::format("korvel automations - {}", server ? *server : std::string());
    }
    case WindowKind::MapEditor: {
      const auto& model = state.map_editor_windows.at(id).model;
      return model ? map_editor_window::window_title(*model) : std::string("korvel map editor");
    }
    case WindowKind::Settings:
      return "korvel settings";
    case WindowKind::Main:
    case WindowKind::Unknown:
      break;
  }
  return "korvel";
}

theme::Theme theme(const Korvel& state, WindowId id) {
  if (window_kind(state, id) == WindowKind::Main) return main_window_theme();
  theme::Theme t = theme::korvel();
  t.border = theme::Color::from_rgb24(0x232323);
  return t;
}

}  // namespace korvel::ui::app
