#pragma once

// The buffers of a session's script text editors, kept on the interface
// side so that typing needs no script and survives every redraw. One per
// session, on the interface thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QMetaObject>

class QTextDocument;

namespace korvel::ui::script_widgets {

// The buffer's text with each line's own ending (LF, CR LF, CR or LF CR),
// none after the last line.
[[nodiscard]] std::string text_with_endings(const QTextDocument& document);

class TextEditorStore {
 public:
  TextEditorStore();
  ~TextEditorStore();
  TextEditorStore(const TextEditorStore&) = delete;
  TextEditorStore& operator=(const TextEditorStore&) = delete;

  // The buffer of `key`; a new one holding `value` when there is none or
  // when `reseed` asks for it (an element's first view). An editor keeps the
  // buffer it shows: widgets outlive the store when a session, a pane or
  // the program closes, and a buffer goes only once no one shows it.
  std::shared_ptr<QTextDocument> buffer(const std::string& key, const std::string& value, bool reseed);
  [[nodiscard]] bool holds(const std::string& key) const { return buffers_.contains(key); }
  // After an action on the editor of `key`: the full text when the action
  // was an edit of a buffer still stored, none otherwise.
  [[nodiscard]] std::optional<std::string> perform(const std::string& key, bool edit) const;
  // Calls `edited` after each edit of the buffer of `key` while `context`
  // lives, in place of whatever was called before: editors that share a
  // buffer report each edit once, through the one drawn last.
  void on_edit(const std::string& key, QObject* context, std::function<void()> edited);

 private:
  std::map<std::string, std::shared_ptr<QTextDocument>> buffers_;
  std::map<std::string, QMetaObject::Connection> reporters_;
};

}  // namespace korvel::ui::script_widgets
