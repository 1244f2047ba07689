#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QLineEdit>

#include "ui/command_line/session_input.h"
#include "ui/hotkeys/qt_keys.h"

// The command line's text field. It sees every key press before the text
// editing does: a registered hotkey wins first (by meaning, then by
// position, with exactly equal modifiers), then a bound key (ArrowUp,
// ArrowDown, Tab without modifiers), and only the rest edits the text.
namespace korvel::ui::hotkeys {

using session_input::HotkeyId;
using session_input::Message;

class HotkeyMatchingInput : public QLineEdit {
 public:
  using Publish = std::function<void(const Message&)>;
  using HotkeyMessage = std::function<Message(HotkeyId)>;

  explicit HotkeyMatchingInput(QWidget* parent = nullptr);

  // Where the widget's messages go; edits publish InputChanged and Enter
  // publishes Submit.
  void set_on_message(Publish publish) { publish_ = std::move(publish); }
  // The owner's lookup table; it must outlive the widget or be replaced.
  void set_lookup(const session_input::HotkeyLookup* lookup) { lookup_ = lookup; }
  void set_on_blur(Message message) { on_blur_ = std::move(message); }
  void set_on_hotkey(HotkeyMessage builder) { on_hotkey_ = std::move(builder); }
  // Binds a key pressed without modifiers; a later binding of the key replaces the earlier.
  void on_key_pressed(const keys::LogicalKey& key, Message message);

  // The first hotkey on the press's key with exactly its modifiers, looked
  // up by meaning before position.
  [[nodiscard]] std::optional<HotkeyId> find_hotkey(const KeyPress& press) const;
  // Whether the press is kept from the text field, and what it publishes.
  struct KeyMatch {
    bool captured = false;
    std::optional<Message> message;
  };
  [[nodiscard]] KeyMatch match(const KeyPress& press) const;

  // Shows the command line's text without reporting it as an edit.
  void show_text(const std::string& text);
  // Masks the text while the server reads a password; a masked text is
  // wiped, not just dropped, when it is replaced.
  void set_masked(bool masked);
  [[nodiscard]] bool masked() const;
  // Runs an operation the command line returned for its input id; call it
  // after show_text, which drops the selection when the text changes.
  void apply(const session_input::WidgetOperation& operation);
  void set_input_id(session_input::InputId id) { input_id_ = id; }
  [[nodiscard]] session_input::InputId input_id() const { return input_id_; }

 protected:
  bool event(QEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  void publish(const Message& message) const;
  void wipe_shown_text();

  Publish publish_;
  const session_input::HotkeyLookup* lookup_ = nullptr;
  std::optional<Message> on_blur_;
  HotkeyMessage on_hotkey_;
  std::vector<std::pair<keys::LogicalKey, Message>> key_bindings_;
  session_input::InputId input_id_ = 0;
  // The selection the field had when its pane was hidden to be moved; the
  // text changing drops it.
  struct KeptSelection {
    int anchor = 0;
    int cursor = 0;
  };
  std::optional<KeptSelection> kept_selection_;
};

// Sets the field up as a session's command line: its id and lookup, the
// three bound keys, blur and hotkey messages, and the font and look of the
// terminal preferences and theme.
void configure_command_line(HotkeyMatchingInput& input, const session_input::SessionInput& state);

}  // namespace korvel::ui::hotkeys
