#pragma once

// Publishing a local package as a new registry version of the signed-in
// account: declarations generated for its TypeScript, every dependency range
// pinned to one published version, a warning for each interop handle the
// last published version offered and this one drops, then the version sent
// through begin, the uploads the registry asks for, and finalize.
//
// The dependencies are locked before the package is created in the
// registry, so a publish that cannot lock them leaves nothing behind there.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "base/error.h"
#include "cloud/registry/package_api_client.h"
#include "core/package_plan/isolate_plan.h"
#include "script/dts/declaration_generator.h"
#include "script/package/interop.h"

namespace korvel::package_plan {

struct PublishSummary {
  std::string version;  // as the registry's finalize answer gives it
  std::vector<std::string> typings_warnings;
  std::vector<std::pair<std::string, std::string>> locked_dependencies;  // "korvel://owner/name", version
  std::vector<std::string> dependency_warnings;
  std::vector<std::string> interop_warnings;
  std::size_t typings_count = 0;

  friend bool operator==(const PublishSummary&, const PublishSummary&) = default;
};

using DeclarationGenerator = std::function<Result<script::dts::GeneratedDeclarations>(
    const script::dts::FileTexts& sources, const script::dts::FileTexts& libraries)>;

// What a publish takes from the rest of the program.
struct PublishTools {
  // The declaration texts the compiler checks the sources against
  // (korvel-core.d.ts and its siblings).
  script::dts::FileTexts libraries;
  // Empty: script::dts::generate_declarations.
  DeclarationGenerator generate;
  // Empty: no interop check.
  script::package::InteropExtractor extract_interop_handles;
  // The signed-in account's nickname; none skips the comparison with the
  // published version.
  std::optional<std::string> nickname;
};

struct LockedDependencies {
  std::vector<cloud::registry::PublishDependency> dependencies;
  std::vector<std::string> warnings;
};

// Pins each dependency that parses to the newest published version its
// range allows. Errors: "lock dependency <o>/<n>: <cloud error>",
// "dependency <o>/<n> has an invalid range <r>: <why>", "no published
// version of <o>/<n> satisfies <r>".
[[nodiscard]] boost::asio::awaitable<Result<LockedDependencies>> lock_dependencies(
    std::vector<std::string> texts, cloud::registry::PackageApiClient client);

// Never fails: whatever goes wrong shortens the list.
[[nodiscard]] boost::asio::awaitable<std::vector<std::string>> interop_publish_warnings(
    LocalPackage package, std::string entry, std::string name, std::optional<std::string> nickname,
    script::package::InteropExtractor extract, cloud::registry::PackageApiClient client);

struct PublishTypings {
  std::vector<LocalModule> files;  // in ascending path order
  std::vector<std::string> warnings;
};
// Never fails: a failed generation is one warning and no files.
PublishTypings generate_publish_typings(const std::vector<LocalModule>& modules, const PublishTools& tools);

// Errors carry their outermost message for the status line ("create package
// namespace: ...", "publish version 1.0.0: ...", "lock dependency ...").
[[nodiscard]] boost::asio::awaitable<Result<PublishSummary>> publish_local_package(
    std::filesystem::path server_dir, std::string name, cloud::registry::PackageApiClient client, PublishTools tools);

// Why `version` cannot be published next to `published` (yanked and
// deleted versions included, since the registry never reuses them), or
// nothing when it can.
std::optional<std::string> publish_version_problem(std::string_view version,
                                                   const std::vector<cloud::registry::VersionListItem>& published);

// "Published v1.0.0 · 2 typings · deps: dev/lib@1.3.0 · ⚠ interop: ..."
std::string publish_status_text(const PublishSummary& summary);

}  // namespace korvel::package_plan
