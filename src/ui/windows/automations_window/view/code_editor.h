#pragma once

// The code editor of the scenes: a plain text editor in Geist Mono with a
// highlighter for text ("txt", none), JavaScript ("js") and TypeScript
// ("ts"). Each edit of the user's reaches the window's text as the change
// it made (a selection of the replaced range, then the inserted text), so
// the window's text and the editor's never drift.

#include <functional>
#include <string>
#include <string_view>

#include <QPlainTextEdit>

#include "ui/windows/automations_window/code_buffer.h"

class QSyntaxHighlighter;

namespace korvel::ui::automations_window::view {

class CodeEditor : public QPlainTextEdit {
 public:
  using Send = std::function<void(EditorAction)>;
  CodeEditor(std::string_view language, Send send, QWidget* parent = nullptr);

  // The window's text, set in place: focus, cursor and selection stay.
  void set_code(const std::string& text);
  void set_language(std::string_view language);
  [[nodiscard]] std::string_view language() const { return language_; }

 private:
  void edited();

  Send send_;
  QString shown_;
  std::string language_;
  QSyntaxHighlighter* highlighter_ = nullptr;
};

// The highlighting token of a file name: the text after its last ".",
// "ts" when there is none.
[[nodiscard]] std::string language_of_name(std::string_view name);

}  // namespace korvel::ui::automations_window::view
