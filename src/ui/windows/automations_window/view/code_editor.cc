/*
 * Colours script text and turns edits into byte-based actions for the window's text. The state
 * that ties it together is shown_, the last text both sides agreed on: set_code() stores the
 * incoming text there before touching the document, and edited(), run on each text change,
 * compares the document with it and sends the difference.
 */
#include "ui/windows/automations_window/view/code_editor.h"

#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include "ui/view_kit/region.h"

namespace korvel::ui::automations_window::view {

namespace {

// Works one line at a time, with the block state carrying an open block comment to the next line.
// A later setFormat() overwrites an earlier one, so the order of rules_ decides which colour wins.
class ScriptHighlighter : public QSyntaxHighlighter {
 public:
  ScriptHighlighter(QTextDocument* document, bool typescript) : QSyntaxHighlighter(document) {
    QString words = QStringLiteral(
        "break|case|catch|class|const|continue|debugger|default|delete|do|else|export|extends|finally|for|"
        "function|if|import|in|instanceof|let|new|of|return|super|switch|this|throw|try|typeof|var|void|while|"
        "with|yield|async|await|static|get|set|from|as|true|false|null|undefined");
    if (typescript) {
      words += QStringLiteral("|interface|type|enum|implements|declare|namespace|readonly|private|protected|public|"
                              "abstract|keyof|never|unknown|any|number|string|boolean|satisfies");
    }
    // The rules below copy these formats, so the colours must be set first.
    keyword_.setForeground(QColor(0xC5, 0x86, 0xC0));
    string_.setForeground(QColor(0xCE, 0x91, 0x78));
    number_.setForeground(QColor(0xB5, 0xCE, 0xA8));
    comment_.setForeground(QColor(0x6A, 0x99, 0x55));
    rules_ = {{QRegularExpression(QStringLiteral("\\b(?:%1)\\b").arg(words)), keyword_},
              {QRegularExpression(QStringLiteral("\\b\\d+(?:\\.\\d+)?\\b")), number_},
              {QRegularExpression(QStringLiteral("\"(?:[^\"\\\\]|\\\\.)*\"|'(?:[^'\\\\]|\\\\.)*'|`(?:[^`\\\\]|\\\\.)*`")),
               string_},
              {QRegularExpression(QStringLiteral("//[^\\n]*")), comment_}};
  }

 protected:
  void highlightBlock(const QString& text) override {
    for (const auto& [pattern, format] : rules_) {
      for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        setFormat(static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()), format);
      }
    }
    // Block comments may span lines: state 1 means one is still open.
    bool continued = previousBlockState() == 1;
    qsizetype start = continued ? 0 : text.indexOf(QStringLiteral("/*"));
    setCurrentBlockState(0);
    while (start >= 0) {
      const qsizetype end = text.indexOf(QStringLiteral("*/"), continued ? start : start + 2);
      continued = false;
      if (end < 0) {
        setCurrentBlockState(1);
        setFormat(static_cast<int>(start), static_cast<int>(text.size() - start), comment_);
        return;
      }
      setFormat(static_cast<int>(start), static_cast<int>(end + 2 - start), comment_);
      start = text.indexOf(QStringLiteral("/*"), end + 2);
    }
  }

 private:
  QTextCharFormat keyword_, string_, number_, comment_;
  std::vector<std::pair<QRegularExpression, QTextCharFormat>> rules_;
};

// Qt counts UTF-16 units while the actions carry UTF-8 bytes: "é" is one unit but two bytes.
std::size_t utf8_size(QStringView text) { return static_cast<std::size_t>(text.toUtf8().size()); }

}  // namespace

std::string language_of_name(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "ts";
  return std::string(name.substr(dot + 1));
}

CodeEditor::CodeEditor(std::string_view language, Send send, QWidget* parent)
    : QPlainTextEdit(parent), send_(std::move(send)) {
  QFont mono(QStringLiteral("Geist Mono"));
  mono.setStyleHint(QFont::Monospace);
  mono.setPixelSize(13);
  setFont(mono);
  setFixedHeight(220);
  setTabChangesFocus(false);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  document()->setDocumentMargin(5);
  setObjectName(QStringLiteral("automations-code"));
  set_language(language);
  connect(this, &QPlainTextEdit::textChanged, this, [this] { edited(); });
}

void CodeEditor::set_language(std::string_view language) {
  // Keeps the highlighter when nothing changed, which spares colouring the document again; "txt"
  // has none to keep.
  if (language_ == language && (highlighter_ != nullptr || language == "txt")) return;
  language_ = std::string(language);
  delete highlighter_;
  highlighter_ = nullptr;
  if (language_ == "js" || language_ == "ts") highlighter_ = new ScriptHighlighter(document(), language_ == "ts");
}

void CodeEditor::set_code(const std::string& text) {
  const QString value = QString::fromStdString(text);
  if (value == shown_ && toPlainText() == value) return;
  // Must precede the change of text: that fires textChanged, and edited() would otherwise send the
  // window's own text back as an edit.
  shown_ = value;
  view_kit::set_live_text(this, value);
}

// The change is what differs between the text shown before and now: the
// common start and end stay, the middle is replaced.
void CodeEditor::edited() {
  const QString now = toPlainText();
  if (now == shown_) return;
  qsizetype prefix = 0;
  const qsizetype limit = std::min(now.size(), shown_.size());
  while (prefix < limit && now[prefix] == shown_[prefix]) ++prefix;
  // Bounded by what the prefix left over, so the two never overlap: "aa" to "aaa" has prefix 2 and
  // suffix 0, an insertion of "a" at 2.
  qsizetype suffix = 0;
  while (suffix < limit - prefix && now[now.size() - 1 - suffix] == shown_[shown_.size() - 1 - suffix]) ++suffix;
  // Never split a surrogate pair.
  if (prefix > 0 && QChar::isHighSurrogate(shown_[prefix - 1].unicode())) --prefix;
  // A suffix that begins with a low half gives it back to the middle, as half a pair has no valid
  // UTF-8 form.
  if (suffix > 0 && QChar::isLowSurrogate(shown_[shown_.size() - suffix].unicode())) --suffix;
  const std::size_t from = utf8_size(QStringView(shown_).left(prefix));
  const std::size_t to = from + utf8_size(QStringView(shown_).mid(prefix, shown_.size() - prefix - suffix));
  const std::string inserted = QStringView(now).mid(prefix, now.size() - prefix - suffix).toUtf8().toStdString();
  // Updated before sending, so a set_code() with the same text during send_ finds nothing to do.
  shown_ = now;
  // Goes first because the action after it carries no position. Cutting "bc" from "abcd" selects
  // with 3 and 1, then deletes; a plain insertion selects an empty range.
  send_({EditorAction::Kind::Select, {}, to, from});
  if (inserted.empty()) {
    send_({EditorAction::Kind::Delete, {}, 0, 0});
  } else {
    send_({EditorAction::Kind::Insert, inserted, 0, 0});
  }
}

}  // namespace korvel::ui::automations_window::view
