/*
 * Builds a line edit that forwards its signals to the callbacks as UTF-8 strings. The input is
 * also the connections' context, so they end with it.
 */
#include "ui/view_kit/text_input.h"

#include "ui/view_kit/text.h"

namespace korvel::ui::view_kit {

QLineEdit* text_input(std::string_view id, const QString& placeholder, const std::string& value,
                      std::function<void(std::string)> changed, std::function<void()> submit) {
  auto* input = new QLineEdit(qt(value));
  input->setObjectName(qt(id));
  input->setPlaceholderText(placeholder);
  // textEdited fires for the user's typing only, never for setText.
  QObject::connect(input, &QLineEdit::textEdited, input,
                   [changed = std::move(changed)](const QString& typed) { changed(typed.toStdString()); });
  // An empty function is left unconnected, since calling it would throw.
  if (submit) QObject::connect(input, &QLineEdit::returnPressed, input, std::move(submit));
  return input;
}

}  // namespace korvel::ui::view_kit
