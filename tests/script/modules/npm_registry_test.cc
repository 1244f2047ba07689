/*
 * Checks the string rules that lead from a configured registry value to a base URL, a folder name
 * and a package document URL, and which package names are accepted. The functions are tested
 * separately, with literal inputs.
 */
#include "script/modules/npm_registry.h"

#include <gtest/gtest.h>

namespace korvel::script::modules {
namespace {

TEST(NpmRegistry, TakesTheConfiguredRegistryOrThePublicOne) {
  // Unset, empty, unparsable and non-HTTP values fall back to the default. A missing final slash
  // is added, while one already there, even doubled, is left as it is.
  const std::pair<std::optional<std::string_view>, std::string> cases[] = {
      {std::nullopt, "https://registry.npmjs.org/"},
      {"", "https://registry.npmjs.org/"},
      {"not a url", "https://registry.npmjs.org/"},
      {"ftp://mirror.example/", "https://registry.npmjs.org/"},
      {"http://mirror.example:8080/npm/repo", "http://mirror.example:8080/npm/repo/"},
      {"https://mirror.example//", "https://mirror.example//"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(npm_registry_url(value), expected) << value.value_or("unset");
}

TEST(NpmRegistry, NamesTheRegistrysFolderAndItsDocuments) {
  EXPECT_EQ(npm_registry_folder("https://registry.npmjs.org/"), "registry.npmjs.org");
  EXPECT_EQ(npm_registry_folder("http://mirror.example:8080/npm/repo/"), "mirror.example_8080/npm/repo");
  EXPECT_EQ(npm_registry_folder("http://127.0.0.1:4873/"), "4873");
  EXPECT_EQ(npm_packument_url("https://r.example/", "left-pad"), "https://r.example/left-pad");
  // The slash of a scoped name is encoded so that the whole name stays one path segment.
  EXPECT_EQ(npm_packument_url("https://r.example/", "@luna/sea"), "https://r.example/@luna%2fsea");
  for (const char* good : {"left-pad", "@luna/sea", "lodash.get", "a_b"}) EXPECT_TRUE(valid_npm_name(good)) << good;
  for (const char* bad : {"", "..", "../x", "@luna", "@luna/", "@/x", "a/b", ".hidden", "a b", "@a/b/c"}) {
    EXPECT_FALSE(valid_npm_name(bad)) << bad;
  }
}

}  // namespace
}  // namespace korvel::script::modules
