#pragma once

// What the connect dialog's pages share beyond the view kit: the message
// sink, the widgets that follow the state in place, and the dialog's own
// list entries and error lines.

#include <functional>
#include <optional>
#include <string>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include "core/config/unloadable.h"
#include "ui/components/connect/connect.h"
#include "ui/view_kit/button.h"

namespace korvel::ui::connect::view_parts {

using Send = std::function<void(Message)>;

// The widgets of the page on show whose content follows the state without a
// rebuild, so that typing keeps its focus and cursor. Null when the page has
// no such widget.
struct Live {
  QPointer<QLineEdit> server_name, server_host, server_port;
  QPointer<QLabel> server_error;
  QPointer<QLineEdit> profile_name, profile_description, password;
  QPointer<QPlainTextEdit> on_connect;
  QPointer<QLabel> notice;
  QPointer<QWidget> password_line, password_saved_row, password_input;
  QPointer<QLabel> profile_error;
};

// The padding of a form's main buttons.
inline constexpr view_kit::Padding kFormButton{8, 18, 8, 18};

// A server or profile whose file does not load: its name and why, in the
// list where it would be, not selectable.
QLabel* unloadable_entry(const config::Unloadable& entry);
// A form's error line.
QLabel* form_error(const std::optional<std::string>& error);

}  // namespace korvel::ui::connect::view_parts
