#pragma once

// Why fetching or serving a package failed, as the package provider reports
// it; the module loader shows the display text as the failed import's message.

#include <string>
#include <variant>

namespace korvel::script::package {

struct PackageError {
  struct Network {
    std::string detail;
  };
  struct NotFound {
    std::string detail;
  };
  struct IntegrityMismatch {
    std::string specifier;
    std::string expected;
    std::string computed;
  };
  struct InvalidManifest {
    std::string detail;
  };
  struct Other {
    std::string detail;
  };

  std::variant<Network, NotFound, IntegrityMismatch, InvalidManifest, Other> kind;

  // The display text, e.g. "package not found: korvel://guild/gone".
  [[nodiscard]] std::string message() const;
};

}  // namespace korvel::script::package
