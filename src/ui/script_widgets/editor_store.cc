#include "ui/script_widgets/editor_store.h"

#include <QPlainTextDocumentLayout>
#include <QTextDocument>

namespace korvel::ui::script_widgets {

TextEditorStore::TextEditorStore() = default;
TextEditorStore::~TextEditorStore() = default;

QTextDocument* TextEditorStore::buffer(const std::string& key, const std::string& value, bool reseed) {
  auto& slot = buffers_[key];
  if (!slot || reseed) {
    // An editor still showing the old buffer lets go of it when it is
    // rebuilt, in this same draw.
    if (slot) slot.release()->deleteLater();
    slot = std::make_unique<QTextDocument>();
    slot->setDocumentLayout(new QPlainTextDocumentLayout(slot.get()));
    slot->setPlainText(QString::fromStdString(value));
  }
  return slot.get();
}

void TextEditorStore::on_edit(const std::string& key, QObject* context, std::function<void()> edited) {
  auto it = buffers_.find(key);
  if (it == buffers_.end()) return;
  QObject::disconnect(reporters_[key]);
  reporters_[key] = QObject::connect(it->second.get(), &QTextDocument::contentsChange, context,
                                     [edited = std::move(edited)](int, int removed, int added) {
                                       if (removed + added > 0) edited();
                                     });
}

std::optional<std::string> TextEditorStore::perform(const std::string& key, bool edit) const {
  auto it = buffers_.find(key);
  if (it == buffers_.end() || !edit) return std::nullopt;
  return it->second->toPlainText().toStdString();
}

}  // namespace korvel::ui::script_widgets
