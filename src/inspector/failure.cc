/*
 * Builds a failure's chain of messages and turns it into printable text. Each wrap copies the
 * chain behind a new first message and leaves the original unchanged, so the report can walk from
 * front to back and end with the deepest cause.
 */
#include "inspector/failure.h"

#include <cstdio>

namespace korvel_inspector {

Failure Failure::wrapped(std::string message) const {
  Failure outer = Failure::of(std::move(message));
  outer.messages.insert(outer.messages.end(), messages.begin(), messages.end());
  return outer;
}

namespace {

// A message's further lines are indented under its first.
std::string indent_rest(const std::string& message, const std::string& indent) {
  std::string out;
  for (char c : message) {
    out += c;
    if (c == '\n') out += indent;
  }
  return out;
}

}  // namespace

std::string report_text(const Failure& failure) {
  std::string out = "Error: ";
  if (!failure.messages.empty()) out += failure.messages.front();
  const std::size_t causes = failure.messages.empty() ? 0 : failure.messages.size() - 1;
  if (causes > 0) out += "\n\nCaused by:";
  for (std::size_t i = 1; i <= causes; ++i) {
    const std::string& message = failure.messages[i];
    if (causes == 1) {
      out += "\n    " + indent_rest(message, "    ");
    } else {
      char index[16];
      // Numbering starts at 0, and up to 99999 the prefix is seven characters wide, which the
      // seven-space indent of a message's further lines matches.
      std::snprintf(index, sizeof index, "%5zu: ", i - 1);
      out += "\n" + std::string(index) + indent_rest(message, "       ");
    }
  }
  out += '\n';
  return out;
}

}  // namespace korvel_inspector
