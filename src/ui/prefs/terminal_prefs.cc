/*
 * Turns the settings into one immutable preferences record and swaps it in atomically, so a reader
 * holding the result of current keeps a consistent snapshot while a newer one is published. To
 * apply settings, the successor is built under the old record's version, which is raised only if
 * the two draw differently. Family names are interned because the record holds a mere view, which
 * must outlive the settings it came from.
 */
#include "ui/prefs/terminal_prefs.h"

#include "theme/palette_tweaks.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <set>
#include <string>

namespace korvel::ui::prefs {
namespace {

std::shared_ptr<const TerminalPrefs> initial() {
  return std::make_shared<const TerminalPrefs>(TerminalPrefs::from_settings(config::Settings{}, 0));
}

std::string_view trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

bool same_palette(const theme::TerminalPalette& a, const theme::TerminalPalette& b) {
  // Field by field with exact float equality, names by their bytes.
  return a == b;
}

std::atomic<std::shared_ptr<const TerminalPrefs>>& global() {
  // Built on the first call, whether that is a load or a store, so even a load before the first
  // apply finds a record.
  static std::atomic<std::shared_ptr<const TerminalPrefs>> prefs{initial()};
  return prefs;
}

}  // namespace

std::string_view intern_family(std::string_view name) {
  // std::set nodes never move, so views into them stay valid.
  static std::mutex mutex;
  static std::set<std::string, std::less<>> names;
  std::lock_guard lock(mutex);
  auto it = names.find(name);
  if (it == names.end()) it = names.emplace(name).first;
  return *it;
}

TerminalPrefs TerminalPrefs::from_settings(const config::Settings& settings, std::uint64_t version) {
  TerminalPrefs prefs;
  const std::string_view family = trim(settings.terminal_font_family);
  // The trimmed view still points into `settings`; interning gives it lasting storage. A name of
  // blanks alone trims to nothing and takes the fallback.
  prefs.font.family = intern_family(family.empty() ? std::string_view("Geist Mono") : family);
  if (settings.terminal_line_length) {
    prefs.line_length = std::clamp<std::uint16_t>(*settings.terminal_line_length, 20, 1000);
  }
  prefs.palette = std::make_shared<const theme::TerminalPalette>(theme::effective_palette(settings));
  prefs.font_size = std::clamp(settings.terminal_font_size, 8.0F, 40.0F);
  // Works from the clamped size, so it must follow that step: 14 gives 17.5, rounded to 18, and
  // 100 is first cut to 40 and gives 50.
  prefs.line_height = std::round(1.25F * prefs.font_size);
  prefs.version = version;
  prefs.hide_pane_headers = settings.hide_pane_headers;
  prefs.command_input_behavior = settings.command_input_behavior;
  return prefs;
}

// Palettes are compared by content because from_settings allocates a new one on each call, so
// their pointers differ even for equal settings.
bool draws_differently(const TerminalPrefs& a, const TerminalPrefs& b) {
  return a.font != b.font || a.font_size != b.font_size || a.line_height != b.line_height ||
         a.line_length != b.line_length || !same_palette(*a.palette, *b.palette);
}

theme::markdown::MarkdownColors markdown_colors(const theme::TerminalPalette& palette) {
  using theme::Color;
  theme::markdown::MarkdownColors colors;
  colors.text = palette.foreground;
  colors.link = palette.accent ? *palette.accent : theme::mix(palette.ansi[6], palette.foreground, 0.2F);
  colors.link_highlight = colors.link.with_alpha(0.14F);
  colors.code_background =
      theme::mix(Color::from_rgba8(22, 22, 24), palette.background, 0.1F).with_alpha(1.0F);
  colors.code_text = theme::mix(Color::from_rgba8(212, 212, 212), palette.foreground, 0.12F).with_alpha(1.0F);
  return colors;
}

void apply(const config::Settings& settings) {
  const auto old = current();
  auto next = std::make_shared<TerminalPrefs>(TerminalPrefs::from_settings(settings, old->version));
  // From version 4, a new font size publishes version 5, while a change of hide_pane_headers alone
  // publishes a new record still numbered 4.
  if (draws_differently(*old, *next)) next->version = old->version + 1;
  theme::markdown::publish_colors(markdown_colors(*next->palette));
  detail::publish(std::move(next));
}

std::shared_ptr<const TerminalPrefs> current() { return global().load(); }

namespace detail {
void publish(std::shared_ptr<const TerminalPrefs> prefs) { global().store(std::move(prefs)); }
}  // namespace detail

}  // namespace korvel::ui::prefs
