/*
 * Fixes the exact wording that message() builds from the fields of each listed kind of package
 * error.
 */
#include "script/package/package_error.h"

#include <gtest/gtest.h>

namespace korvel::script::package {
namespace {

TEST(PackageError, DisplaysEachVariantsText) {
  // IntegrityMismatch takes the specifier, the expected hash and then the actual one. Swapping the
  // two hashes would still compile, so the row uses different values, sha256-aa and sha256-bb, to
  // pin their order.
  const std::pair<PackageError, const char*> rows[] = {
      {{PackageError::Network{"connection refused"}}, "package network error: connection refused"},
      {{PackageError::NotFound{"korvel://guild/gone"}}, "package not found: korvel://guild/gone"},
      {{PackageError::IntegrityMismatch{"korvel://guild/prompt", "sha256-aa", "sha256-bb"}},
       "integrity mismatch for korvel://guild/prompt: expected sha256-aa, got sha256-bb"},
      {{PackageError::InvalidManifest{"missing field `version`"}},
       "invalid package manifest: missing field `version`"},
      {{PackageError::Other{"disk full"}}, "package error: disk full"},
  };
  for (const auto& [error, text] : rows) EXPECT_EQ(error.message(), text);
}

}  // namespace
}  // namespace korvel::script::package
