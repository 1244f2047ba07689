#include "ui/view_kit/region.h"

#include <algorithm>

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>

namespace korvel::ui::view_kit {

void replace_widget(QBoxLayout* layout, QWidget*& shown, QWidget* next, int index) {
  if (shown != nullptr) {
    shown->hide();
    // The layout hands back the old widget's item, which is ours to delete.
    delete layout->replaceWidget(shown, next);
    shown->deleteLater();
  } else {
    layout->insertWidget(index, next);
  }
  shown = next;
  next->show();
}

bool set_live_text(QLineEdit* input, const QString& value) {
  if (input == nullptr || input->text() == value) return false;
  const int cursor = input->cursorPosition();
  const int start = input->hasSelectedText() ? input->selectionStart() : cursor;
  const int end = input->hasSelectedText() ? input->selectionEnd() : cursor;
  // Leaves the cursor at the end of the new text.
  input->setText(value);
  if (end > static_cast<int>(value.size())) return true;
  if (start == end) {
    input->setCursorPosition(cursor);
  } else {
    // The anchor is the end of the selection the cursor is not at.
    const int anchor = cursor == start ? end : start;
    input->setSelection(anchor, cursor - anchor);
  }
  return true;
}

bool set_live_text(QPlainTextEdit* editor, const QString& value) {
  if (editor == nullptr || editor->toPlainText() == value) return false;
  // Numbers, not a cursor: a cursor would move with the replaced text.
  const int position = editor->textCursor().position();
  const int anchor = editor->textCursor().anchor();
  {
    const QSignalBlocker quiet(editor);
    editor->setPlainText(value);
  }
  QTextCursor after = editor->textCursor();
  const int last = editor->document()->characterCount() - 1;
  if (std::max(position, anchor) > last) {
    after.movePosition(QTextCursor::End);
  } else {
    after.setPosition(anchor);
    after.setPosition(position, QTextCursor::KeepAnchor);
  }
  editor->setTextCursor(after);
  return true;
}

bool set_live_text(QLabel* label, const QString& value) {
  if (label == nullptr || label->text() == value) return false;
  label->setText(value);
  return true;
}

}  // namespace korvel::ui::view_kit
