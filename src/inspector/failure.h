#pragma once

// korvel_inspector's error value: a message with the chain of causes under
// it, outermost first. The program links nothing of korvel, so it keeps its
// own small type instead of korvel::Error.

#include <expected>
#include <string>
#include <vector>

namespace korvel_inspector {

struct Failure {
  std::vector<std::string> messages;  // [0] is the outermost

  static Failure of(std::string message) { return Failure{{std::move(message)}}; }
  // This failure as the cause of a new outermost message.
  [[nodiscard]] Failure wrapped(std::string message) const;
};

template <typename T>
using Outcome = std::expected<T, Failure>;

[[nodiscard]] inline std::unexpected<Failure> fail(std::string message) {
  return std::unexpected(Failure::of(std::move(message)));
}

// "Error: <outermost>", then "Caused by:" with the causes numbered when there
// are two or more; ends with a line feed.
[[nodiscard]] std::string report_text(const Failure& failure);

}  // namespace korvel_inspector
