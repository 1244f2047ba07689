#pragma once

// The import provider of every module loader: turns "jsr:@scope/name[@range][/path]"
// into the URL of one file on the JSR registry, choosing the highest
// version the range admits that is not yanked (a yanked one only when the
// range pins it exactly), and serves the registry's files checked against
// the SHA-256 the version's metadata lists for them. Documents are fetched
// on threads of their own and answered through the runtime's post, so the
// runtime goes on meanwhile; requests for one document made while it is on
// its way share that fetch. What was fetched is kept in memory for the
// loader's life and, with a cache folder, on disk: the package metadata as
// a fallback when the registry cannot be reached, version metadata and
// files (checked again when read) in place of a fetch.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "script/modules/import_provider.h"
#include "script/modules/web_fetch.h"

namespace korvel::script::modules {

inline constexpr std::string_view kJsrRegistryOrigin = "https://jsr.io";
// The condition under which a package's exports name this runtime.
inline constexpr std::string_view kPlatformCondition = "korvel";

struct JsrSettings {
  // Scheme, host and port; no path.
  std::string origin = std::string(kJsrRegistryOrigin);
  // Empty: nothing kept on disk.
  std::filesystem::path cache_dir;
};

class JsrImportProvider final : public ImportProvider {
 public:
  // `check` judges every URL a fetch reaches, redirects included.
  JsrImportProvider(JsrSettings settings, HopCheck check);

  bool resolve(std::string_view url, std::string_view referrer, js_runtime::ResolutionKind kind,
               const js_runtime::PostToRuntime& post, js_runtime::Answer<std::string> done) override;
  // Files under the registry's origin.
  bool load(std::string_view url, const js_runtime::PostToRuntime& post,
            js_runtime::Answer<std::string> done) override;

  const std::string& origin() const { return settings_.origin; }

 private:
  struct PackageMeta {
    std::optional<std::string> latest;
    std::vector<std::pair<std::string, bool>> versions;  // key text, yanked
  };
  struct VersionMeta {
    nlohmann::json exports;
    std::map<std::string, std::string, std::less<>> checksums;  // "/mod.ts" -> lower-case hex
  };
  struct Coordinates {
    std::string package;  // "@scope/name"
    std::string version;
    std::string path;  // "mod.ts", no leading "/"
  };
  enum class CachePolicy { NetworkFirst, CacheFirst };

  void with_package(const std::string& package, const js_runtime::PostToRuntime& post,
                    js_runtime::Answer<const PackageMeta*> done);
  void with_version(const std::string& package, const std::string& version, const js_runtime::PostToRuntime& post,
                    js_runtime::Answer<const VersionMeta*> done);
  // The text of a document, shared by every request made while it is fetched.
  void document(const std::string& url, std::optional<std::filesystem::path> cached, CachePolicy policy,
                const js_runtime::PostToRuntime& post, js_runtime::Answer<std::string> done);
  void finish_document(const std::string& url, const std::optional<std::filesystem::path>& cached,
                       Result<std::string> text);
  std::optional<std::filesystem::path> cache_path(const std::string& relative) const;
  std::optional<Coordinates> coordinates(std::string_view url) const;

  JsrSettings settings_;
  HopCheck check_;
  std::map<std::string, PackageMeta, std::less<>> packages_;
  std::map<std::pair<std::string, std::string>, VersionMeta> versions_;
  std::map<std::string, std::vector<js_runtime::Answer<std::string>>, std::less<>> in_flight_;
};

// One export's value as a module path: a string itself; an object by the
// condition keys kPlatformCondition, "import", "default" in that order,
// each mapped again; nothing for any other value.
std::optional<std::string> export_value_to_path(const nlohmann::json& value);

}  // namespace korvel::script::modules
