#include "ui/script_widgets/editor_store.h"

#include <string_view>
#include <vector>

#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>

namespace korvel::ui::script_widgets {
namespace {

// A block's line ending, kept in its user state: the document itself knows
// only one kind of break. A block that records none (typed or pasted
// lines) ends in LF.
enum Ending : int { kLf = 0, kCrLf = 1, kCr = 2, kLfCr = 3 };
constexpr std::string_view kEndingText[] = {"\n", "\r\n", "\r", "\n\r"};

// Splits `text` into its lines and the ending each holds, as the buffer
// keeps them; the last line has none.
void seed(QTextDocument& document, std::string_view text) {
  std::vector<int> endings;
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\n' && c != '\r') {
      lines += c;
      continue;
    }
    const bool pair = i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r') && text[i + 1] != c;
    endings.push_back(pair ? (c == '\r' ? kCrLf : kLfCr) : (c == '\r' ? kCr : kLf));
    if (pair) ++i;
    lines += '\n';
  }
  document.setPlainText(QString::fromStdString(lines));
  QTextBlock block = document.firstBlock();
  for (int ending : endings) {
    if (!block.isValid()) break;
    block.setUserState(ending);
    block = block.next();
  }
}

// A line break typed or pasted takes the ending of the line it splits, so
// a text written with CR LF stays so as the user adds lines.
void keep_endings_on_new_lines(QTextDocument& document, int position, int added) {
  QTextBlock block = document.findBlock(position);
  const QTextBlock last = document.findBlock(position + added);
  for (; block.isValid(); block = block.next()) {
    const QTextBlock previous = block.previous();
    if (block.userState() < 0 && block.next().isValid() && previous.isValid() && previous.userState() >= 0) {
      block.setUserState(previous.userState());
    }
    if (block == last) break;
  }
}

}  // namespace

std::string text_with_endings(const QTextDocument& document) {
  std::string out;
  for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
    out += block.text().toStdString();
    if (!block.next().isValid()) break;
    const int ending = block.userState();
    out += kEndingText[ending >= kLf && ending <= kLfCr ? ending : kLf];
  }
  return out;
}

TextEditorStore::TextEditorStore() = default;
TextEditorStore::~TextEditorStore() = default;

std::shared_ptr<QTextDocument> TextEditorStore::buffer(const std::string& key, const std::string& value, bool reseed) {
  auto& slot = buffers_[key];
  if (!slot || reseed) {
    // The editor that drops the last hold on a buffer is being destroyed
    // and still reads its document on the way out, so the buffer goes once
    // control is back in the event loop.
    slot = std::shared_ptr<QTextDocument>(new QTextDocument, [](QTextDocument* document) { document->deleteLater(); });
    slot->setDocumentLayout(new QPlainTextDocumentLayout(slot.get()));
    seed(*slot, value);
    QTextDocument* document = slot.get();
    QObject::connect(document, &QTextDocument::contentsChange, document, [document](int position, int, int added) {
      keep_endings_on_new_lines(*document, position, added);
    });
  }
  return slot;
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
  return text_with_endings(*it->second);
}

}  // namespace korvel::ui::script_widgets
