#include "ui/hotkeys/hotkey_matching_input.h"

#include <QFocusEvent>
#include <QFont>
#include <QKeyEvent>
#include <QPalette>

#include "base/secret_memory.h"
#include "theme/terminal_palette.h"
#include "ui/prefs/terminal_prefs.h"
#include "ui/terminal/terminal_pane.h"

namespace korvel::ui::hotkeys {

namespace {

constexpr int kPadding = 5;
constexpr float kLineHeightFactor = 1.3F;

QColor to_qcolor(const theme::Color& c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }

const std::vector<session_input::HotkeyEntry>* entries_for(const session_input::HotkeyLookup& lookup,
                                                           const keys::MaybePhysicalKey& key) {
  auto it = lookup.find(key);
  return it == lookup.end() ? nullptr : &it->second;
}

}  // namespace

HotkeyMatchingInput::HotkeyMatchingInput(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
    session_input::Message changed = session_input::InputChanged{text.toStdString()};
    publish(changed);
    // The command line keeps its own copy; this one is not left behind.
    if (masked()) wipe(std::get<session_input::InputChanged>(changed).text);
  });
  connect(this, &QLineEdit::returnPressed, this, [this] { publish(session_input::Submit{}); });
  connect(this, &QLineEdit::textChanged, this, [this] { kept_selection_.reset(); });
}

void HotkeyMatchingInput::publish(const Message& message) const {
  if (publish_) publish_(message);
}

void HotkeyMatchingInput::on_key_pressed(const keys::LogicalKey& key, Message message) {
  for (auto& [bound, bound_message] : key_bindings_) {
    if (bound == key) {
      bound_message = std::move(message);
      return;
    }
  }
  key_bindings_.emplace_back(key, std::move(message));
}

std::optional<HotkeyId> HotkeyMatchingInput::find_hotkey(const KeyPress& press) const {
  if (lookup_ == nullptr) return std::nullopt;
  for (const keys::MaybePhysicalKey& key :
       {keys::MaybePhysicalKey{press.logical}, keys::MaybePhysicalKey{press.physical}}) {
    const auto* entries = entries_for(*lookup_, key);
    if (entries == nullptr) continue;
    for (const auto& entry : *entries) {
      if (entry.modifiers == press.modifiers) return entry.id;
    }
  }
  return std::nullopt;
}

HotkeyMatchingInput::KeyMatch HotkeyMatchingInput::match(const KeyPress& press) const {
  if (auto id = find_hotkey(press)) {
    return KeyMatch{true, on_hotkey_ ? std::optional<Message>(on_hotkey_(*id)) : std::nullopt};
  }
  if (press.modifiers == keys::ModifierSet{}) {
    for (const auto& [bound, message] : key_bindings_) {
      if (bound == press.logical) return KeyMatch{true, message};
    }
  }
  return KeyMatch{};
}

bool HotkeyMatchingInput::event(QEvent* event) {
  // ShortcutOverride comes first: claiming it keeps the window's shortcuts
  // from taking a key that a hotkey or binding owns.
  // Hotkeys work only while the command line holds keyboard focus.
  if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) && hasFocus()) {
    const KeyMatch matched = match(key_press_from_event(*static_cast<QKeyEvent*>(event)));
    if (matched.captured) {
      event->accept();
      if (event->type() == QEvent::KeyPress && matched.message) publish(*matched.message);
      return true;
    }
  }
  return QLineEdit::event(event);
}

void HotkeyMatchingInput::focusOutEvent(QFocusEvent* event) {
  // QLineEdit drops its selection with the focus. A pane hidden to be moved
  // (the pane grid is rebuilt) has the focus back a moment later, and the
  // selection that sending left must be there, or the next word is joined
  // to the command sent before.
  kept_selection_.reset();
  if (!isVisible() && hasSelectedText()) {
    const int start = selectionStart();
    const int end = selectionEnd();
    const int cursor = cursorPosition();
    kept_selection_ = KeptSelection{cursor == start ? end : start, cursor};
  }
  QLineEdit::focusOutEvent(event);
  // A context menu takes focus only for a moment; that is no blur. Nor is
  // the field's pane being hidden to be moved (the pane grid is rebuilt):
  // the user is still typing, and gets the focus back.
  if (on_blur_ && event->reason() != Qt::PopupFocusReason && isVisible()) publish(*on_blur_);
}

void HotkeyMatchingInput::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (const auto kept = std::exchange(kept_selection_, std::nullopt); kept && !hasSelectedText()) {
    setSelection(kept->anchor, kept->cursor - kept->anchor);
  }
}

void HotkeyMatchingInput::show_text(const std::string& text) {
  const QString value = QString::fromStdString(text);
  if (value == this->text()) return;
  if (masked()) wipe_shown_text();
  setText(value);
}

bool HotkeyMatchingInput::masked() const { return echoMode() == QLineEdit::Password; }

// The field's text is shared with the copy text() returns, so writing
// through that copy overwrites the field's own characters.
void HotkeyMatchingInput::wipe_shown_text() {
  const QString shown = text();
  if (shown.isEmpty()) return;
  auto* units = reinterpret_cast<volatile char16_t*>(const_cast<QChar*>(shown.constData()));
  for (qsizetype i = 0; i < shown.size(); ++i) units[i] = 0;
}

void HotkeyMatchingInput::set_masked(bool masked) { setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal); }

void HotkeyMatchingInput::apply(const session_input::WidgetOperation& operation) {
  if (const auto* all = std::get_if<session_input::SelectAll>(&operation)) {
    if (all->input == input_id_) selectAll();
    return;
  }
  const auto& range = std::get<session_input::SelectRange>(operation);
  if (range.input != input_id_ || range.end < range.start) return;
  // The command line counts bytes of UTF-8; the field counts UTF-16 units.
  const std::string utf8 = text().toStdString();
  const auto units_before = [&](std::size_t bytes) {
    return static_cast<int>(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(std::min(bytes, utf8.size()))).size());
  };
  const int start = units_before(range.start);
  setSelection(start, units_before(range.end) - start);
}

void configure_command_line(HotkeyMatchingInput& input, const session_input::SessionInput& state) {
  input.set_input_id(state.input_id());
  input.set_lookup(&state.hotkey_lookup());
  input.set_on_blur(session_input::Blurred{});
  input.set_on_hotkey([](HotkeyId id) -> Message { return session_input::HotkeyPressed{id}; });
  input.on_key_pressed(keys::LogicalKey{keys::NamedKey::ArrowUp}, session_input::HistoryUp{});
  input.on_key_pressed(keys::LogicalKey{keys::NamedKey::ArrowDown}, session_input::HistoryDown{});
  input.on_key_pressed(keys::LogicalKey{keys::NamedKey::Tab}, session_input::Complete{});
  input.show_text(state.text());
  input.set_masked(state.server_echoes());

  const auto prefs = prefs::current();
  // The terminal's font, with the same fixed-width stand-in when the family
  // is not installed: the command line reads like the pane above it.
  input.setFont(terminal_font(*prefs));
  input.setFrame(false);
  // Padding 5 on every side, and a line 1.3 times the font size.
  const int line = static_cast<int>(prefs->font_size * kLineHeightFactor + 0.5F);
  const int extra = std::max(0, (line - input.fontMetrics().height()) / 2);
  input.setTextMargins(kPadding, kPadding + extra, kPadding, kPadding + extra);

  // Colours of the chosen terminal palette, so a light palette gets a light
  // command line with readable text.
  const theme::TerminalPalette& colours = *prefs->palette;
  QPalette palette = input.palette();
  palette.setColor(QPalette::Base, to_qcolor(colours.input_background.with_alpha(1.0F)));
  palette.setColor(QPalette::Window, to_qcolor(colours.input_background.with_alpha(1.0F)));
  palette.setColor(QPalette::Text, to_qcolor(colours.foreground));
  palette.setColor(QPalette::PlaceholderText, to_qcolor(colours.foreground.with_alpha(colours.foreground.a * 0.5F)));
  palette.setColor(QPalette::Highlight, to_qcolor(colours.selection));
  palette.setColor(QPalette::HighlightedText, to_qcolor(colours.foreground));
  input.setPalette(palette);
  input.setAutoFillBackground(true);
}

}  // namespace korvel::ui::hotkeys
