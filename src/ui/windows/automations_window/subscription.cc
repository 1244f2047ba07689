/*
 * Derives from a window's state which sources it listens to, and turns a key press into at most
 * one message.
 */
#include "ui/windows/automations_window/subscription.h"

namespace korvel::ui::automations_window {

std::vector<Source> subscription(const State& w) {
  std::vector<Source> out{source::Keyboard{w.window}, source::AutomationStream{w.session}};
  if (std::holds_alternative<pane::Store>(w.pane)) out.emplace_back(source::CatalogueStream{w.session});
  return out;
}

std::optional<Message> key_message(const State& w, const KeyPress& press) {
  if (press.window != w.window) return std::nullopt;
  if (const auto* c = std::get_if<keys::LogicalKey::Character>(&press.key.value)) {
    // Even from inside a text field.
    if (c->text == "p" && (press.control || press.logo)) return message::OpenPalette{};
    return std::nullopt;
  }
  const auto* named = std::get_if<keys::NamedKey>(&press.key.value);
  // Checked for named keys alone: Enter typed in a text field stays there, while the palette
  // shortcut above still works. Whether the palette is open is not looked at here.
  if (!named || press.captured) return std::nullopt;
  switch (*named) {
    case keys::NamedKey::Enter: return message::PaletteRunActive{};
    case keys::NamedKey::ArrowDown: return message::PaletteMove{1};
    case keys::NamedKey::ArrowUp: return message::PaletteMove{-1};
    case keys::NamedKey::Escape: return message::ClosePalette{};
    default: return std::nullopt;
  }
}

}  // namespace korvel::ui::automations_window
