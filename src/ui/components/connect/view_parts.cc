/*
 * Builds the labels for list entries that can't be read and for form errors, with object names to
 * find them by.
 */
#include "ui/components/connect/view_parts.h"

#include <fmt/format.h>

#include "ui/view_kit/text.h"

namespace korvel::ui::connect::view_parts {

QLabel* unloadable_entry(const config::Unloadable& entry) {
  QLabel* label =
      view_kit::text(QString::fromStdString(fmt::format("{}: can't be read ({})", entry.name, entry.reason)), 0,
                     view_kit::TextStyle::Danger);
  // The entry's name is part of the object name, which tells several such labels apart.
  label->setObjectName(QString("connect-unloadable-%1").arg(QString::fromStdString(entry.name)));
  return label;
}

QLabel* form_error(const std::optional<std::string>& error) {
  QLabel* line = view_kit::error_line(error);
  line->setObjectName("connect-error-line");
  return line;
}

}  // namespace korvel::ui::connect::view_parts
