#pragma once

#include "core/config/script_palette.h"
#include "core/config/settings.h"
#include "theme/terminal_palette.h"

namespace korvel::theme {

// The palette with the tweaks applied in order: background lightness, then
// brightness, saturation and contrast of the text colours, then per-slot
// overrides. Name, accent and app_theme never change.
[[nodiscard]] TerminalPalette apply_tweaks(const TerminalPalette& palette, const config::ThemeTweaks& tweaks);

// The palette the settings choose, with its own non-neutral tweaks applied.
[[nodiscard]] TerminalPalette effective_palette(const config::Settings& settings);

// The effective palette as scripts read it.
[[nodiscard]] config::ScriptPalette script_palette(const config::Settings& settings);

}  // namespace korvel::theme
