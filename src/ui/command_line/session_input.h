#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/config/settings.h"
#include "core/keys/keymap.h"
#include "core/session/runtime_action.h"
#include "ui/command_line/input_message.h"

namespace korvel::config {
struct HotkeyDefinition;
}

namespace korvel::ui {
class TerminalBuffer;
}

// The command line of one session: the text being typed, the history of
// submitted lines, word completion from recent output, and the hotkeys that
// the session's runtime registered.
namespace korvel::ui::session_input {

// Identifies a command line's text input, so returned widget operations
// reach the right field.
using InputId = std::uint64_t;

// What the command line asks of its text input.
struct SelectAll {
  InputId input = 0;
  friend bool operator==(const SelectAll&, const SelectAll&) = default;
};
// Selects bytes [start, end) of the text.
struct SelectRange {
  InputId input = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const SelectRange&, const SelectRange&) = default;
};
using WidgetOperation = std::variant<SelectAll, SelectRange>;

// What handling one message produced, besides the state change.
struct Effects {
  std::optional<session::RuntimeAction> action;  // for the session's runtime
  std::optional<WidgetOperation> operation;      // for the text input
};

struct CompletionState {
  std::string saved_text;  // the whole text when the completion began
  std::string prefix;      // the word being completed, as typed then
  std::unordered_set<std::string> offered;
};

struct HotkeyEntry {
  keys::ModifierSet modifiers;
  HotkeyId id = 0;
  friend bool operator==(const HotkeyEntry&, const HotkeyEntry&) = default;
};
// Key -> hotkeys on it, in registration order; no list is ever empty.
using HotkeyLookup = std::unordered_map<keys::MaybePhysicalKey, std::vector<HotkeyEntry>>;

using CommandInputBehavior = config::CommandInputBehavior;

class SessionInput {
 public:
  static constexpr std::size_t kHistoryLimit = 100;

  // `buffer` is the session's main pane, read by word completion.
  explicit SessionInput(std::shared_ptr<const TerminalBuffer> buffer = nullptr);

  // The connection's "server echoes" flag: while it is set the server is
  // reading a password, so the field masks the text and submitted lines stay
  // out of the history.
  void set_server_echoes_flag(std::shared_ptr<const std::atomic<bool>> flag) { server_echoes_ = std::move(flag); }
  [[nodiscard]] bool server_echoes() const;

  void register_hotkey(HotkeyId id, const config::HotkeyDefinition& definition);
  void unregister_hotkey(HotkeyId id);
  void clear_hotkeys();
  void add_to_history(const std::string& line);

  // Applies one message; `behavior` is the user's command input setting.
  Effects update(const Message& message, CommandInputBehavior behavior);

  [[nodiscard]] const std::string& text() const { return text_; }
  // Counts the submits that emptied the text, so the field empties too even
  // when it was ahead of the text it was last shown.
  [[nodiscard]] std::uint64_t clears() const { return clears_; }
  [[nodiscard]] InputId input_id() const { return input_id_; }
  [[nodiscard]] const HotkeyLookup& hotkey_lookup() const { return hotkey_lookup_; }
  [[nodiscard]] const std::deque<std::string>& history() const { return history_; }
  [[nodiscard]] std::optional<std::size_t> history_position() const { return history_position_; }
  [[nodiscard]] const std::optional<CompletionState>& completion() const { return completion_; }
  [[nodiscard]] const std::unordered_map<HotkeyId, keys::HotkeyKeys>& hotkeys_by_id() const {
    return hotkeys_by_id_;
  }

 private:
  void remove_from_lookup(const keys::MaybePhysicalKey& key, HotkeyId id);
  void reset_editing();
  Effects submit(CommandInputBehavior behavior);
  Effects history_up();
  Effects history_down();
  Effects complete();

  std::optional<std::size_t> history_position_;
  std::string text_;
  std::uint64_t clears_ = 0;
  std::deque<std::string> history_;  // newest first, no two equal
  std::optional<CompletionState> completion_;
  InputId input_id_;
  std::unordered_map<HotkeyId, keys::HotkeyKeys> hotkeys_by_id_;
  HotkeyLookup hotkey_lookup_;
  std::size_t history_limit_ = kHistoryLimit;
  std::shared_ptr<const TerminalBuffer> buffer_;
  std::shared_ptr<const std::atomic<bool>> server_echoes_;
};

// Start of the last word of `text`: just after its last white-space
// character (Unicode white space), or 0.
[[nodiscard]] std::size_t last_word_start(std::string_view text);
// Whether the text is empty or only Unicode white space.
[[nodiscard]] bool is_blank(std::string_view text);

}  // namespace korvel::ui::session_input
