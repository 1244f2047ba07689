#pragma once

// The text of the open script, module or package file, and the actions of
// its editor. Seven actions change the text; the others only move the
// cursor or the view, and never make the editor dirty.

#include <cstddef>
#include <string>

namespace korvel::ui::automations_window {

struct EditorAction {
  enum class Kind {
    // The edits.
    Insert,     // `text` at the cursor, over the selection
    Paste,      // the same, from the clipboard
    Enter,
    Backspace,
    Delete,
    Indent,
    Unindent,
    // Not edits.
    Move,       // the cursor to `position`
    Select,     // from `anchor` to `position`
    Click,
    Drag,
    Scroll,
  };
  Kind kind = Kind::Move;
  std::string text;
  std::size_t position = 0;
  std::size_t anchor = 0;

  [[nodiscard]] bool is_edit() const { return kind <= Kind::Unindent; }
  friend bool operator==(const EditorAction&, const EditorAction&) = default;
};

// Byte offsets; the editor keeps them on character boundaries.
struct CodeBuffer {
  std::string text;
  std::size_t cursor = 0;
  std::size_t anchor = 0;

  void set_text(std::string t) {
    text = std::move(t);
    cursor = anchor = 0;
  }
  void apply(const EditorAction& action);
};

}  // namespace korvel::ui::automations_window
