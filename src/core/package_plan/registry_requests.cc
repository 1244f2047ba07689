// The package provider's registry requests, each run to its answer on the
// provider's own io_context: compiled apart from the rest of the provider,
// as the coroutines they wait on are most of its compile.

#include <algorithm>

#include <fmt/format.h>

#include "core/package_plan/blocking_call.h"
#include "core/package_plan/registry_provider.h"
#include "script/package/package_error.h"

namespace korvel::package_plan {

using script::package::PackageError;
using script::package::PackageKey;

namespace {

Error package_error(const PackageError& e) { return Error(e.message()); }

}  // namespace

cloud::api::CloudResult<cloud::registry::ResolvedPackageWire> RegistryPackageProvider::ask_registry(
    const PackageKey& key, std::optional<std::string> version) {
  auto known = answers_->resolved.find({key.owner, key.package, version.value_or("")});
  if (known != answers_->resolved.end()) return known->second;
  auto answer = run_blocking(*io_, client_.resolve_package(key.owner, key.package, version));
  if (answer) remember_answer(key, version, *answer);
  return answer;
}

cloud::api::CloudResult<std::vector<cloud::registry::VersionListItem>> RegistryPackageProvider::ask_versions(
    boost::uuids::uuid package_id) {
  if (auto known = answers_->versions.find(package_id); known != answers_->versions.end()) return known->second;
  auto listed = run_blocking(*io_, client_.list_versions(package_id));
  if (listed) answers_->versions[package_id] = *listed;
  return listed;
}

// Cached bodies first; the rest download together, a few at a time. Only
// bodies that passed their digest check are stored.
Result<std::vector<script::package::PackageModule>> RegistryPackageProvider::module_bodies(
    const std::string& specifier, const std::vector<cloud::registry::ResolvedModuleWire>& modules) {
  std::vector<std::optional<std::string>> texts(modules.size());
  std::vector<std::size_t> wanted;
  std::vector<boost::asio::awaitable<cloud::api::CloudResult<std::string>>> downloads;
  for (std::size_t i = 0; i < modules.size(); ++i) {
    if (context_->cache) texts[i] = context_->cache->read_blob(modules[i].content_hash);
    if (texts[i]) continue;
    wanted.push_back(i);
    downloads.push_back(client_.fetch_module_body(modules[i].content_url, modules[i].content_hash));
  }
  auto answers = run_blocking_all(*io_, std::move(downloads), kBodyDownloadWidth);
  for (std::size_t n = 0; n < wanted.size(); ++n) {
    const auto& module = modules[wanted[n]];
    if (!answers[n]) {
      const std::string cause = answers[n].error().display();
      if (cause.find("integrity mismatch") != std::string::npos) {
        return std::unexpected(package_error(
            PackageError{PackageError::IntegrityMismatch{specifier + "/" + module.subpath, module.content_hash, cause}}));
      }
      return std::unexpected(
          package_error(PackageError{PackageError::Network{fmt::format("fetching {} for {}: {}", module.subpath, specifier, cause)}}));
    }
    texts[wanted[n]] = std::move(*answers[n]);
  }
  std::vector<script::package::PackageModule> out;
  out.reserve(modules.size());
  for (std::size_t i = 0; i < modules.size(); ++i) {
    if (context_->cache && std::find(wanted.begin(), wanted.end(), i) != wanted.end()) {
      // A hash the cache cannot name a file by is only downloaded.
      (void)context_->cache->write_blob(modules[i].content_hash, *texts[i]);
    }
    out.push_back({modules[i].subpath, std::move(*texts[i])});
  }
  return out;
}

}  // namespace korvel::package_plan
