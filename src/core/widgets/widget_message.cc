#include "core/widgets/widget_message.h"

namespace korvel::widgets {

session::RuntimeAction callback_action(const std::string& token, session::ScriptFunctionHandle function,
                                       std::vector<std::string> args) {
  auto [isolate, instance] = session::IsolateId::from_widget_token(token);
  return session::RuntimeAction::ExecuteJsFunction{std::move(args), std::move(function), std::move(isolate),
                                                   instance};
}

}  // namespace korvel::widgets
