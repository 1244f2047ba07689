#pragma once

// The package registry client: the registry's request core, package
// resolution, module downloads and the version routes. Built anew for each
// package action and once for each session's package provider, from the
// cloud client's base URL and the application's one CredentialSource, so a
// sign-in or sign-out applies to the next request of every client. Its
// upgrade notice is its own, never the cloud client's that the update
// prompt reads.
//
// The operations take the client by value into their coroutine, so a
// request outlives the copy it was started from; copies share the HTTP
// client and its connection pool.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/uuid/uuid.hpp>

#include "cloud/api/request_core.h"
#include "cloud/registry/resolved_package.h"
#include "cloud/registry/version_list_item.h"

namespace korvel::cloud::registry {

using api::CloudError;
using api::CloudResult;
using api::CloudStatus;

class PackageApiClient {
 public:
  // `base_url` loses every trailing '/'.
  PackageApiClient(std::string_view base_url, api::CredentialSource credentials, api::ApiLimits limits = {});

  [[nodiscard]] const std::string& base_url() const { return base_url_; }
  [[nodiscard]] std::optional<std::string> upgrade_available() const { return upgrade_->get(); }
  // Cancels every request of this client and its copies at once.
  void shutdown() const { http_->shutdown(); }

  // The "authorization" value for a request that requires sign-in.
  [[nodiscard]] static CloudResult<std::string> auth_header(const api::CredentialSource& credentials) {
    return api::auth_header(credentials);
  }

  // The request core. With `optional_auth` the bearer goes only while signed
  // in; without it a request is refused unsent when signed out. The answer
  // comes whatever its status.
  [[nodiscard]] boost::asio::awaitable<CloudResult<http::HttpResponse>> send(http::Method method, std::string path,
                                                                             api::QueryPairs query,
                                                                             std::optional<Json> body,
                                                                             bool optional_auth) const;
  [[nodiscard]] static CloudError error_for(const http::HttpResponse& response) { return api::error_for(response); }
  template <class T>
  [[nodiscard]] static CloudResult<T> parse_data(const http::HttpResponse& response) {
    return api::parse_data<T>(response);
  }

  template <class T>
  [[nodiscard]] boost::asio::awaitable<CloudResult<T>> get(std::string path) const {
    return data_of<T>(*this, {http::Method::Get, std::move(path), {}, std::nullopt, api::Auth::Required});
  }
  template <class T>
  [[nodiscard]] boost::asio::awaitable<CloudResult<T>> get_public(std::string path) const {
    return get_with_query_public<T>(std::move(path), {});
  }
  template <class T>
  [[nodiscard]] boost::asio::awaitable<CloudResult<T>> get_with_query_public(std::string path,
                                                                             api::QueryPairs query) const {
    return data_of<T>(*this,
                      {http::Method::Get, std::move(path), std::move(query), std::nullopt, api::Auth::WhenSignedIn});
  }
  template <class T>
  [[nodiscard]] boost::asio::awaitable<CloudResult<T>> post(std::string path, Json body) const {
    return data_of<T>(*this, {http::Method::Post, std::move(path), {}, std::move(body), api::Auth::Required});
  }
  // Success on any status from 200 to 299, the body unread.
  [[nodiscard]] boost::asio::awaitable<CloudStatus> delete_(std::string path) const;

  // The version that answers owner/name at `version` ("latest" when none).
  [[nodiscard]] boost::asio::awaitable<CloudResult<ResolvedPackageWire>> resolve_package(
      std::string owner, std::string name, std::optional<std::string> version) const;
  [[nodiscard]] boost::asio::awaitable<CloudResult<std::vector<VersionListItem>>> list_versions(
      boost::uuids::uuid package_id) const;
  // The package's whole version list after the change.
  [[nodiscard]] boost::asio::awaitable<CloudResult<std::vector<VersionListItem>>> set_version_yanked(
      boost::uuids::uuid package_id, std::string version, bool yanked) const;
  [[nodiscard]] boost::asio::awaitable<CloudStatus> delete_version(boost::uuids::uuid package_id,
                                                                   std::string version) const;

  // A module's bytes from its absolute content URL, sent without the token,
  // returned only when their SHA-256 matches `content_hash` (hex of either
  // case, after any number of "sha256-").
  [[nodiscard]] boost::asio::awaitable<CloudResult<std::string>> fetch_module_bytes(std::string content_url,
                                                                                    std::string content_hash) const;
  // The same bytes, which must also be UTF-8 (a byte-order mark is kept).
  [[nodiscard]] boost::asio::awaitable<CloudResult<std::string>> fetch_module_body(std::string content_url,
                                                                                   std::string content_hash) const;

 private:
  static boost::asio::awaitable<CloudResult<http::HttpResponse>> send_request(PackageApiClient self,
                                                                            api::ApiRequest api_request);
  static boost::asio::awaitable<CloudStatus> unit_of(PackageApiClient self, api::ApiRequest api_request);
  static boost::asio::awaitable<CloudResult<std::string>> download(PackageApiClient self, std::string content_url,
                                                                   std::string content_hash, bool as_text);

  template <class T>
  static boost::asio::awaitable<CloudResult<T>> data_of(PackageApiClient self, api::ApiRequest api_request) {
    auto response = co_await send_request(std::move(self), std::move(api_request));
    if (!response) co_return std::unexpected(std::move(response.error()));
    co_return api::parse_data<T>(*response);
  }

  std::string base_url_;
  std::shared_ptr<http::HttpClient> http_;
  api::CredentialSource credentials_;
  std::shared_ptr<api::UpgradeNotice> upgrade_;
  api::ApiLimits limits_;
};

// Whether downloaded bytes whose SHA-256 is `digest` (lower-case hex) match
// the content hash a resolution gave.
[[nodiscard]] bool content_hash_matches(std::string_view content_hash, std::string_view digest);

// Where text that must be UTF-8 first is not: "invalid utf-8 sequence of 1
// bytes from index 5", "incomplete utf-8 byte sequence from index 7"; none
// for valid UTF-8.
[[nodiscard]] std::optional<std::string> utf8_fault(std::string_view bytes);

}  // namespace korvel::cloud::registry
