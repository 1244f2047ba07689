#pragma once

#include <string>

namespace korvel::config {

// A server or profile folder whose file does not load: listed with why, so
// that it is shown instead of vanishing.
struct Unloadable {
  std::string name;
  std::string reason;

  friend bool operator==(const Unloadable&, const Unloadable&) = default;
};

}  // namespace korvel::config
