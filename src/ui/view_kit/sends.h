#pragma once

// A part's callback that hands one message to a view's sink.

#include <functional>
#include <utility>

namespace korvel::ui::view_kit {

template <class Send, class Message>
std::function<void()> sends(const Send& send, Message message) {
  return [send, message = std::move(message)] { send(message); };
}

}  // namespace korvel::ui::view_kit
