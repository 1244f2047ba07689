#pragma once

#include <memory>

#include <QColor>

#include "theme/terminal_palette.h"
#include "ui/prefs/terminal_prefs.h"

namespace korvel::ui::testing {

// Publishes the preferences with the first built-in palette whose background
// is light (far from the default's), and puts the earlier ones back after.
class LightPaletteScope {
 public:
  LightPaletteScope() : saved_(prefs::current()) {
    auto changed = std::make_shared<prefs::TerminalPrefs>(*saved_);
    for (const auto& candidate : theme::palettes::all()) {
      if (candidate.background.r + candidate.background.g + candidate.background.b > 2.0F) {
        changed->palette = std::make_shared<const theme::TerminalPalette>(candidate);
        break;
      }
    }
    changed->version = saved_->version + 1;
    palette_ = changed->palette;
    prefs::detail::publish(std::move(changed));
  }
  ~LightPaletteScope() { prefs::detail::publish(saved_); }
  LightPaletteScope(const LightPaletteScope&) = delete;
  LightPaletteScope& operator=(const LightPaletteScope&) = delete;

  const theme::TerminalPalette& palette() const { return *palette_; }

 private:
  std::shared_ptr<const prefs::TerminalPrefs> saved_;
  std::shared_ptr<const theme::TerminalPalette> palette_;
};

inline QColor to_qcolor(const theme::Color& c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }

}  // namespace korvel::ui::testing
