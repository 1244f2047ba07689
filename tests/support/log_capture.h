#pragma once

#include <cstdint>
#include <string>

namespace korvel::test {

// What the process logs, read back from its file log. The first capture in a
// process installs that log at debug level in a temporary folder (removed at
// exit); each capture then sees only what was logged after it was made.
class LogCapture {
 public:
  LogCapture();
  // Every record since construction, one per line as the file log writes it.
  [[nodiscard]] std::string text() const;

 private:
  std::uintmax_t start_ = 0;
};

}  // namespace korvel::test
