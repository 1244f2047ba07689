#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "core/config/settings.h"
#include "theme/markdown_colors.h"
#include "theme/terminal_palette.h"

namespace korvel::ui::prefs {

// The terminal font as the settings name it. `family` points into the
// process-wide set of interned family names and lives until exit.
struct FontDescription {
  std::string_view family;
  int weight = 400;  // normal
  int stretch = 100;  // normal
  bool italic = false;
  friend bool operator==(const FontDescription&, const FontDescription&) = default;
};

// The values with which every terminal pane lays out and draws, published
// as one immutable record. `version` rises whenever something that changes
// drawing changes, so caches compare versions instead of contents.
struct TerminalPrefs {
  FontDescription font;
  std::shared_ptr<const theme::TerminalPalette> palette;
  std::uint64_t version = 0;
  std::optional<std::uint16_t> line_length;  // columns, 20..1000
  float font_size = 16.0F;                   // pixels, 8..40
  float line_height = 20.0F;                 // pixels
  bool hide_pane_headers = true;
  config::CommandInputBehavior command_input_behavior = config::CommandInputBehavior::SelectAllClearOnBlur;

  // The record the settings describe, carrying `version`.
  [[nodiscard]] static TerminalPrefs from_settings(const config::Settings& settings, std::uint64_t version);
};

// Whether two records draw differently: font, sizes, line length or palette.
[[nodiscard]] bool draws_differently(const TerminalPrefs& a, const TerminalPrefs& b);

// Markdown colours derived from a terminal palette.
[[nodiscard]] theme::markdown::MarkdownColors markdown_colors(const theme::TerminalPalette& palette);

// Builds preferences from the settings, raises the version when drawing
// changes, and publishes the markdown colours, then the preferences.
void apply(const config::Settings& settings);

// The record published last; the first call publishes the preferences of
// the default settings with version 0.
[[nodiscard]] std::shared_ptr<const TerminalPrefs> current();

// The one stored copy of a family name (inserted on first use).
[[nodiscard]] std::string_view intern_family(std::string_view name);

namespace detail {
// Replaces the published record as a whole.
void publish(std::shared_ptr<const TerminalPrefs> prefs);
}  // namespace detail

}  // namespace korvel::ui::prefs
