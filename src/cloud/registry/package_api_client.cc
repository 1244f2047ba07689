/*
 * Talks to the package registry and returns typed records or a CloudError. The public methods only
 * build a path, a query or a JSON body; shared helpers send it and read the answer. The coroutines
 * defined here take the client by value, so a request in flight has its own copy and does not
 * depend on the object it was started from. Module downloads take a separate way: a full URL, no
 * bearer header, limits of their own and a digest check before any byte is handed out.
 */
#include "cloud/registry/package_api_client.h"

#include <boost/uuid/uuid_io.hpp>
#include <fmt/format.h>

#include "base/ascii.h"
#include "base/sha256.h"

namespace korvel::cloud::registry {
namespace {

// The uuid is written as lower-case hex digits and hyphens, so it needs no escaping in a path.
std::string package_path(const boost::uuids::uuid& package_id) {
  return "/packages/" + boost::uuids::to_string(package_id);
}

std::string versions_path(const boost::uuids::uuid& package_id) { return package_path(package_id) + "/versions"; }

// True when the top two bits are 10: 0xA9 & 0xC0 is 0x80, while the letter 0x41 gives 0x40 and the
// lead byte 0xC3 gives 0xC0.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

PackageApiClient::PackageApiClient(std::string_view base_url, api::CredentialSource credentials,
                                   api::ApiLimits limits)
    : base_url_(api::trim_base_url(base_url)),
      http_(api::versioned_http_client()),
      credentials_(std::move(credentials)),
      upgrade_(std::make_shared<api::UpgradeNotice>()),
      limits_(limits) {}

boost::asio::awaitable<CloudResult<http::HttpResponse>> PackageApiClient::send(http::Method method, std::string path,
                                                                               api::QueryPairs query,
                                                                               std::optional<Json> body,
                                                                               bool optional_auth) const {
  // Not a coroutine itself: the client is copied into send_request's parameter during this call,
  // so the caller's object may be gone before the answer arrives.
  return send_request(*this, {method, std::move(path), std::move(query), std::move(body),
                            optional_auth ? api::Auth::WhenSignedIn : api::Auth::Required});
}

// For deletions where only success matters; the content of the answer is not returned.
boost::asio::awaitable<CloudStatus> PackageApiClient::delete_(std::string path) const {
  return unit_of(*this, {http::Method::Delete, std::move(path), {}, std::nullopt, api::Auth::Required});
}

boost::asio::awaitable<CloudResult<ResolvedPackageWire>> PackageApiClient::resolve_package(
    std::string owner, std::string name, std::optional<std::string> version) const {
  // No version asks for "latest". An empty string is not the same as none and is sent as it is.
  return get_with_query_public<ResolvedPackageWire>(
      "/packages/resolve",
      {{"owner", std::move(owner)}, {"name", std::move(name)}, {"version", std::move(version).value_or("latest")}});
}

boost::asio::awaitable<CloudResult<std::vector<VersionListItem>>> PackageApiClient::list_versions(
    boost::uuids::uuid package_id) const {
  return get_public<std::vector<VersionListItem>>(versions_path(package_id));
}

boost::asio::awaitable<CloudResult<std::vector<VersionListItem>>> PackageApiClient::set_version_yanked(
    boost::uuids::uuid package_id, std::string version, bool yanked) const {
  // The flag is sent whether true or false, so this one route both yanks a version and takes the
  // yank back.
  Json body = Json::object();
  body["yanked"] = yanked;
  return data_of<std::vector<VersionListItem>>(
      *this, {http::Method::Patch, versions_path(package_id) + "/" + version, {}, std::move(body),
              api::Auth::Required});
}

boost::asio::awaitable<CloudStatus> PackageApiClient::delete_version(boost::uuids::uuid package_id,
                                                                     std::string version) const {
  return delete_(versions_path(package_id) + "/" + version);
}

boost::asio::awaitable<CloudResult<std::vector<PackageSearchResult>>> PackageApiClient::search_packages(
    std::optional<std::string> query, SearchCategory category, std::optional<std::string> host) const {
  // The category goes into every search; host and q are added only when given. An empty query text
  // still counts as given and is sent as an empty q.
  api::QueryPairs pairs{{"category", std::string(search_category_wire(category))}};
  if (host) pairs.emplace_back("host", std::move(*host));
  if (query) pairs.emplace_back("q", std::move(*query));
  return get_with_query_public<std::vector<PackageSearchResult>>("/packages/search", std::move(pairs));
}

boost::asio::awaitable<CloudResult<PackageDetail>> PackageApiClient::get_package(boost::uuids::uuid package_id) const {
  return get_public<PackageDetail>(package_path(package_id));
}

boost::asio::awaitable<CloudResult<PackageView>> PackageApiClient::patch_package(
    boost::uuids::uuid package_id, std::optional<std::string> description, std::optional<bool> is_public) const {
  // Only the fields given enter the body, so an empty description differs from no description: the
  // first sends {"description":""}, the second leaves the key out. With neither argument the body
  // is {}.
  Json body = Json::object();
  if (description) body["description"] = std::move(*description);
  if (is_public) body["is_public"] = *is_public;
  return data_of<PackageView>(
      *this, {http::Method::Patch, package_path(package_id), {}, std::move(body), api::Auth::Required});
}

boost::asio::awaitable<CloudResult<std::vector<PackageDetail>>> PackageApiClient::list_my_packages() const {
  return get<std::vector<PackageDetail>>("/packages/mine");
}

boost::asio::awaitable<CloudResult<std::vector<PackageDetail>>> PackageApiClient::list_shared_with_me() const {
  return get<std::vector<PackageDetail>>("/packages/shared-with-me");
}

boost::asio::awaitable<CloudResult<std::vector<CommentView>>> PackageApiClient::list_comments(
    boost::uuids::uuid package_id) const {
  return get_public<std::vector<CommentView>>(package_path(package_id) + "/comments");
}

boost::asio::awaitable<CloudResult<CommentView>> PackageApiClient::add_comment(boost::uuids::uuid package_id,
                                                                               std::string body) const {
  Json json = Json::object();
  json["body"] = std::move(body);
  return post<CommentView>(package_path(package_id) + "/comments", std::move(json));
}

boost::asio::awaitable<CloudResult<PackageDetail>> PackageApiClient::rate_package(boost::uuids::uuid package_id,
                                                                                  std::int16_t stars) const {
  Json body = Json::object();
  // Widened to 64 bits without changing the value, so four stars are sent as {"stars":4}.
  body["stars"] = static_cast<std::int64_t>(stars);
  return data_of<PackageDetail>(
      *this, {http::Method::Put, package_path(package_id) + "/rating", {}, std::move(body), api::Auth::Required});
}

boost::asio::awaitable<CloudResult<std::vector<PackageGrantView>>> PackageApiClient::list_grants(
    boost::uuids::uuid package_id) const {
  return get<std::vector<PackageGrantView>>(package_path(package_id) + "/grants");
}

boost::asio::awaitable<CloudResult<std::vector<PackageGrantView>>> PackageApiClient::add_grant(
    boost::uuids::uuid package_id, boost::uuids::uuid grantee_id) const {
  Json body = Json::object();
  body["grantee_id"] = boost::uuids::to_string(grantee_id);
  return post<std::vector<PackageGrantView>>(package_path(package_id) + "/grants", std::move(body));
}

boost::asio::awaitable<CloudResult<std::vector<PackageGrantView>>> PackageApiClient::revoke_grant(
    boost::uuids::uuid package_id, boost::uuids::uuid grant_id) const {
  // Not delete_: this answer's envelope carries the list left.
  return data_of<std::vector<PackageGrantView>>(
      *this, {http::Method::Delete, package_path(package_id) + "/grants/" + boost::uuids::to_string(grant_id), {},
              std::nullopt, api::Auth::Required});
}

// Works as a switch: a friend who already has a grant in `stored` loses it, any other friend gets
// one. The choice rests on the caller's list alone, with no request to refresh it, so it is only
// as current as that list. Revoking needs the grant's own id, not the friend's, which is why the
// entry is looked up; if the list held two grants for one friend, only the first would be revoked.
boost::asio::awaitable<CloudResult<std::vector<PackageGrantView>>> PackageApiClient::share_with_friend(
    boost::uuids::uuid package_id, boost::uuids::uuid friend_id, std::vector<PackageGrantView> stored) const {
  for (const PackageGrantView& grant : stored) {
    if (grant.grantee_id == friend_id) return revoke_grant(package_id, grant.id);
  }
  return add_grant(package_id, friend_id);
}

boost::asio::awaitable<CloudResult<std::string>> PackageApiClient::fetch_module_bytes(std::string content_url,
                                                                                      std::string content_hash) const {
  // The last argument drops only the UTF-8 check; the digest is compared here just as for text.
  return download(*this, std::move(content_url), std::move(content_hash), false);
}

boost::asio::awaitable<CloudResult<std::string>> PackageApiClient::fetch_module_body(std::string content_url,
                                                                                     std::string content_hash) const {
  return download(*this, std::move(content_url), std::move(content_hash), true);
}

boost::asio::awaitable<CloudResult<http::HttpResponse>> PackageApiClient::send_request(PackageApiClient self,
                                                                                     api::ApiRequest api_request) {
  auto request = api::build_request(self.base_url_, std::move(api_request), self.credentials_, self.limits_.json);
  // A request that cannot be built ends here with its error, before anything is sent.
  if (!request) co_return std::unexpected(std::move(request.error()));
  co_return co_await api::perform(self.http_, std::move(*request), self.upgrade_);
}

boost::asio::awaitable<CloudStatus> PackageApiClient::unit_of(PackageApiClient self, api::ApiRequest api_request) {
  auto response = co_await send_request(std::move(self), std::move(api_request));
  if (!response) co_return std::unexpected(std::move(response.error()));
  co_return api::parse_unit(*response);
}

boost::asio::awaitable<CloudResult<std::string>> PackageApiClient::download(PackageApiClient self,
                                                                            std::string content_url,
                                                                            std::string content_hash, bool as_text) {
  http::HttpRequest request;
  // The URL is used whole, not joined to the base URL, and no authorization header is added, so
  // the host that serves the module is not given the token by this code. The null passed to
  // perform() keeps the client's upgrade notice out of the download as well.
  request.url = std::move(content_url);
  request.limits = self.limits_.module_body;
  auto response = co_await api::perform(self.http_, std::move(request), nullptr);
  if (!response) co_return std::unexpected(std::move(response.error()));
  if (!response->is_success()) {
    co_return CloudError::from_status(response->status, "failed to fetch package module body");
  }
  auto bytes = response->bytes();
  if (!bytes) co_return CloudError::from_http(bytes.error());
  const std::string digest = sha256_hex(*bytes);
  // Compared before the text check, so a damaged download is reported as an integrity mismatch
  // even when the damage also broke its UTF-8.
  if (!content_hash_matches(content_hash, digest)) {
    co_return CloudError::Serialization{
        fmt::format("package module integrity mismatch: expected {}, got {}", content_hash, digest)};
  }
  if (as_text) {
    if (auto fault = utf8_fault(*bytes)) {
      co_return CloudError::Serialization{fmt::format("package module body is not valid UTF-8: {}", *fault)};
    }
  }
  // The body is given away only here, since the checks above read the same response.
  co_return std::move(response->body);
}

// Strips the prefix as often as it occurs and compares the rest without regard to case:
// "sha256-AB12" and "sha256-sha256-ab12" both match the digest "ab12". The prefix itself must be
// lower case, and an empty hash matches no real digest.
bool content_hash_matches(std::string_view content_hash, std::string_view digest) {
  while (content_hash.starts_with("sha256-")) content_hash.remove_prefix(7);
  return ascii_iequals(content_hash, digest);
}

// Returns nothing for valid text, the empty text included, or else a message on the first fault
// with its byte index. It is strict: overlong forms, surrogates and values past U+10FFFF are all
// faults.
std::optional<std::string> utf8_fault(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t width = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    // Lead bytes 0xC0 and 0xC1 are left out because they could only encode values below 0x80,
    // which take one byte.
    if (b >= 0xC2 && b <= 0xDF) {
      width = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      width = 3;
      // Below 0xA0 the value would fit in two bytes; E0 A0 80 is U+0800, the first that needs
      // three.
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      width = 4;
      // F0 90 80 80 is U+10000, the first value that needs four bytes; a smaller second byte would
      // be an overlong form.
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
    } else {
      // Reached for a stray continuation byte or a byte that starts no sequence.
      return fmt::format("invalid utf-8 sequence of 1 bytes from index {}", i);
    }
    for (std::size_t k = 1; k < width; ++k) {
      // The text ends inside a sequence: E2 82 alone passes k = 1, then fails here at k = 2 as
      // incomplete from index 0.
      if (i + k >= s.size()) return fmt::format("incomplete utf-8 byte sequence from index {}", i);
      const auto c = static_cast<unsigned char>(s[i + k]);
      const bool ok = k == 1 ? (c >= lo && c <= hi) : is_continuation(c);
      // Here k is the number of bytes that were still good: E2 82 41 fails at k = 2 and reports 2
      // bytes, while the surrogate ED A0 80 fails at k = 1 and reports 1.
      if (!ok) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", k, i);
    }
    i += width;
  }
  return std::nullopt;
}

}  // namespace korvel::cloud::registry
