#pragma once

// A one-line text input named by its identifier, for focus requests and
// tests.

#include <functional>
#include <string>
#include <string_view>

#include <QLineEdit>
#include <QString>

namespace korvel::ui::view_kit {

// The user's typing calls `changed` with the whole text, Enter calls
// `submit` when there is one; the view's own updates of the value call
// neither.
QLineEdit* text_input(std::string_view id, const QString& placeholder, const std::string& value,
                      std::function<void(std::string)> changed, std::function<void()> submit = {});

}  // namespace korvel::ui::view_kit
