/*
 * Joins an error's chain of causes into one text and words system error codes.
 */
#include "base/error.h"

#include <cstring>

namespace korvel {

std::string Error::full() const {
  std::string out = message_;
  // "save failed" caused by "disk full" reads "save failed: disk full".
  for (const Error* e = cause_.get(); e != nullptr; e = e->cause_.get()) {
    out += ": ";
    out += e->message_;
  }
  return out;
}

Error Error::terminated() { return Error("script runtime was shut down", ErrorKind::Terminated); }

Error error_from_code(std::error_code ec) {
  // Keep the errno number visible, as the system's own tools do.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return Error(fmt::format("{} (os error {})", ec.message(), ec.value()));
  }
  // Other categories number errors their own way, so their value is not shown as an OS error.
  return Error(ec.message());
}

Error error_from_errno(int err) { return error_from_code(std::error_code(err, std::generic_category())); }

}  // namespace korvel
