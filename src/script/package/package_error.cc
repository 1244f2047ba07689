/*
 * Turns a package failure into one line of text by visiting the variant and wording whichever
 * alternative it holds.
 */
#include "script/package/package_error.h"

#include <fmt/format.h>

#include "base/overloaded.h"

namespace korvel::script::package {

std::string PackageError::message() const {
  // Overloaded must accept every alternative of kind, so a new failure type without a lambda here
  // stops the build.
  return std::visit(
      Overloaded{
          [](const Network& e) { return fmt::format("package network error: {}", e.detail); },
          [](const NotFound& e) { return fmt::format("package not found: {}", e.detail); },
          [](const IntegrityMismatch& e) {
            return fmt::format("integrity mismatch for {}: expected {}, got {}", e.specifier, e.expected, e.computed);
          },
          [](const InvalidManifest& e) { return fmt::format("invalid package manifest: {}", e.detail); },
          [](const Other& e) { return fmt::format("package error: {}", e.detail); },
      },
      kind);
}

}  // namespace korvel::script::package
