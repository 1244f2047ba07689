#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace korvel {

// What a caller may branch on. Most failures are only reported, and stay
// Other; the message is for people, never to be compared.
enum class ErrorKind : std::uint8_t {
  Other,
  ChannelFull,       // a channel had no room; a later send may succeed
  ChannelClosed,     // the other end of a channel is gone
  InvalidType,       // a well-formed JSON value of the wrong type
  InvalidUrl,        // text that had to be a URL does not parse as one
  PermissionDenied,  // a script runtime asked for what it was not granted
  Terminated,        // a script runtime was shut down; nothing more runs in it
  TooLarge,          // a value too long for where it had to go (a script string, a response body)
};

// Structured facts about a failure that a caller further up may want besides
// the message (a script exception's name and stack frames, say).
class ErrorDetail {
 public:
  virtual ~ErrorDetail() = default;
};

// A recoverable failure: a one-line message naming the thing and what went
// wrong, with the error that caused it (if any) kept as a chain.
class [[nodiscard]] Error {
 public:
  explicit Error(std::string message, ErrorKind kind = ErrorKind::Other)
      : message_(std::move(message)), kind_(kind) {}
  // A wrapping error is Other: the cause keeps its own kind.
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}
  // The one error of a script runtime that was shut down: callers tell it
  // by its kind, never by its text.
  static Error terminated();

  ErrorKind kind() const { return kind_; }
  // The outermost message alone (the one-line display).
  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }
  // The whole chain, outermost first, joined with ": ".
  std::string full() const;

  // The same error carrying `detail`.
  Error with_detail(std::shared_ptr<const ErrorDetail> detail) && {
    detail_ = std::move(detail);
    return std::move(*this);
  }
  const ErrorDetail* detail() const { return detail_.get(); }
  // The first detail of type T in the chain, outermost first.
  template <class T>
  const T* find_detail() const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (const auto* d = dynamic_cast<const T*>(e->detail())) return d;
    }
    return nullptr;
  }

  // Wraps this error as the cause of a new one.
  Error context(std::string message) const& { return Error(std::move(message), *this); }
  Error context(std::string message) && { return Error(std::move(message), std::move(*this)); }

  friend bool operator==(const Error& a, const Error& b) { return a.kind_ == b.kind_ && a.full() == b.full(); }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  std::shared_ptr<const ErrorDetail> detail_;
  ErrorKind kind_ = ErrorKind::Other;
};

// A value or the error that stopped it. Unlike a bare std::expected, a
// returned Result cannot be dropped unnoticed: handle it, or discard it with
// a cast to void and a comment saying why that is fine.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using Expected = std::expected<T, Error>;
  using Expected::Expected;
  Result() = default;
  Result(const Expected& e) : Expected(e) {}
  Result(Expected&& e) : Expected(std::move(e)) {}

  // Without this, std::expected's comparison with a plain value would take
  // the other Result as that value.
  friend bool operator==(const Result& a, const Result& b) {
    return static_cast<const Expected&>(a) == static_cast<const Expected&>(b);
  }
};
using Status = Result<void>;

inline std::unexpected<Error> make_error(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> make_error(std::string message, ErrorKind kind) {
  return std::unexpected<Error>(Error(std::move(message), kind));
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
