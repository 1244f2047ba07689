#pragma once

#include <expected>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace korvel {

// A recoverable failure: a one-line message naming the thing and what went
// wrong, with the error that caused it (if any) kept as a chain.
class [[nodiscard]] Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

  // The outermost message alone (the one-line display).
  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }
  // The whole chain, outermost first, joined with ": ".
  std::string full() const;

  // Wraps this error as the cause of a new one.
  Error context(std::string message) const& { return Error(std::move(message), *this); }
  Error context(std::string message) && { return Error(std::move(message), std::move(*this)); }

  friend bool operator==(const Error& a, const Error& b) { return a.full() == b.full(); }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> make_error(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> make_error(std::string message, Error cause) {
  return std::unexpected<Error>(Error(std::move(message), std::move(cause)));
}
// An error for a failed system call, worded as the C library words it.
Error error_from_code(std::error_code ec);
Error error_from_errno(int err);

}  // namespace korvel

// Formats the one-line display; use `.full()` for the chain.
template <>
struct fmt::formatter<korvel::Error> : fmt::formatter<std::string_view> {
  auto format(const korvel::Error& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message(), ctx);
  }
};
