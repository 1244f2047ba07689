/*
 * Creates the kit's labels as plain text, so markup in the content shows as typed. The text
 * builders share apply_text_style, which sets the pixel size on the font and the tone through a
 * style sheet; the tones come from the dialog theme. Error lines are ordinary danger-styled labels
 * whose text is later swapped in place.
 */
#include "ui/view_kit/text.h"

#include <algorithm>
#include <utility>

#include <QColor>
#include <QFont>
#include <QResizeEvent>

#include "theme/qt_style.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/view_kit/region.h"

namespace korvel::ui::view_kit {
namespace {

// A size of 0 keeps the label's font, and the Default tone sets no sheet, so the colour from the
// surrounding style stays in force.
void apply_text_style(QLabel* label, int size, TextStyle style) {
  if (size > 0) {
    QFont font = label->font();
    font.setPixelSize(size);
    label->setFont(font);
  }
  // Through the label's own style sheet, which wins over the dialog's.
  if (style != TextStyle::Default) {
    label->setStyleSheet(QString("color: %1;").arg(theme::to_qcolor(text_color(style)).name(QColor::HexArgb)));
  }
}

// Keeps the whole text apart from the shown one, so that each resize or font change cuts it anew
// from the original.
class SingleLine final : public QLabel {
 public:
  explicit SingleLine(QString whole) : whole_(std::move(whole)) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setText(whole_);
  }
  // Asks for the whole text, whatever part of it is shown.
  QSize sizeHint() const override {
    QSize hint = QLabel::sizeHint();
    const QMargins m = contentsMargins();
    // Measured from the whole text: QLabel's own hint follows the shown text, so a label once cut
    // would not ask for its full width again.
    hint.setWidth(fontMetrics().horizontalAdvance(whole_) + m.left() + m.right() + 2 * margin());
    return hint;
  }
  // The width is the explicitly set minimum, 0 by default, which lets a layout squeeze the label
  // below its text.
  QSize minimumSizeHint() const override { return {minimumWidth(), QLabel::minimumSizeHint().height()}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    fit();
  }
  void changeEvent(QEvent* event) override {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) fit();
  }

 private:
  void fit() {
    const QString shown = fontMetrics().elidedText(whole_, Qt::ElideRight, std::max(0, contentsRect().width() - 2 * margin()));
    // setText makes the layout ask for sizes again, so an unchanged text is not set.
    if (shown != text()) setText(shown);
    setToolTip(shown == whole_ ? QString() : whole_);
  }
  QString whole_;
};

}  // namespace

theme::Color text_color(TextStyle style) {
  const auto& t = dialog_theme();
  switch (style) {
    case TextStyle::Muted: return t.text.scale_alpha(0.4F);
    case TextStyle::Secondary: return t.text.scale_alpha(0.55F);
    case TextStyle::Faint: return t.text.scale_alpha(0.38F);
    case TextStyle::Accent: return theme::mix(t.accent, theme::kWhite, 0.45F);
    case TextStyle::Danger: return t.danger;
    case TextStyle::Default: break;
  }
  return t.text;
}

// The length is passed along because a string_view need not end in a zero byte.
QString qt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLabel* text(const QString& content, int size, TextStyle style) {
  auto* label = new QLabel(content);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  apply_text_style(label, size, style);
  return label;
}

QLabel* line(std::string_view content, int size, TextStyle style) { return text(qt(content), size, style); }

QLabel* single_line(const QString& content, int size, TextStyle style) {
  auto* label = new SingleLine(content);
  apply_text_style(label, size, style);
  return label;
}

QLabel* icon(char16_t code_point, int size) {
  auto* label = new QLabel(QString(QChar(code_point)));
  QFont font("bootstrap-icons");
  font.setPixelSize(size);
  label->setFont(font);
  return label;
}

QLabel* error_line(const std::optional<std::string>& error) {
  QLabel* line = text({}, 0, TextStyle::Danger);
  line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  set_error_line(line, error);
  return line;
}

void set_error_line(QLabel* line, const std::optional<std::string>& error) {
  set_live_text(line, error ? qt(*error) : QString());
}

}  // namespace korvel::ui::view_kit
