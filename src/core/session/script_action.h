#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace korvel::session {

namespace detail {
inline bool same_text(const std::shared_ptr<const std::string>& a, const std::shared_ptr<const std::string>& b) {
  return a == b || (a && b && *a == *b);
}
}  // namespace detail

// What a trigger, alias or hotkey runs when it fires.
struct ScriptAction {
  // Nothing is run; the firing still counts toward a fire limit.
  struct Nothing {
    friend bool operator==(const Nothing&, const Nothing&) = default;
  };
  // The text is sent unchanged as one line.
  struct SendText {
    std::shared_ptr<const std::string> text;
    friend bool operator==(const SendText& a, const SendText& b) { return detail::same_text(a.text, b.text); }
  };
  // A command template: expanded with the captures and split into commands.
  struct Template {
    std::shared_ptr<const std::string> text;
    friend bool operator==(const Template& a, const Template& b) { return detail::same_text(a.text, b.text); }
  };
  // An inline script compiled into the automation's isolate, by number.
  struct Script {
    std::uint64_t script = 0;
    bool reads_captures = true;  // false: fired without its captures made
    friend bool operator==(const Script&, const Script&) = default;
  };
  // A script function held by the automation's isolate, by number.
  struct JsFunction {
    std::uint64_t function = 0;
    friend bool operator==(const JsFunction&, const JsFunction&) = default;
  };

  using Variant = std::variant<Nothing, SendText, Template, Script, JsFunction>;
  Variant value;

  ScriptAction() = default;
  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  ScriptAction(T&& alternative) : value(std::forward<T>(alternative)) {}  // NOLINT: implicit by design

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }

  friend bool operator==(const ScriptAction&, const ScriptAction&) = default;
};

}  // namespace korvel::session
