#pragma once

// A fresh registry client for one package action, from the window's
// service address and credentials; none when no address is configured.
// Brings the registry client (and Asio) with it: for handler files only.

#include <optional>

#include "cloud/api/cloud_error.h"
#include "cloud/registry/package_api_client.h"
#include "ui/windows/automations_window/state.h"

namespace korvel::ui::automations_window::packages {

[[nodiscard]] inline std::optional<cloud::registry::PackageApiClient> registry_client(const State& w) {
  if (!w.cloud.api_base_url) return std::nullopt;
  return cloud::registry::PackageApiClient(*w.cloud.api_base_url, w.cloud.credentials);
}

[[nodiscard]] inline cloud::api::CloudError no_registry() {
  return cloud::api::CloudError{cloud::api::CloudError::Internal{"no registry address"}};
}

[[nodiscard]] inline bool signed_in(const State& w) {
  if (!w.cloud.snapshot) return false;
  const auto snap = w.cloud.snapshot->load();
  return snap && snap->signed_in;
}

[[nodiscard]] inline std::optional<std::string> nickname(const State& w) {
  if (!w.cloud.snapshot) return std::nullopt;
  const auto snap = w.cloud.snapshot->load();
  if (!snap || !snap->signed_in) return std::nullopt;
  return snap->nickname;
}

// Shares what a call answered, so messages copy it by pointer.
template <class T>
[[nodiscard]] cloud::api::CloudResult<records::Shared<T>> shared(cloud::api::CloudResult<T> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return std::make_shared<const T>(std::move(*result));
}

}  // namespace korvel::ui::automations_window::packages
