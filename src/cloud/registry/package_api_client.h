#pragma once

// The package registry client: the registry's request core, package
// resolution and module downloads, search, versions, package details and
// listings, visibility, comments and ratings, grants and publishing. Built
// anew for each package action and once for each session's package
// provider, from the cloud client's base URL and the application's one
// CredentialSource, so a sign-in or sign-out applies to the next request of
// every client. Its upgrade notice is its own, never the cloud client's that
// the update prompt reads.
//
// The operations take the client by value into their coroutine, so a
// request outlives the copy it was started from; copies share the HTTP
// client and its connection pool. Each operation is one exchange (publishing
// a few, strictly one after another), never retried; every failure is a
// CloudError: a route that needs sign-in fails with NotSignedIn "no
// credential configured" before anything is sent, a route marked "public"
// goes without the token while signed out. Package ids go into paths in
// their lower-case hyphenated form.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/uuid/uuid.hpp>

#include "cloud/api/request_core.h"
#include "cloud/registry/comment_view.h"
#include "cloud/registry/package_grant_view.h"
#include "cloud/registry/package_search_result.h"
#include "cloud/registry/package_view.h"
#include "cloud/registry/publishing_records.h"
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

  // Search (public: the token goes only while signed in). The query pairs
  // go "category", then "host" when one is given, then "q" when a query is
  // given (an empty one is still sent); the hits come in the registry's
  // order.
  [[nodiscard]] boost::asio::awaitable<CloudResult<std::vector<PackageSearchResult>>> search_packages(
      std::optional<std::string> query, SearchCategory category, std::optional<std::string> host) const;

  // One package in full (public).
  [[nodiscard]] boost::asio::awaitable<CloudResult<PackageDetail>> get_package(boost::uuids::uuid package_id) const;
  // Changes the description and/or the visibility; with neither the empty
  // object is still sent.
  [[nodiscard]] boost::asio::awaitable<CloudResult<PackageView>> patch_package(
      boost::uuids::uuid package_id, std::optional<std::string> description, std::optional<bool> is_public) const;
  // The signed-in user's own packages, and those others shared with them.
  [[nodiscard]] boost::asio::awaitable<CloudResult<std::vector<PackageDetail>>> list_my_packages() const;
  [[nodiscard]] boost::asio::awaitable<CloudResult<std::vector<PackageDetail>>> list_shared_with_me() const;

  // A package's comments (public), and posting one: the text goes as it is
  // (no trimming, an empty one too); the answer is the stored comment.
  [[nodiscard]] boost::asio::awaitable<CloudResult<std::vector<CommentView>>> list_comments(
      boost::uuids::uuid package_id) const;
  [[nodiscard]] boost::asio::awaitable<CloudResult<CommentView>> add_comment(boost::uuids::uuid package_id,
                                                                             std::string body) const;
  // The caller's star rating, unchecked; the answer is the updated package.
  [[nodiscard]] boost::asio::awaitable<CloudResult<PackageDetail>> rate_package(boost::uuids::uuid package_id,
                                                                                std::int16_t stars) const;

  // A package's grants. Adding and revoking answer the whole list after the
  // change, which replaces the caller's.
  [[nodiscard]] boost::asio::awaitable<CloudResult<std::vector<PackageGrantView>>> list_grants(
      boost::uuids::uuid package_id) const;
  [[nodiscard]] boost::asio::awaitable<CloudResult<std::vector<PackageGrantView>>> add_grant(
      boost::uuids::uuid package_id, boost::uuids::uuid grantee_id) const;
  [[nodiscard]] boost::asio::awaitable<CloudResult<std::vector<PackageGrantView>>> revoke_grant(
      boost::uuids::uuid package_id, boost::uuids::uuid grant_id) const;
  // The sharing toggle for one friend: revokes the grant in `stored` (the
  // list the caller shows) whose grantee is that friend, else adds one.
  [[nodiscard]] boost::asio::awaitable<CloudResult<std::vector<PackageGrantView>>> share_with_friend(
      boost::uuids::uuid package_id, boost::uuids::uuid friend_id, std::vector<PackageGrantView> stored) const;

  // The signed-in owner's package of that name: the new one, or the one
  // they already have.
  [[nodiscard]] boost::asio::awaitable<CloudResult<PackageView>> create_package(std::string name,
                                                                                std::string description) const;
  // Adds a version: begin with `body`, then each body the registry asks for,
  // one at a time in its order, then finalize with the same bytes as begin.
  // `module_bodies` maps a content hash of `body` to its bytes, so files with
  // identical bytes share one entry. Stops at the first failure: an upload
  // that fails is never followed by finalize, and its refusal names the
  // module ("failed to upload package module body: src/a.ts"); an upload of
  // a hash that was not offered is Serialization "server requested upload of
  // an unknown blob {}".
  [[nodiscard]] boost::asio::awaitable<CloudResult<PublishedVersionView>> publish_version(
      boost::uuids::uuid package_id, PublicationBody body, std::map<std::string, std::string> module_bodies) const;
  // PUTs `bytes` to the upload's URL as it is, with its headers appended in
  // byte order and never the user's token, under the module-body limits;
  // only https, or plain http to this machine, since the URL carries its own
  // authorisation. A refusal is CloudError::from_status of the status and
  // "failed to upload package module body".
  [[nodiscard]] boost::asio::awaitable<CloudStatus> upload_blob(PresignedUpload upload, std::string bytes) const;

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
  static boost::asio::awaitable<CloudStatus> put_blob(PackageApiClient self, PresignedUpload upload,
                                                      std::string bytes, std::string refusal);
  static boost::asio::awaitable<CloudResult<PublishedVersionView>> publish(
      PackageApiClient self, boost::uuids::uuid package_id, PublicationBody body,
      std::map<std::string, std::string> module_bodies);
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
